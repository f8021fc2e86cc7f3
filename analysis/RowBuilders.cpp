/*
 * Decodes the header at an offset into one result row: fixed part, signature, name, and the extra
 * field only when a 32-bit value holds the ZIP64 mark. A short read of the fixed part or name
 * returns the step with its initial status. The central builder also yields the next record's
 * offset and the local header's.
 */
#include "analysis/RowBuilders.h"

#include <algorithm>
#include <array>

#include "analysis/Zip64Values.h"

namespace zindrel {

namespace {

bool SignatureIs(const std::uint8_t* p, const std::array<std::uint8_t, 4>& sig) {
  return std::equal(sig.begin(), sig.end(), p);
}

// Reads the n name bytes that follow a fixed part; false if any is missing.
bool ReadName(const ByteSource& bytes, std::uint64_t at, std::uint16_t n, std::string& name) {
  name.resize(n);
  return ReadExact(bytes, at,
                   std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(name.data()), n));
}

}  // namespace

CentralStep BuildCentralRow(const ByteSource& bytes, std::uint64_t offset, std::uint32_t serial) {
  CentralStep step;
  std::array<std::uint8_t, kCentralHeaderLen> fixed;
  if (!ReadExact(bytes, offset, fixed)) return step;

  const CentralDirectoryHeader h = CentralDirectoryHeader::Decode(fixed.data());
  // Set before the signature and name checks, so those early returns carry it too. A record at 100
  // with a 5-byte name and nothing else gives 151.
  step.nextOffset = offset + kCentralHeaderLen + h.nameLength + h.extraLength + h.commentLength;
  if (!SignatureIs(fixed.data(), kCentralSignature)) {
    step.status = DecodeStatus::NotAHeader;
    return step;
  }

  std::string name;
  if (!ReadName(bytes, offset + kCentralHeaderLen, h.nameLength, name)) return step;

  step.status = DecodeStatus::Row;
  step.localHeaderOffset = h.localHeaderOffset;
  if (h.localHeaderOffset == kZip64Marker32) {
    // Read only when +42 holds the mark, so a classic walk costs no more.
    const auto extra = ReadUpTo(bytes, offset + kCentralHeaderLen + h.nameLength, h.extraLength);
    // Only the step gets the ZIP64 offset; the row's cell still shows the mark from the raw bytes.
    step.localHeaderOffset = CentralEntryValues(fixed.data(), extra).localOffset;
  }
  step.row = ResultRow::Central(offset, serial, fixed.data(), std::move(name));
  return step;
}

LocalStep BuildLocalRow(const ByteSource& bytes, std::uint64_t offset) {
  LocalStep step;
  std::array<std::uint8_t, kLocalHeaderLen> fixed;
  if (!ReadExact(bytes, offset, fixed)) return step;

  if (!SignatureIs(fixed.data(), kLocalSignature)) {
    step.status = DecodeStatus::NotAHeader;
    return step;
  }
  const LocalFileHeader h = LocalFileHeader::Decode(fixed.data());
  std::string name;
  if (!ReadName(bytes, offset + kLocalHeaderLen, h.nameLength, name)) return step;

  step.status = DecodeStatus::Row;
  step.row = ResultRow::Local(offset, fixed.data(), std::move(name));
  if (h.compressedSize == kZip64Marker32) {
    const auto extra = ReadUpTo(bytes, offset + kLocalHeaderLen + h.nameLength, h.extraLength);
    // Must follow the row's assignment, which took the mark itself as data size; end() would
    // otherwise add 4294967295.
    step.row.setDataSize(LocalEntryValues(fixed.data(), extra).compressed);
  }
  return step;
}

}  // namespace zindrel
