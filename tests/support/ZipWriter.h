// Building archives byte by byte inside tests.
//
// Every field of every record can be set to any value, including values no
// sane producer writes (a wrong signature, a name length that disagrees with
// the name, a local header offset past the end), because those are exactly
// the files the decoder has to survive. Lengths and sizes left unset follow
// from the bytes given, so the common case stays short.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zindrel::test {

using Bytes = std::vector<std::uint8_t>;

// "50 4B 01 02" -> {0x50, 0x4B, 0x01, 0x02}; blanks and commas are ignored.
inline Bytes HexBytes(std::string_view text) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == ',') continue;
    const int v = nibble(c);
    if (v < 0) throw std::invalid_argument("not a hex digit");
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

inline Bytes BytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

// The parts one after another.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// v as width little-endian bytes.
inline Bytes Le(std::uint64_t v, int width) {
  Bytes b;
  for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return b;
}

using Signature = std::array<std::uint8_t, 4>;

struct LocalHeader {
  Signature signature{0x50, 0x4B, 0x03, 0x04};
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t crc = 0;
  std::optional<std::uint32_t> compressedSize;    // default: data.size()
  std::optional<std::uint32_t> uncompressedSize;  // default: data.size()
  std::string name;                               // raw bytes, zero bytes allowed
  std::optional<std::uint16_t> nameLength;        // default: name.size()
  Bytes extra;
  std::optional<std::uint16_t> extraLength;       // default: extra.size()
  Bytes data;
};

struct CentralHeader {
  Signature signature{0x50, 0x4B, 0x01, 0x02};
  std::uint16_t versionMadeBy = 20;
  std::uint16_t versionNeeded = 20;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t time = 0;
  std::uint16_t date = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressedSize = 0;
  std::uint32_t uncompressedSize = 0;
  std::string name;
  std::optional<std::uint16_t> nameLength;
  Bytes extra;
  std::optional<std::uint16_t> extraLength;
  Bytes comment;
  std::optional<std::uint16_t> commentLength;
  std::uint16_t diskNumberStart = 0;
  std::uint16_t internalAttributes = 0;
  std::uint32_t externalAttributes = 0;
  std::uint32_t localHeaderOffset = 0;
};

// Unset counts, size and offset describe the central headers written so far.
struct EndRecord {
  Signature signature{0x50, 0x4B, 0x05, 0x06};
  std::uint16_t thisDisk = 0;
  std::uint16_t centralStartDisk = 0;
  std::optional<std::uint16_t> entriesOnThisDisk;
  std::optional<std::uint16_t> totalEntries;
  std::optional<std::uint32_t> centralSize;
  std::optional<std::uint32_t> centralOffset;
  Bytes comment;
  std::optional<std::uint16_t> commentLength;
};

class ZipWriter {
 public:
  // Each Append returns the offset at which the record starts.
  std::uint64_t Local(const LocalHeader& h) {
    const std::uint64_t at = Start();
    Put(h.signature);
    U16(h.versionNeeded);
    U16(h.flags);
    U16(h.method);
    U16(h.time);
    U16(h.date);
    U32(h.crc);
    U32(h.compressedSize.value_or(static_cast<std::uint32_t>(h.data.size())));
    U32(h.uncompressedSize.value_or(static_cast<std::uint32_t>(h.data.size())));
    U16(h.nameLength.value_or(static_cast<std::uint16_t>(h.name.size())));
    U16(h.extraLength.value_or(static_cast<std::uint16_t>(h.extra.size())));
    Put(h.name);
    Put(h.extra);
    Put(h.data);
    locals_.push_back(at);
    return at;
  }

  std::uint64_t Central(const CentralHeader& h) {
    const std::uint64_t at = Start();
    Put(h.signature);
    U16(h.versionMadeBy);
    U16(h.versionNeeded);
    U16(h.flags);
    U16(h.method);
    U16(h.time);
    U16(h.date);
    U32(h.crc);
    U32(h.compressedSize);
    U32(h.uncompressedSize);
    U16(h.nameLength.value_or(static_cast<std::uint16_t>(h.name.size())));
    U16(h.extraLength.value_or(static_cast<std::uint16_t>(h.extra.size())));
    U16(h.commentLength.value_or(static_cast<std::uint16_t>(h.comment.size())));
    U16(h.diskNumberStart);
    U16(h.internalAttributes);
    U32(h.externalAttributes);
    U32(h.localHeaderOffset);
    Put(h.name);
    Put(h.extra);
    Put(h.comment);
    if (centrals_.empty()) firstCentral_ = at;
    centrals_.push_back(at);
    return at;
  }

  std::uint64_t End(const EndRecord& r = {}) {
    const std::uint64_t at = Start();
    const auto count = static_cast<std::uint16_t>(centrals_.size());
    const std::uint64_t first = centrals_.empty() ? at : firstCentral_;
    Put(r.signature);
    U16(r.thisDisk);
    U16(r.centralStartDisk);
    U16(r.entriesOnThisDisk.value_or(count));
    U16(r.totalEntries.value_or(count));
    U32(r.centralSize.value_or(static_cast<std::uint32_t>(at - first)));
    U32(r.centralOffset.value_or(static_cast<std::uint32_t>(first)));
    U16(r.commentLength.value_or(static_cast<std::uint16_t>(r.comment.size())));
    Put(r.comment);
    ends_.push_back(at);
    return at;
  }

  // The end of an archive past the classic limits: a ZIP64 end record, its
  // locator, then an end record whose count, size and offset hold the ZIP64
  // mark where the values do not fit. Returns where the ZIP64 end record is.
  std::uint64_t Zip64End() {
    const std::uint64_t count = centrals_.size();
    const std::uint64_t zip64At = Start();
    const std::uint64_t first = centrals_.empty() ? zip64At : firstCentral_;
    Put(Signature{0x50, 0x4B, 0x06, 0x06});
    U64(44);
    U16(45);
    U16(45);
    U32(0);
    U32(0);
    U64(count);
    U64(count);
    U64(zip64At - first);
    U64(first);
    Put(Signature{0x50, 0x4B, 0x06, 0x07});
    U32(0);
    U64(zip64At);
    U32(1);
    EndRecord end;
    end.entriesOnThisDisk = end.totalEntries = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, 0xFFFF));
    end.centralSize = static_cast<std::uint32_t>(std::min<std::uint64_t>(zip64At - first, 0xFFFFFFFF));
    end.centralOffset = static_cast<std::uint32_t>(std::min<std::uint64_t>(first, 0xFFFFFFFF));
    End(end);
    return zip64At;
  }

  std::uint64_t Raw(const Bytes& b) {
    const std::uint64_t at = Start();
    Put(b);
    return at;
  }
  std::uint64_t Zeros(std::size_t n) { return Raw(Bytes(n, 0)); }

  // The central header that a well-formed archive pairs with a local one.
  static CentralHeader CentralFor(const LocalHeader& l, std::uint32_t localOffset) {
    CentralHeader c;
    c.versionNeeded = l.versionNeeded;
    c.flags = l.flags;
    c.method = l.method;
    c.time = l.time;
    c.date = l.date;
    c.crc = l.crc;
    c.compressedSize = l.compressedSize.value_or(static_cast<std::uint32_t>(l.data.size()));
    c.uncompressedSize = l.uncompressedSize.value_or(static_cast<std::uint32_t>(l.data.size()));
    c.name = l.name;
    c.localHeaderOffset = localOffset;
    return c;
  }

  // One-byte and little-endian edits at a stated offset, for corrupting a
  // record after the fact.
  void Poke(std::uint64_t at, std::uint8_t v) { bytes_.at(at) = v; }
  void Poke16(std::uint64_t at, std::uint16_t v) {
    Poke(at, static_cast<std::uint8_t>(v));
    Poke(at + 1, static_cast<std::uint8_t>(v >> 8));
  }
  void Poke32(std::uint64_t at, std::uint32_t v) {
    Poke16(at, static_cast<std::uint16_t>(v));
    Poke16(at + 2, static_cast<std::uint16_t>(v >> 16));
  }

  const Bytes& bytes() const { return bytes_; }
  std::uint64_t size() const { return bytes_.size(); }
  // Where the i-th record of each kind starts, in the order they were added.
  std::uint64_t localAt(std::size_t i) const { return locals_.at(i); }
  std::uint64_t centralAt(std::size_t i) const { return centrals_.at(i); }
  std::uint64_t endAt(std::size_t i = 0) const { return ends_.at(i); }

 private:
  std::uint64_t Start() const { return bytes_.size(); }
  void U16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v));
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  void U64(std::uint64_t v) {
    U32(static_cast<std::uint32_t>(v));
    U32(static_cast<std::uint32_t>(v >> 32));
  }
  template <typename Range>
  void Put(const Range& r) {
    bytes_.insert(bytes_.end(), r.begin(), r.end());
  }

  Bytes bytes_;
  std::vector<std::uint64_t> locals_, centrals_, ends_;
  std::uint64_t firstCentral_ = 0;
};

// An archive of stored entries with the given names and contents, each local
// header followed later by its central header, then the end record, or the
// ZIP64 end records when there are more entries than a classic one counts.
// Their CRC-32 is 0, or what crcOf gives.
inline ZipWriter SimpleArchive(const std::vector<std::pair<std::string, std::string>>& entries,
                               std::uint32_t (*crcOf)(const std::string&) = nullptr) {
  ZipWriter w;
  std::vector<CentralHeader> centrals;
  for (const auto& [name, data] : entries) {
    LocalHeader l;
    l.name = name;
    l.data = BytesOf(data);
    if (crcOf != nullptr) l.crc = crcOf(data);
    const std::uint64_t at = w.Local(l);
    centrals.push_back(ZipWriter::CentralFor(l, static_cast<std::uint32_t>(at)));
  }
  for (const CentralHeader& c : centrals) w.Central(c);
  if (centrals.size() > 0xFFFF) {
    w.Zip64End();
  } else {
    w.End();
  }
  return w;
}

// A workbook-shaped archive of count tiny stored entries; 65,535 is the
// most an end record without ZIP64 can count, more get ZIP64 end records.
inline ZipWriter ManySheets(int count) {
  std::vector<std::pair<std::string, std::string>> entries;
  entries.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    entries.emplace_back("xl/worksheets/sheet" + std::to_string(i) + ".xml", "<x/>");
  }
  return SimpleArchive(entries);
}

// A folder of its own under the system's temporary folder, removed with
// everything in it when the object goes away.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zindrel-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes bytes to name inside the folder and returns the file's full path.
  std::string Write(const std::string& name, const Bytes& bytes) const {
    const std::filesystem::path p = path_ / name;
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
    return p.string();
  }

 private:
  std::filesystem::path path_;
};

}  // namespace zindrel::test
