// Any bytes as a whole file: the end-record search, the walk, every row and
// summary line, and the command line's JSON and CSV writers over all of it.
//
// Beyond surviving, each input is held to what the tool promises:
//   - the end record found is the one a plain backwards search finds, also
//     where the search's window edge cuts a signature;
//   - every row is exactly the bytes at its offset, and its cells say so;
//   - a local row follows its central row and sits where that row points,
//     ZIP64 followed, and its end counts its data as ZIP64 gives it;
//   - the walk starts where the end records say and takes no more steps
//     than they count, a ZIP64 end record's values taken where the classic
//     ones are saturated; a cut-off end record is named, never read as 0;
//   - names render to well-formed UTF-8, terminal-safe in terminal mode,
//     and stop at their first zero byte;
//   - a local row marks exactly the cells that disagree with its central
//     row, as found again from the rendered cells;
//   - the JSON and CSV the writers produce parse back, strictly, into the
//     same rows, marks, memo lines and outcomes the run produced.
// The run also covers a second file that cannot be opened, so the writers
// see a failure after a success, as with `scan a.zip missing.zip`.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/ByteSource.h"
#include "analysis/EndRecord.h"
#include "analysis/ResultRow.h"
#include "analysis/ScanRun.h"
#include "analysis/ZipRecords.h"
#include "cli/OutputSinks.h"
#include "fuzz/FuzzCheck.h"
#include "platform/TextCodec.h"
#include "text/ScanText.h"

namespace {

using namespace zindrel;
using fuzz::IsUtf8;

const std::string kInputPath = "fuzz/input.zip";
const std::string kMissingPath = "fuzz/missing.zip";

class MemoryOpener final : public FileOpener {
 public:
  explicit MemoryOpener(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  OpenResult Open(const std::string& path) override {
    OpenResult r;
    if (path == kInputPath) {
      r.bytes = std::make_unique<MemoryByteSource>(bytes_);
    } else {
      r.reason = "no such file";
      r.error = std::make_error_code(std::errc::no_such_file_or_directory);
    }
    return r;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

struct FileRecord {
  std::string path;
  std::vector<std::string> memo;
  std::vector<ResultRow> rows;
  std::optional<FileOutcome> outcome;
  int errors = 0;
};

// Keeps what the run produced, and checks the order of the calls as it goes.
class RecordingSink final : public ScanSink {
 public:
  void SetFileRange(std::uint64_t) override {}
  void SetFilePosition(std::uint64_t) override {}
  void SetRecordRange(std::uint64_t) override {}
  void SetRecordPosition(std::uint64_t) override {}
  void FileStarted(std::size_t index, const std::string& path) override {
    FUZZ_CHECK(index == files.size());
    FUZZ_CHECK(files.empty() || files.back().outcome.has_value());
    files.push_back({path, {}, {}, {}, 0});
  }
  // As the window's memo and scan's formats show it.
  void MemoLine(const SummaryLine& line) override {
    Current().memo.push_back(text::SummaryLineText(text::Language::Zh, line));
    FUZZ_CHECK(!text::SummaryLineText(text::Language::En, line).empty());
  }
  void AddRow(ResultRow&& row) override {
    FUZZ_CHECK(row.source() == files.size() - 1);
    Current().rows.push_back(std::move(row));
  }
  void ShowError(const ScanError& error) override {
    // Every failure the run can give has its words in both languages.
    for (const text::Language language : {text::Language::Zh, text::Language::En}) {
      const MessageCode box = MessageOf(error.failure);
      FUZZ_CHECK(text::Lookup(language, "message/" + std::string(MessageCodeName(box))).has_value());
      FUZZ_CHECK(text::Lookup(language, "message-caption/" + std::string(MessageCodeName(box))).has_value());
      FUZZ_CHECK(!text::ScanErrorWhere(language, error).empty() || error.failure == ScanFailure::LoadFailed);
    }
    ++Current().errors;
  }
  void FileFinished(std::size_t index, FileOutcome outcome) override {
    FUZZ_CHECK(index + 1 == files.size());
    Current().outcome = outcome;
  }

  std::vector<FileRecord> files;

 private:
  FileRecord& Current() {
    FUZZ_CHECK(!files.empty() && !files.back().outcome);
    return files.back();
  }
};

class TeeSink final : public ScanSink {
 public:
  explicit TeeSink(std::vector<ScanSink*> sinks) : sinks_(std::move(sinks)) {}
  void SetFileRange(std::uint64_t max) override {
    for (ScanSink* s : sinks_) s->SetFileRange(max);
  }
  void SetFilePosition(std::uint64_t pos) override {
    for (ScanSink* s : sinks_) s->SetFilePosition(pos);
  }
  void SetRecordRange(std::uint64_t max) override {
    for (ScanSink* s : sinks_) s->SetRecordRange(max);
  }
  void SetRecordPosition(std::uint64_t pos) override {
    for (ScanSink* s : sinks_) s->SetRecordPosition(pos);
  }
  void FileStarted(std::size_t index, const std::string& path) override {
    for (ScanSink* s : sinks_) s->FileStarted(index, path);
  }
  void MemoLine(const SummaryLine& line) override {
    for (ScanSink* s : sinks_) s->MemoLine(line);
  }
  void AddRow(ResultRow&& row) override {
    for (ScanSink* s : sinks_) s->AddRow(ResultRow(row));
  }
  void ShowError(const ScanError& error) override {
    for (ScanSink* s : sinks_) s->ShowError(error);
  }
  void FileFinished(std::size_t index, FileOutcome outcome) override {
    for (ScanSink* s : sinks_) s->FileFinished(index, outcome);
  }

 private:
  std::vector<ScanSink*> sinks_;
};

// A FILE* that collects what is written to it.
class MemoryFile {
 public:
  MemoryFile() : file_(open_memstream(&data_, &size_)) { FUZZ_CHECK(file_ != nullptr); }
  ~MemoryFile() {
    if (file_ != nullptr) std::fclose(file_);
    std::free(data_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::FILE* get() { return file_; }
  std::string_view Text() {
    std::fflush(file_);
    return {data_, size_};
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

std::FILE* DevNull() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  FUZZ_CHECK(f != nullptr);
  return f;
}

// ---- the end record, found the slow and obvious way ----

std::optional<std::uint64_t> ExpectedEndRecord(std::span<const std::uint8_t> b) {
  std::optional<std::uint64_t> nearest;
  for (std::size_t i = b.size() < 4 ? 0 : b.size() - 3; i-- > 0;) {
    if (b[i] != 0x50 || b[i + 1] != 0x4B || b[i + 2] != 0x05 || b[i + 3] != 0x06) continue;
    // The record and its comment must fit; the first signature from the
    // end that does not is kept in case none does.
    if (i + 22 <= b.size() && i + 22 + (b[i + 20] | b[i + 21] << 8) <= b.size()) return i;
    if (!nearest) nearest = i;
  }
  return nearest;
}

// ---- rows against the bytes they claim to be ----

// The cells of a local row that disagree with its central row, found from
// the rendered cells: versions, flag, method, time, date, CRC-32, sizes,
// name length and name. Two local values say where the real one is rather
// than disagree: under flag bit 3 a CRC-32 or size of zero (a descriptor
// follows the data), and a size of 2^32 - 1 (the ZIP64 block holds it).
std::uint32_t ExpectedMismatches(const ResultRow& central, const ResultRow& local) {
  std::uint32_t cells = 0;
  for (int k : {4, 5, 6, 7, 8, 9, 10, 11, 12, ResultRow::kNameCell}) {
    const std::string c = central.Cell(k);
    const std::string l = local.Cell(k);
    if (c == l) continue;
    const bool deferred = (local.flags() & 8) != 0 && (k == 9 || k == 10 || k == 11) &&
                          l.find_first_not_of('0') == std::string::npos;
    const bool zip64 = (k == 10 || k == 11) && l == "4294967295";
    if (!deferred && !zip64) cells |= 1u << k;
  }
  return cells;
}

// The numbers of the cells set in mask, ascending, joined by separator.
std::string CellNumbers(std::uint32_t mask, char separator) {
  std::string s;
  for (int k = 0; k < 32; ++k) {
    if ((mask >> k & 1) == 0) continue;
    if (!s.empty()) s.push_back(separator);
    s += std::to_string(k);
  }
  return s;
}

std::string Hex(const std::uint8_t* p, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}

std::uint32_t Le(std::span<const std::uint8_t> b, std::uint64_t at, int width) {
  std::uint32_t v = 0;
  for (int i = width; i-- > 0;) v = v << 8 | b[at + i];
  return v;
}

std::uint64_t Le64(std::span<const std::uint8_t> b, std::uint64_t at) {
  return std::uint64_t{Le(b, at, 4)} | std::uint64_t{Le(b, at + 4, 4)} << 32;
}

// ---- ZIP64, followed the slow and obvious way ----

// The data of the first extra block with id 1 in the extra field at `at`,
// declared n bytes long, of which the file may hold fewer: {offset, length}.
std::optional<std::pair<std::uint64_t, std::uint64_t>> Zip64Block(std::span<const std::uint8_t> b, std::uint64_t at,
                                                                  std::uint64_t n) {
  if (at >= b.size()) return std::nullopt;
  const std::uint64_t end = at + std::min<std::uint64_t>(n, b.size() - at);
  while (end - at >= 4) {
    const std::uint64_t len = Le(b, at + 2, 2);
    if (len > end - at - 4) return std::nullopt;
    if (Le(b, at, 2) == 1) return std::pair{at + 4, len};
    at += 4 + len;
  }
  return std::nullopt;
}

// Where the walk starts and how far it goes: the end record's count and
// directory offset, or the ZIP64 end record's where those are saturated and
// the locator right before the end record leads to one (where it points,
// or right before it).
struct Walk {
  bool walkable = false;
  bool zip64 = false;
  std::uint64_t count = 0;
  std::uint64_t offset = 0;
};

Walk ExpectedWalk(std::span<const std::uint8_t> b, std::uint64_t end) {
  Walk w;
  // The ZIP64 end record is shown whether or not the walk can start.
  std::optional<std::uint64_t> zip64;
  if (end >= 20 && Le(b, end - 20, 4) == 0x07064B50) {
    const std::uint64_t target = Le64(b, end - 12);
    for (const std::uint64_t at : {target, end >= 76 ? end - 76 : target}) {
      if (at > b.size() || b.size() - at < 56 || Le(b, at, 4) != 0x06064B50) continue;
      zip64 = at;
      break;
    }
  }
  w.zip64 = zip64.has_value();
  if (b.size() - end < 20) return w;
  w.walkable = true;
  w.count = Le(b, end + 10, 2);
  w.offset = Le(b, end + 16, 4);
  if (zip64 && w.count == 0xFFFF) w.count = Le64(b, *zip64 + 32);
  if (zip64 && w.offset == 0xFFFFFFFF) w.offset = Le64(b, *zip64 + 48);
  return w;
}

// Where a central header at `start` says its local header is.
std::uint64_t ExpectedLocalOffset(std::span<const std::uint8_t> b, std::uint64_t start) {
  const std::uint64_t classic = Le(b, start + 42, 4);
  if (classic != 0xFFFFFFFF) return classic;
  const auto block = Zip64Block(b, start + 46 + Le(b, start + 28, 2), Le(b, start + 30, 2));
  if (!block) return classic;
  // Only the saturated fields are in the block, uncompressed size first.
  std::uint64_t skip = 0;
  if (Le(b, start + 24, 4) == 0xFFFFFFFF && block->second - skip >= 8) skip += 8;
  if (Le(b, start + 20, 4) == 0xFFFFFFFF && block->second - skip >= 8) skip += 8;
  return block->second - skip >= 8 ? Le64(b, block->first + skip) : classic;
}

// The length of a local header's data as the list counts it.
std::uint64_t ExpectedDataSize(std::span<const std::uint8_t> b, std::uint64_t start) {
  const std::uint64_t classic = Le(b, start + 18, 4);
  if (classic != 0xFFFFFFFF) return classic;
  // Both sizes are in a local block, the compressed one second.
  const auto block = Zip64Block(b, start + 30 + Le(b, start + 26, 2), Le(b, start + 28, 2));
  return block && block->second >= 16 ? Le64(b, block->first + 8) : classic;
}

std::string NameCell(const ResultRow& row) {
  return NameForDisplay(row.name(), (row.flags() & kFlagUtf8) != 0);
}

void CheckName(const ResultRow& row) {
  const bool utf8 = (row.flags() & kFlagUtf8) != 0;
  const std::string& raw = row.name();
  const std::string shown = NameForDisplay(raw, utf8, EscapeMode::Display);
  const std::string term = NameForDisplay(raw, utf8, EscapeMode::Terminal);
  FUZZ_CHECK(IsUtf8(shown));
  FUZZ_CHECK(IsUtf8(term));
  FUZZ_CHECK(shown.find('\0') == std::string::npos);
  // Everything after a zero byte is invisible, in both modes.
  const std::string_view head = std::string_view(raw).substr(0, raw.find('\0'));
  FUZZ_CHECK(NameForDisplay(head, utf8, EscapeMode::Display) == shown);
  FUZZ_CHECK(NameForDisplay(head, utf8, EscapeMode::Terminal) == term);
  // A name as plain printable ASCII shows as itself.
  bool plain = true;
  for (unsigned char c : head) plain = plain && c >= 0x20 && c < 0x7F;
  if (plain) FUZZ_CHECK(shown == head);

  // Terminal text holds no control character, and every backslash starts
  // one of the escapes \\ \t \n \r \xNN, so a line can be read back.
  for (std::size_t i = 0; i < term.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(term[i]);
    FUZZ_CHECK(c >= 0x20 && c != 0x7F);
    if (c == 0xC2 && i + 1 < term.size()) {
      const unsigned char next = static_cast<unsigned char>(term[i + 1]);
      FUZZ_CHECK(next < 0x80 || next > 0x9F);  // U+0080..U+009F
    }
    if (c != '\\') continue;
    FUZZ_CHECK(i + 1 < term.size());
    const char e = term[++i];
    if (e == 'x') {
      FUZZ_CHECK(i + 2 < term.size());
      for (int k = 1; k <= 2; ++k) {
        const char d = term[i + k];
        FUZZ_CHECK((d >= '0' && d <= '9') || (d >= 'a' && d <= 'f'));
      }
      i += 2;
    } else {
      FUZZ_CHECK(e == '\\' || e == 't' || e == 'n' || e == 'r');
    }
  }
}

void CheckRows(std::span<const std::uint8_t> b, const FileRecord& file, std::uint64_t totalEntries,
               std::uint64_t centralOffset) {
  std::uint32_t lastSerial = 0;
  std::uint64_t lastCentralStart = 0;
  std::optional<std::uint64_t> pendingLocal;  // where the last central row points
  const ResultRow* lastCentral = nullptr;
  for (const ResultRow& row : file.rows) {
    const bool central = row.kind() == ResultRow::Kind::Central;
    const std::size_t fixedLen = central ? kCentralHeaderLen : kLocalHeaderLen;
    const std::uint64_t start = row.start();
    FUZZ_CHECK(start <= b.size() && b.size() - start >= fixedLen + row.name().size());
    FUZZ_CHECK(std::memcmp(row.fixed().data(), b.data() + start, fixedLen) == 0);
    FUZZ_CHECK(std::memcmp(row.name().data(), b.data() + start + fixedLen, row.name().size()) == 0);
    FUZZ_CHECK(row.name().size() == Le(b, start + (central ? 28 : 26), 2));

    FUZZ_CHECK(row.Cell(ResultRow::kTypeCell) == (central ? "504B0102" : "504B0304"));
    FUZZ_CHECK(row.Cell(ResultRow::kStartCell) == std::to_string(start));
    FUZZ_CHECK(row.Cell(ResultRow::kNameCell) == row.name());
    std::uint64_t end = 0;
    if (central) {
      end = start + 46 + Le(b, start + 28, 2) + Le(b, start + 30, 2) + Le(b, start + 32, 2) - 1;
    } else {
      const std::uint64_t header = start + 30 + Le(b, start + 26, 2) + Le(b, start + 28, 2);
      const std::uint64_t data = ExpectedDataSize(b, start);
      end = data > UINT64_MAX - header + 1 ? UINT64_MAX : header + data - 1;
    }
    FUZZ_CHECK(row.end() == end);
    FUZZ_CHECK(row.Cell(ResultRow::kEndCell) == std::to_string(end));
    FUZZ_CHECK(row.Cell(20).empty() && row.Cell(21).empty());
    for (int k = 0; k < ResultRow::kCellCount; ++k) {
      std::string appended = "x";
      row.AppendCell(k, appended);
      FUZZ_CHECK(appended == "x" + row.Cell(k));
    }
    // Number cells as the list shows them: a few spot checks per layout.
    if (central) {
      FUZZ_CHECK(row.Cell(3) == std::to_string(Le(b, start + 4, 2)));
      FUZZ_CHECK(row.Cell(9) == Hex(b.data() + start + 16, 4));
      FUZZ_CHECK(row.Cell(18) == std::to_string(Le(b, start + 42, 4)));
    } else {
      FUZZ_CHECK(row.Cell(3).empty() && row.Cell(14).empty() && row.Cell(18).empty());
      FUZZ_CHECK(row.Cell(9) == Hex(b.data() + start + 14, 4));
      FUZZ_CHECK(row.Cell(10) == std::to_string(Le(b, start + 18, 4)));
    }
    CheckName(row);

    if (central) {
      FUZZ_CHECK(row.serial() == lastSerial + 1);
      FUZZ_CHECK(row.Caption() == std::to_string(row.serial()));
      // The walk only moves forward, from where the end record says.
      FUZZ_CHECK(start >= centralOffset && (lastSerial == 0 || start >= lastCentralStart + kCentralHeaderLen));
      lastSerial = row.serial();
      lastCentralStart = start;
      pendingLocal = ExpectedLocalOffset(b, start);
      lastCentral = &row;
      FUZZ_CHECK(row.mismatches() == 0);
    } else {
      FUZZ_CHECK(pendingLocal.has_value() && start == *pendingLocal);
      FUZZ_CHECK(row.serial() == 0 && row.Caption().empty());
      FUZZ_CHECK(row.mismatches() == ExpectedMismatches(*lastCentral, row));
      pendingLocal.reset();
    }
  }
  FUZZ_CHECK(lastSerial <= totalEntries);
}

// ---- a strict reader for what the JSON writer writes ----

struct Json {
  enum class Type { String, Number, Array, Object } type = Type::String;
  std::string text;
  std::vector<Json> items;      // an array's values, or an object's
  std::vector<std::string> keys;  // an object's keys, in order
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view s) : s_(s) {}

  Json Document() {
    Json v = Value();
    FUZZ_CHECK(pos_ == s_.size());
    return v;
  }

 private:
  // The writer puts no blanks between tokens: anything else is a mistake.
  char Next() {
    FUZZ_CHECK(pos_ < s_.size());
    return s_[pos_++];
  }
  void Expect(char c) { FUZZ_CHECK(Next() == c); }
  char Peek() {
    FUZZ_CHECK(pos_ < s_.size());
    return s_[pos_];
  }

  Json Value() {
    const char c = Peek();
    if (c == '"') {
      Json v;
      v.text = String();
      return v;
    }
    if (c >= '0' && c <= '9') {
      // The writer's numbers are cell numbers: plain, without sign,
      // fraction or leading zero.
      Json v;
      v.type = Json::Type::Number;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') v.text.push_back(s_[pos_++]);
      FUZZ_CHECK(v.text == "0" || v.text[0] != '0');
      return v;
    }
    Json v;
    if (c == '[') {
      v.type = Json::Type::Array;
      Expect('[');
      if (Peek() == ']') return ++pos_, v;
      for (;;) {
        v.items.push_back(Value());
        if (Next() == ']') return v;
        FUZZ_CHECK(s_[pos_ - 1] == ',');
      }
    }
    Expect('{');
    v.type = Json::Type::Object;
    if (Peek() == '}') return ++pos_, v;
    for (;;) {
      v.keys.push_back(String());
      Expect(':');
      v.items.push_back(Value());
      if (Next() == '}') return v;
      FUZZ_CHECK(s_[pos_ - 1] == ',');
    }
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      const char c = Next();
      if (c == '"') break;
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      const char e = Next();
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          unsigned v = 0;
          for (int k = 0; k < 4; ++k) {
            const char d = Next();
            FUZZ_CHECK((d >= '0' && d <= '9') || (d >= 'a' && d <= 'f'));
            v = v * 16 + static_cast<unsigned>(d <= '9' ? d - '0' : d - 'a' + 10);
          }
          // Only control characters get a \u escape: those JSON forbids
          // raw, and DEL, which a terminal would act on.
          FUZZ_CHECK(v < 0x20 || v == 0x7F);
          out.push_back(static_cast<char>(v));
          break;
        }
        default: FUZZ_CHECK(!"an escape JSON does not have");
      }
    }
    FUZZ_CHECK(IsUtf8(out));
    return out;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

const Json& Member(const Json& object, std::size_t i, std::string_view key) {
  FUZZ_CHECK(object.type == Json::Type::Object && i < object.keys.size());
  FUZZ_CHECK(object.keys[i] == key);
  return object.items[i];
}

std::string LowerHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s.push_back(kDigits[c >> 4]);
    s.push_back(kDigits[c & 15]);
  }
  return s;
}

void CheckJson(std::string_view text, const std::vector<FileRecord>& files) {
  std::size_t at = 0;
  for (const FileRecord& f : files) {
    const std::size_t newline = text.find('\n', at);
    FUZZ_CHECK(newline != std::string_view::npos);
    const Json doc = JsonReader(text.substr(at, newline - at)).Document();
    at = newline + 1;
    FUZZ_CHECK(doc.type == Json::Type::Object && doc.keys.size() == 4);

    const Json& path = Member(doc, 0, "path");
    FUZZ_CHECK(path.type == Json::Type::String && path.text == Utf8ForDisplay(f.path));
    const Json& memo = Member(doc, 1, "memo");
    FUZZ_CHECK(memo.type == Json::Type::Array && memo.items.size() == f.memo.size());
    for (std::size_t i = 0; i < f.memo.size(); ++i) {
      FUZZ_CHECK(memo.items[i].type == Json::Type::String && memo.items[i].text == Utf8ForDisplay(f.memo[i]));
    }
    const Json& rows = Member(doc, 2, "rows");
    FUZZ_CHECK(rows.type == Json::Type::Array && rows.items.size() == f.rows.size());
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
      const ResultRow& row = f.rows[i];
      const Json& r = rows.items[i];
      // "mismatch" is there only when some cell disagrees.
      FUZZ_CHECK(r.keys.size() == (row.mismatches() != 0 ? 4u : 3u));
      FUZZ_CHECK(Member(r, 0, "sn").text == row.Caption());
      const Json& cells = Member(r, 1, "cells");
      FUZZ_CHECK(cells.type == Json::Type::Array && cells.items.size() == ResultRow::kCellCount);
      for (int k = 0; k < ResultRow::kCellCount; ++k) {
        FUZZ_CHECK(cells.items[k].type == Json::Type::String);
        FUZZ_CHECK(cells.items[k].text == (k == ResultRow::kNameCell ? NameCell(row) : row.Cell(k)));
      }
      FUZZ_CHECK(Member(r, 2, "name_hex").text == LowerHex(row.name()));
      if (row.mismatches() != 0) {
        const Json& marks = Member(r, 3, "mismatch");
        FUZZ_CHECK(marks.type == Json::Type::Array);
        std::string joined;
        for (const Json& m : marks.items) {
          FUZZ_CHECK(m.type == Json::Type::Number);
          joined += (joined.empty() ? "" : ",") + m.text;
        }
        FUZZ_CHECK(joined == CellNumbers(row.mismatches(), ','));
      }
    }
    FUZZ_CHECK(Member(doc, 3, "outcome").text == OutcomeName(*f.outcome));
  }
  FUZZ_CHECK(at == text.size());
}

// ---- a strict reader for what the CSV writer writes ----

// One record from pos: its fields, pos moved past its CRLF.
std::vector<std::string> CsvRecord(std::string_view s, std::size_t& pos) {
  std::vector<std::string> fields;
  for (;;) {
    std::string field;
    if (pos < s.size() && s[pos] == '"') {
      ++pos;
      for (;;) {
        FUZZ_CHECK(pos < s.size());
        const char c = s[pos++];
        if (c != '"') {
          field.push_back(c);
        } else if (pos < s.size() && s[pos] == '"') {
          field.push_back('"');
          ++pos;
        } else {
          break;
        }
      }
      // Quoted only when it has to be.
      FUZZ_CHECK(field.find_first_of(",\"\r\n") != std::string::npos);
    } else {
      while (pos < s.size() && s[pos] != ',' && s[pos] != '\r') {
        FUZZ_CHECK(s[pos] != '"' && s[pos] != '\n');
        field.push_back(s[pos++]);
      }
    }
    fields.push_back(std::move(field));
    FUZZ_CHECK(pos < s.size());
    if (s[pos] == ',') {
      ++pos;
      continue;
    }
    FUZZ_CHECK(s.substr(pos, 2) == "\r\n");
    pos += 2;
    return fields;
  }
}

void CheckCsv(std::string_view text, const std::vector<FileRecord>& files) {
  std::size_t pos = 0;
  const std::vector<std::string> header = CsvRecord(text, pos);
  // The list's columns, then the cells of a local row that disagree.
  FUZZ_CHECK(header.size() == kColumnNames.size() + 1);
  for (std::size_t c = 0; c < kColumnNames.size(); ++c) FUZZ_CHECK(header[c] == text::ColumnCaption(text::Language::Zh, c));
  FUZZ_CHECK(header.back() == "mismatch");
  for (const FileRecord& f : files) {
    for (const ResultRow& row : f.rows) {
      const std::vector<std::string> fields = CsvRecord(text, pos);
      FUZZ_CHECK(fields.size() == ResultRow::kCellCount + 2);
      FUZZ_CHECK(fields[0] == row.Caption());
      for (int k = 0; k < ResultRow::kCellCount; ++k) {
        FUZZ_CHECK(fields[k + 1] == (k == ResultRow::kNameCell ? NameCell(row) : row.Cell(k)));
      }
      FUZZ_CHECK(fields.back() == CellNumbers(row.mismatches(), ' '));
    }
  }
  FUZZ_CHECK(pos == text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  MemoryOpener opener(bytes);
  MemoryFile json;
  MemoryFile csv;
  const auto jsonSink = cli::MakeSink(cli::Format::Json, json.get(), DevNull());
  const auto csvSink = cli::MakeSink(cli::Format::Csv, csv.get(), DevNull());
  const auto textSink = cli::MakeSink(cli::Format::Text, DevNull(), DevNull());
  RecordingSink recorded;
  TeeSink tee({&recorded, jsonSink.get(), csvSink.get(), textSink.get()});

  const std::vector<FileOutcome> outcomes = RunScan({kInputPath, kMissingPath}, opener, tee);
  jsonSink->Flush();
  csvSink->Flush();
  textSink->Flush();

  // One failing file ends only itself.
  FUZZ_CHECK(outcomes.size() == 2 && recorded.files.size() == 2);
  FUZZ_CHECK(outcomes[1] == FileOutcome::LoadFailed && recorded.files[1].errors == 1);
  FUZZ_CHECK(recorded.files[1].memo.empty() && recorded.files[1].rows.empty());
  FUZZ_CHECK(!jsonSink->AllOk() && !csvSink->AllOk());
  const FileRecord& file = recorded.files[0];
  FUZZ_CHECK(file.outcome == outcomes[0]);

  // Where the end record is, and what that means for the file.
  const MemoryByteSource source(bytes);
  const std::optional<std::uint64_t> end = FindEndRecord(source);
  FUZZ_CHECK(end == ExpectedEndRecord(bytes));
  // The search reads the file in 64 KiB windows from its end. Zeros after
  // the input put a window's edge halfway through it, where a signature can
  // straddle the edge; inputs seldom grow that long on their own.
  if (size <= 65536) {
    std::vector<std::uint8_t> padded(bytes.begin(), bytes.end());
    padded.resize(65536 + size / 2);
    FUZZ_CHECK(FindEndRecord(MemoryByteSource(padded)) == ExpectedEndRecord(padded));
  }
  FUZZ_CHECK(file.memo.size() >= 2 && file.memo[1].ends_with(kInputPath));
  if (size == 0) {
    FUZZ_CHECK(outcomes[0] == FileOutcome::Empty);
  } else if (!end) {
    FUZZ_CHECK(outcomes[0] == FileOutcome::NoEndRecord);
  }
  if (!end) {
    FUZZ_CHECK(file.memo.size() == 3 && file.rows.empty() && file.errors == 0);
  } else {
    const Walk walk = ExpectedWalk(bytes, *end);
    FUZZ_CHECK(file.memo.size() == (walk.zip64 ? 16u : 11u));
    FUZZ_CHECK(file.memo[2].find(std::to_string(*end)) != std::string::npos);
    // A field past the end of the file is said to be, never shown as 0.
    const std::size_t available = std::min<std::size_t>(22, size - *end);
    FUZZ_CHECK(file.memo[10].ends_with("（超出文件末尾）") == (available < 22));
    FUZZ_CHECK(file.memo[9].ends_with("（超出文件末尾）") == (available < 20));
    if (!walk.walkable) {
      FUZZ_CHECK(outcomes[0] == FileOutcome::EndRecordTruncated && file.rows.empty() && file.errors == 0);
    } else {
      FUZZ_CHECK(outcomes[0] == FileOutcome::Ok || outcomes[0] == FileOutcome::CentralUnreadable ||
                 outcomes[0] == FileOutcome::LocalUnreadable);
      FUZZ_CHECK(file.errors == (outcomes[0] == FileOutcome::Ok ? 0 : 1));
    }
    CheckRows(bytes, file, walk.count, walk.offset);
  }

  CheckJson(json.Text(), recorded.files);
  CheckCsv(csv.Text(), recorded.files);
  return 0;
}
