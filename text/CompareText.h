// A comparison of two packages in words: the layers and profiles, each
// entry's heading, each difference's title, both sides' values and places,
// and the verdict. The core hands over kinds and values (compare/Difference.h);
// the words are the catalogs'. Both edges take them from here: the window
// a column at a time, the command line a line at a time.
//
// Keys. "compare-layer/records", "compare-profile/timestamps",
// "compare-hidden/" and a profile for what it hid; "compare-entry/" and a
// MatchName, "compare-entry/archive" for differences of no one entry;
// "compare-diff/" and a DiffKindCode for a difference's title, with a
// variant after a further slash where a kind reads otherwise
// (DifferenceTitleKeys() is the one place that picks it); "compare-value/",
// "compare-reason/", "compare-outcome/", "compare-field/" for values;
// "compare-place/" for where a side lies as its own column, "compare-line/"
// for a side's value and place on one line; "compare-verdict/" for the
// verdict; tables "compare-record" (by RecordPartName, "none" for the
// archive), "compare-end-field", "compare-bits".
//
// A few pieces one language has no words for: it says nothing there. The
// English leaves an entry's own name out of its value (its heading names
// it); the Chinese has no word for a field of no bytes, and no variant of a
// text that names one more value.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "compare/Difference.h"
#include "platform/TextCodec.h"
#include "text/Text.h"

namespace zindrel::text {

// The words of a header's fields, which each edge still keeps of its own:
// the field's name, its value where the bytes alone do not say it, what the
// value means, and an extra block's name. Empty where there is nothing to
// say. PlainFieldWords() needs no edge: keys and numbers.
struct FieldWords {
  std::function<std::string(FieldId)> name;
  std::function<std::string(const RecordField&, RecordPart)> value;
  std::function<std::string(const RecordField&, RecordPart)> meaning;
  std::function<std::string(std::uint16_t)> blockName;
};
FieldWords PlainFieldWords();

// How an edge shows what comes out of the files: names, paths, XML text.
// The terminal wants its control characters escaped; the window does not.
struct CompareStyle {
  EscapeMode escape = EscapeMode::Display;
  FieldWords fields = PlainFieldWords();
};

// "记录层" / "records".
std::string LayerWord(Language language, Layer layer);
// A profile's check box: "时间戳" / "timestamps".
std::string ProfileWord(Language language, Profile profile);
// What a profile hid: "14个时间戳" / "14 timestamps".
std::string HiddenCount(Language language, Profile profile, std::uint64_t count);

// A heading for the entry, its names and how they were paired; for the
// differences of no one entry, ArchiveHeading().
std::string EntryHeading(Language language, const CompareStyle& style, const EntryPair& pair);
std::string ArchiveHeading(Language language);

// The keys a difference's title may be under, the most particular first.
std::vector<std::string> DifferenceTitleKeys(const Difference& d);
// What differs, without the values: "本地记录头：CRC32" / "local header: CRC-32".
std::string DifferenceTitle(Language language, const CompareStyle& style, const Difference& d);
// Where the two first differ, to follow the title: "，自第6字节起不同" /
// ", first differing at byte 6"; empty when the difference says nowhere.
std::string FirstDifference(Language language, const Difference& d);

// One side's value; empty when the side has nothing there.
std::string SideValue(Language language, const CompareStyle& style, const Difference& d, const DiffSide& side);
// Where the side lies, as a column of its own: the XML path or Id, line, offset.
std::string SidePlace(Language language, const CompareStyle& style, const Difference& d, const DiffSide& side);
// The value and the place on one line; NoSide() when the side is absent.
std::string SideLine(Language language, const CompareStyle& style, const Difference& d, const DiffSide& side);
// "（无）" / "(none)": a side that has nothing where the other has something.
std::string NoSide(Language language);

// "相同", "3处不同（记录层2处，部件层0处，内容层1处）；已忽略：14个时间戳" /
// "identical", "3 differences (2 in records, 0 in parts, 1 in content); ignoring: 14 timestamps".
std::string Verdict(Language language, const Comparison& c, const CompareSummary& s);

}  // namespace zindrel::text
