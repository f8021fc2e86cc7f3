// Turning one header at a given offset into a result row.
#pragma once

#include <cstdint>

#include "analysis/ByteSource.h"
#include "analysis/ResultRow.h"

namespace zindrel {

enum class DecodeStatus : std::uint8_t {
  Row,         // a header of the expected kind; the row is filled
  NotAHeader,  // the signature differs; an ordinary result, not a failure
  Unreadable,  // the fixed part or the name lies beyond the end of the bytes
};

struct CentralStep {
  DecodeStatus status = DecodeStatus::Unreadable;
  ResultRow row;
  // Where the walk goes next: start + 46 + n + m + k, computed from the 46
  // bytes read whether or not they were a central header, so a damaged entry
  // is stepped over by its own declared size. Unset when unreadable.
  std::uint64_t nextOffset = 0;
  // Where the entry's local header is: +42 of a matching header, or the
  // value of its ZIP64 block when +42 holds the mark.
  std::uint64_t localHeaderOffset = 0;
};

struct LocalStep {
  DecodeStatus status = DecodeStatus::Unreadable;
  ResultRow row;
};

CentralStep BuildCentralRow(const ByteSource& bytes, std::uint64_t offset, std::uint32_t serial);
LocalStep BuildLocalRow(const ByteSource& bytes, std::uint64_t offset);

}  // namespace zindrel
