/*
 * Puts a repair's account into words: a sentence for each line, the fields it changed, the ranges
 * lost and a closing summary. RepairLineText() takes the sentence from RepairLineSentence() and
 * adds a ValueChangeSentence() for each change. Those two gather their values in a Finding, list
 * keys from the most particular to the plainest and let RenderFirst() pick. Ranges include both
 * their ends.
 */
#include "text/RepairText.h"

#include <variant>

namespace zindrel::text {

namespace {

std::string Joined(Language language, std::string_view separatorKey, std::span<const std::string> items) {
  const std::string_view separator = Lookup(language, separatorKey).value_or(", ");
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// The first of the keys the catalog has, rendered; the last key as it is if
// none.
std::string RenderFirst(Language language, std::span<const std::string> keys, const Finding& values) {
  for (const std::string& key : keys) {
    if (auto text = Lookup(language, key)) return RenderText(language, *text, values);
  }
  return keys.empty() ? std::string() : keys.back();
}

// The bytes keep their order, two digits each: 0A FF gives "0x0AFF". No bytes give an empty string
// and not a bare "0x".
std::string HexBytes(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return {};
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (const std::uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 0xF];
  }
  return s;
}

// A catalog needs a "repair-field" entry only where the shared word for the field does not suit a
// repair.
std::string FieldWord(Language language, std::string_view field) {
  if (auto word = Lookup(language, "repair-field/" + std::string(field))) return std::string(*word);
  return Word(language, "field", field);
}

// How a field's number reads where a language shows it other than in
// decimal: "repair-change/" and this.
std::string_view NumberVariant(std::string_view field) {
  if (field == "crc-32") return "crc-32";
  if (field == "external-attributes") return "hex8";
  if (field == "flags" || field == "time" || field == "date" || field == "internal-attributes") return "hex4";
  return {};
}

// Null both for a missing key and for a value that is not a string. The pointer leads into
// f.values, so adding to f can leave it dangling.
const std::string* StringValue(const Finding& f, std::string_view key) {
  const FindingValue* v = f.Value(key);
  return v != nullptr ? std::get_if<std::string>(&v->value) : nullptr;
}

void Replace(Finding& f, std::string_view key, std::string value) {
  for (FindingValue& v : f.values) {
    if (v.key == key) {
      v.value = std::move(value);
      return;
    }
  }
  f.values.push_back({key, std::move(value)});
}

}  // namespace

std::string RepairActionWord(Language language, std::string_view action) {
  return Word(language, "repair-action", action);
}

std::string ValueChangeSentence(Language language, const ValueChange& c) {
  Finding values;
  values.values = {{"header", std::string(c.header)}, {"field", FieldWord(language, c.field)}};
  std::vector<std::string> keys;
  if (c.isBytes) {
    values.values.push_back({"before", HexBytes(c.beforeBytes)});
    values.values.push_back({"after", HexBytes(c.afterBytes)});
    keys.push_back("repair-change/bytes");
  } else {
    values.values.push_back({"before", c.before});
    values.values.push_back({"after", c.after});
    // For "crc-32" the keys are "repair-change/crc-32" and then "repair-change", so a language
    // without the variant shows the plain text.
    if (const std::string_view variant = NumberVariant(c.field); !variant.empty()) {
      keys.push_back("repair-change/" + std::string(variant));
    }
  }
  keys.push_back("repair-change");
  return RenderFirst(language, keys, values);
}

std::string RangesText(Language language, std::span<const SourceRange> ranges, std::size_t shown) {
  std::vector<std::string> items;
  // Ranges beyond shown are dropped without a mark; telling the reader how many is left to the
  // caller.
  for (std::size_t k = 0; k < ranges.size() && k < shown; ++k) {
    Finding values;
    values.values = {{"first", ranges[k].first}, {"last", ranges[k].last}};
    items.push_back(Render(language, "repair-range", values));
  }
  return Joined(language, "list-separator", items);
}

std::string RepairLineSentence(Language language, const RepairAccountLine& line, std::size_t shownRanges) {
  const std::string key = "repair/" + std::string(line.finding.code);
  // The plain key is required even where a more particular one exists. Past this point
  // RenderFirst() therefore has at least one key the catalog holds.
  if (!Lookup(language, key)) return FindingMessage(language, line.finding);
  Finding values = line.finding;
  std::vector<std::string> keys;
  if (const std::string* why = StringValue(values, "why"); why != nullptr) {
    // Render() finishes before Replace() overwrites the string why points to.
    Replace(values, "why", Render(language, "repair-why/" + *why, values));
  }
  if (!line.parts.empty()) Replace(values, "parts", Joined(language, "repair-parts-separator", line.parts));
  // Looked up only after the replacements above, since one that adds a value could move the
  // strings. It is also used before the ranges are added below.
  if (const std::string* reason = StringValue(values, "reason"); reason != nullptr) {
    keys.push_back(key + "/" + *reason);
  }
  if (!line.lost.empty()) {
    Replace(values, "ranges", RangesText(language, line.lost, shownRanges));
    // With 5 lost ranges and 3 shown, more is 2 and "/more" is tried before "/ranges". With 3 or
    // fewer "/more" is not offered, as its text would have no count. A reason's key still comes
    // ahead of both.
    if (line.lost.size() > shownRanges) {
      values.values.push_back({"more", std::uint64_t{line.lost.size() - shownRanges}});
      keys.push_back(key + "/more");
    }
    keys.push_back(key + "/ranges");
  }
  keys.push_back(key);
  return RenderFirst(language, keys, values);
}

std::string RepairLineText(Language language, const RepairAccountLine& line, std::size_t shownRanges) {
  std::string sentence = RepairLineSentence(language, line, shownRanges);
  if (line.changes.empty()) return sentence;
  std::vector<std::string> changes;
  for (const ValueChange& c : line.changes) changes.push_back(ValueChangeSentence(language, c));
  Finding values;
  values.values = {{"sentence", std::move(sentence)},
                   {"changes", Joined(language, "repair-change-separator", changes)}};
  return Render(language, "repair-with-changes", values);
}

std::string RepairSummary(Language language, std::string_view input, const std::string* output, bool written,
                          std::uint64_t recovered, std::uint64_t seen, std::span<const SourceRange> lost) {
  std::uint64_t lostBytes = 0;
  // Both ends count, so 10 to 19 is 10 bytes. The ranges must not overlap, or shared bytes are
  // counted twice.
  for (const SourceRange& r : lost) lostBytes += r.last - r.first + 1;
  Finding values;
  values.values = {{"input", std::string(input)},
                   {"recovered", recovered},
                   {"seen", seen},
                   {"lost_bytes", lostBytes}};
  if (output != nullptr) values.values.push_back({"output", *output});
  if (!lost.empty()) values.values.push_back({"ranges", RangesText(language, lost, lost.size())});
  // Rendered last because its text may use lost_bytes and ranges, which must already be in values.
  Replace(values, "lost", Render(language, lost.empty() ? "repair-lost" : "repair-lost/at", values));
  // A copy planned but not written is never reported in the words of one
  // that was.
  const char* key = written && output != nullptr ? "repair-summary/written"
                    : output != nullptr          ? "repair-summary/not-written"
                                                 : "repair-summary/would";
  // written counts only together with an output: without one the key is "repair-summary/would",
  // and values holds no "output" for a text to name.
  return Render(language, key, values);
}

}  // namespace zindrel::text
