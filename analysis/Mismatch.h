// Where a local header disagrees with the central header that points to it.
//
// A reader that trusts the central directory and one that walks local
// headers see two different archives when these disagree: a common reason a
// file opens in one program and not in another.
#pragma once

#include <cstdint>

#include "analysis/ResultRow.h"
#include "analysis/ZipRecords.h"

namespace zindrel {

// The cells a local row repeats from its central row: version needed, flag,
// method, time, date, CRC-32, both sizes, name length, name.
inline constexpr int kComparedCells[] = {4, 5, 6, 7, 8, 9, 10, 11, 12, ResultRow::kNameCell};

// Bit k is set when cell k of the local row differs from the central row's.
// What the format itself explains is no difference: a zero CRC-32 or size in
// a local header whose flag has bit 3 set, and a local size of 0xFFFFFFFF,
// the mark of a value kept in the ZIP64 extra block.
std::uint32_t LocalMismatches(const ResultRow& central, const ResultRow& local);

}  // namespace zindrel
