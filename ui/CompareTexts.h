// The compare window's words: the text layer's (text/CompareText.h), in the
// window's language, as QStrings, with the window's words for fields.
#pragma once

#include <QString>
#include <cstdint>

#include "compare/Difference.h"

namespace zindrel {

// "记录层", "部件层", "内容层".
QString LayerText(Layer layer);
// The check box of a profile: "时间戳", "条目顺序", ...
QString ProfileText(Profile profile);
// "14个时间戳".
QString HiddenText(Profile profile, std::uint64_t count);
// A heading for the entry, its names and how they were paired.
QString EntryText(const EntryPair& pair);
// The heading of the differences of no one entry.
QString ArchiveText();
// What differs, without the values.
QString DifferenceText(const Difference& d);
// What follows the title: where the two first differ; empty if nowhere.
QString FirstDifferenceText(const Difference& d);
// One side's value; empty when the side has nothing there.
QString SideValueText(const Difference& d, const DiffSide& side);
// What the value column shows for a side that is not there.
QString NoSideText();
// Where it lies: the offset, the XML path and line.
QString SideWhereText(const Difference& d, const DiffSide& side);
// "相同", "3处不同（记录层2处，内容层1处）", then "；已忽略：14个时间戳".
QString VerdictText(const Comparison& c, const CompareSummary& s);

}  // namespace zindrel
