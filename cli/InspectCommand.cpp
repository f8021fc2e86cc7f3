/*
 * Decodes one line of an archive's list and prints it as a table or as a JSON object. Inspect
 * reads the arguments, runs a normal scan with a LineSink that collects the rows instead of
 * printing them, and then decodes the wanted row from the bytes that KeepingOpener still holds.
 * The package's findings are worked out from the same bytes and rows, and cut down to the wanted
 * entry. Text or Json builds the whole answer as a string, written to out in one go at the end.
 */
#include "cli/InspectCommand.h"
#include "cli/Json.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>
#include <string>

#include "analysis/RecordFields.h"
#include "analysis/Render.h"
#include "analysis/ScanRun.h"
#include "analysis/ArchiveLayout.h"
#include "cli/FieldTexts.h"
#include "cli/FindingTexts.h"
#include "cli/KeptFile.h"
#include "cli/Arguments.h"
#include "cli/Language.h"
#include "cli/OutputSinks.h"
#include "platform/FileBytes.h"
#include "package/PackageCheck.h"
#include "platform/TextCodec.h"
#include "text/Text.h"

namespace zindrel::cli {

namespace {

constexpr const char* kInspectUsage =
    "usage: zindrel-cli inspect FILE --line N [--format text|json]\n"
    "\n"
    "inspect decodes every field of line N of FILE's list (numbered from 1 as\n"
    "extract numbers them): offset, width, bytes, value and meaning, then what\n"
    "is wrong with the record and, in an Office or OpenDocument package, with\n"
    "the entry's part (as check says it).\n";

// Keeps the wanted line and, for a local line, the central line that points
// to it (the one listed just before), and stops the run once it has them.
class LineSink final : public OutputSink {
 public:
  LineSink(std::uint64_t wanted, std::FILE* out, std::FILE* err) : OutputSink(out, err), wanted_(wanted) {}

  void MemoLine(const SummaryLine&) override {}
  // Every row is kept: the package's findings about the entry need the
  // whole list, as check reads it.
  void AddRow(ResultRow&& row) override {
    // lines_ counts from 1 and rows_ from 0: with wanted_ 3, the third row sets found_ to 2. A
    // wanted line past the end leaves found_ empty.
    ++lines_;
    rows_.push_back(std::move(row));
    if (lines_ == wanted_) found_ = rows_.size() - 1;
  }
  void FileFinished(std::size_t, FileOutcome outcome) override { outcome_ = outcome; }

  const ResultRow* found() const { return found_ ? &rows_[*found_] : nullptr; }
  // For a local line, the central line that points to it: the one listed just before.
  const ResultRow* central() const {
    // The test for 0 must come before the look at the preceding row, since the first row has none.
    if (!found_ || rows_[*found_].kind() != ResultRow::Kind::Local || *found_ == 0) return nullptr;
    const ResultRow& before = rows_[*found_ - 1];
    return before.kind() == ResultRow::Kind::Central ? &before : nullptr;
  }
  // The lines (from 0) of the found line's entry: it, and its central or local partner.
  bool SameEntry(std::uint64_t line) const {
    if (!found_) return false;
    if (line == *found_) return true;
    if (central() != nullptr) return line + 1 == *found_;
    return rows_[*found_].kind() == ResultRow::Kind::Central && line == *found_ + 1 && line < rows_.size() &&
           rows_[line].kind() == ResultRow::Kind::Local;
  }
  const std::vector<ResultRow>& rows() const { return rows_; }
  std::uint64_t lines() const { return lines_; }
  FileOutcome outcome() const { return outcome_; }

 private:
  std::vector<ResultRow> rows_;
  // An index and not a pointer, because rows_ may move its elements as it grows.
  std::optional<std::size_t> found_;
  std::uint64_t wanted_;
  std::uint64_t lines_ = 0;
  FileOutcome outcome_ = FileOutcome::LoadFailed;
};


std::string HexOf(const std::vector<std::uint8_t>& raw) {
  std::string s;
  AppendHexBytes(s, raw.data(), raw.size());
  return s;
}

std::string_view KindName(ResultRow::Kind kind) {
  return kind == ResultRow::Kind::Central ? "central" : "local";
}

// Findings as JSON objects, comma-separated; text says each in words.
void AppendFindingsJson(std::string& b, const std::vector<Finding>& findings,
                        std::string (*text)(const Finding&)) {
  // A position that is not known is written as null, so each object has the same keys. A value is
  // either a number, written bare, or a string, which goes through Utf8ForDisplay and is quoted.
  for (std::size_t i = 0; i < findings.size(); ++i) {
    const Finding& f = findings[i];
    if (i != 0) b += ',';
    b += "{\"code\":\"" + std::string(f.code) + "\"";
    b += ",\"severity\":\"" + std::string(SeverityName(f.severity)) + "\"";
    b += ",\"start\":" + (f.start ? Decimal(*f.start) : std::string("null"));
    b += ",\"end\":" + (f.end ? Decimal(*f.end) : std::string("null"));
    b += ",\"values\":{";
    for (std::size_t k = 0; k < f.values.size(); ++k) {
      if (k != 0) b += ',';
      AppendJsonString(b, f.values[k].key);
      b += ':';
      if (const auto* n = std::get_if<std::uint64_t>(&f.values[k].value)) {
        b += Decimal(*n);
      } else {
        AppendJsonString(b, Utf8ForDisplay(std::get<std::string>(f.values[k].value)));
      }
    }
    b += "},\"text\":";
    AppendJsonString(b, Utf8ForDisplay(text(f)));
    b += '}';
  }
}

// Builds one object, ended by a line feed. Here a field's bytes go out in full and a missing value
// is null, where Text shortens the bytes and leaves the cell blank.
std::string Json(const std::string& path, std::uint64_t line, const ResultRow& row, const RecordDecode& d,
                 const std::vector<Finding>& package) {
  std::string b = "{\"path\":";
  AppendJsonString(b, Utf8ForDisplay(path));
  b += ",\"line\":" + Decimal(line);
  b += ",\"kind\":\"" + std::string(KindName(d.kind)) + "\"";
  b += ",\"start\":" + Decimal(row.start());
  b += ",\"end\":" + Decimal(row.end());
  b += ",\"fields\":[";
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    const RecordField& f = d.fields[i];
    if (i != 0) b += ',';
    b += "{\"name\":";
    AppendJsonString(b, FieldName(f.id));
    b += ",\"key\":\"" + std::string(FieldKey(f.id)) + "\"";
    b += ",\"offset\":" + Decimal(f.offset);
    b += ",\"width\":" + Decimal(f.width);
    b += ",\"hex\":\"" + HexOf(f.raw) + "\"";
    b += ",\"value\":" + (f.value ? Decimal(*f.value) : std::string("null"));
    b += ",\"meaning\":";
    AppendJsonString(b, DescribeMeaning(f, d.kind));
    b += '}';
  }
  b += "],\"findings\":[";
  AppendFindingsJson(b, d.findings, DescribeFinding);
  b += "],\"package_findings\":[";
  AppendFindingsJson(b, package, FindingMessage);
  b += "]}\n";
  return b;
}

// Long runs (names, padding) show their first bytes and how many follow;
// JSON has them whole.
std::string ShortHex(const std::vector<std::uint8_t>& raw, std::uint64_t width) {
  // Of 20 bytes, 12 are shown, followed by " +8". When raw holds fewer bytes than the field's
  // width, the text marks the rest as past the end; with no bytes at all, "(past the end)" stands
  // alone.
  constexpr std::size_t kShown = 12;
  std::string s;
  const std::size_t n = std::min(raw.size(), kShown);
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) s += ' ';
    AppendHexBytes(s, raw.data() + i, 1);
  }
  if (raw.size() > kShown) s += " +" + Decimal(raw.size() - kShown);
  if (raw.size() < width) s += s.empty() ? "(past the end)" : " (then past the end)";
  return s;
}

// The columns a UTF-8 text takes on a terminal: East Asian wide characters
// take two, so that Chinese field names line up as English ones do.
std::size_t Columns(std::string_view s) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < s.size();) {
    const auto lead = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length of the sequence. A stray continuation byte, 0x80 to 0xBF,
    // counts as a sequence of one, so i moves on by at least one byte and the loop ends on
    // malformed text too.
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    // The mask keeps the payload bits of the lead byte, four of them for n = 3. For E4 B8 AD, c
    // goes from 4 to 0x138 to 0x4E2D, which lies in 0x2E80 to 0xA4CF and takes two columns. The
    // bound on i + k keeps a sequence cut short from being read past the end.
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (std::size_t k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    columns += wide ? 2 : 1;
    i += n;
  }
  return columns;
}

// Widths are in columns, not bytes. Returning early for a text that fills the width also keeps
// width - columns, which is unsigned, from wrapping round.
std::string Pad(std::string s, std::size_t width, bool right) {
  const std::size_t columns = Columns(s);
  if (columns >= width) return s;
  const std::string fill(width - columns, ' ');
  return right ? fill + s : s + fill;
}

std::string Text(const std::string& path, std::uint64_t line, const ResultRow& row, const RecordDecode& d,
                 const std::vector<Finding>& package) {
  std::string b = Utf8ForDisplay(path, EscapeMode::Terminal) + ", line " + Decimal(line) + ": " +
                  text::Word(OutputLanguage(), "header",
                             d.kind == ResultRow::Kind::Central ? "central" : "local") +
                  ", bytes " + Decimal(row.start()) + " to " + Decimal(row.end()) + "\n";
  struct Cells {
    std::string name, offset, width, hex, value, meaning;
  };
  std::vector<Cells> rows;
  rows.push_back({"FIELD", "OFFSET", "WIDTH", "BYTES", "VALUE", "MEANING"});
  for (const RecordField& f : d.fields) {
    std::string hex = f.id == FieldId::Data ? "(not read)" : ShortHex(f.raw, f.width);
    rows.push_back({std::string(FieldName(f.id)), Decimal(f.offset), Decimal(f.width), std::move(hex),
                    f.value ? Decimal(*f.value) : std::string(),
                    Utf8ForDisplay(DescribeMeaning(f, d.kind), EscapeMode::Terminal)});
  }
  // Five widths for six columns: MEANING comes last and needs no padding. The names can hold wide
  // characters, so they are measured by Columns; the other four hold ASCII, where size() gives the
  // same number.
  std::size_t w[5] = {};
  for (const Cells& c : rows) {
    w[0] = std::max(w[0], Columns(c.name));
    w[1] = std::max(w[1], c.offset.size());
    w[2] = std::max(w[2], c.width.size());
    w[3] = std::max(w[3], c.hex.size());
    w[4] = std::max(w[4], c.value.size());
  }
  for (const Cells& c : rows) {
    std::string l = Pad(c.name, w[0], false) + "  " + Pad(c.offset, w[1], true) + "  " + Pad(c.width, w[2], true) +
                    "  " + Pad(c.hex, w[3], false) + "  " + Pad(c.value, w[4], true) + "  " + c.meaning;
    while (!l.empty() && l.back() == ' ') l.pop_back();
    b += l + "\n";
  }
  if (!d.findings.empty()) {
    b += "findings:\n";
    for (const Finding& f : d.findings) {
      b += "  " + std::string(SeverityName(f.severity)) + " " + std::string(f.code);
      if (f.start && f.end) b += " [" + Decimal(*f.start) + "-" + Decimal(*f.end) + "]";
      b += ": " + Utf8ForDisplay(DescribeFinding(f), EscapeMode::Terminal) + "\n";
    }
  }
  if (!package.empty()) {
    b += "package findings:\n";
    for (const Finding& f : package) {
      b += "  " + std::string(SeverityName(f.severity)) + " " + std::string(f.code) + ": " +
           Utf8ForDisplay(FindingMessage(f), EscapeMode::Terminal) + "\n";
    }
  }
  return b;
}

int Usage(std::FILE* err, const std::string& message) { return UsageError(err, message); }

// Digits are checked first, so a sign or blank is refused. from_chars then reports a number too
// large for 64 bits, and 0 is refused because lines count from 1.
std::optional<std::uint64_t> ParseLine(std::string_view s) {
  std::uint64_t v = 0;
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size() || v == 0) return std::nullopt;
  return v;
}

}  // namespace

int Inspect(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err) {
  std::optional<std::uint64_t> line;
  bool json = false;
  std::vector<std::string> files;
  Arguments reader;
  reader.Value("--line", {}, "a number", [&line](std::string_view v) {
    line = ParseLine(v);
    return line ? std::string() : "bad line number '" + std::string(v) + "'";
  });
  AddTextOrJson(reader, "inspect", json);
  reader.Operands(files);
  if (const std::optional<int> status = reader.Read(args, kInspectUsage, out, err)) return *status;
  if (files.empty()) return Usage(err, "no file given");
  if (files.size() > 1) return Usage(err, "inspect takes one file");
  if (!line) return Usage(err, "inspect needs --line N");

  // The opener must live as long as the decoding and the package check below, which read the bytes
  // it keeps.
  KeepingOpener opener;
  LineSink sink(*line, out, err);
  RunScan(files, opener, sink);
  const std::string& path = files.front();
  if (!sink.found() || opener.kept() == nullptr) {
    if (sink.outcome() != FileOutcome::LoadFailed) {
      std::fprintf(err, "zindrel-cli: %s: there is no line %llu; %s lists %llu\n",
                   Utf8ForDisplay(path, EscapeMode::Terminal).c_str(), static_cast<unsigned long long>(*line),
                   sink.outcome() == FileOutcome::Ok ? "the file" : "what could be read",
                   static_cast<unsigned long long>(sink.lines()));
    }
    sink.Flush();
    return 1;
  }

  // The reference stays good because the scan is over and rows_ no longer grows.
  const ResultRow& row = *sink.found();
  const RecordDecode decoded = DecodeRecordFields(*opener.kept(), row, sink.central());
  // What check says about the entry's part, if the file is a package.
  std::vector<Finding> package;
  {
    const ArchiveLayout layout = LayOutArchive(*opener.kept(), sink.rows());
    for (Finding& f : package::CheckPackageOf(
             *opener.kept(), layout, path, [](std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); })) {
      // f.line counts from 0, as SameEntry does. Findings without a line are dropped, as are those
      // of other entries.
      if (f.line && sink.SameEntry(*f.line)) package.push_back(std::move(f));
    }
  }
  const std::string text = json ? Json(path, *line, row, decoded, package) : Text(path, *line, row, decoded, package);
  // Whatever the sink still holds must reach out before the answer, which bypasses its buffer.
  sink.Flush();
  std::fwrite(text.data(), 1, text.size(), out);
  std::fflush(out);
  return 0;
}

}  // namespace zindrel::cli
