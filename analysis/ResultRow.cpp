#include "analysis/ResultRow.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>
#include <utility>

#include "analysis/Render.h"

namespace zindrel {

namespace {

enum class Source : std::uint8_t { Empty, Hex, Dec16, Dec32, Start, End, Name };

struct CellSource {
  Source source;
  std::uint8_t offset;  // into the fixed part
  std::uint8_t width;   // bytes, for Hex
};

// Where each of the 22 cells comes from. The two header kinds share the
// columns but not the field offsets: the local header has no "version made
// by" and nothing past the extra-field length.
constexpr std::array<CellSource, ResultRow::kCellCount> kCentralCells = {{
    {Source::Hex, 0, 4},    {Source::Start, 0, 0},  {Source::End, 0, 0},    {Source::Dec16, 4, 0},
    {Source::Dec16, 6, 0},  {Source::Dec16, 8, 0},  {Source::Dec16, 10, 0}, {Source::Hex, 12, 2},
    {Source::Hex, 14, 2},   {Source::Hex, 16, 4},   {Source::Dec32, 20, 0}, {Source::Dec32, 24, 0},
    {Source::Dec16, 28, 0}, {Source::Dec16, 30, 0}, {Source::Dec16, 32, 0}, {Source::Dec16, 34, 0},
    {Source::Dec16, 36, 0}, {Source::Dec32, 38, 0}, {Source::Dec32, 42, 0}, {Source::Name, 0, 0},
    {Source::Empty, 0, 0},  {Source::Empty, 0, 0},
}};

constexpr std::array<CellSource, ResultRow::kCellCount> kLocalCells = {{
    {Source::Hex, 0, 4},    {Source::Start, 0, 0},  {Source::End, 0, 0},    {Source::Empty, 0, 0},
    {Source::Dec16, 4, 0},  {Source::Dec16, 6, 0},  {Source::Dec16, 8, 0},  {Source::Hex, 10, 2},
    {Source::Hex, 12, 2},   {Source::Hex, 14, 4},   {Source::Dec32, 18, 0}, {Source::Dec32, 22, 0},
    {Source::Dec16, 26, 0}, {Source::Dec16, 28, 0}, {Source::Empty, 0, 0},  {Source::Empty, 0, 0},
    {Source::Empty, 0, 0},  {Source::Empty, 0, 0},  {Source::Empty, 0, 0},  {Source::Name, 0, 0},
    {Source::Empty, 0, 0},  {Source::Empty, 0, 0},
}};

// A cell's text out of its source. The source is a template argument so
// that a row written column by column from a table known when compiling
// (WriteQuotedCells) has no choice left to make at run time: a switch per
// cell was the largest cost of a long listing, its jump mispredicted.
template <Source S>
char* WriteFrom(const ResultRow& row, const std::uint8_t* f, std::uint8_t width, char* out) {
  if constexpr (S == Source::Hex) return WriteHexBytes(out, f, width);
  if constexpr (S == Source::Dec16) return WriteDecimal(out, Le16(f));
  if constexpr (S == Source::Dec32) return WriteDecimal(out, Le32(f));
  if constexpr (S == Source::Start) return WriteDecimal(out, row.start());
  if constexpr (S == Source::End) return WriteDecimal(out, row.end());
  if constexpr (S == Source::Name) return std::copy(row.name().begin(), row.name().end(), out);
  return out;
}

template <const std::array<CellSource, ResultRow::kCellCount>& Table, std::size_t... K>
char* WriteQuoted(const ResultRow& row, int first, int last, char* out, std::index_sequence<K...>) {
  const auto one = [&](auto k) {
    constexpr CellSource c = Table[decltype(k)::value];
    const int column = static_cast<int>(decltype(k)::value);
    if (column < first || column >= last) return;
    assert(c.source != Source::Name);
    if (column != first) *out++ = ',';
    *out++ = '"';
    out = WriteFrom<c.source>(row, row.fixed().data() + c.offset, c.width, out);
    *out++ = '"';
  };
  (one(std::integral_constant<std::size_t, K>{}), ...);
  return out;
}

}  // namespace

ResultRow ResultRow::Central(std::uint64_t start, std::uint32_t serial, const std::uint8_t* fixed,
                             std::string name) {
  ResultRow r;
  r.kind_ = Kind::Central;
  r.serial_ = serial;
  r.start_ = start;
  std::memcpy(r.fixed_.data(), fixed, kCentralHeaderLen);
  r.name_ = std::move(name);
  return r;
}

ResultRow ResultRow::Local(std::uint64_t start, const std::uint8_t* fixed, std::string name) {
  ResultRow r;
  r.kind_ = Kind::Local;
  r.start_ = start;
  std::memcpy(r.fixed_.data(), fixed, kLocalHeaderLen);
  r.dataSize_ = Le32(fixed + 18);
  r.name_ = std::move(name);
  return r;
}

std::uint64_t ResultRow::end() const {
  const std::uint8_t* f = fixed_.data();
  // The header's terms are at most 32 bits wide and the sum is 64-bit, so
  // an entry that starts near 4 GiB still ends where it really ends; only a
  // ZIP64 size can take the sum past 2^64, and there it stops.
  if (kind_ == Kind::Central) {
    return start_ + kCentralHeaderLen + Le16(f + 28) + Le16(f + 30) + Le16(f + 32) - 1;
  }
  const std::uint64_t headerLast = start_ + kLocalHeaderLen + Le16(f + 26) + Le16(f + 28) - 1;
  return headerLast > UINT64_MAX - dataSize_ ? UINT64_MAX : headerLast + dataSize_;
}

std::uint32_t ResultRow::mismatches() const {
  std::uint32_t cells = static_cast<std::uint32_t>(mismatch_ & 0x1FFu) << 4;
  if ((mismatch_ & 0x200u) != 0) cells |= 1u << kNameCell;
  return cells;
}

void ResultRow::setMismatches(std::uint32_t cells) {
  mismatch_ = static_cast<std::uint16_t>(((cells >> 4) & 0x1FFu) | ((cells >> kNameCell) & 1u) << 9);
}

std::uint16_t ResultRow::flags() const {
  return Le16(fixed_.data() + (kind_ == Kind::Central ? 8 : 6));
}

ResultRow::CellForm ResultRow::FormOf(int k) {
  if (k < 0 || k >= kCellCount) return CellForm::Blank;
  // The central table has every column a local row has, and more.
  switch (kCentralCells[static_cast<std::size_t>(k)].source) {
    case Source::Hex: return CellForm::Hex;
    case Source::Name: return CellForm::Name;
    case Source::Empty: return CellForm::Blank;
    case Source::Dec16:
    case Source::Dec32:
    case Source::Start:
    case Source::End: return CellForm::Decimal;
  }
  return CellForm::Blank;
}

std::string ResultRow::Caption() const {
  char buf[kMaxFixedCellLen];
  return std::string(buf, WriteCaption(buf));
}

char* ResultRow::WriteCaption(char* out) const {
  return kind_ == Kind::Central ? WriteDecimal(out, serial_) : out;
}

char* ResultRow::WriteCell(int k, char* out) const {
  static_assert(kMaxFixedCellLen >= kMaxDecimalLen && kMaxFixedCellLen >= 2 * 4, "a cell outgrows its room");
  if (k < 0 || k >= kCellCount) return out;
  const CellSource& c = (kind_ == Kind::Central ? kCentralCells : kLocalCells)[k];
  const std::uint8_t* f = fixed_.data() + c.offset;
  switch (c.source) {
    case Source::Empty: return WriteFrom<Source::Empty>(*this, f, c.width, out);
    case Source::Hex: return WriteFrom<Source::Hex>(*this, f, c.width, out);
    case Source::Dec16: return WriteFrom<Source::Dec16>(*this, f, c.width, out);
    case Source::Dec32: return WriteFrom<Source::Dec32>(*this, f, c.width, out);
    case Source::Start: return WriteFrom<Source::Start>(*this, f, c.width, out);
    case Source::End: return WriteFrom<Source::End>(*this, f, c.width, out);
    case Source::Name: return WriteFrom<Source::Name>(*this, f, c.width, out);
  }
  return out;
}

char* ResultRow::WriteQuotedCells(int first, int last, char* out) const {
  constexpr auto kColumns = std::make_index_sequence<kCellCount>{};
  return kind_ == Kind::Central ? WriteQuoted<kCentralCells>(*this, first, last, out, kColumns)
                                : WriteQuoted<kLocalCells>(*this, first, last, out, kColumns);
}

namespace {

constexpr std::size_t WidestText(const CellSource& c) {
  switch (c.source) {
    case Source::Empty:
    case Source::Name: return 0;
    case Source::Hex: return 2u * c.width;
    case Source::Dec16: return 5;
    case Source::Dec32: return 10;
    case Source::Start:
    case Source::End: return kMaxDecimalLen;
  }
  return kMaxDecimalLen;
}

}  // namespace

// Every cell at its widest in either kind of row, with its quotes and comma.
const std::size_t ResultRow::kQuotedCellsRoom = [] {
  std::size_t room = 0;
  for (std::size_t k = 0; k < kCellCount; ++k) {
    room += std::max(WidestText(kCentralCells[k]), WidestText(kLocalCells[k])) + 3;
  }
  return room;
}();

void ResultRow::AppendCell(int k, std::string& out) const {
  if (k == kNameCell) {
    out += name_;
    return;
  }
  char buf[kMaxFixedCellLen];
  out.append(buf, WriteCell(k, buf));
}

std::string ResultRow::Cell(int k) const {
  std::string s;
  AppendCell(k, s);
  return s;
}

}  // namespace zindrel
