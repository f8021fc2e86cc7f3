// A repair's account in words: what became of each entry and why, the
// values its headers were written with instead, and the copy's own lines.
// The core hands over its codes and values (RepairAccountLine, ValueChange,
// SourceRange); the words are the catalogs'. Both edges take them from here:
// the window line by line, the command line as its account's lines.
//
// Keys. "repair-action/kept"; "repair/" and a line's code ("repair/sound",
// "repair/repair-written") with variants after a further slash; the reason
// data could not be verified, "repair-why/" and UnverifiedCode;
// "repair-change" for a changed value, "repair-change/crc-32",
// "repair-change/bytes", "repair-change/hex4", "repair-change/hex8" where a
// language shows such a field otherwise; tables "repair-header" and
// "repair-field" (a field without a word there is looked up in "field").
#pragma once

#include <cstddef>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "repair/RepairPlan.h"
#include "text/Text.h"

namespace zindrel::text {

// "保留" / "kept", by ActionName.
std::string RepairActionWord(Language language, std::string_view action);

// One changed value: "目录区记录的CRC32校验由0x00000000改为0xD456B7B9".
std::string ValueChangeSentence(Language language, const ValueChange& change);

// Byte ranges as a list: the first `shown` of them, "first-last" each.
std::string RangesText(Language language, std::span<const SourceRange> ranges, std::size_t shown);

// The sentence of one line of an account, without its changes: an entry by
// its reason, the copy's own lines by their codes. The copy's line lists at
// most `shownRanges` of the ranges lost and says how many more there are.
// A code the catalog has no sentence for reads as the check's finding.
std::string RepairLineSentence(Language language, const RepairAccountLine& line,
                               std::size_t shownRanges = std::numeric_limits<std::size_t>::max());

// The line as the report window shows it: the sentence, then each change.
std::string RepairLineText(Language language, const RepairAccountLine& line, std::size_t shownRanges);

// The end of an account: how many entries were recovered of how many, into
// what, and the bytes lost with where. `output` absent: nothing was to be
// written (a dry run); `written` false with an output: it could not be.
std::string RepairSummary(Language language, std::string_view input, const std::string* output, bool written,
                          std::uint64_t recovered, std::uint64_t seen, std::span<const SourceRange> lost);

}  // namespace zindrel::text
