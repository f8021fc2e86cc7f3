#include "cli/CheckCommand.h"
#include "cli/Json.h"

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
#include "cli/KeptFile.h"
#include "cli/Nested.h"
#include "cli/Options.h"
#include "cli/OutputSinks.h"
#include "platform/BulkMemory.h"
#include "platform/FileBytes.h"
#include "platform/TextCodec.h"

namespace zindrel::cli {

namespace {

constexpr const char* kUsage =
    "usage: zindrel-cli check [--verify-data] [--no-package] [--nested] [--format text|json] FILE...\n"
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
    "  --no-package    leave out the package checks (XML parts, relationships,\n"
    "                  content types, manifest), which read every XML part\n"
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
};

void AppendOptional(std::string& out, const std::optional<std::uint64_t>& v, std::string_view unset) {
  if (v) {
    AppendDecimal(out, *v);
  } else {
    out += unset;
  }
}

std::string DisplayName(std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); }

class CheckSink final : public OutputSink {
 public:
  CheckSink(KeepingOpener& opener, CheckOptions options, std::FILE* out, std::FILE* err)
      : OutputSink(out, err), opener_(opener), options_(options) {}

  void FileStarted(std::size_t index, const std::string& path) override {
    OutputSink::FileStarted(index, path);
    rows_.clear();
  }
  void MemoLine(const std::string&) override {}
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
    NoteOutcome(outcome);
    std::vector<Finding> findings;
    if (const ByteSource* bytes = opener_.kept()) {
      const ArchiveLayout layout = LayOutArchive(*bytes, rows_, &BulkMemory());
      findings = CheckStructure(*bytes, layout, DisplayName);
      if (options_.package) {
        std::vector<Finding> package = package::CheckPackageOf(*bytes, layout, currentPath(), DisplayName);
        findings.insert(findings.end(), std::make_move_iterator(package.begin()), std::make_move_iterator(package.end()));
      }
      if (options_.verifyData) {
        AddVerified(findings, VerifyData(*bytes, layout, {}, DisplayName).findings);
      }
    }
    opener_.Release();
    for (const Finding& f : findings) {
      if (f.severity == Severity::Error) anyError_ = true;
    }
    if (options_.form == Form::Json) {
      WriteJson(findings, outcome);
    } else {
      WriteText(findings, outcome);
    }
    lineBase_ += rows_.size();
    std::pmr::vector<ResultRow>(&BulkMemory()).swap(rows_);
    MaybeFlush();
  }

  bool AnyError() const { return anyError_; }

 private:
  std::optional<std::uint64_t> GlobalLine(const Finding& f) const {
    if (!f.line) return std::nullopt;
    return lineBase_ + *f.line + 1;
  }

  void WriteText(const std::vector<Finding>& findings, FileOutcome outcome) {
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
      b += Utf8ForDisplay(FindingMessage(f), EscapeMode::Terminal);
      b += '\n';
    }
  }

  void WriteJson(const std::vector<Finding>& findings, FileOutcome outcome) {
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
    b += "}\n";
  }

  KeepingOpener& opener_;
  CheckOptions options_;
  // The current file's, until it is checked: every line of the file at once.
  std::pmr::vector<ResultRow> rows_{&BulkMemory()};
  std::uint64_t lineBase_ = 0;   // lines listed for the files before it
  bool anyError_ = false;
};

}  // namespace

int RunCheck(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
  CheckOptions options;
  NestedOptions nested;
  std::vector<std::string> files;
  bool optionsDone = false;
  bool json = false;
  std::string problem;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    Option option = Option::Other;
    if (optionsDone) {
      files.emplace_back(a);
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, out);
      return 0;
    } else if ((option = TakeTextOrJson(args, i, "check", json, problem)) != Option::Other) {
      if (option != Option::Taken) return UsageError(err, problem);
      options.form = json ? Form::Json : Form::Text;
    } else if (a == "--verify-data") {
      options.verifyData = true;
    } else if (a == "--no-package") {
      options.package = false;
    } else if ((option = TakeNested(args, i, nested, problem)) != Option::Other) {
      if (option != Option::Taken) return UsageError(err, problem);
    } else if (a.size() > 1 && a.starts_with("-")) {
      return UsageError(err, "unknown option '" + std::string(a) + "'");
    } else {
      files.emplace_back(a);
    }
  }
  if (files.empty()) return UsageError(err, "no file given");

  DiskFileOpener disk;
  NestedOpener inner(disk, nested.limits, NestedName);
  if (nested.on) files = WithNested(files, inner, nested.limits, err);
  KeepingOpener opener(nested.on ? &inner : nullptr);
  CheckSink sink(opener, options, out, err);
  RunScan(files, opener, sink);
  sink.Flush();
  return sink.AllOk() && !sink.AnyError() ? 0 : 1;
}

}  // namespace zindrel::cli
