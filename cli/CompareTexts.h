// The command line's words for a comparison of two packages: the text
// layer's (text/CompareText.h), in the command line's language, with its own
// words for fields and its control characters escaped for the terminal.
#pragma once

#include <cstdint>
#include <string>

#include "compare/Difference.h"

namespace zindrel::cli {

// What differs, without the values: "local header: modification time",
// "XML text", "bytes before the central header".
std::string DifferenceTitle(const Difference& d);

// What follows the title: ", first differing at byte 6"; empty if nowhere.
std::string FirstDifferenceText(const Difference& d);

// One side's value and where it lies, on one line: "5A 3C = 15450
// (07:42:20) at offset 1534". "(none)" when the side has nothing there.
std::string SideText(const Difference& d, const DiffSide& side);

// The value alone, for scripts that want the words beside the numbers.
std::string ValueText(const Difference& d, const DiffSide& side);

// A heading for the entry: "word/document.xml"; "a.xml | A.xml (names
// differ in case only)"; "old.bin | new.bin (renamed: same CRC-32 and
// size)"; "extra.bin (only in B)". ArchiveTitle() for no one entry.
std::string EntryTitle(const EntryPair& pair);
std::string ArchiveTitle();

// The heading of a layer's differences: "records".
std::string LayerTitle(Layer layer);

// "identical", "identical, ignoring: 14 timestamps", "3 differences (1 in
// records, 0 in parts, 2 in content); ignoring: 2 rsids".
std::string VerdictText(const Comparison& c, const CompareSummary& s);

}  // namespace zindrel::cli
