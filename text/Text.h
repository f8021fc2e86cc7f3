// One text layer for both edges: the core hands over codes and values, and
// this turns them into sentences of one language, from that language's
// catalog (text/catalogs/zh.po, text/catalogs/en.po, compiled in at build
// time). No Qt here: the window converts the result to its own strings.
//
// Keys. A finding's sentence is keyed by its code ("gap"). Where a finding
// reads differently by which values it carries, the variant key adds a
// slash and a word ("central-offset-mismatch/none"); FindingKeys() is the
// one place that picks it. A catalog may leave out a variant it has no
// different words for; the next key in FindingKeys()' list is used then.
// Tables of words a value is looked up in are keyed "table/value"
// ("record/local"), with "table/*" for every value the table lacks.
//
// Placeholders. A text holds {key} or {key:kind} or {key:kind:argument}
// where the finding's value of key goes; everything else is literal. A
// finding without that value shows '?'. The kinds:
//
//   {count}                    a number in decimal, a text as it is
//   {at:offset}                a byte offset, in decimal as the list gives them
//   {found:crc}                a CRC-32 as a number: 0x and eight upper-case digits
//   {found:crc-bytes}          a CRC-32's four bytes in file order, as the list shows it
//   {sig:bytes:4}              a number's lowest that many bytes in file order, the
//                              lowest first, two upper-case digits each, as a
//                              hex dump shows them: 0x06054B50 reads 504B0506
//   {id:hex:4}                 a number as 0x with at least that many upper-case digits
//   {month:number:02}          a number as the argument asks: 0 to pad with zeros,
//                              a least width, then d, o or X for decimal, octal or
//                              upper-case hexadecimal ("02", "06o", "08X", "o")
//   {name:name}                an entry name as shown: its UTF-8 as it is, any byte
//                              that is no part of valid UTF-8 as \xNN
//   {count:plural:# byte|# bytes}
//                              the form the language's plural rule picks for the
//                              number, # standing for the number. English: the
//                              first form for 1, the second otherwise. Chinese
//                              has no plural and takes the first form always.
//                              Without the value, '?' and the last form.
//   {record:word:record}       the value looked up in table "record"; a value the
//                              finding lacks is looked up as '?', so that the
//                              table's "*" word still reads
//   {cells:words:cell}         the value's space-separated items, each looked up
//                              in table "cell", joined by the catalog's
//                              "list-separator"
//   {first..last:range}        two values as an inclusive range of bytes, first–last
//
// A '{' without a closing '}' is literal.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Findings.h"
#include "analysis/RecordFields.h"

namespace zindrel::text {

enum class Language { Zh, En };

// The text under key in the language's catalog, if it has one.
std::optional<std::string_view> Lookup(Language language, std::string_view key);

// The keys of every entry in the language's catalog, sorted.
std::vector<std::string_view> Keys(Language language);

// The text under key with the finding's values filled in; a key the
// catalog lacks comes back as it is, so that a missing entry shows.
std::string Render(Language language, std::string_view key, const Finding& finding);

// A text given here rather than by key, filled in the same way: for the
// words that are not in the catalogs yet.
std::string RenderText(Language language, std::string_view text, const Finding& finding);

// value's word in table ("record", "local"): "table/value", else
// "table/*", else the value itself.
std::string Word(Language language, std::string_view table, std::string_view value);

// The keys a finding's sentence may be under, the most particular first,
// its code last.
std::vector<std::string> FindingKeys(const Finding& finding);

// The keys of what a record's own decode found ("record-finding/gap"...),
// as the record window and inspect say it; the check passes some of these
// on, and one code ("comment-past-end") means one thing there and another
// for a record, hence keys of their own.
std::vector<std::string> RecordFindingKeys(const Finding& finding);

// The key a report's sentence for the finding is under: the first of
// FindingKeys() the catalog has, else, for a record's own finding, the first
// of RecordFindingKeys(); none for a code the catalog does not know.
std::optional<std::string> SentenceKey(Language language, const Finding& finding);

// The sentence under SentenceKey(). A code no catalog knows reads as the
// code with its values.
std::string FindingSentence(Language language, const Finding& finding);

// The sentence as a check reports it: what a record's own decode found and
// the check passes on once for many records says how many.
std::string FindingMessage(Language language, const Finding& finding);

// A file's verdict (package/rules/Verdict.h's VerdictFinding): which
// application would refuse the file or offer repair, and why in a few words.
std::string VerdictSentence(Language language, const Finding& verdict);

// A record's own finding as the record window says it; the code alone if it
// is none.
std::string RecordFindingSentence(Language language, const Finding& finding);

// "错误", "警告", "提示" / "error", "warning", "note".
std::string_view SeverityWord(Language language, Severity severity);

// The compression method's name.
std::string_view MethodName(Language language, CompressionMethod method);

// The placeholder keys a text uses ("gap" → {"length"}), in order, once each.
std::vector<std::string> PlaceholderKeys(std::string_view text);

// The languages of the two edges, from ZINDREL_LANG (en or zh) first, then
// LC_ALL, LC_MESSAGES and LANG, the first that is set and not empty. The
// window is English only for "en..." and Chinese otherwise ("C" included);
// the command line is Chinese only for "zh..." and English otherwise.
using Environment = std::function<const char*(const char* name)>;
Language WindowLanguage(const Environment& environment);
Language CommandLineLanguage(const Environment& environment);
Language WindowLanguage();
Language CommandLineLanguage();

}  // namespace zindrel::text
