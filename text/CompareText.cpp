/*
 * Turns the result of a comparison into display text: the verdict, headings, titles, and the value
 * and place of each side of a difference. The pieces are built by Say, which packs named values
 * into a Finding and lets Render fill in the catalog text for a key. Keys are made from code
 * names, and FirstKnown tries a specific key before a general one, so a catalog may define just
 * the general one. SideLine starts from SideValue, which picks a helper by the type of value the
 * side holds, and then adds the place. Entry names and quoted text go through NameForDisplay or
 * Shown with the style's escape setting before they are inserted.
 */
#include "text/CompareText.h"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <variant>

#include "analysis/Render.h"

namespace zindrel::text {

namespace {

// Joins several lambdas into one callable for std::visit. The using declaration brings every
// operator() into one overload set, so the type held by the variant selects the lambda.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// The text under key with these values; the key itself if the catalog
// lacks it, so that a missing entry shows.
std::string Say(Language language, std::string_view key, std::initializer_list<FindingValue> values = {}) {
  // The Finding is only a carrier for the values here; its code and severity are left as they are
  // by default.
  Finding f;
  f.values.assign(values.begin(), values.end());
  return Render(language, key, f);
}

// The same for a piece a language may leave out: nothing then.
std::string SayIfAny(Language language, const std::string& key, std::initializer_list<FindingValue> values = {}) {
  // Lookup has to come first, because Say alone would return the key as visible text.
  return Lookup(language, key) ? Say(language, key, values) : std::string();
}

// The first of the keys the catalog has; the last if none.
std::string FirstKnown(Language language, const std::vector<std::string>& keys) {
  // Callers order the keys from specific to general and must pass at least one, since back() on an
  // empty vector is undefined. Returning the last key when none is known lets Say show it, or lets
  // the caller test it with Lookup again.
  for (const std::string& key : keys) {
    if (Lookup(language, key)) return key;
  }
  return keys.back();
}

std::string Shown(const CompareStyle& style, std::string_view text) { return Utf8ForDisplay(text, style.escape); }

// The record a difference concerns, as the "compare-record" table has it.
std::string RecordKey(RecordPart part) {
  const std::string_view name = RecordPartName(part);
  return name.empty() ? std::string("none") : std::string(name);
}

std::string BlockText(Language language, const CompareStyle& style, std::uint16_t id) {
  // The blockName hook may be unset or may return nothing for an unknown id. In both cases only
  // the general key is tried, so the text for a named block is never used with an empty name.
  const std::string name = style.fields.blockName ? style.fields.blockName(id) : std::string();
  const std::string key = FirstKnown(language, name.empty() ? std::vector<std::string>{"compare-block"}
                                                            : std::vector<std::string>{"compare-block/named", "compare-block"});
  return Say(language, key, {{"id", std::uint64_t{id}}, {"name", name}});
}

std::string FieldValueText(Language language, const CompareStyle& style, const RecordField& f, RecordPart part) {
  // Limits the hex dump to the first 16 bytes. A field of 20 raw bytes shows 16 pairs separated by
  // spaces, then the "more" text with a count of 4; one of exactly 16 gets no such text.
  constexpr std::size_t kShown = 16;
  std::string s;
  if (f.raw.empty()) {
    s = SayIfAny(language, "compare-field/no-bytes");
  } else {
    for (std::size_t i = 0; i < f.raw.size() && i < kShown; ++i) {
      if (i != 0) s += ' ';
      AppendHexBytes(s, f.raw.data() + i, 1);
    }
    if (f.raw.size() > kShown) s += Say(language, "compare-field/more", {{"count", std::uint64_t{f.raw.size() - kShown}}});
  }
  // Value and meaning are optional hooks. An unset hook and an empty answer are treated alike: the
  // piece is left out, and the bytes stand alone.
  const std::string value = style.fields.value ? style.fields.value(f, part) : std::string();
  if (!value.empty()) s += Say(language, "compare-field/value", {{"value", value}});
  const std::string meaning = style.fields.meaning ? style.fields.meaning(f, part) : std::string();
  if (!meaning.empty()) s += Say(language, "compare-field/meaning", {{"meaning", meaning}});
  return s;
}

std::string ReasonText(Language language, const CompareStyle& style, const std::string& code, const std::string& detail) {
  std::vector<std::string> keys;
  // The detailed wording is tried only when there is a detail to insert. If the catalog lacks it,
  // the plain reason is used and the detail does not force a missing key.
  if (!detail.empty()) keys.push_back("compare-reason/" + code + "/detail");
  keys.push_back("compare-reason/" + code);
  const std::string key = FirstKnown(language, keys);
  // FirstKnown also returns a key when none is known, so this second Lookup tells the cases apart.
  // An unknown reason shows its own code, escaped, instead of a catalog key.
  if (!Lookup(language, key)) return Shown(style, code);
  return Say(language, key, {{"detail", Shown(style, detail)}});
}

std::string NumberValue(Language language, const CompareStyle& style, const Difference& d, const DiffSide& side,
                        std::uint64_t n) {
  // The same integer means different things by kind: a byte count for gaps and data, a place for
  // entry order, a block id for extra blocks, a number of further differences for the content
  // limit. A kind not listed shows the bare decimal.
  switch (d.kind) {
    case DiffKind::Gap: return Say(language, "compare-value/bytes", {{"count", n}});
    case DiffKind::Data:
      if (side.crc) return Say(language, "compare-value/data/crc", {{"count", n}, {"crc", std::uint64_t{*side.crc}}});
      return Say(language, "compare-value/data", {{"count", n}});
    case DiffKind::EntryOrder: return Say(language, "compare-value/place", {{"count", n}});
    case DiffKind::ExtraBlockOnlyInA:
    case DiffKind::ExtraBlockOnlyInB: return BlockText(language, style, static_cast<std::uint16_t>(n));
    case DiffKind::ContentLimit: return Say(language, "compare-value/more", {{"count", n}});
    default: return Decimal(n);
  }
}

std::string TextValue(Language language, const CompareStyle& style, const Difference& d, const DiffSide& side,
                      const std::string& s) {
  switch (d.kind) {
    case DiffKind::EntryOnlyInA:
    case DiffKind::EntryOnlyInB:
    case DiffKind::EntryUnlistedInA:
    case DiffKind::EntryUnlistedInB:
      // The true marks the name as UTF-8, where EntryHeading passes each name's own flag. A
      // language may leave this text out; the value is then empty, and SideLine begins with the
      // place instead.
      return SayIfAny(language, "compare-value/entry", {{"name", NameForDisplay(s, true, style.escape)}});
    case DiffKind::PartOnlyInA:
    case DiffKind::PartOnlyInB: return Say(language, "compare-value/part", {{"name", NameForDisplay(s, true, style.escape)}});
    // For unreadable data the string is a reason code and the path field carries its detail, which
    // is why PathIsPlace excludes this kind.
    case DiffKind::DataUnreadable: return ReasonText(language, style, s, side.path);
    case DiffKind::ScanOutcome: return Word(language, "compare-outcome", Shown(style, s));
    case DiffKind::ContentType:
    case DiffKind::ManifestMediaType:
    case DiffKind::ManifestEntryOnlyInA:
    case DiffKind::ManifestEntryOnlyInB:
      // An empty type has its own text, so that it does not appear as a blank value.
      return s.empty() ? Say(language, "compare-value/type/empty") : Say(language, "compare-value/type", {{"value", Shown(style, s)}});
    case DiffKind::XmlNotWellFormed:
    case DiffKind::PackageXmlUnreadable: return Shown(style, s);
    default: return Say(language, "compare-value/quoted", {{"value", Shown(style, s)}});
  }
}

}  // namespace

// Words that need no catalog: the field's key as its name and the parsed number in decimal.
// Meaning and block name are empty, which makes FieldValueText and BlockText leave those pieces
// out.
FieldWords PlainFieldWords() {
  FieldWords w;
  w.name = [](FieldId id) { return std::string(FieldKey(id)); };
  w.value = [](const RecordField& f, RecordPart) { return f.value ? Decimal(*f.value) : std::string(); };
  w.meaning = [](const RecordField&, RecordPart) { return std::string(); };
  w.blockName = [](std::uint16_t) { return std::string(); };
  return w;
}

std::string LayerWord(Language language, Layer layer) {
  return Say(language, "compare-layer/" + std::string(LayerName(layer)));
}

std::string ProfileWord(Language language, Profile profile) {
  return Say(language, "compare-profile/" + std::string(ProfileName(profile)));
}

std::string HiddenCount(Language language, Profile profile, std::uint64_t count) {
  return Say(language, "compare-hidden/" + std::string(ProfileName(profile)), {{"count", count}});
}

std::string EntryHeading(Language language, const CompareStyle& style, const EntryPair& p) {
  // Each name is decoded by its own UTF-8 flag, as the two sides of a pair may differ in it. Both
  // names are passed whatever the match, and the text for that match uses what it needs.
  return Say(language, "compare-entry/" + std::string(MatchName(p.match)),
             {{"a", NameForDisplay(p.nameA, p.utf8A, style.escape)}, {"b", NameForDisplay(p.nameB, p.utf8B, style.escape)}});
}

std::string ArchiveHeading(Language language) { return Say(language, "compare-entry/archive"); }

// Lists the title keys from specific to general. A gap whose field is "prefix" gives
// "compare-diff/<code>/prefix" and then "compare-diff/<code>". The conditions test different
// kinds, so at most one specific key is added, and the general key always ends the list, so
// FirstKnown never gets an empty one.
std::vector<std::string> DifferenceTitleKeys(const Difference& d) {
  const std::string key = "compare-diff/" + std::string(DiffKindCode(d.kind));
  std::vector<std::string> keys;
  if (d.kind == DiffKind::Field && d.blockId) keys.push_back(key + "/block");
  if (d.kind == DiffKind::EntryOrder && d.record == RecordPart::Local) keys.push_back(key + "/local");
  if (d.kind == DiffKind::Gap && (d.field == "prefix" || d.field == "trailing")) keys.push_back(key + "/" + d.field);
  keys.push_back(key);
  return keys;
}

std::string DifferenceTitle(Language language, const CompareStyle& style, const Difference& d) {
  const std::string key = FirstKnown(language, DifferenceTitleKeys(d));
  // With no title in the catalog, the bare kind code is shown without the "compare-diff/" prefix.
  if (!Lookup(language, key)) return std::string(DiffKindCode(d.kind));
  std::string field;
  std::string bits;
  if (d.kind == DiffKind::Field) {
    const FieldId id = d.fieldId.value_or(FieldId::Signature);
    field = style.fields.name ? style.fields.name(id) : std::string(FieldKey(id));
    // These two field names mark a difference in just part of a field's bits, so the title also
    // says which part. For other fields bits stays empty.
    if (d.field == "level-bits" || d.field == "other-bits") bits = Word(language, "compare-bits", d.field);
  } else {
    field = Shown(style, d.field);
  }
  std::string block;
  if (d.blockId || d.kind == DiffKind::ExtraBlockOnlyInA || d.kind == DiffKind::ExtraBlockOnlyInB) {
    block = BlockText(language, style, d.blockId.value_or(0));
  }
  return Say(language, key, {{"record", RecordKey(d.record)}, {"field", field}, {"bits", bits}, {"block", block}});
}

std::string FirstDifference(Language language, const Difference& d) {
  // The character position is preferred, and the byte position is added when it is known too. With
  // characters 5 and bytes 7, the key for both is tried first, then the one for characters alone.
  // With neither position the result is empty.
  if (d.firstDifferenceChars) {
    const std::vector<std::string> keys = d.firstDifference
                                              ? std::vector<std::string>{"compare-first/chars/bytes", "compare-first/chars"}
                                              : std::vector<std::string>{"compare-first/chars"};
    // Built by hand rather than through Say, because the number of values depends on whether the
    // byte position is present.
    Finding f;
    f.values.push_back({"chars", *d.firstDifferenceChars});
    if (d.firstDifference) f.values.push_back({"bytes", *d.firstDifference});
    return Render(language, FirstKnown(language, keys), f);
  }
  if (d.firstDifference) return Say(language, "compare-first/bytes", {{"bytes", *d.firstDifference}});
  return {};
}

std::string SideValue(Language language, const CompareStyle& style, const Difference& d, const DiffSide& side) {
  // std::visit needs the same return type from every lambda, hence the explicit std::string on the
  // first one. A side without a value gives an empty string, which SideLine relies on when it
  // picks the opening form of the next piece.
  return std::visit(
      Overloaded{
          [](const std::monostate&) -> std::string { return {}; },
          [&](std::uint64_t n) { return NumberValue(language, style, d, side, n); },
          [&](const std::string& s) { return TextValue(language, style, d, side, s); },
          [&](const RecordField& f) { return FieldValueText(language, style, f, d.record); },
          [&](const Finding& f) {
            return Say(language, "compare-value/finding",
                       {{"severity", std::string(SeverityWord(language, f.severity))},
                        {"code", std::string(f.code)},
                        {"message", Shown(style, FindingMessage(language, f))}});
          },
      },
      side.value);
}

namespace {

bool IsRelationship(const Difference& d) {
  return d.kind == DiffKind::RelationshipOnlyInA || d.kind == DiffKind::RelationshipOnlyInB;
}

// The XML path a side's place starts with: the path field is a reason's
// detail for unreadable data, and a relationship's Id.
bool PathIsPlace(const Difference& d, const DiffSide& side) {
  return !side.path.empty() && d.kind != DiffKind::DataUnreadable && !IsRelationship(d);
}

}  // namespace

std::string SidePlace(Language language, const CompareStyle& style, const Difference& d, const DiffSide& side) {
  // Gathers the parts in a fixed order: Id or path, then line, then offset. Id and path never
  // appear together, since PathIsPlace is false for relationships. With no parts the result is
  // empty.
  std::vector<std::string> parts;
  if (IsRelationship(d) && !side.path.empty()) parts.push_back(Say(language, "compare-place/id", {{"id", Shown(style, side.path)}}));
  if (PathIsPlace(d, side)) parts.push_back(Shown(style, side.path));
  if (side.line) parts.push_back(Say(language, "compare-place/line", {{"line", *side.line}}));
  if (side.offset) parts.push_back(Say(language, "compare-place/offset", {{"offset", *side.offset}}));
  const std::string separator = Say(language, "compare-place/separator");
  std::string s;
  for (const std::string& part : parts) {
    if (!s.empty()) s += separator;
    s += part;
  }
  return s;
}

std::string SideLine(Language language, const CompareStyle& style, const Difference& d, const DiffSide& side) {
  if (!side.present()) return NoSide(language);
  std::string s = SideValue(language, style, d, side);
  // Each piece reads otherwise when nothing stands before it.
  const auto add = [&](const std::string& piece, std::initializer_list<FindingValue> values) {
    const std::string key = "compare-line/" + piece;
    // Emptiness is tested anew for each piece. If the value is empty, a path uses
    // "compare-line/path/first" where the catalog has it, and a line number after it uses the
    // ordinary "compare-line/line".
    s += s.empty() ? Say(language, FirstKnown(language, {key + "/first", key}), values) : Say(language, key, values);
  };
  if (IsRelationship(d)) {
    add("id", {{"id", Shown(style, side.path)}});
  } else if (PathIsPlace(d, side)) {
    add("path", {{"path", Shown(style, side.path)}});
  }
  if (side.line) add("line", {{"line", *side.line}});
  if (side.offset) add("offset", {{"offset", *side.offset}});
  return s;
}

std::string NoSide(Language language) { return Say(language, "compare-side/none"); }

// Builds up to three pieces in order: the result itself, the layers compared if not all were, and
// the counts of hidden differences by profile.
std::string Verdict(Language language, const Comparison& c, const CompareSummary& s) {
  const std::string separator = Say(language, "compare-verdict/separator");
  std::string v;
  if (s.identical()) {
    v = Say(language, "compare-verdict/identical");
  } else {
    std::string layers;
    for (int l = 0; l < kLayerCount; ++l) {
      const auto layer = static_cast<Layer>(l);
      // Only layers that were compared are listed, and a compared layer with no differences is
      // still named. Two compared layers with 3 and 0 differences therefore both appear, each with
      // its count.
      if ((c.layers & LayerBit(layer)) == 0) continue;
      if (!layers.empty()) layers += separator;
      layers += Say(language, "compare-verdict/layer-count",
                    {{"layer", LayerWord(language, layer)}, {"count", s.byLayer[static_cast<std::size_t>(l)]}});
    }
    v = Say(language, "compare-verdict/different", {{"count", s.shown}, {"layers", layers}});
  }
  // A restriction to some layers is stated even when the result is identical, so the reader sees
  // how far that result reaches.
  if (c.layers != kAllLayers) {
    std::string layers;
    for (int l = 0; l < kLayerCount; ++l) {
      const auto layer = static_cast<Layer>(l);
      if ((c.layers & LayerBit(layer)) == 0) continue;
      if (!layers.empty()) layers += Say(language, "compare-verdict/layer-separator");
      layers += LayerWord(language, layer);
    }
    v += Say(language, "compare-verdict/only", {{"layers", layers}});
  }
  std::string hidden;
  for (int p = 0; p < kProfileCount; ++p) {
    const std::uint64_t n = s.hidden[static_cast<std::size_t>(p)];
    // Profiles that hid nothing are skipped; if all are zero, hidden stays empty and the last
    // piece is left out.
    if (n == 0) continue;
    if (!hidden.empty()) hidden += separator;
    hidden += HiddenCount(language, static_cast<Profile>(p), n);
  }
  if (!hidden.empty()) {
    // Hidden differences can accompany an identical result, and that case has its own wording.
    v += Say(language, s.identical() ? "compare-verdict/ignoring/identical" : "compare-verdict/ignoring",
             {{"hidden", hidden}});
  }
  return v;
}

}  // namespace zindrel::text
