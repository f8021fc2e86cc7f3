/*
 * Turns a parsed record field into catalog text. MeaningText() wraps the field in a MeaningWords
 * visitor and dispatches on its meaning; most overloads pack their numbers and words into a
 * Finding and have Render() fill the catalog's text. Enum values travel as words from the tables
 * below, which the key builders and the Name functions share. Where languages differ in detail, an
 * overload offers First() a list of keys from the most particular to the plainest, and the catalog
 * decides by the keys it holds. FieldValue() needs no language and reads the field directly.
 */
#include "text/FieldText.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <variant>
#include <vector>

#include "analysis/Render.h"

namespace zindrel::text {

namespace {

// The words the tables' keys are made of, in each enum's order.
constexpr std::array<std::string_view, kFlagBitKindCount> kFlagBitWords = {
    "encrypted",    "compression-option", "data-descriptor", "enhanced-deflation",
    "patched-data", "strong-encryption",  "utf-8",           "central-directory-encrypted",
    "reserved"};
// A list shorter than its count still compiles and leaves empty words at the end, so a new
// enumerator needs its word added here by hand. MeaningWords indexes this table directly, without
// the range check KeyOf() makes.
constexpr std::array<std::string_view, kCompressionOptionCount> kOptionWords = {
    "none",
    "deflate-normal",
    "deflate-maximum",
    "deflate-fast",
    "deflate-super-fast",
    "implode-4k-2-trees",
    "implode-4k-3-trees",
    "implode-8k-2-trees",
    "implode-8k-3-trees",
    "lzma-no-end-marker",
    "lzma-end-marker"};
constexpr std::array<std::string_view, kDosAttributeCount> kDosAttributeWords = {
    "read-only", "hidden", "system", "volume-label", "directory", "archive"};
constexpr std::array<std::string_view, kUnixFileTypeCount> kFileTypeWords = {
    "none", "fifo", "char-device", "directory", "block-device", "regular", "symlink", "socket", "unknown"};
// The closing "unknown" is a word like the others, with the key "extra-block/unknown"; the "*" of
// KeyOf() is for a value past the table's end.
constexpr std::array<std::string_view, kExtraBlockKindCount> kExtraBlockWords = {
    "zip64",       "ntfs",           "extended-timestamp", "unix-uid-gid",      "unicode-path",
    "unicode-comment", "alignment",  "aes",                "av-info",           "os2",
    "openvms",     "pkware-unix",    "strong-encryption",  "info-zip-unix-old", "info-zip-unix-new",
    "asi-unix",    "jar-marker",     "android-alignment",  "unknown"};

template <class Enum, std::size_t N>
std::string KeyOf(std::string_view table, const std::array<std::string_view, N>& words, Enum value) {
  const auto i = static_cast<std::size_t>(value);
  return std::string(table) + "/" + std::string(i < N ? words[i] : std::string_view("*"));
}

// A key the catalog lacks shows as the word it ends in, so that the gap is
// seen and the result still outlives the call as a catalog text does.
std::string_view WordUnder(Language language, const std::string& key, std::string_view shown) {
  // shown must view something that outlives the call, such as a table word or a literal. A view of
  // key would dangle, since the callers below pass the key as a temporary.
  return Lookup(language, key).value_or(shown);
}

// The bare word that stands in when the catalog lacks the key. Out of range it is "?", which is
// meant for the reader, where KeyOf() gives "*", which is meant for the catalog.
template <class Enum, std::size_t N>
std::string_view WordOf(const std::array<std::string_view, N>& words, Enum value) {
  const auto i = static_cast<std::size_t>(value);
  return i < N ? words[i] : std::string_view("?");
}

// The first of keys the catalog has, rendered; the last key if none.
std::string First(Language language, std::initializer_list<std::string> keys, const Finding& values) {
  for (const std::string& key : keys) {
    if (Lookup(language, key)) return Render(language, key, values);
  }
  // The list must hold at least one key, since the last is read through end() - 1.
  return Render(language, *(keys.end() - 1), values);
}

// Render() takes the values for its placeholders from a Finding, so loose values are wrapped in
// one that has nothing else set.
Finding Values(std::vector<FindingValue> values) {
  Finding f;
  f.values = std::move(values);
  return f;
}

// A separator goes in only once out holds text, so empty items at the front bring none: "", "a",
// "b" with ", " gives "a, b".
std::string Join(Language language, std::string_view separatorKey, const std::vector<std::string>& items) {
  const std::string separator(Lookup(language, separatorKey).value_or(", "));
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Space-separated words, for a {key:words:table} placeholder.
std::string WordList(std::initializer_list<std::pair<bool, std::string_view>> words) {
  // Absent words leave no gap: hour false, minute true and second true give "minute second". The
  // words are keys into a catalog table, not shown text, so none may contain a space.
  std::string out;
  for (const auto& [present, word] : words) {
    if (!present) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

// The result is finished text in the given language. The name overload below nests it as a value
// inside a further text.
std::string Decoded(Language language, const DecodedText& d) {
  const Finding values = Values({{"text", d.text}, {"undecodable", std::uint64_t{d.undecodable}}});
  return d.undecodable != 0 ? Render(language, "meaning/text/undecodable", values)
                            : Render(language, "meaning/text", values);
}

// These are the tails of catalog keys for signatures and CRC checks, so changing one here means
// changing the keys in each catalog.
std::string_view MatchWord(bool matches) { return matches ? "matches" : "differs"; }

// The visitor for RecordField::meaning. std::visit needs an overload for each alternative, so a
// new kind of meaning does not compile until it has words here. field is a reference, so the
// visitor must not outlive the record field it was made for.
struct MeaningWords {
  Language language;
  const RecordField& field;
  std::optional<ResultRow::Kind> kind;

  // The part of a key that makes it particular to this field, for texts that read differently from
  // one field to another.
  std::string Field() const { return std::string(FieldKey(field.id)); }

  std::string operator()(const NoMeaning&) const {
    // A CRC-32 means its number, written as other ZIP tools write it; the
    // value column has it in decimal, the bytes in file order.
    const bool crc = field.id == FieldId::Crc32 || field.id == FieldId::UnicodePathCrc32 ||
                     field.id == FieldId::UnicodeCommentCrc32;
    // Every other field without a meaning gives an empty string, and so does a CRC field that
    // holds no number.
    if (!crc || !field.value) return {};
    return Render(language, "meaning/crc", Values({{"value", *field.value}}));
  }
  std::string operator()(const SignatureMeaning& m) const {
    // By field, then by the record it opens where that is known, then
    // whether it matches.
    const std::string base = "meaning/signature/";
    const std::string match(MatchWord(m.matches));
    std::string record;
    if (kind == ResultRow::Kind::Local) record = "local/";
    if (kind == ResultRow::Kind::Central) record = "central/";
    // For a matching signature of field F in a local header the keys tried are F/local/matches,
    // F/matches, F and matches, all under the base. Where kind is unset or another record, record
    // stays empty and the first two keys are the same, which only repeats a lookup.
    return First(language,
                 {base + Field() + "/" + record + match, base + Field() + "/" + match, base + Field(), base + match},
                 {});
  }
  std::string operator()(const VersionMeaning& m) const {
    const Finding values = Values({{"host", std::uint64_t{m.hostByte}},
                                   {"major", std::uint64_t{m.major}},
                                   {"minor", std::uint64_t{m.minor}}});
    // A writer seldom fills the high byte of "version needed"; a language
    // that names the host only when it matters says so only when one did.
    if (field.id == FieldId::VersionMadeBy || m.hostByte != 0) {
      // "Version made by" comes here even with a host byte of 0, because 0 is a host of its own
      // there (MS-DOS). In the other version field a 0 goes straight to the plain text.
      return First(language, {"meaning/version/with-host", "meaning/version"}, values);
    }
    return Render(language, "meaning/version", values);
  }
  std::string operator()(const FlagsMeaning& m) const {
    // A catalog with a word for the option as an item of its own lists the
    // option's bits apart, after the others; one without keeps every bit in
    // its place and adds the option after the list.
    const bool apart = Lookup(language, "meaning/flags/option").has_value();
    // Built before it is known to be needed, which works because None has a word in the table too.
    // Both uses below check for None first.
    const Finding option = Values({{"option", std::string(kOptionWords[static_cast<std::size_t>(m.option)])}});
    // deferred keeps the option bits that add up to no known option, so that they come after the
    // other bits, in the place the option would have taken.
    std::vector<std::string> items, deferred;
    for (std::uint8_t bit : m.setBits) {
      const FlagBitKind k = KindOfFlagBit(bit);
      const Finding values =
          Values({{"bit", std::uint64_t{bit}}, {"kind", std::string(kFlagBitWords[static_cast<std::size_t>(k)])}});
      // With bits 1 and 3 set and the option deflate-maximum, bit 1 is skipped here and items ends
      // as bit 3 and then the option's text. If the option is None, bit 1 goes to deferred
      // instead, so a set bit is not lost without a word.
      if (apart && k == FlagBitKind::CompressionOption) {
        if (m.option == CompressionOption::None) {
          deferred.push_back(First(language, {"meaning/flags/bit/undefined-option", "meaning/flags/bit"}, values));
        }
        continue;
      }
      items.push_back(Render(language, "meaning/flags/bit", values));
    }
    // An option can mean that its bits are clear, as deflate-normal does. It is then the list's
    // only item, and the text for no flags is not reached.
    if (apart && m.option != CompressionOption::None) items.push_back(Render(language, "meaning/flags/option", option));
    items.insert(items.end(), deferred.begin(), deferred.end());
    // In a catalog that adds the option after the list, a field with no bits set ends here, before
    // any option is added.
    if (items.empty()) return Render(language, "meaning/flags/none", {});
    std::string s = Join(language, "meaning/flags/separator", items);
    if (!apart && m.option != CompressionOption::None) s += Render(language, "meaning/flags/option-after", option);
    return s;
  }
  std::string operator()(const MethodMeaning& m) const { return std::string(MethodName(language, m.method)); }
  std::string operator()(const DosTimeMeaning& m) const {
    // The numbers go in even when one is invalid, so that the text can show what was stored. If
    // only hourValid and secondValid are false, parts is "hour second".
    const Finding values = Values({{"hour", std::uint64_t{m.hour}},
                                   {"minute", std::uint64_t{m.minute}},
                                   {"second", std::uint64_t{m.second}},
                                   {"parts", WordList({{!m.hourValid, "hour"},
                                                       {!m.minuteValid, "minute"},
                                                       {!m.secondValid, "second"}})}});
    return Render(language, m.valid() ? "meaning/dos-time" : "meaning/dos-time/invalid", values);
  }
  std::string operator()(const DosDateMeaning& m) const {
    const Finding values = Values({{"year", std::uint64_t{m.year}},
                                   {"month", std::uint64_t{m.month}},
                                   {"day", std::uint64_t{m.day}},
                                   {"parts", WordList({{!m.monthValid, "month"}, {!m.dayValid, "day"}})}});
    return Render(language, m.valid() ? "meaning/dos-date" : "meaning/dos-date/invalid", values);
  }
  std::string operator()(const ElsewhereMeaning& m) const {
    return Render(language,
                  m.where == ValueElsewhere::Zip64Block ? "meaning/elsewhere/zip64" : "meaning/elsewhere/descriptor",
                  {});
  }
  std::string operator()(const InternalAttributesMeaning& m) const {
    return Render(language, m.text ? "meaning/internal/text" : "meaning/internal/binary", {});
  }
  std::string operator()(const ExternalAttributesMeaning& m) const {
    std::vector<std::string> names;
    // The names are already in the reader's language, so they are joined as finished text and not
    // passed as words for a table.
    for (DosAttribute a : m.dos) names.emplace_back(DosAttributeName(language, a));
    std::string s =
        names.empty()
            ? Render(language, "meaning/external/no-dos", {})
            : Render(language, "meaning/external/dos",
                     Values({{"attributes", Join(language, "meaning/external/separator", names)}}));
    // The Unix part follows the DOS part with nothing put between them, so its catalog text must
    // bring its own punctuation. The same goes for the other texts appended with += in this
    // visitor.
    if (m.unix) {
      s += Render(language, "meaning/external/unix",
                  Values({{"mode", std::uint64_t{m.mode}},
                          {"mode_text", m.modeText},
                          {"type", std::string(kFileTypeWords[static_cast<std::size_t>(m.type)])}}));
    }
    return s;
  }
  std::string operator()(const NameMeaning& m) const {
    // Both decodings are handed over whichever one the flag picks, so a catalog can show the other
    // reading beside it.
    const Finding values = Values({{"utf8", Decoded(language, m.utf8)}, {"gbk", Decoded(language, m.gbk)}});
    const std::string decoded = m.flaggedUtf8 ? "meaning/name/utf-8" : "meaning/name/gbk";
    // A name counts as empty only if no bytes are missing either: one cut off before its first
    // byte also decodes to nothing, but takes the ordinary text and then the note on missing
    // bytes. decoded closes the key list so that a catalog without a text for empty names still
    // has one to show.
    std::string s = m.utf8.text.empty() && m.gbk.text.empty() && m.missing == 0
                        ? First(language, {"meaning/name/empty/" + Field(), "meaning/name/empty", decoded}, values)
                        : Render(language, decoded, values);
    if (m.missing != 0) s += Render(language, "meaning/name/missing", Values({{"missing", m.missing}}));
    return s;
  }
  std::string operator()(const DecodedText& d) const { return Decoded(language, d); }
  std::string operator()(const ExtraBlockMeaning& m) const { return std::string(ExtraBlockName(language, m.kind)); }
  std::string operator()(const UtcTimeMeaning& t) const {
    // Both clocks count from 1601 or later, so the year is never negative.
    const Finding values = Values({{"year", static_cast<std::uint64_t>(t.year)},
                                   {"month", std::uint64_t{t.month}},
                                   {"day", std::uint64_t{t.day}},
                                   {"hour", std::uint64_t{t.hour}},
                                   {"minute", std::uint64_t{t.minute}},
                                   {"second", std::uint64_t{t.second}},
                                   {"ticks", std::uint64_t{t.ticks}}});
    // A FILETIME counts in tenths of microseconds, a Unix time in seconds:
    // one language shows the fraction for every FILETIME, the other
    // wherever there is one.
    const bool filetime =
        field.id == FieldId::NtfsModified || field.id == FieldId::NtfsAccessed || field.id == FieldId::NtfsCreated;
    if (filetime && t.ticks != 0) {
      return First(language, {"meaning/utc/filetime", "meaning/utc/ticks", "meaning/utc"}, values);
    }
    // The ticks key is not offered here, so a catalog without the FILETIME text shows a whole
    // second plainly and not with a fraction of zero.
    if (filetime) return First(language, {"meaning/utc/filetime", "meaning/utc"}, values);
    if (t.ticks != 0) return First(language, {"meaning/utc/ticks", "meaning/utc"}, values);
    return Render(language, "meaning/utc", values);
  }
  std::string operator()(const TimestampFlagsMeaning& m) const {
    const std::string times = WordList({{m.modified, "modified"}, {m.accessed, "accessed"}, {m.created, "created"}});
    if (times.empty()) return Render(language, "meaning/timestamp/none", {});
    return Render(language, "meaning/timestamp", Values({{"times", times}}));
  }
  std::string operator()(const CrcCheckMeaning& m) const {
    // checked is tested first because matches says nothing when no check was made; otherwise an
    // unchecked CRC could be reported as differing.
    const std::string state = !m.checked ? "unchecked" : std::string(MatchWord(m.matches));
    const std::string base = "meaning/crc-check/" + state;
    return First(language, {base + "/" + Field(), base}, Values({{"computed", std::uint64_t{m.computed}}}));
  }
  std::string operator()(const AesVersionMeaning& m) const {
    // There is no default, so a compiler that warns about unhandled enumerators points here when a
    // version is added. Unknown, and any number outside the enum, reach the text after the switch.
    switch (m.version) {
      case AesVendorVersion::Ae1: return Render(language, "meaning/aes-version/ae-1", {});
      case AesVendorVersion::Ae2: return Render(language, "meaning/aes-version/ae-2", {});
      case AesVendorVersion::Unknown: break;
    }
    return Render(language, "meaning/aes-version/unknown", {});
  }
  std::string operator()(const AesStrengthMeaning& m) const {
    if (m.keyBits == 0) return Render(language, "meaning/aes-strength/unknown", {});
    return Render(language, "meaning/aes-strength", Values({{"bits", std::uint64_t{m.keyBits}}}));
  }
  std::string operator()(const DataMeaning& m) const {
    // "local-header" stands for any source other than the two tested next.
    std::string source = "local-header";
    if (m.source == DataSizeSource::LocalZip64) source = "local-zip64";
    if (m.source == DataSizeSource::CentralHeader) source = "central-header";
    const std::string key = "meaning/data/" + source;
    // The last byte, saturated: a declared size may reach past any offset.
    std::uint64_t last = field.offset;
    // Offset 100 and width 50 give a last byte of 149. The comparison subtracts from UINT64_MAX
    // instead of adding first, because the sum itself could wrap round to a small number. A width
    // of 0 has no last byte and leaves last at the offset.
    if (field.width != 0) {
      last = field.width - 1 > UINT64_MAX - field.offset ? UINT64_MAX : field.offset + (field.width - 1);
    }
    const Finding values = Values({{"first", field.offset}, {"last", last}});
    std::string s = field.width == 0 ? First(language, {key + "/empty", key}, values) : Render(language, key, values);
    if (m.pastEnd) s += Render(language, "meaning/data/past-end", {});
    return s;
  }
  std::string operator()(const AgreementMeaning& m) const {
    if (m.agrees) return Render(language, "meaning/agreement/agrees", {});
    // The central value is passed only for a disagreement, where the text has a second number to
    // show.
    return First(language, {"meaning/agreement/differs/" + Field(), "meaning/agreement/differs"},
                 Values({{"central", m.central}}));
  }
};

}  // namespace

std::string FieldNameKey(FieldId id) { return "field-name/" + std::string(FieldKey(id)); }

std::string HostKey(HostSystem host) {
  // Any other host is keyed by its enum value, so the enumerators must carry the numbers the ZIP
  // format gives the hosts. Unknown has to be caught first, or its own number would become a key.
  if (host == HostSystem::Unknown) return "host/*";
  return "host/" + Decimal(static_cast<std::uint64_t>(host));
}

// Each key joins a catalog table's name to the array its enum indexes. The Name function for the
// same enum must fall back on the same array, or a gap in the catalog would show the wrong word.
std::string FlagBitKey(FlagBitKind kind) { return KeyOf("flag-bit", kFlagBitWords, kind); }
std::string OptionKey(CompressionOption option) { return KeyOf("option", kOptionWords, option); }
std::string DosAttributeKey(DosAttribute attribute) { return KeyOf("dos-attribute", kDosAttributeWords, attribute); }
std::string FileTypeKey(UnixFileType type) { return KeyOf("file-type", kFileTypeWords, type); }
std::string ExtraBlockKey(ExtraBlockKind kind) { return KeyOf("extra-block", kExtraBlockWords, kind); }

std::string_view FieldName(Language language, FieldId id) {
  // The key is a temporary here, so the fallback is FieldKey()'s word and not a view of the key.
  return WordUnder(language, FieldNameKey(id), FieldKey(id));
}
std::string_view HostName(Language language, HostSystem host) {
  return WordUnder(language, HostKey(host), Lookup(language, "host/*").value_or("?"));
}
std::string_view FlagBitName(Language language, FlagBitKind kind) {
  return WordUnder(language, FlagBitKey(kind), WordOf(kFlagBitWords, kind));
}
std::string_view OptionName(Language language, CompressionOption option) {
  return WordUnder(language, OptionKey(option), WordOf(kOptionWords, option));
}
std::string_view DosAttributeName(Language language, DosAttribute attribute) {
  return WordUnder(language, DosAttributeKey(attribute), WordOf(kDosAttributeWords, attribute));
}
std::string_view FileTypeName(Language language, UnixFileType type) {
  return WordUnder(language, FileTypeKey(type), WordOf(kFileTypeWords, type));
}
std::string_view ExtraBlockName(Language language, ExtraBlockKind kind) {
  return WordUnder(language, ExtraBlockKey(kind), WordOf(kExtraBlockWords, kind));
}

std::string MeaningText(Language language, const RecordField& field, std::optional<ResultRow::Kind> kind) {
  // kind matters to signatures alone; the other overloads ignore it.
  return std::visit(MeaningWords{language, field, kind}, field.meaning);
}

std::string FieldValue(const RecordField& field) {
  // The number wins over the meaning, so a field that has both shows its number here and leaves
  // the rest to MeaningText().
  if (field.value) return Decimal(*field.value);
  if (const auto* name = std::get_if<NameMeaning>(&field.meaning)) {
    // Only the decoding the flag picks is returned, while MeaningText() hands both to the catalog.
    return name->flaggedUtf8 ? name->utf8.text : name->gbk.text;
  }
  if (const auto* text = std::get_if<DecodedText>(&field.meaning)) return text->text;
  return {};
}

}  // namespace zindrel::text
