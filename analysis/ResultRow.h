// One line of the result list: a central-directory header or a local file
// header, as found at a given offset.
//
// A row keeps the record's raw fixed part and name and renders its cells on
// demand. Lists hold millions of rows, so a row stays a small value; the
// texts exist only while a cell is being shown or written.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "analysis/ZipRecords.h"

namespace zindrel {

class ResultRow {
 public:
  enum class Kind : std::uint8_t { Central, Local };

  static constexpr int kCellCount = 22;
  static constexpr int kTypeCell = 0;
  static constexpr int kStartCell = 1;
  static constexpr int kEndCell = 2;
  static constexpr int kNameCell = 19;

  ResultRow() = default;

  // fixed points at kCentralHeaderLen (or kLocalHeaderLen) bytes.
  static ResultRow Central(std::uint64_t start, std::uint32_t serial, const std::uint8_t* fixed,
                           std::string name);
  static ResultRow Local(std::uint64_t start, const std::uint8_t* fixed, std::string name);

  Kind kind() const { return kind_; }
  std::uint64_t start() const { return start_; }
  // Offset of the record's last byte, inclusive. For a local row this counts
  // the entry's data as its header declares it, so it may lie past the end
  // of the file; an end that would pass 2^64 - 1 stops there.
  std::uint64_t end() const;
  // A local row's data length as the walk takes it: the header's compressed
  // size, or the value of its ZIP64 block when the header holds the mark.
  // The cells still show the header's bytes; only the end offset counts this.
  std::uint64_t dataSize() const { return dataSize_; }
  void setDataSize(std::uint64_t size) { dataSize_ = size; }
  // Serial number of a central row within its file; 0 for a local row. With
  // ZIP64 a file may hold more than 65,535 entries.
  std::uint32_t serial() const { return serial_; }
  // Which file of its analysis the record was decoded from: an index into
  // that analysis's list of paths. Not a cell; extraction cuts the record
  // out of this file, whatever file is current when it runs.
  std::uint32_t source() const { return source_; }
  void setSource(std::uint32_t index) { source_ = index; }
  // On a local row: bit k set when cell k differs from the central row that
  // points to it (see LocalMismatches). Zero on central rows.
  std::uint32_t mismatches() const;
  void setMismatches(std::uint32_t cells);
  std::uint16_t flags() const;
  // The name bytes exactly as stored, zero bytes included.
  const std::string& name() const { return name_; }
  // The raw fixed part (46 bytes for a central row, the first 30 for a local one).
  const std::array<std::uint8_t, kCentralHeaderLen>& fixed() const { return fixed_; }

  // How a column's cells are written, whichever kind of row: numbers in
  // decimal, bytes in hexadecimal, the name, or nothing at all.
  enum class CellForm : std::uint8_t { Decimal, Hex, Name, Blank };
  static CellForm FormOf(int k);

  // The "SN" text: the serial on central rows, empty on local rows.
  std::string Caption() const;
  // Cell k (0..21) as the list shows it; cell 19 is the raw name.
  std::string Cell(int k) const;
  void AppendCell(int k, std::string& out) const;

  // The widest the caption or a cell other than the name can be: a 64-bit
  // offset in decimal.
  static constexpr std::size_t kMaxFixedCellLen = 20;
  // The caption, or cell k, written at out, which has room for
  // kMaxFixedCellLen characters (for the name cell, name().size()); returns
  // where the text ends. For writers that lay a whole row out at once.
  char* WriteCaption(char* out) const;
  char* WriteCell(int k, char* out) const;
  // Cells first..last-1, none of them the name, each in double quotes and
  // separated by commas: the list's JSON form, as these cells are digits or
  // hex and need no escaping. out has room for kQuotedCellsRoom characters.
  // One call a row instead of one a cell: a listing writes millions of cells.
  char* WriteQuotedCells(int first, int last, char* out) const;
  static const std::size_t kQuotedCellsRoom;

  friend bool operator==(const ResultRow&, const ResultRow&) = default;

 private:
  std::array<std::uint8_t, kCentralHeaderLen> fixed_{};
  Kind kind_ = Kind::Central;
  std::uint16_t mismatch_ = 0;  // cells 4..12 as bits 0..8, the name as bit 9
  std::uint32_t serial_ = 0;
  std::uint32_t source_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t dataSize_ = 0;  // local rows only
  std::string name_;
};

// The 23 columns of the result list, "sn" first, by the names the catalogs
// key their captions under ("list-column/sn"): the edges put them in words.
inline constexpr std::array<std::string_view, ResultRow::kCellCount + 1> kColumnNames = {
    "sn", "kind", "start", "end", "version-made", "version-needed", "flags", "method", "time", "date",
    "crc-32", "compressed-size", "size", "name-length", "extra-length", "comment-length", "disk-start",
    "internal-attributes", "external-attributes", "local-header-offset", "name", "comment", "extra",
};

}  // namespace zindrel
