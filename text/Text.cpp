#include "text/Text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <variant>

#include "analysis/Render.h"
#include "text/Catalog.h"

namespace zindrel::text {

namespace {

std::span<const detail::CatalogEntry> CatalogOf(Language language) {
  return language == Language::Zh ? detail::kZhCatalog : detail::kEnCatalog;
}

const FindingValue* ValueOf(const Finding& f, std::string_view key) { return f.Value(key); }

const std::uint64_t* NumberOf(const Finding& f, std::string_view key) {
  const FindingValue* v = ValueOf(f, key);
  return v != nullptr ? std::get_if<std::uint64_t>(&v->value) : nullptr;
}

const std::string* StringOf(const Finding& f, std::string_view key) {
  const FindingValue* v = ValueOf(f, key);
  return v != nullptr ? std::get_if<std::string>(&v->value) : nullptr;
}

// A value as plain text: numbers in decimal, texts as they are.
std::string Plain(const Finding& f, std::string_view key) {
  const FindingValue* v = ValueOf(f, key);
  if (v == nullptr) return "?";
  if (const auto* n = std::get_if<std::uint64_t>(&v->value)) return Decimal(*n);
  return std::get<std::string>(v->value);
}

std::string HexNumber(std::uint64_t value, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return buf;
}

// A number as the argument asks: an optional 0 to pad with zeros, a
// least width, and d, o or X for decimal, octal or upper-case hexadecimal
// ("02", "06o", "08X").
std::string Number(std::uint64_t value, std::string_view argument) {
  const char pad = argument.starts_with('0') ? '0' : ' ';
  unsigned base = 10;
  if (argument.ends_with('o')) base = 8;
  if (argument.ends_with('X')) base = 16;
  if (argument.ends_with('o') || argument.ends_with('X') || argument.ends_with('d')) argument.remove_suffix(1);
  const auto width = static_cast<std::size_t>(std::clamp(std::atoi(std::string(argument).c_str()), 0, 32));
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string digits;
  do {
    digits.insert(digits.begin(), kDigits[value % base]);
    value /= base;
  } while (value != 0);
  if (digits.size() < width) digits.insert(0, width - digits.size(), pad);
  return digits;
}

// Length of the valid UTF-8 sequence at s[i], or 0 if none starts there.
std::size_t Utf8Sequence(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;  // no surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return n;
}

// An entry name as shown: the core hands names over as UTF-8 already
// (EscapedName or the caller's code page); a byte that slipped through
// undecoded must still not break the sentence around it.
std::string ShownName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t n = Utf8Sequence(name, i);
    if (n == 0) {
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const auto c = static_cast<unsigned char>(name[i]);
      out += "\\x";
      out.push_back(kDigits[c >> 4]);
      out.push_back(kDigits[c & 0x0F]);
      ++i;
      continue;
    }
    out.append(name.substr(i, n));
    i += n;
  }
  return out;
}

std::string Plural(Language language, const Finding& f, std::string_view key, std::string_view forms) {
  std::vector<std::string_view> choices;
  for (std::size_t begin = 0;;) {
    const std::size_t bar = forms.find('|', begin);
    choices.push_back(forms.substr(begin, bar == std::string_view::npos ? std::string_view::npos : bar - begin));
    if (bar == std::string_view::npos) break;
    begin = bar + 1;
  }
  const std::uint64_t* n = NumberOf(f, key);
  std::size_t pick = choices.size() - 1;
  if (n != nullptr) pick = language == Language::En && *n == 1 ? 0 : (language == Language::Zh ? 0 : 1);
  const std::string_view form = choices[std::min(pick, choices.size() - 1)];
  const std::string number = n != nullptr ? Decimal(*n) : std::string("?");
  std::string out;
  for (const char c : form) {
    if (c == '#') {
      out += number;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Words(Language language, std::string_view table, const std::string& items) {
  const std::string separator(Lookup(language, "list-separator").value_or(", "));
  std::string out;
  for (std::size_t begin = 0; begin < items.size();) {
    std::size_t stop = items.find(' ', begin);
    if (stop == std::string::npos) stop = items.size();
    if (stop > begin) {
      if (!out.empty()) out += separator;
      out += Word(language, table, std::string_view(items).substr(begin, stop - begin));
    }
    begin = stop + 1;
  }
  return out;
}

// One placeholder filled in: `placeholder` is what stood between the braces.
std::string Fill(Language language, std::string_view placeholder, const Finding& f) {
  const std::size_t colon = placeholder.find(':');
  const std::string_view key = placeholder.substr(0, colon);
  if (colon == std::string_view::npos) return Plain(f, key);
  std::string_view kind = placeholder.substr(colon + 1);
  std::string_view argument;
  if (const std::size_t second = kind.find(':'); second != std::string_view::npos) {
    argument = kind.substr(second + 1);
    kind = kind.substr(0, second);
  }
  if (kind == "plural") return Plural(language, f, key, argument);
  if (kind == "range") {
    const std::size_t dots = key.find("..");
    if (dots == std::string_view::npos) return Plain(f, key);
    return Plain(f, key.substr(0, dots)) + "\u2013" + Plain(f, key.substr(dots + 2));
  }
  const FindingValue* v = ValueOf(f, key);
  // A table may have a word for a value that is not there ("record/*").
  if (kind == "word") return Word(language, argument, Plain(f, key));
  if (v == nullptr) return "?";
  const auto* n = std::get_if<std::uint64_t>(&v->value);
  const auto* s = std::get_if<std::string>(&v->value);
  if (kind == "crc" && n != nullptr) return CrcAsNumber(static_cast<std::uint32_t>(*n));
  if (kind == "crc-bytes" && n != nullptr) return CrcAsListed(static_cast<std::uint32_t>(*n));
  if (kind == "bytes" && n != nullptr) {
    const std::size_t count = static_cast<std::size_t>(std::clamp(std::atoi(std::string(argument).c_str()), 1, 8));
    std::uint8_t bytes[8];
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(*n >> (8 * i));
    std::string out;
    AppendHexBytes(out, bytes, count);
    return out;
  }
  if (kind == "hex" && n != nullptr) {
    const int digits = argument.empty() ? 1 : std::clamp(std::atoi(std::string(argument).c_str()), 1, 16);
    return HexNumber(*n, digits);
  }
  if (kind == "number" && n != nullptr) return Number(*n, argument);
  if (kind == "name" && s != nullptr) return ShownName(*s);
  if (kind == "words" && s != nullptr) return Words(language, argument, *s);
  // offset, and a kind that does not fit the value: the value as it is.
  return Plain(f, key);
}

bool Has(const Finding& f, std::string_view key) { return f.Value(key) != nullptr; }

bool StringIs(const Finding& f, std::string_view key, std::string_view value) {
  const std::string* s = StringOf(f, key);
  return s != nullptr && *s == value;
}

}  // namespace

std::optional<std::string_view> Lookup(Language language, std::string_view key) {
  const auto entries = CatalogOf(language);
  const auto it = std::lower_bound(entries.begin(), entries.end(), key,
                                   [](const detail::CatalogEntry& e, std::string_view k) { return e.key < k; });
  if (it == entries.end() || it->key != key) return std::nullopt;
  return it->text;
}

std::vector<std::string_view> Keys(Language language) {
  std::vector<std::string_view> keys;
  for (const detail::CatalogEntry& e : CatalogOf(language)) keys.push_back(e.key);
  return keys;
}

std::string RenderText(Language language, std::string_view text, const Finding& finding) {
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('{', at);
    const std::size_t close = open == std::string_view::npos ? open : text.find('}', open);
    if (close == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, open - at));
    out += Fill(language, text.substr(open + 1, close - open - 1), finding);
    at = close + 1;
  }
  return out;
}

std::string Render(Language language, std::string_view key, const Finding& finding) {
  const std::optional<std::string_view> text = Lookup(language, key);
  return text ? RenderText(language, *text, finding) : std::string(key);
}

std::string Word(Language language, std::string_view table, std::string_view value) {
  std::string key(table);
  key += '/';
  if (auto word = Lookup(language, key + std::string(value))) return std::string(*word);
  if (auto other = Lookup(language, key + '*')) return std::string(*other);
  return std::string(value);
}

std::vector<std::string> FindingKeys(const Finding& f) {
  const std::string code(f.code);
  std::vector<std::string> keys;
  const auto variant = [&](std::string_view word) { keys.push_back(code + "/" + std::string(word)); };
  if (f.code == "central-offset-mismatch" && !Has(f, "found")) variant("none");
  if (f.code == "zip64-locator-dangling" && Has(f, "found")) variant("found");
  if (f.code == "zip64-field-unexplained" && Has(f, "name")) variant("with-name");
  if (f.code == "ooxml-main-type-mismatch" && Has(f, "fits")) variant("fits");
  if (f.code == "ooxml-part-name" && StringIs(f, "rule", "empty-segment")) variant("empty-segment");
  if (f.code == "ooxml-folder-entry" && Has(f, "count")) variant("many");
  if (f.code == "docx-element-order" && Has(f, "before")) variant("last");
  if (f.code == "xlsx-cell-order" && Has(f, "row")) variant("row");
  if (f.code == "xlsx-string-too-long" && Has(f, "index")) variant("shared");
  if (f.code == "data-inflate-failed" && StringOf(f, "library") != nullptr && !StringOf(f, "library")->empty()) {
    variant("with-library");
  }
  if (f.code == "data-descriptor-mismatch" && StringIs(f, "field", "crc-32")) variant("crc-32");
  if (f.code == "data-not-verifiable") {
    for (std::string_view reason : {"encrypted", "no-local-header", "zip64"}) {
      if (StringIs(f, "reason", reason)) variant(reason);
    }
  }
  if (f.code == "package-xml-malformed" || f.code == "package-xml-dtd") {
    // The parser gives a place for nearly everything; the words do without.
    if (Has(f, "xml_line") && !Has(f, "xml_column")) variant("line-only");
    if (!Has(f, "xml_line") || !Has(f, "xml_column")) variant("nowhere");
  }
  keys.push_back(code);
  return keys;
}

std::vector<std::string> RecordFindingKeys(const Finding& f) {
  const std::string key = "record-finding/" + std::string(f.code);
  if (f.code == FindingCode(RecordFinding::DescriptorDisagrees) &&
      StringIs(f, "field", FieldKey(FieldId::DescriptorCrc32))) {
    return {key + "/crc-32", key};
  }
  return {key};
}

std::optional<std::string> SentenceKey(Language language, const Finding& finding) {
  for (const std::string& key : FindingKeys(finding)) {
    if (Lookup(language, key)) return key;
  }
  if (!RecordFindingOf(finding.code)) return std::nullopt;
  for (const std::string& key : RecordFindingKeys(finding)) {
    if (Lookup(language, key)) return key;
  }
  return std::nullopt;
}

std::string RecordFindingSentence(Language language, const Finding& finding) {
  for (const std::string& key : RecordFindingKeys(finding)) {
    if (Lookup(language, key)) return Render(language, key, finding);
  }
  return std::string(finding.code);
}

std::string FindingSentence(Language language, const Finding& finding) {
  if (const std::optional<std::string> key = SentenceKey(language, finding)) return Render(language, *key, finding);
  // A code this version does not know: its code and values, as they are.
  Finding named;
  named.values.push_back({"code", std::string(finding.code)});
  std::string text = Render(language, "finding/unknown", named);
  for (const FindingValue& v : finding.values) {
    text += ' ';
    text += v.key;
    text += '=';
    text += Plain(finding, v.key);
  }
  return text;
}

std::string FindingMessage(Language language, const Finding& finding) {
  std::string text = FindingSentence(language, finding);
  const std::optional<std::string> key = SentenceKey(language, finding);
  if (key && key->starts_with("record-finding/") && NumberOf(finding, "count") != nullptr) {
    text += Render(language, "records-in-all", finding);
  } else if (key && NumberOf(finding, "count") != nullptr && StringOf(finding, "part") != nullptr &&
             Lookup(language, *key)->find("{count") == std::string_view::npos) {
    // A rule's finding stands for every place it met in the part.
    text += Render(language, "in-this-part", finding);
  }
  return text;
}

std::string VerdictSentence(Language language, const Finding& verdict) {
  Finding f = verdict;
  const std::string* code = StringOf(verdict, "code");
  if (code != nullptr) {
    const std::optional<std::string_view> why = Lookup(language, "why/" + *code);
    f.values.push_back({"why", why ? std::string(*why) : *code});
  }
  if (const std::string* app = StringOf(verdict, "application")) {
    const std::optional<std::string_view> name = Lookup(language, "application/" + *app);
    for (FindingValue& v : f.values) {
      if (v.key == "application" && name) v.value = std::string(*name);
    }
  }
  std::string key(verdict.code);
  if (!Has(verdict, "part") && Lookup(language, key + "/nowhere")) key += "/nowhere";
  std::string text = Render(language, key, f);
  // The deciding cause is one of several: say how many errors there are.
  const std::uint64_t* errors = NumberOf(verdict, "errors");
  const std::uint64_t* count = NumberOf(verdict, "count");
  if (code != nullptr && errors != nullptr && count != nullptr && *errors > *count && *errors > 1 &&
      verdict.code != "verdict/broken") {
    text += Render(language, "verdict/more", f);
  }
  return text;
}

std::string_view SeverityWord(Language language, Severity severity) {
  std::string key = "severity/";
  key += SeverityName(severity);
  return Lookup(language, key).value_or(SeverityName(severity));
}

std::string_view MethodName(Language language, CompressionMethod method) {
  // The number each method is stored as, in the enumeration's order.
  static constexpr std::string_view kNumbers[] = {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "8",
                                                  "9",  "10", "12", "14", "18", "19", "20", "93",
                                                  "94", "95", "96", "97", "98", "99"};
  const auto k = static_cast<std::size_t>(method);
  std::string key = "method/";
  key += k < std::size(kNumbers) ? kNumbers[k] : "*";
  if (auto name = Lookup(language, key)) return *name;
  return Lookup(language, "method/*").value_or("?");
}

std::vector<std::string> PlaceholderKeys(std::string_view text) {
  std::vector<std::string> keys;
  const auto add = [&](std::string_view key) {
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.emplace_back(key);
  };
  for (std::size_t open = text.find('{'); open != std::string_view::npos; open = text.find('{', open + 1)) {
    const std::size_t close = text.find('}', open);
    if (close == std::string_view::npos) break;
    const std::string_view placeholder = text.substr(open + 1, close - open - 1);
    const std::string_view key = placeholder.substr(0, placeholder.find(':'));
    if (const std::size_t dots = key.find(".."); dots != std::string_view::npos && placeholder.ends_with(":range")) {
      add(key.substr(0, dots));
      add(key.substr(dots + 2));
    } else {
      add(key);
    }
    open = close;
  }
  return keys;
}

namespace {

std::string_view Setting(const Environment& environment) {
  for (const char* name : {"ZINDREL_LANG", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = environment(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

const char* RealEnvironment(const char* name) { return std::getenv(name); }

}  // namespace

Language WindowLanguage(const Environment& environment) {
  return Setting(environment).starts_with("en") ? Language::En : Language::Zh;
}

Language CommandLineLanguage(const Environment& environment) {
  return Setting(environment).starts_with("zh") ? Language::Zh : Language::En;
}

Language WindowLanguage() { return WindowLanguage(RealEnvironment); }
Language CommandLineLanguage() { return CommandLineLanguage(RealEnvironment); }

}  // namespace zindrel::text
