// Where a local header disagrees with the central header that points to it.
//
// A reader that trusts the central directory and one that walks local
// headers see two different archives when these disagree: a common reason a
// file opens in one program and not in another.
#pragma once

#include <cstdint>

#include "analysis/ResultRow.h"

namespace zindrel {

// The cells a local row repeats from its central row: version needed, flag,
// method, time, date, CRC-32, both sizes, name length, name.
inline constexpr int kComparedCells[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, ResultRow::kNameCell};

// Flag bit 3: CRC-32 and sizes follow the data in a descriptor, so the local
// header may hold zeros for them.
inline constexpr std::uint16_t kFlagDataDescriptor = 1u << 3;

// Bit k is set when cell k of the local row differs from the central row's.
// What the format itself explains is no difference: a zero CRC-32 or size in
// a local header whose flag has bit 3 set, and a local size of 0xFFFFFFFF,
// the mark of a value kept in the ZIP64 extra block.
std::uint32_t LocalMismatches(const ResultRow& central, const ResultRow& local);

}  // namespace zindrel
