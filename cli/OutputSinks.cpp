/*
 * Writes scan results as JSON, CSV or tab-separated text. For each file a sink is taken through
 * FileStarted, memo lines, rows and FileFinished, and builds its output in the buffer of
 * OutputSink, which Flush writes to out. Errors go to err through Complain, which flushes first so
 * that the two streams keep their order. MakeSink picks the sink for a format.
 */
#include "cli/OutputSinks.h"
#include "cli/Json.h"

#include <unistd.h>

#include <algorithm>
#include <cassert>

#include "cli/Language.h"
#include "cli/ProgressLine.h"

#include "analysis/Render.h"
#include "analysis/ResultRow.h"
#include "platform/TextCodec.h"
#include "text/ScanText.h"

namespace zindrel::cli {

namespace {

std::string DisplayCell(const ResultRow& row, int k) {
  if (k == ResultRow::kNameCell) {
    return NameForDisplay(row.name(), (row.flags() & kFlagUtf8) != 0);
  }
  return row.Cell(k);
}

// The cells set in a mismatch mask, as decimal numbers, at out, which has
// room for kCellNumbersRoom characters.
constexpr std::size_t kCellNumbersRoom = 3 * ResultRow::kCellCount;  // "21," at most a cell
// A mask of 0x0A, bits 1 and 3, with ',' gives "1,3". The result is the end of what was written;
// no closing zero is added, so the caller must take the length from that pointer.
char* WriteCellNumbers(char* out, std::uint32_t cells, char separator) {
  bool first = true;
  for (int k = 0; k < ResultRow::kCellCount; ++k) {
    if ((cells & (1u << k)) == 0) continue;
    if (!first) *out++ = separator;
    first = false;
    out = WriteDecimal(out, static_cast<std::uint64_t>(k));
  }
  return out;
}

void AppendCellNumbers(std::string& out, std::uint32_t cells, char separator) {
  char buf[kCellNumbersRoom];
  out.append(buf, WriteCellNumbers(buf, cells, separator));
}


// One object per file, each on its own line. Memo lines must come before the first row, since that
// row closes the memo array.
class JsonSink final : public OutputSink {
 public:
  using OutputSink::OutputSink;

  void FileStarted(std::size_t index, const std::string& path) override {
    OutputSink::FileStarted(index, path);
    std::string& b = buffer();
    b += "{\"path\":";
    AppendJsonString(b, Utf8ForDisplay(path));
    b += ",\"memo\":[";
    inRows_ = false;
    first_ = true;
  }
  void MemoLine(const SummaryLine& line) override {
    std::string& b = buffer();
    if (!first_) b.push_back(',');
    first_ = false;
    AppendJsonString(b, Utf8ForDisplay(MemoText(line)));
  }
  void AddRow(ResultRow&& row) override {
    // A listing is mostly rows, so a row is laid out through one pointer
    // after one claim of the most it can take. The name is the only cell
    // that needs escaping; most names are plain ASCII that shows as it is
    // stored, and those skip the display copy.
    const std::string& name = row.name();
    // Declared outside the if, because nameText may point into it until the row is written.
    std::string shown;
    std::string_view nameText = name;
    if (!ShowsAsIs(name, EscapeMode::Display)) {
      shown = NameForDisplay(name, (row.flags() & kFlagUtf8) != 0);
      nameText = shown;
    }
    // Every piece of punctuation a row can take, once each.
    constexpr std::string_view kFrame = R"(],"rows":[{"sn":"","cells":[,,],"name_hex":"","mismatch":[]})";
    static_assert(ResultRow::kNameCell > 0 && ResultRow::kNameCell + 1 < ResultRow::kCellCount,
                  "the name cell has cells on both sides, a comma each");
    // Everything below writes through p without checking, so this must be an upper bound. The name
    // counts twice: as a JSON string, and as hex with two digits a byte, so 5 bytes take 10. A
    // piece added to the row has to be added here too.
    const std::size_t room = kFrame.size() + ResultRow::kMaxFixedCellLen + ResultRow::kQuotedCellsRoom +
                             JsonStringRoom(nameText.size()) + 2 * name.size() + kCellNumbersRoom;
    char* const start = Claim(room);
    char* p = start;
    const auto put = [&p](std::string_view text) { p = std::copy(text.begin(), text.end(), p); };

    if (!inRows_) {
      put(R"(],"rows":[)");
      inRows_ = true;
    } else {
      *p++ = ',';
    }
    put(R"({"sn":")");
    p = row.WriteCaption(p);
    put(R"(","cells":[)");
    p = row.WriteQuotedCells(0, ResultRow::kNameCell, p);
    *p++ = ',';
    p = WriteJsonString(p, nameText);
    *p++ = ',';
    p = row.WriteQuotedCells(ResultRow::kNameCell + 1, ResultRow::kCellCount, p);
    put(R"(],"name_hex":")");
    p = WriteLowerHexBytes(p, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    *p++ = '"';
    // Rows without a mismatch leave the key out altogether.
    if (const std::uint32_t marks = row.mismatches()) {
      put(R"(,"mismatch":[)");
      p = WriteCellNumbers(p, marks, ',');
      *p++ = ']';
    }
    *p++ = '}';
    assert(p <= start + room);
    Commit(p);
    MaybeFlush();
  }
  void FileFinished(std::size_t, FileOutcome outcome) override {
    // A complaint flushes the unfinished object to out first; the closing part follows from the
    // buffer, so out still gets a whole object.
    NoteOutcome(outcome);
    std::string& b = buffer();
    // With no rows the memo array is still open, so it is closed here and an empty rows array is
    // added.
    b += inRows_ ? "]" : "],\"rows\":[]";
    b += ",\"outcome\":\"";
    b += OutcomeName(outcome);
    b += "\"}\n";
    MaybeFlush();
  }

 private:
  bool inRows_ = false;
  bool first_ = true;
};

// RFC 4180: fields with a comma, quote or line break are quoted, quotes doubled.
void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  // Here a"b becomes "a""b".
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

class CsvSink final : public OutputSink {
 public:
  // The header is written once, in the constructor, so several files share a single table and a
  // run without rows still has it.
  CsvSink(std::FILE* out, std::FILE* err) : OutputSink(out, err) {
    std::string& b = buffer();
    for (std::size_t c = 0; c < kColumnNames.size(); ++c) {
      if (c != 0) b.push_back(',');
      AppendCsvField(b, ColumnText(c));
    }
    // After the list's own columns: the cells of a local row that disagree
    // with its central row, as numbers separated by blanks.
    b += ",mismatch\r\n";
  }
  void MemoLine(const SummaryLine&) override {}
  void AddRow(ResultRow&& row) override {
    std::string& b = buffer();
    AppendCsvField(b, row.Caption());
    for (int k = 0; k < ResultRow::kCellCount; ++k) {
      b.push_back(',');
      AppendCsvField(b, DisplayCell(row, k));
    }
    b.push_back(',');
    // Blanks and not commas, so the cell never needs quoting.
    AppendCellNumbers(b, row.mismatches(), ' ');
    b += "\r\n";
    MaybeFlush();
  }
  void FileFinished(std::size_t, FileOutcome outcome) override { NoteOutcome(outcome); }
};

class TextSink final : public OutputSink {
 public:
  using OutputSink::OutputSink;
  void MemoLine(const SummaryLine& line) override {
    buffer() += Utf8ForDisplay(MemoText(line), EscapeMode::Terminal);
    buffer() += '\n';
  }
  void AddRow(ResultRow&& row) override {
    std::string& b = buffer();
    // The header is put off to the first row, so a file without rows shows none.
    if (!header_) {
      header_ = true;
      for (std::size_t c = 0; c < kColumnNames.size(); ++c) {
        if (c != 0) b.push_back('\t');
        b += ColumnText(c);
      }
      b.push_back('\n');
    }
    const std::string caption = row.Caption();
    b += caption.empty() ? "-" : caption;
    for (int k = 0; k < ResultRow::kCellCount; ++k) {
      b.push_back('\t');
      const std::size_t before = b.size();
      if (k == ResultRow::kNameCell) {
        b += NameForDisplay(row.name(), (row.flags() & kFlagUtf8) != 0, EscapeMode::Terminal);
      } else {
        row.AppendCell(k, b);
      }
      // An empty cell is found by b not having grown; the dash keeps the column visibly filled.
      if (b.size() == before) b.push_back('-');
    }
    b.push_back('\n');
    MaybeFlush();
  }
  void FileFinished(std::size_t, FileOutcome outcome) override {
    NoteOutcome(outcome);
    // The next file gets its own header.
    header_ = false;
    buffer() += '\n';
  }

 private:
  bool header_ = false;
};

}  // namespace

OutputSink::~OutputSink() = default;

// Chinese whatever OutputLanguage() says, so the memo text does not change with the user's locale.
// The same holds for ColumnText.
std::string OutputSink::MemoText(const SummaryLine& line) { return text::SummaryLineText(text::Language::Zh, line); }

std::string_view OutputSink::ColumnText(std::size_t column) { return text::ColumnCaption(text::Language::Zh, column); }

// NoteOutcome and ShowError name the file from path_, so a sink that overrides this must call it,
// as JsonSink does.
void OutputSink::FileStarted(std::size_t, const std::string& path) { path_ = path; }

// An Ok outcome does not set allOk_ back to true, so one failed file marks the whole run. Outcomes
// under default lower it too but add no message.
void OutputSink::NoteOutcome(FileOutcome outcome) {
  if (outcome == FileOutcome::Ok) return;
  allOk_ = false;
  std::string_view why;
  switch (outcome) {
    case FileOutcome::Empty: why = "the file is empty"; break;
    case FileOutcome::NoEndRecord: why = "no end-of-central-directory record: not a ZIP file, or its end is lost"; break;
    case FileOutcome::EndRecordTruncated:
      why = "the file ends inside its end-of-central-directory record, before the directory's offset";
      break;
    default: return;  // a box said so already
  }
  Complain(Utf8ForDisplay(path_, EscapeMode::Terminal) + ": no lines listed (" + std::string(OutcomeName(outcome)) +
           "): " + std::string(why));
}

void OutputSink::ShowError(const ScanError& error) {
  std::string text = Utf8ForDisplay(path_, EscapeMode::Terminal) + ": ";
  if (error.failure == ScanFailure::LoadFailed) {
    // The window's box text is for the window; here the system's reason.
    text += "no lines listed (load-failed): cannot read the file: ";
    text += text::ScanErrorWhere(OutputLanguage(), error);
    Complain(text);
    return;
  }
  // Failures other than a failed load give the message, its caption in brackets, then the place.
  const MessageCode box = MessageOf(error.failure);
  text += text::MessageText(OutputLanguage(), {box, {}});
  text += " (";
  text += text::MessageCaption(OutputLanguage(), box);
  text += "): ";
  text += text::ScanErrorWhere(OutputLanguage(), error);
  Complain(text);
}

void OutputSink::SetProgress(ProgressLine* progress) {
  progress_ = progress;
  // Asked once here, so Flush need not ask on each call.
  outIsTerminal_ = ::isatty(::fileno(out_)) == 1;
}

void OutputSink::Complain(std::string_view text) {
  // Rows already buffered go out first, so the message appears after them; then the progress line
  // is cleared to make room for it.
  Flush();
  if (progress_ != nullptr) progress_->Clear();
  std::string line = "zindrel-cli: ";
  line += text;
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), err_);
  std::fflush(err_);
}

void OutputSink::Flush() {
  // The progress line needs clearing only when there is text to print and out is a terminal;
  // redirected output does not touch the screen.
  if (!buf_.empty() && progress_ != nullptr && outIsTerminal_) progress_->Clear();
  if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), out_);
  buf_.clear();
  std::fflush(out_);
}

std::unique_ptr<OutputSink> MakeSink(Format format, std::FILE* out, std::FILE* err) {
  switch (format) {
    case Format::Json: return std::make_unique<JsonSink>(out, err);
    case Format::Csv: return std::make_unique<CsvSink>(out, err);
    case Format::Text: break;
  }
  // Format::Text, and a value outside the enum, end up here.
  return std::make_unique<TextSink>(out, err);
}

}  // namespace zindrel::cli
