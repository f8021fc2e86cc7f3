#include "cli/CheckCommand.h"
#include "cli/Json.h"

#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "analysis/DataVerify.h"
#include "analysis/EndRecord.h"
#include "analysis/Render.h"
#include "analysis/StructureCheck.h"
#include "cli/FindingTexts.h"
#include "package/PackageCheck.h"
#include "package/rules/Verdict.h"
#include "cli/Inputs.h"
#include "cli/KeptFile.h"
#include "cli/ProgressLine.h"
#include "cli/RunSummary.h"
#include "platform/OrderedWork.h"
#include "cli/Nested.h"
#include "cli/Arguments.h"
#include "cli/OutputSinks.h"
#include "platform/BulkMemory.h"
#include "platform/FileBytes.h"
#include "platform/TextCodec.h"

namespace zindrel::cli {

namespace {

constexpr const char* kUsage =
    "usage: zindrel-cli check [--verify-data] [--no-rules] [--no-package] [--nested] [--format text|json]\n"
    "                         [-r] [--follow] [-j N] [--summary] [--quiet] FILE|DIR...\n"
    "\n"
    "check analyses each ZIP FILE as scan does, then checks how its records lie:\n"
    "counts and offsets of the end record, gaps, overlaps, local headers nobody\n"
    "points to, names, ZIP64 and encryption, Office and OpenDocument packages:\n"
    "their XML parts, relationships, content types and manifest.\n"
    "\n"
    "  --format text   per file a line 'FILE: outcome, counts', then one line per\n"
    "                  finding: severity code start-end line message (default)\n"
    "  --format json   one JSON object per file per line\n"
    "  --nested        also check each entry that is itself a ZIP file (an\n"
    "                  embedded workbook, a .jar), named FILE!/ENTRY, read from\n"
    "                  memory; and the ZIP files inside those, 3 levels deep\n"
    "  --nested-depth N   levels to descend (implies --nested)\n"
    "  --nested-bytes N   at most N bytes decoded for inner files in all, 512 MiB\n"
    "                  unless given; an inner file beyond it is not checked\n"
    "  --verify-data   also decode every entry stored, deflated, bzip2, LZMA,\n"
    "                  zstd or XZ and compare its CRC-32 and sizes with both\n"
    "                  headers and any data descriptor; entries of other\n"
    "                  methods (Deflate64, PPMd, ...) are noted as not\n"
    "                  verifiable\n"
    "  --no-rules      leave out the rules of Word, Excel and PowerPoint (kept:\n"
    "                  the package's own checks)\n"
    "  --no-package    leave out the package checks (XML parts, relationships,\n"
    "                  content types, manifest), which read every XML part\n"
    "  -r, --recursive walk the folders given and every folder beneath them; a\n"
    "                  folder given stands for the ZIP files in it, by their\n"
    "                  signatures, not their names\n"
    "  --follow        follow symbolic links met in a folder\n"
    "  -j, --jobs N    check N files side by side (default: every core); the\n"
    "                  output is the same as one at a time, in the same order\n"
    "  --summary       end with files by outcome, findings by code and severity,\n"
    "                  the files with the most errors; in json one last line\n"
    "                  {\"summary\": ...}; 'zindrel-cli summary' makes the same\n"
    "                  from JSON lines put together\n"
    "  -q, --quiet     no progress line (drawn on stderr only on a terminal)\n"
    "\n"
    "Lines are numbered from 1 across all FILEs, as extract numbers them; '-'\n"
    "(null in JSON) when a finding concerns no one byte range or line.\n"
    "Exit status: 0 when every file was analysed to its end and none has an\n"
    "error finding; 1 when not; 2 for a usage error.\n";

enum class Form { Text, Json };

struct CheckOptions {
  Form form = Form::Text;
  bool verifyData = false;  // the entries' data too, not only how the records lie
  bool package = true;      // an Office or OpenDocument package's parts too
  bool rules = true;        // and the applications' rules over them
};

void AppendOptional(std::string& out, const std::optional<std::uint64_t>& v, std::string_view unset) {
  if (v) {
    AppendDecimal(out, *v);
  } else {
    out += unset;
  }
}

std::string DisplayName(std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); }

// One file's check, as values: what the run said, how it ended, what is
// wrong, and how many lines it listed (for the lines of the files after it).
struct CheckedFile {
  std::vector<ScanError> errors;
  FileOutcome outcome = FileOutcome::Ok;
  std::vector<Finding> findings;
  std::uint64_t lines = 0;
};

// Analyses and checks one file; may run on any thread. Findings keep their
// line within the file: the lines of the files before it are not known here.
class CheckCollector final : public ScanSink {
 public:
  CheckCollector(KeepingOpener& opener, CheckOptions options) : opener_(opener), options_(options) {}

  void SetFileRange(std::uint64_t) override {}
  void SetFilePosition(std::uint64_t) override {}
  void SetRecordRange(std::uint64_t) override {}
  void SetRecordPosition(std::uint64_t) override {}
  void FileStarted(std::size_t, const std::string& path) override { path_ = path; }
  void MemoLine(const SummaryLine&) override {}
  void ShowError(const ScanError& error) override { result_.errors.push_back(error); }
  void AddRow(ResultRow&& row) override {
    // Room for every line at once, so that a big directory's rows are not
    // moved again and again as they arrive: two lines an entry, for as many
    // entries as the end records count and the file can hold.
    if (rows_.empty()) {
      if (const ByteSource* bytes = opener_.kept()) {
        if (const std::optional<std::uint64_t> end = FindEndRecord(*bytes)) {
          const std::uint64_t counted = ReadDirectoryValues(*bytes, *end).totalEntries.value;
          rows_.reserve(2 * static_cast<std::size_t>(std::min(counted, bytes->Size() / kCentralHeaderLen + 1)));
        }
      }
    }
    rows_.push_back(std::move(row));
  }

  void FileFinished(std::size_t, FileOutcome outcome) override {
    result_.outcome = outcome;
    std::vector<Finding>& findings = result_.findings;
    if (const ByteSource* bytes = opener_.kept()) {
      const ArchiveLayout layout = LayOutArchive(*bytes, rows_, &BulkMemory());
      findings = CheckStructure(*bytes, layout, DisplayName);
      KnownReadings readings;
      if (options_.package) {
        std::vector<Finding> package = package::CheckPackageOf(*bytes, layout, path_, DisplayName, {}, nullptr,
                                                               options_.verifyData ? &readings : nullptr,
                                                               options_.rules);
        findings.insert(findings.end(), std::make_move_iterator(package.begin()), std::make_move_iterator(package.end()));
      }
      if (options_.verifyData) {
        AddVerified(findings, VerifyData(*bytes, layout, {}, DisplayName, &readings).findings);
      }
    }
    opener_.Release();
    result_.lines = rows_.size();
    std::pmr::vector<ResultRow>(&BulkMemory()).swap(rows_);
  }

  CheckedFile Take() { return std::move(result_); }

 private:
  KeepingOpener& opener_;
  CheckOptions options_;
  std::string path_;
  // Every line of the file at once, until it is checked.
  std::pmr::vector<ResultRow> rows_{&BulkMemory()};
  CheckedFile result_;
};

// A file's verdict as values for its words, with how its run ended.
Finding VerdictValues(const package::rules::Verdict& verdict, FileOutcome outcome) {
  Finding f = package::rules::VerdictFinding(verdict);
  f.values.push_back({"outcome", std::string(OutcomeName(outcome))});
  return f;
}

// Writes the files' checks in their order, numbering lines across them.
class CheckWriter final : public OutputSink {
 public:
  CheckWriter(Form form, std::FILE* out, std::FILE* err) : OutputSink(out, err), form_(form) {}

  void MemoLine(const SummaryLine&) override {}
  void AddRow(ResultRow&&) override {}
  void FileFinished(std::size_t, FileOutcome) override {}

  void Write(std::size_t index, const std::string& path, const CheckedFile& file) {
    FileStarted(index, path);
    for (const ScanError& error : file.errors) ShowError(error);
    NoteOutcome(file.outcome);
    for (const Finding& f : file.findings) {
      if (f.severity == Severity::Error) anyError_ = true;
    }
    const package::rules::Verdict verdict =
        package::rules::VerdictOf(file.findings, file.outcome == FileOutcome::Ok, path);
    if (form_ == Form::Json) {
      WriteJson(file.findings, file.outcome, verdict);
    } else {
      WriteText(file.findings, file.outcome, verdict);
    }
    lineBase_ += file.lines;
    MaybeFlush();
  }

  bool AnyError() const { return anyError_; }

 private:
  std::optional<std::uint64_t> GlobalLine(const Finding& f) const {
    if (!f.line) return std::nullopt;
    return lineBase_ + *f.line + 1;
  }
  void WriteText(const std::vector<Finding>& findings, FileOutcome outcome, const package::rules::Verdict& verdict) {
    std::uint64_t counts[3] = {0, 0, 0};
    for (const Finding& f : findings) ++counts[static_cast<int>(f.severity)];
    std::string& b = buffer();
    b += Utf8ForDisplay(currentPath(), EscapeMode::Terminal);
    b += ": ";
    b += OutcomeName(outcome);
    const char* names[3][2] = {{"error", "errors"}, {"warning", "warnings"}, {"note", "notes"}};
    for (int s = 0; s < 3; ++s) {
      b += ", ";
      AppendDecimal(b, counts[s]);
      b += ' ';
      b += names[s][counts[s] == 1 ? 0 : 1];
    }
    b += '\n';
    for (const Finding& f : findings) {
      b += SeverityName(f.severity);
      b += ' ';
      b += f.code;
      b += ' ';
      if (f.start && f.end) {
        AppendDecimal(b, *f.start);
        b += '-';
        AppendDecimal(b, *f.end);
      } else {
        b += '-';
      }
      b += ' ';
      AppendOptional(b, GlobalLine(f), "-");
      b += ' ';
      if (const std::string spot = Spot(f); !spot.empty()) {
        b += Utf8ForDisplay(spot, EscapeMode::Terminal);
        b += ": ";
      }
      b += Utf8ForDisplay(FindingMessage(f), EscapeMode::Terminal);
      b += '\n';
    }
    // One line to act on, for a file that would not simply open.
    if (verdict.kind != package::rules::Verdict::Kind::Sound) {
      b += "verdict: ";
      b += Utf8ForDisplay(VerdictMessage(VerdictValues(verdict, outcome)), EscapeMode::Terminal);
      b += '\n';
    }
  }

  // part:line:column of a finding about a place in a part's XML.
  static std::string Spot(const Finding& f) {
    const FindingValue* part = f.Value("part");
    const FindingValue* line = f.Value("xml_line");
    if (part == nullptr || line == nullptr || !std::holds_alternative<std::string>(part->value) ||
        !std::holds_alternative<std::uint64_t>(line->value)) {
      return {};
    }
    std::string out = std::get<std::string>(part->value);
    out += ':';
    AppendDecimal(out, std::get<std::uint64_t>(line->value));
    if (const FindingValue* column = f.Value("xml_column"); column != nullptr &&
                                                            std::holds_alternative<std::uint64_t>(column->value)) {
      out += ':';
      AppendDecimal(out, std::get<std::uint64_t>(column->value));
    }
    return out;
  }


  void WriteJson(const std::vector<Finding>& findings, FileOutcome outcome, const package::rules::Verdict& verdict) {
    std::string& b = buffer();
    b += "{\"path\":";
    AppendJsonString(b, Utf8ForDisplay(currentPath()));
    b += ",\"findings\":[";
    for (std::size_t i = 0; i < findings.size(); ++i) {
      const Finding& f = findings[i];
      if (i != 0) b.push_back(',');
      b += "{\"code\":";
      AppendJsonString(b, f.code);
      b += ",\"severity\":";
      AppendJsonString(b, SeverityName(f.severity));
      b += ",\"start\":";
      AppendOptional(b, f.start, "null");
      b += ",\"end\":";
      AppendOptional(b, f.end, "null");
      b += ",\"line\":";
      AppendOptional(b, GlobalLine(f), "null");
      b += ",\"values\":{";
      for (std::size_t k = 0; k < f.values.size(); ++k) {
        if (k != 0) b.push_back(',');
        AppendJsonString(b, f.values[k].key);
        b.push_back(':');
        if (const auto* n = std::get_if<std::uint64_t>(&f.values[k].value)) {
          AppendDecimal(b, *n);
        } else {
          AppendJsonString(b, Utf8ForDisplay(std::get<std::string>(f.values[k].value)));
        }
      }
      b += "},\"message\":";
      AppendJsonString(b, Utf8ForDisplay(FindingMessage(f)));
      b.push_back('}');
    }
    b += "],\"outcome\":";
    AppendJsonString(b, OutcomeName(outcome));
    // As values, so that lines written in either language merge alike.
    b += ",\"verdict\":{\"kind\":";
    AppendJsonString(b, package::rules::VerdictKindName(verdict.kind));
    if (!verdict.code.empty()) {
      b += ",\"application\":";
      AppendJsonString(b, package::rules::ApplicationName(verdict.application));
      b += ",\"code\":";
      AppendJsonString(b, verdict.code);
      b += ",\"count\":";
      AppendDecimal(b, verdict.count);
      if (!verdict.part.empty()) {
        b += ",\"part\":";
        AppendJsonString(b, Utf8ForDisplay(verdict.part));
      }
    }
    b += ",\"errors\":";
    AppendDecimal(b, verdict.errors);
    b += ",\"warnings\":";
    AppendDecimal(b, verdict.warnings);
    b += "}}\n";
  }

  Form form_;
  std::uint64_t lineBase_ = 0;   // lines listed for the files before it
  bool anyError_ = false;
};

}  // namespace

int RunCheck(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
  CheckOptions options;
  NestedOptions nested;
  RunOptions run;
  std::vector<std::string> files;
  bool json = false;
  Arguments reader;
  AddTextOrJson(reader, "check", json);
  reader.Flag("--verify-data", {}, options.verifyData);
  reader.Flag("--no-package", {}, [&options] { options.package = false; });
  reader.Flag("--no-rules", {}, [&options] { options.rules = false; });
  AddNested(reader, nested);
  AddRunOptions(reader, run);
  reader.Operands(files);
  if (const std::optional<int> status = reader.Read(args, kUsage, out, err)) return *status;
  options.form = json ? Form::Json : Form::Text;
  if (files.empty()) return UsageError(err, "no file given");

  const Inputs inputs = CollectInputs(files, {run.recursive, run.follow}, err);
  files = inputs.files;
  InnerFileOpener named;
  NestedOpener inner(named, nested.limits, NestedName);
  if (nested.on) files = WithNested(files, inner, nested.limits, err);
  // Inner files are opened from their outer file's bytes, which one opener
  // holds and counts against one budget: those runs stay on one thread.
  const unsigned jobs = nested.on ? 1 : (run.jobs != 0 ? run.jobs : DefaultJobs());

  CheckWriter writer(options.form, out, err);
  ProgressLine progress(err, !run.quiet && ::isatty(::fileno(err)) == 1, files);
  writer.SetProgress(&progress);
  RunSummary summary;
  RunInOrder<CheckedFile>(
      files.size(), jobs,
      [&](std::size_t i) {
        KeepingOpener opener(nested.on ? &inner : nullptr);
        CheckCollector collector(opener, options);
        RunScan({files[i]}, opener, collector);
        return collector.Take();
      },
      [&](std::size_t i, CheckedFile&& file) {
        writer.Write(i, files[i], file);
        if (run.summary) {
          std::vector<RunSummary::Counted> counted;
          counted.reserve(file.findings.size());
          for (const Finding& f : file.findings) {
            counted.push_back({std::string(f.code), std::string(SeverityName(f.severity))});
          }
          const package::rules::Verdict verdict =
              package::rules::VerdictOf(file.findings, file.outcome == FileOutcome::Ok, files[i]);
          summary.AddFile(Utf8ForDisplay(files[i]), OutcomeName(file.outcome), counted,
                          verdict.kind == package::rules::Verdict::Kind::Sound
                              ? std::string()
                              : VerdictMessage(VerdictValues(verdict, file.outcome)));
        }
        progress.FileDone(i);
      },
      // A file's findings are small; letting a few wait their turn keeps
      // both workers busy where one large document sits among small ones.
      std::size_t{4} * jobs);
  progress.Finish();
  if (run.summary) {
    if (options.form == Form::Text) writer.Append("\n");
    writer.Append(options.form == Form::Json ? summary.Json() : summary.Text());
  }
  writer.Flush();
  return writer.AllOk() && !writer.AnyError() && inputs.listedAll ? 0 : 1;
}

}  // namespace zindrel::cli
