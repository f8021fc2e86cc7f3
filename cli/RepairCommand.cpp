#include "cli/RepairCommand.h"

#include <memory>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory_resource>
#include <optional>
#include <string>

#include "analysis/ArchiveLayout.h"
#include "analysis/Render.h"
#include "analysis/ScanRun.h"
#include "analysis/Texts.h"
#include "cli/CheckCommand.h"
#include "cli/Json.h"
#include "cli/KeptFile.h"
#include "cli/Options.h"
#include "cli/OutputSinks.h"
#include "platform/BulkMemory.h"
#include "platform/DiskFileSystem.h"
#include "platform/TextCodec.h"
#include "repair/RepairOutput.h"
#include "repair/RepairPlan.h"

namespace zindrel::cli {

namespace {

constexpr const char* kUsage =
    "usage: zindrel-cli repair IN -o OUT [--format text|json] [--dry-run]\n"
    "\n"
    "repair writes a mended copy of the ZIP file IN to OUT: every entry whose\n"
    "data is whole and whose CRC-32 is one its headers record, its compressed\n"
    "bytes copied unchanged, under a new central directory. Entries the\n"
    "directory lost are taken from their local headers. Every entry is\n"
    "accounted for, one line each: kept, rebuilt or dropped, why, the bytes it\n"
    "came from (local header to the end of its data) and its new offset. A\n"
    "summary follows, then what `check` still finds in OUT.\n"
    "\n"
    "  -o, --output OUT  the copy; written beside its name, renamed when\n"
    "                    complete, never over IN\n"
    "  --format text     one line per entry (default)\n"
    "  --format json     one JSON object, then check's own JSON line for OUT\n"
    "  --dry-run         plan and report, write nothing\n"
    "\n"
    "Exit status: 0 when OUT was written, no entry was dropped and check finds\n"
    "no error in it; 1 when it was written with losses or errors left (with\n"
    "--dry-run: when an entry would be dropped); 2 for a usage error; 3 when\n"
    "nothing could be written.\n";

std::string Shown(std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8, EscapeMode::Terminal); }

void AppendRange(std::string& b, const std::optional<SourceRange>& first, const std::optional<SourceRange>& second) {
  if (!first && !second) {
    b += '-';
    return;
  }
  const std::uint64_t from = first ? first->first : second->first;
  const std::uint64_t to = second ? std::max(second->last, first ? first->last : 0) : first->last;
  AppendDecimal(b, from);
  b += '-';
  AppendDecimal(b, to);
}

// Bytes as hex, the first 32 of them and how many more; "(none)" for none.
std::string BytesText(const std::vector<std::uint8_t>& b) {
  if (b.empty()) return "(none)";
  static constexpr char kDigits[] = "0123456789ABCDEF";
  constexpr std::size_t kShown = 32;
  std::string s;
  for (std::size_t i = 0; i < b.size() && i < kShown; ++i) {
    s += kDigits[b[i] >> 4];
    s += kDigits[b[i] & 0xF];
  }
  if (b.size() > kShown) s += " +" + Decimal(b.size() - kShown) + " bytes";
  return s;
}

std::string ValueText(const ValueChange& c, bool after) {
  if (c.isBytes) return BytesText(after ? c.afterBytes : c.beforeBytes);
  const std::uint64_t v = after ? c.after : c.before;
  if (c.field == "crc-32") return CrcAsNumber(static_cast<std::uint32_t>(v));
  if (c.field == "flags" || c.field == "time" || c.field == "date" || c.field.ends_with("attributes")) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s = "0x";
    for (int shift = c.field == "external-attributes" ? 28 : 12; shift >= 0; shift -= 4) s += kDigits[(v >> shift) & 0xF];
    return s;
  }
  return Decimal(v);
}

// "  header field: before -> after", one a line.
void ChangeLines(std::string& b, const std::vector<ValueChange>& changes) {
  for (const ValueChange& c : changes) {
    b += "  ";
    b += c.header;
    b += ' ';
    b += c.field;
    b += ": ";
    b += ValueText(c, false);
    b += " -> ";
    b += ValueText(c, true);
    b += '\n';
  }
}

// Each reason in a sentence, for the line under the entry's codes.
std::string_view ReasonSentence(RepairReason reason) {
  switch (reason) {
    case RepairReason::Sound: return "both headers and the data agree; copied as it was";
    case RepairReason::KeptUnverified:
      return "its data cannot be verified; its headers agree and its data ends where the next record begins, "
             "so it is copied as it was";
    case RepairReason::FromLocalHeader: return "no usable central header lists it; rebuilt from its local header and its data";
    case RepairReason::CentralWrong: return "the central header disagrees with the data and the local header agrees; written with the data's values";
    case RepairReason::LocalWrong: return "the local header disagrees with the data and the central header agrees; written with the data's values";
    case RepairReason::SizesWrong: return "the CRC-32 holds but a recorded size is not the data's; written with the data's sizes";
    case RepairReason::MimetypeStored: return "an OpenDocument mimetype, written first, stored and without an extra field";
    case RepairReason::LocalHeaderMoved:
      return "its local header is not where its central header says; one of its name and values was found nearby";
    case RepairReason::HeadersMended:
      return "the data verifies, but other values of its headers were changed: the headers disagreed, or strict readers refuse them";
    case RepairReason::LocalHeaderMissing: return "there is no local header where its central header points; not written";
    case RepairReason::DataCorrupt: return "its data does not inflate, or its CRC-32 is none its headers record; not written";
    case RepairReason::DataCutOff: return "the file ends inside its data; not written";
    case RepairReason::NoRecordedCrc: return "flag bit 3 and no data descriptor after the data to check it with; not written";
    case RepairReason::Encrypted:
    case RepairReason::UnsupportedMethod:
      return "its data cannot be verified, and its headers disagree on it or nothing shows where it ends; not written";
    case RepairReason::DuplicateName: return "an earlier entry has the same name and is kept; not written";
    case RepairReason::SharedData: return "its central header points to a local header an earlier entry took; not written";
    case RepairReason::NotInDirectory: return "a local header the whole, sound directory does not list; not written";
  }
  return "";
}

std::string WhyUnverified(const RepairEntry& e) {
  switch (e.unverified) {
    case Unverified::Traditional: return "encrypted with a password (traditional encryption)";
    case Unverified::Strong: return "strongly encrypted";
    case Unverified::Aes: return "AES-encrypted";
    case Unverified::Method: return "compressed with method " + Decimal(e.inputMethod) + ", which this program cannot decode";
    case Unverified::None: break;
  }
  return "";
}

// Where an entry came from: its local record, or its central header when
// that is all there was.
std::optional<SourceRange> Source(const RepairEntry& e) {
  if (e.local) return SourceRange{e.local->first, e.data ? std::max(e.data->last, e.local->last) : e.local->last};
  return e.central;
}

// The report goes out a piece at a time: for 65,535 entries it is several
// MiB, which held whole would be the largest thing the command keeps.
void Drain(std::string& b, std::FILE* out, bool always = false) {
  constexpr std::size_t kPiece = 64 * 1024;
  if (!always && b.size() < kPiece) return;
  std::fwrite(b.data(), 1, b.size(), out);
  b.clear();
}

void Text(std::FILE* out, std::string& b, const std::string& in, const std::optional<std::string>& outPath, const RepairPlan& plan,
          bool written) {
  for (const RepairEntry& e : plan.entries) {
    Drain(b, out);
    b += ActionName(e.action);
    b += ' ';
    b += ReasonCode(e.reason);
    b += ' ';
    const std::optional<SourceRange> from = Source(e);
    AppendRange(b, from, std::nullopt);
    b += ' ';
    if (e.Written()) {
      AppendDecimal(b, e.newOffset);
    } else {
      b += '-';
    }
    b += ' ';
    b += Shown(e.name, e.utf8);
    b += '\n';
    b += "  ";
    b += ReasonSentence(e.reason);
    b += '\n';
    if (e.unverified != Unverified::None) b += "  it is " + WhyUnverified(e) + '\n';
    if (e.recordedLocal && e.local) {
      b += "  its local header is at " + Decimal(e.local->first) + ", its central header said " +
           Decimal(*e.recordedLocal) + '\n';
    }
    ChangeLines(b, e.changes);
  }
  if (plan.commentLeftOut) {
    b += "the archive comment at ";
    AppendRange(b, plan.commentLeftOut, std::nullopt);
    b += " holds an end record's signature, where readers would stop looking: it is left out\n";
  }
  if (!plan.endChanges.empty()) {
    b += "the end record is written anew\n";
    ChangeLines(b, plan.endChanges);
  }
  const std::vector<SourceRange> lost = plan.Lost();
  std::uint64_t lostBytes = 0;
  for (const SourceRange& r : lost) lostBytes += r.last - r.first + 1;
  b += Utf8ForDisplay(in, EscapeMode::Terminal);
  // A copy planned but not written is never reported in the words of one
  // that was.
  b += written ? ": recovered " : outPath ? ": could recover " : ": would recover ";
  AppendDecimal(b, plan.Recovered());
  b += " of ";
  AppendDecimal(b, plan.Seen());
  b += plan.Seen() == 1 ? " entry" : " entries";
  if (written && outPath) b += " into " + Utf8ForDisplay(*outPath, EscapeMode::Terminal);
  if (!written && outPath) b += ", but nothing was written";
  b += "; ";
  AppendDecimal(b, lostBytes);
  b += lostBytes == 1 ? " byte lost" : " bytes lost";
  for (std::size_t i = 0; i < lost.size(); ++i) {
    b += i == 0 ? " at " : ", ";
    AppendRange(b, lost[i], std::nullopt);
  }
  b += '\n';
  if (!plan.missingParts.empty()) {
    b += "the package will not open: it lost";
    for (const std::string& part : plan.missingParts) b += " " + part;
    b += '\n';
  }
}

std::string BytesHex(const std::vector<std::uint8_t>& b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (const std::uint8_t v : b) {
    s += kDigits[v >> 4];
    s += kDigits[v & 0xF];
  }
  return s;
}

void AppendRangeJson(std::string& b, const std::optional<SourceRange>& r) {
  if (!r) {
    b += "null";
    return;
  }
  b += '[';
  AppendDecimal(b, r->first);
  b += ',';
  AppendDecimal(b, r->last);
  b += ']';
}

// Numbers as numbers; names, extra fields and comments as hex strings.
void ChangesJson(std::string& b, const std::vector<ValueChange>& changes) {
  b += '[';
  for (std::size_t k = 0; k < changes.size(); ++k) {
    const ValueChange& c = changes[k];
    if (k != 0) b += ',';
    b += "{\"header\":\"" + std::string(c.header) + "\",\"field\":\"" + std::string(c.field) + "\",\"before\":";
    if (c.isBytes) {
      AppendJsonString(b, c.beforeBytes.empty() ? std::string() : BytesHex(c.beforeBytes));
      b += ",\"after\":";
      AppendJsonString(b, c.afterBytes.empty() ? std::string() : BytesHex(c.afterBytes));
    } else {
      AppendDecimal(b, c.before);
      b += ",\"after\":";
      AppendDecimal(b, c.after);
    }
    b += '}';
  }
  b += ']';
}

void Json(std::FILE* out, std::string& b, const std::string& in, const std::optional<std::string>& outPath, const RepairPlan& plan,
          bool written) {
  b += "{\"path\":";
  AppendJsonString(b, Utf8ForDisplay(in));
  b += ",\"output\":";
  if (outPath) {
    AppendJsonString(b, Utf8ForDisplay(*outPath));
  } else {
    b += "null";
  }
  b += ",\"written\":";
  b += written ? "true" : "false";
  b += ",\"entries\":[";
  for (std::size_t i = 0; i < plan.entries.size(); ++i) {
    Drain(b, out);
    const RepairEntry& e = plan.entries[i];
    if (i != 0) b += ',';
    b += "{\"action\":\"" + std::string(ActionName(e.action)) + "\",\"reason\":\"" + std::string(ReasonCode(e.reason)) +
         "\",\"name\":";
    AppendJsonString(b, NameForDisplay(e.name, e.utf8));
    b += ",\"central\":";
    AppendRangeJson(b, e.central);
    b += ",\"local\":";
    AppendRangeJson(b, e.local);
    b += ",\"data\":";
    AppendRangeJson(b, e.data);
    b += ",\"line\":";
    if (e.line) {
      AppendDecimal(b, *e.line + 1);
    } else {
      b += "null";
    }
    b += ",\"new_offset\":";
    if (e.Written()) {
      AppendDecimal(b, e.newOffset);
    } else {
      b += "null";
    }
    if (e.unverified != Unverified::None) {
      b += ",\"unverified\":\"" + std::string(UnverifiedCode(e.unverified)) + "\",\"method\":";
      AppendDecimal(b, e.inputMethod);
    }
    if (e.recordedLocal) {
      b += ",\"recorded_local_offset\":";
      AppendDecimal(b, *e.recordedLocal);
    }
    b += ",\"changes\":";
    ChangesJson(b, e.changes);
    b += "}";
  }
  const std::vector<SourceRange> lost = plan.Lost();
  std::uint64_t lostBytes = 0;
  for (const SourceRange& r : lost) lostBytes += r.last - r.first + 1;
  b += "],\"seen\":";
  AppendDecimal(b, plan.Seen());
  b += ",\"recovered\":";
  AppendDecimal(b, plan.Recovered());
  b += ",\"lost_bytes\":";
  AppendDecimal(b, lostBytes);
  b += ",\"lost\":[";
  for (std::size_t i = 0; i < lost.size(); ++i) {
    if (i != 0) b += ',';
    AppendRangeJson(b, lost[i]);
  }
  b += "],\"comment_left_out\":";
  AppendRangeJson(b, plan.commentLeftOut);
  b += ",\"end_changes\":";
  ChangesJson(b, plan.endChanges);
  b += ",\"missing_parts\":[";
  for (std::size_t i = 0; i < plan.missingParts.size(); ++i) {
    if (i != 0) b += ',';
    AppendJsonString(b, plan.missingParts[i]);
  }
  b += "]}\n";
}

// Keeps the input's rows for the plan. Where the scan stopped is no error
// of the repair: the report accounts for every entry either way.
class RowsSink final : public OutputSink {
 public:
  using OutputSink::OutputSink;
  void MemoLine(const std::string&) override {}
  void AddRow(ResultRow&& row) override { rows.push_back(std::move(row)); }
  void ShowError(const ScanError& error) override {
    if (error.text == texts::kLoadFailed) OutputSink::ShowError(error);
  }
  void FileFinished(std::size_t, FileOutcome) override {}
  std::pmr::vector<ResultRow> rows{&BulkMemory()};
};

}  // namespace

int RunRepair(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
  std::optional<std::string> in, output;
  bool json = false;
  bool dryRun = false;
  bool optionsDone = false;
  std::string problem;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string_view a = args[i];
    std::string_view value;
    Option option = Option::Other;
    if (!optionsDone && a == "--") {
      optionsDone = true;
    } else if (!optionsDone && (a == "--help" || a == "-h")) {
      std::fputs(kUsage, out);
      return 0;
    } else if (!optionsDone && a == "-o") {
      if (i + 1 == args.size()) return UsageError(err, "-o needs a file name");
      output = std::string(args[++i]);
    } else if (!optionsDone && (option = TakeOption(args, i, "--output", value)) != Option::Other) {
      if (option == Option::NoValue) return UsageError(err, "--output needs a file name");
      output = std::string(value);
    } else if (!optionsDone && (option = TakeTextOrJson(args, i, "repair", json, problem)) != Option::Other) {
      if (option != Option::Taken) return UsageError(err, problem);
    } else if (!optionsDone && a == "--dry-run") {
      dryRun = true;
    } else if (!optionsDone && a.size() > 1 && a.starts_with("-")) {
      return UsageError(err, "unknown option '" + std::string(a) + "'");
    } else if (in) {
      return UsageError(err, "repair takes one file");
    } else {
      in = std::string(a);
    }
  }
  if (!in) return UsageError(err, "no file given");
  if (!dryRun && (!output || output->empty())) return UsageError(err, "repair needs -o OUT");

  KeepingOpener opener;
  RowsSink sink(out, err);
  RunScan({*in}, opener, sink);
  const ByteSource* bytes = opener.kept();
  if (bytes == nullptr) return 3;  // the scan said why on stderr

  // The rows and the layout are let go once planned, the plan once
  // reported: the check of the copy then runs in what they held.
  auto plan = std::make_unique<RepairPlan>();
  {
    const ArchiveLayout layout = LayOutArchive(*bytes, sink.rows, &BulkMemory());
    *plan = PlanRepair(*bytes, layout);
  }
  sink.rows.clear();
  sink.rows.shrink_to_fit();
  bool written = false;
  std::string failure;  // why the copy could not be written, said after the report
  if (!dryRun && plan->Recovered() > 0) {
    DiskFileSystem fs;
    const RepairFileResult r = WriteRepairedFile(fs, *in, *bytes, *plan, *output);
    if (!r.Written()) {
      std::string why = r.error ? r.error.message() : "the input changed while it was copied";
      if (r.error == FileError::IsTheSource) why = "that is the input file itself";
      failure = "zindrel-cli: " + Utf8ForDisplay(*output, EscapeMode::Terminal) + ": cannot write the repaired copy (" +
                std::string(r.step) + "): " + why + "\n";
    } else {
      written = true;
    }
  }
  std::string report;
  if (json) {
    Json(out, report, *in, dryRun ? std::nullopt : output, *plan, written);
  } else {
    Text(out, report, *in, dryRun ? std::nullopt : output, *plan, written);
  }
  Drain(report, out, true);
  std::fflush(out);
  std::string().swap(report);

  const bool dropped = plan->Recovered() != plan->Seen();
  const bool nothing = plan->Recovered() == 0;
  plan.reset();
  opener.Release();
#if defined(__GLIBC__)
  // What the plan freed goes back to the system before the check of the
  // copy fills its own rows: glibc keeps freed small blocks otherwise.
  malloc_trim(0);
#endif
  if (dryRun) return dropped ? 1 : 0;
  if (!written) {
    // The last word is the failure, never the report's summary.
    if (!failure.empty()) {
      std::fputs(failure.c_str(), err);
      if (!json) std::fprintf(out, "error: the repaired copy was not written\n");
    }
    if (nothing) std::fprintf(err, "zindrel-cli: %s: no entry could be recovered; nothing written\n",
                                            Utf8ForDisplay(*in, EscapeMode::Terminal).c_str());
    return 3;
  }
  // What a reader of the copy still meets.
  const int checked = RunCheck({"check", "--format", json ? "json" : "text", *output}, out, err);
  return checked == 0 && !dropped ? 0 : 1;
}

}  // namespace zindrel::cli
