// English words for what a comparison of two packages finds: the command
// line's renderer of differences. The window has its own, in Chinese.
#pragma once

#include <cstdint>
#include <string>

#include "compare/Difference.h"

namespace zindrel::cli {

// What differs, without the values: "local header: modification time",
// "XML text", "gap before the central header".
std::string DifferenceTitle(const Difference& d);

// One side's value and where it lies, on one line: "5A 3C = 15450
// (07:42:20) at offset 1534". "(none)" when the side has nothing there.
std::string SideText(const Difference& d, const DiffSide& side);

// The value alone, for scripts that want the words beside the numbers.
std::string ValueText(const Difference& d, const DiffSide& side);

// A heading for the entry: "word/document.xml"; "a.xml | A.xml (names
// differ in case only)"; "old.bin | new.bin (renamed: same CRC-32 and
// size)"; "extra.bin (only in B)".
std::string EntryTitle(const EntryPair& pair);

// "14 timestamps", "1 compression level", "3 entries out of order".
std::string HiddenText(Profile profile, std::uint64_t count);

}  // namespace zindrel::cli
