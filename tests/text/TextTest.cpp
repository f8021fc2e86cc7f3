#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/DataVerify.h"
#include "analysis/RecordFields.h"
#include "analysis/StructureCheck.h"
#include "package/PackageCheck.h"
#include "text/FieldText.h"
#include "text/RepairText.h"
#include "text/Text.h"
#include "tests/text/CatalogChecks.h"

namespace zindrel::text {
namespace {

using test::ExpectInBothLanguages;
using test::Placeholders;
using test::kLanguages;
using test::NameOf;

std::vector<CheckCode> EveryCode() {
  std::vector<CheckCode> codes(StructureCheckCodes().begin(), StructureCheckCodes().end());
  codes.insert(codes.end(), VerifyCodes().begin(), VerifyCodes().end());
  codes.insert(codes.end(), package::PackageCheckCodes().begin(), package::PackageCheckCodes().end());
  return codes;
}

// The keys a finding with this code may be rendered under: its own and the
// catalog's variants of it.
std::vector<std::string> KeysOfCode(Language language, std::string_view code) {
  std::vector<std::string> keys;
  for (std::string_view key : Keys(language)) {
    for (std::string prefix : {std::string(code), "record-finding/" + std::string(code)}) {
      if (key == prefix || key.starts_with(prefix + "/")) keys.emplace_back(key);
    }
  }
  return keys;
}

TEST(Catalogs, EveryCodeHasASentenceInEveryLanguage) {
  for (const CheckCode& c : EveryCode()) {
    Finding f;
    f.code = c.code;
    for (Language language : kLanguages) {
      const std::optional<std::string> key = SentenceKey(language, f);
      EXPECT_TRUE(key.has_value()) << c.code << " has no " << NameOf(language) << " sentence";
      EXPECT_FALSE(KeysOfCode(language, c.code).empty()) << c.code;
    }
  }
  // And what a record's own decode finds, which the record window shows
  // whether or not the check passes it on.
  for (int k = 0; k < kRecordFindingCount; ++k) {
    const std::string key = "record-finding/" + std::string(FindingCode(static_cast<RecordFinding>(k)));
    for (Language language : kLanguages) EXPECT_TRUE(Lookup(language, key)) << key << " in " << NameOf(language);
  }
}

TEST(Catalogs, BothLanguagesFillTheSamePlaceholders) {
  // Values the window has never named in these sentences while the command
  // line has. Written down so that the difference is seen, not lost: once
  // the window names one, this table must shrink with it.
  const std::map<std::string, std::set<std::string>> kEnglishSaysMore = {
      {"end-record-missing", {"size"}},
      {"offsets-shifted", {"found", "recorded"}},
  };
  for (const CheckCode& c : EveryCode()) {
    for (const std::string& key : KeysOfCode(Language::En, c.code)) {
      const auto en = Lookup(Language::En, key);
      const auto zh = Lookup(Language::Zh, key);
      if (!zh) continue;  // a variant Chinese says no differently; checked below
      std::set<std::string> said = Placeholders(*zh);
      if (const auto more = kEnglishSaysMore.find(key); more != kEnglishSaysMore.end()) {
        for (const std::string& k : more->second) EXPECT_FALSE(said.contains(k)) << key << " names " << k << " now";
        said.insert(more->second.begin(), more->second.end());
      }
      EXPECT_EQ(Placeholders(*en), said) << key;
    }
  }
  for (int k = 0; k < kRecordFindingCount; ++k) {
    for (const std::string& key :
         KeysOfCode(Language::En, "record-finding/" + std::string(FindingCode(static_cast<RecordFinding>(k))))) {
      const auto zh = Lookup(Language::Zh, key);
      if (zh) {
        EXPECT_EQ(Placeholders(*Lookup(Language::En, key)), Placeholders(*zh)) << key;
      }
    }
  }
  // A sentence only one language has must be a variant whose plainer key
  // the other one has, so that the other language still says something.
  // (Tables of words may be one language's only: the other shows the value.)
  std::set<std::string> sentences;
  for (const CheckCode& c : EveryCode()) sentences.emplace(c.code);
  for (int k = 0; k < kRecordFindingCount; ++k) {
    sentences.insert("record-finding/" + std::string(FindingCode(static_cast<RecordFinding>(k))));
  }
  for (Language one : kLanguages) {
    const Language other = one == Language::Zh ? Language::En : Language::Zh;
    for (std::string_view key : Keys(one)) {
      if (Lookup(other, key)) continue;
      const std::size_t slash = key.rfind('/');
      if (slash == std::string_view::npos || !sentences.contains(std::string(key.substr(0, slash)))) {
        EXPECT_FALSE(sentences.contains(std::string(key))) << key << " is only in " << NameOf(one);
        continue;
      }
      EXPECT_TRUE(Lookup(other, key.substr(0, slash))) << key << " is only in " << NameOf(one);
    }
  }
}

// The window's own words (captions, menus, boxes, memo lines) are looked up
// by key where they are shown: each key in one language is in the other, and
// both fill the same values, so that neither language shows a bare key or a
// value the other leaves out.
TEST(Catalogs, TheWindowsOwnWordsAreInBothLanguages) {
  std::map<Language, std::set<std::string>> keys;
  for (Language language : kLanguages) {
    for (std::string_view key : Keys(language)) {
      if (key.starts_with("window/")) keys[language].emplace(key);
    }
  }
  EXPECT_FALSE(keys[Language::Zh].empty());
  EXPECT_EQ(keys[Language::Zh], keys[Language::En]);
  for (const std::string& key : keys[Language::Zh]) {
    const auto en = Lookup(Language::En, key);
    if (en) {
      EXPECT_EQ(Placeholders(*en), Placeholders(*Lookup(Language::Zh, key))) << key;
    }
  }
}

// The keys of every code the repair core can give: what became of an entry
// and why, why its data could not be verified, the account's own lines and
// why a copy was not written.
std::vector<std::string> RepairKeys() {
  std::vector<std::string> keys;
  for (RepairAction a : AllRepairActions()) keys.push_back("repair-action/" + std::string(ActionName(a)));
  for (RepairReason r : AllRepairReasons()) keys.push_back("repair/" + std::string(ReasonCode(r)));
  for (Unverified u : AllUnverifiedReasons()) keys.push_back("repair-why/" + std::string(UnverifiedCode(u)));
  for (std::string_view code : RepairLineCodes()) keys.push_back("repair/" + std::string(code));
  for (std::string_view reason : kNotWrittenReasons) {
    keys.push_back("repair/" + std::string(kRepairNotWritten) + "/" + std::string(reason));
  }
  return keys;
}

TEST(Catalogs, EveryRepairCodeHasItsWordsInEveryLanguage) {
  ExpectInBothLanguages(RepairKeys());
  // A variant of a line's sentence (the copy's with its lost ranges) says
  // the same values in both languages, and one language may leave it out
  // only where the other's plainer sentence still reads.
  for (std::string_view code : RepairLineCodes()) {
    const std::string prefix = "repair/" + std::string(code) + "/";
    for (Language one : kLanguages) {
      const Language other = one == Language::Zh ? Language::En : Language::Zh;
      for (std::string_view key : Keys(one)) {
        if (!key.starts_with(prefix)) continue;
        const auto there = Lookup(other, key);
        EXPECT_TRUE(there) << key << " is only in " << NameOf(one);
        if (there) {
          EXPECT_EQ(Placeholders(*Lookup(one, key)), Placeholders(*there)) << key;
        }
      }
    }
  }
}

// Each reason's sentence filled from the values a plan gives an entry:
// nothing left unsaid as '?', no placeholder or key shown.
TEST(Render, EveryRepairReasonReadsInBothLanguages) {
  for (RepairReason reason : AllRepairReasons()) {
    RepairEntry e;
    e.reason = reason;
    e.action = ActionOf(reason);
    e.name = "a.xml";
    e.newOffset = 4096;
    e.local = SourceRange{70, 120};
    e.recordedLocal = 100;
    e.unverified = Unverified::Method;
    e.inputMethod = 93;
    const RepairAccountLine line = EntryAccountLine(e, [](std::string_view raw, bool) { return std::string(raw); });
    for (Language language : kLanguages) {
      const std::string text = RepairLineSentence(language, line);
      SCOPED_TRACE(std::string(NameOf(language)) + " " + std::string(ReasonCode(reason)) + ": " + text);
      EXPECT_NE(text.find("a.xml"), std::string::npos);
      EXPECT_EQ(text.find('?'), std::string::npos);
      EXPECT_EQ(text.find('{'), std::string::npos);
      EXPECT_EQ(text.find("repair"), std::string::npos);
      if (e.Written() && reason != RepairReason::MimetypeStored) {
        EXPECT_NE(text.find("4096"), std::string::npos);
      }
      if (reason == RepairReason::LocalHeaderMoved) {
        EXPECT_NE(text.find("100"), std::string::npos);
        EXPECT_NE(text.find("70"), std::string::npos);
      }
      if (reason == RepairReason::KeptUnverified || reason == RepairReason::Encrypted ||
          reason == RepairReason::UnsupportedMethod) {
        EXPECT_NE(text.find("93"), std::string::npos);
      }
    }
  }
}

// A changed value reads by its kind: a CRC-32 as one, bytes as hex or none,
// flags and times in hex where the language shows them so; the copy's line
// lists the ranges lost up to where it was told to stop.
TEST(Render, RepairChangesAndLostRanges) {
  struct Case {
    ValueChange change;
    const char* en;
    const char* zh;
  };
  const Case cases[] = {
      {{"crc-32", "central", 0, 0xD456B7B9, false, {}, {}},
       "central header CRC-32: 0x00000000 -> 0xD456B7B9",
       "目录区记录的CRC32校验由0x00000000改为0xD456B7B9"},
      {{"flags", "local", 8, 0x808, false, {}, {}}, "local header flags: 0x0008 -> 0x0808", "本地记录头的全局位标识由8改为2056"},
      {{"external-attributes", "central", 0x81A40000, 0, false, {}, {}},
       "central header external attributes: 0x81A40000 -> 0x00000000",
       "目录区记录的外部属性由2175008768改为0"},
      {{"total-entries", "end", 3, 2, false, {}, {}}, "end record total entries: 3 -> 2", "结束记录的目录区中记录总数由3改为2"},
      {{"extra", "local", 0, 2, true, {}, {0xCA, 0xFE}},
       "local header extra field: (none) -> 0xCAFE",
       "本地记录头的扩展字段由空改为0xCAFE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.en);
    EXPECT_EQ(ValueChangeSentence(Language::En, c.change), c.en);
    EXPECT_EQ(ValueChangeSentence(Language::Zh, c.change), c.zh);
  }

  RepairAccountLine copy;
  copy.finding.code = kRepairWritten;
  copy.finding.values = {{"output", std::string("b.zip")},
                         {"recovered", std::uint64_t{1}},
                         {"seen", std::uint64_t{3}},
                         {"lost_bytes", std::uint64_t{30}}};
  EXPECT_EQ(RepairLineSentence(Language::En, copy), "the copy is saved as b.zip: 1 of 3 entries recovered, 30 bytes lost");
  copy.lost = {{0, 9}, {20, 29}, {40, 49}};
  EXPECT_EQ(RepairLineSentence(Language::En, copy),
            "the copy is saved as b.zip: 1 of 3 entries recovered, 30 bytes lost at 0-9, 20-29, 40-49");
  EXPECT_EQ(RepairLineSentence(Language::En, copy, 2),
            "the copy is saved as b.zip: 1 of 3 entries recovered, 30 bytes lost at 0-9, 20-29 and 1 more place");
  EXPECT_EQ(RepairLineSentence(Language::Zh, copy, 2),
            "修复后的文件已保存为b.zip：共3条记录，恢复1条，丢失30字节，丢失的字节范围：0-9、20-29等，另有1处");
}

Finding Make(std::string_view code, std::vector<FindingValue> values) {
  Finding f;
  f.code = code;
  f.values = std::move(values);
  return f;
}

TEST(Render, EachPlaceholderKindInBothLanguages) {
  const Finding f = Make("x", {{"n0", std::uint64_t{0}},
                               {"n1", std::uint64_t{1}},
                               {"n2", std::uint64_t{2}},
                               {"crc", std::uint64_t{0xD456B7B9}},
                               {"first", std::uint64_t{100}},
                               {"last", std::uint64_t{199}},
                               {"id", std::uint64_t{0x7075}},
                               {"escaped", EscapedName("a\xFF" "b/\x01.txt", false)},
                               {"raw", std::string("x\xFFy\xE6\x96\x87")},
                               {"gbk", std::string("\xE6\x96\x87\xE4\xBB\xB6.txt")},
                               {"record", std::string("zip64-end")},
                               {"odd", std::string("nothing-known")},
                               {"cells", std::string("9 10 19")}});
  struct Case {
    Language language;
    std::string_view text;
    std::string_view expected;
  };
  const Case cases[] = {
      {Language::En, "{n0:plural:# byte|# bytes}", "0 bytes"},
      {Language::En, "{n1:plural:# byte|# bytes}", "1 byte"},
      {Language::En, "{n2:plural:# byte|# bytes}", "2 bytes"},
      {Language::En, "{gone:plural:# byte|# bytes}", "? bytes"},
      {Language::Zh, "{n0:plural:#字节}", "0字节"},
      {Language::Zh, "{n1:plural:#字节}", "1字节"},
      {Language::Zh, "{n2:plural:#字节}", "2字节"},
      {Language::Zh, "{n1:plural:# byte|# bytes}", "1 byte"},  // one form only: the first
      {Language::En, "{crc:crc}", "0xD456B7B9"},
      {Language::Zh, "{crc:crc}（{crc:crc-bytes}）", "0xD456B7B9（B9B756D4）"},
      {Language::En, "{crc}", "3562452921"},
      {Language::En, "{first..last:range}", "100\u2013199"},
      {Language::Zh, "第{first..last:range}字节", "第100\u2013199字节"},
      {Language::En, "{first..gone:range}", "100\u2013?"},
      {Language::En, "{first:offset}", "100"},
      {Language::En, "{id:hex:4}", "0x7075"},
      {Language::En, "{n2:hex:8}", "0x00000002"},
      {Language::En, "{n2:number:02}:{id:number}", "02:28789"},
      {Language::Zh, "{id:number:o}（{id:number:06o}）", "70165（070165）"},
      {Language::En, "{crc:number:08X} {n2:number:3X}", "D456B7B9   2"},
      {Language::En, "{crc:number:04X}", "D456B7B9"},  // a width is a least width
      {Language::En, "{escaped:number:02}", "a\\xFFb/\\x01.txt"},  // a text stays as it is
      // A number's bytes as the file holds them, the lowest first.
      {Language::En, "{crc:bytes:4}", "B9B756D4"},
      {Language::En, "{id:bytes:1}", "75"},
      {Language::En, "{id:bytes:3}", "757000"},
      // Names reach the text layer as the edges show them: escaped bytes
      // stay as the core escaped them, a stray byte is escaped the same way.
      {Language::En, "'{escaped:name}'", "'a\\xFFb/\\x01.txt'"},
      {Language::Zh, "“{escaped:name}”", "“a\\xFFb/\\x01.txt”"},
      {Language::Zh, "“{raw:name}”", "“x\\xFFy\xE6\x96\x87”"},
      {Language::Zh, "“{gbk:name}”", "“\xE6\x96\x87\xE4\xBB\xB6.txt”"},
      {Language::En, "{record:word:record}", "ZIP64 end record"},
      {Language::Zh, "{record:word:record}", "ZIP64结束标示记录"},
      {Language::En, "{odd:word:record}", "record"},  // the table's word for the rest
      {Language::En, "{odd:word:header}", "nothing-known"},  // no table: the value
      {Language::En, "{cells:words:cell}", "CRC-32, compressed size, name"},
      {Language::Zh, "{cells:words:cell}", "CRC32校验、压缩后尺寸、文件名"},
      {Language::En, "{gone} and {gone:crc}", "? and ?"},
      {Language::En, "kept {literal", "kept {literal"},
      {Language::En, "{n1}{n2}", "12"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RenderText(c.language, c.text, f), c.expected) << NameOf(c.language) << " " << c.text;
  }
}

TEST(Render, FindingsPickTheirVariantInOnePlace) {
  const std::string_view crc = FieldKey(FieldId::DescriptorCrc32);
  struct Case {
    Finding finding;
    std::string_view zh;
    std::string_view en;
  };
  const Case cases[] = {
      {Make("central-offset-mismatch", {{"recorded", std::uint64_t{10}}, {"found", std::uint64_t{20}}}),
       "结束标示记录记载目录区偏移10，实际目录区在20",
       "the end record puts the central directory at 10, but it starts at 20"},
      {Make("central-offset-mismatch", {{"recorded", std::uint64_t{10}}}), "结束标示记录记载目录区偏移10，该处没有目录区",
       "the end record puts the central directory at 10, where there is none"},
      // Chinese has no words for a line without a column and says nowhere.
      {Make("package-xml-dtd", {{"part", std::string("word/document.xml")}, {"xml_line", std::uint64_t{3}}}),
       "部件“word/document.xml”声明了DTD，Office不接受任何DTD",
       "part 'word/document.xml' declares a DTD at line 3; Office accepts none"},
      {Make("data-descriptor-mismatch", {{"name", std::string("a.txt")}, {"at", std::uint64_t{40}},
                                         {"field", std::string("crc-32")}, {"expected", std::uint64_t{0xD456B7B9}},
                                         {"found", std::uint64_t{1}}}),
       "“a.txt”在偏移40处的数据描述符中CRC32校验为0xD456B7B9（B9B756D4），数据实际为0x00000001（01000000）",
       "the data descriptor of 'a.txt' at 40 gives crc-32 0xD456B7B9, the data has 0x00000001"},
      {Make("data-descriptor-mismatch", {{"name", std::string("a.txt")}, {"at", std::uint64_t{40}},
                                         {"field", std::string("compressed-size")}, {"expected", std::uint64_t{7}},
                                         {"found", std::uint64_t{1}}}),
       "“a.txt”在偏移40处的数据描述符中压缩后尺寸为7，数据实际为1",
       "the data descriptor of 'a.txt' at 40 gives compressed-size 7, the data has 1"},
      {Make("data-inflate-failed", {{"name", std::string("a")}, {"consumed", std::uint64_t{5}},
                                    {"reason", std::string("invalid block type")}, {"library", std::string("zlib")}}),
       "“a”的数据在第5字节处无法解压：压缩块的类型无效（zlib：invalid block type）",
       "the data of 'a' does not decode after 5 bytes: invalid block type (zlib)"},
      {Make("data-not-verifiable", {{"name", std::string("a")}, {"reason", std::string("method")},
                                    {"method", std::uint64_t{6}}}),
       "“a”使用压缩方式6（Implode），其数据无法校验（只校验存储、Deflate、bzip2、LZMA、zstd和XZ）",
       "'a' uses method 6 (imploded), which is not verified: only stored, deflated, bzip2, LZMA, zstd and XZ data is"},
      // The same code is the end record's comment for the check and a
      // header's comment for a record; the check's words win in a report.
      {Make("comment-past-end", {{"length", std::uint64_t{9}}, {"available", std::uint64_t{2}}}),
       "ZIP文件注释长度为9字节，其后只有2字节",
       "the end record's comment is 9 bytes long but only 2 follow it: the file was cut off, or the length is wrong"},
      // A record's finding passed on once for many records says how many.
      {Make("descriptor-disagrees", {{"field", std::string(crc)}, {"descriptor", std::uint64_t{0xAB}},
                                     {"central", std::uint64_t{0xCD}}, {"count", std::uint64_t{1}}}),
       "数据描述符的descriptor-crc-32与目录区记录不符：描述符171，目录区205（共1条记录）",
       "the descriptor: CRC-32 is 0x000000AB, the central header's 0x000000CD (1 record in all)"},
      {Make("invalid-dos-date", {{"value", std::uint64_t{0x1234}}, {"count", std::uint64_t{3}}}),
       "最后修改日期无效：4660（共3条记录）", "the modification date 0x1234 is no calendar date (3 records in all)"},
      {Make("no-such-code", {{"a", std::uint64_t{1}}, {"b", std::string("x")}}), "no-such-code a=1 b=x",
       "finding 'no-such-code' a=1 b=x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindingMessage(Language::Zh, c.finding), c.zh) << c.finding.code;
    EXPECT_EQ(FindingMessage(Language::En, c.finding), c.en) << c.finding.code;
  }
  const Finding header = Make("comment-past-end", {{"declared", std::uint64_t{9}}, {"available", std::uint64_t{2}}});
  EXPECT_EQ(RecordFindingSentence(Language::En, header),
            "the comment is declared 9 bytes long, but only 2 are in the file");
  EXPECT_EQ(RecordFindingSentence(Language::Zh, header), "文件注释超出文件末尾：应有9字节，只有2字节");
}

TEST(Render, WordsBothEdgesShareOutsideSentences) {
  for (int m = 0; m <= static_cast<int>(CompressionMethod::Unknown); ++m) {
    for (Language language : kLanguages) {
      EXPECT_FALSE(MethodName(language, static_cast<CompressionMethod>(m)).empty()) << m;
    }
  }
  EXPECT_EQ(MethodName(Language::En, CompressionMethod::Deflated), "deflated");
  EXPECT_EQ(MethodName(Language::Zh, CompressionMethod::Zstd), "Zstandard");
  EXPECT_EQ(MethodName(Language::En, CompressionMethod::Unknown), "unknown method");
  EXPECT_EQ(SeverityWord(Language::Zh, Severity::Warning), "警告");
  EXPECT_EQ(SeverityWord(Language::En, Severity::Note), "note");
}

// Every value a field's words are looked up by, from the core's own
// enumerations, so that a new field or table value cannot ship without words.
std::vector<std::string> FieldTableKeys() {
  std::vector<std::string> keys;
  for (int i = 0; i < kFieldIdCount; ++i) keys.push_back(FieldNameKey(static_cast<FieldId>(i)));
  for (int i = 0; i < kHostSystemCount; ++i) keys.push_back(HostKey(static_cast<HostSystem>(i)));
  for (int i = 0; i < kFlagBitKindCount; ++i) keys.push_back(FlagBitKey(static_cast<FlagBitKind>(i)));
  for (int i = 0; i < kCompressionOptionCount; ++i) keys.push_back(OptionKey(static_cast<CompressionOption>(i)));
  for (int i = 0; i < kDosAttributeCount; ++i) keys.push_back(DosAttributeKey(static_cast<DosAttribute>(i)));
  for (int i = 0; i < kUnixFileTypeCount; ++i) keys.push_back(FileTypeKey(static_cast<UnixFileType>(i)));
  for (int i = 0; i < kExtraBlockKindCount; ++i) keys.push_back(ExtraBlockKey(static_cast<ExtraBlockKind>(i)));
  return keys;
}

TEST(Catalogs, EveryFieldAndTableValueHasWordsInEveryLanguage) {
  const std::vector<std::string> keys = FieldTableKeys();
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "two values share a key";
  ExpectInBothLanguages(keys);
  // A value past the enumeration's end still reads, as the table's rest.
  EXPECT_EQ(HostName(Language::En, static_cast<HostSystem>(200)), "unknown host");
  EXPECT_EQ(HostName(Language::Zh, HostSystem::Unknown), "未知系统");
}

TEST(Catalogs, FieldMeaningsInBothLanguagesFillTheSameValues) {
  // Values one language names in a meaning and the other does not, written
  // down so that a change is seen: English names the bytes the data spans
  // and which part of a date is wrong, Chinese names the host every time.
  const std::map<std::string, std::set<std::string>> kOnlyEnglish = {
      {"meaning/dos-time/invalid", {"parts"}},     {"meaning/dos-date/invalid", {"parts"}},
      {"meaning/data/local-header", {"first", "last"}}, {"meaning/data/local-zip64", {"first", "last"}},
      {"meaning/data/central-header", {"first", "last"}}};
  const std::map<std::string, std::set<std::string>> kOnlyChinese = {{"meaning/version", {"host"}}};
  std::size_t compared = 0;
  for (std::string_view key : Keys(Language::En)) {
    if (!key.starts_with("meaning/")) continue;
    const auto zh = Lookup(Language::Zh, key);
    if (!zh) continue;
    std::set<std::string> en = Placeholders(*Lookup(Language::En, key));
    std::set<std::string> chinese = Placeholders(*zh);
    for (const auto& [table, extra] : {std::pair{&kOnlyEnglish, &en}, std::pair{&kOnlyChinese, &chinese}}) {
      if (const auto more = table->find(std::string(key)); more != table->end()) {
        for (const std::string& k : more->second) EXPECT_TRUE(extra->contains(k)) << key << " no longer names " << k;
        for (const std::string& k : more->second) extra->erase(k);
      }
    }
    EXPECT_EQ(en, chinese) << key;
    ++compared;
  }
  EXPECT_GT(compared, 30u);
  // A method's option goes somewhere in each language: as an item of its own
  // or after the bits.
  for (Language language : kLanguages) {
    EXPECT_TRUE(Lookup(language, "meaning/flags/option") || Lookup(language, "meaning/flags/option-after"))
        << NameOf(language);
  }
}

// One field of each id carrying the meaning, as a decode would hand it over.
RecordField FieldOf(FieldId id, FieldMeaning meaning, std::optional<std::uint64_t> value = std::nullopt,
                    std::uint64_t offset = 0, std::uint64_t width = 0) {
  RecordField f;
  f.id = id;
  f.meaning = std::move(meaning);
  f.value = value;
  f.offset = offset;
  f.width = width;
  return f;
}

TEST(Render, EveryMeaningReadsInBothLanguages) {
  // Each kind of meaning in the states that pick different words, under
  // every field id and record, so that no key a catalog lacks shows.
  NameMeaning noBytes;
  NameMeaning missing;
  missing.utf8 = {"a\xEF\xBF\xBD", 1};
  missing.gbk = {"a\xEF\xBF\xBD", 1};
  missing.missing = 3;
  ExternalAttributesMeaning unix;
  unix.dos = {DosAttribute::Directory};
  unix.unix = true;
  unix.mode = 040755;
  unix.type = UnixFileType::Directory;
  unix.modeText = "drwxr-xr-x";
  DosTimeMeaning badTime;
  badTime.hour = 25;
  badTime.hourValid = false;
  DosDateMeaning badDate;
  badDate.month = 13;
  badDate.monthValid = false;
  const std::vector<FieldMeaning> meanings = {
      NoMeaning{}, SignatureMeaning{true}, SignatureMeaning{false}, VersionMeaning{3, HostSystem::Unix, 6, 3},
      VersionMeaning{0, HostSystem::MsDos, 2, 0}, VersionMeaning{99, HostSystem::Unknown, 2, 0},
      FlagsMeaning{}, FlagsMeaning{{0, 1, 3, 11}, CompressionOption::DeflateMaximum},
      FlagsMeaning{{2, 12}, CompressionOption::None}, FlagsMeaning{{}, CompressionOption::DeflateNormal},
      MethodMeaning{CompressionMethod::Lzma}, DosTimeMeaning{}, badTime, DosDateMeaning{}, badDate,
      ElsewhereMeaning{ValueElsewhere::Zip64Block}, ElsewhereMeaning{ValueElsewhere::DataDescriptor},
      InternalAttributesMeaning{true}, InternalAttributesMeaning{false}, ExternalAttributesMeaning{}, unix,
      noBytes, missing, DecodedText{"x", 0}, DecodedText{"x\xEF\xBF\xBD", 1},
      ExtraBlockMeaning{ExtraBlockKind::Ntfs}, UtcTimeMeaning{}, UtcTimeMeaning{2020, 2, 29, 1, 2, 3, 4567},
      TimestampFlagsMeaning{}, TimestampFlagsMeaning{true, false, true}, CrcCheckMeaning{false, false, 0},
      CrcCheckMeaning{true, true, 1}, CrcCheckMeaning{true, false, 0xABCDEF01}, AesVersionMeaning{AesVendorVersion::Ae1},
      AesVersionMeaning{AesVendorVersion::Ae2}, AesVersionMeaning{AesVendorVersion::Unknown}, AesStrengthMeaning{256},
      AesStrengthMeaning{0}, DataMeaning{DataSizeSource::LocalHeader, true}, DataMeaning{DataSizeSource::LocalZip64, false},
      DataMeaning{DataSizeSource::CentralHeader, false}, AgreementMeaning{true, 0}, AgreementMeaning{false, 7}};
  const std::optional<ResultRow::Kind> kinds[] = {std::nullopt, ResultRow::Kind::Local, ResultRow::Kind::Central};
  for (int id = 0; id < kFieldIdCount; ++id) {
    for (const FieldMeaning& meaning : meanings) {
      for (std::uint64_t width : {std::uint64_t{0}, std::uint64_t{4}}) {
        const RecordField f = FieldOf(static_cast<FieldId>(id), meaning, 0x1234, 100, width);
        for (Language language : kLanguages) {
          for (const auto& kind : kinds) {
            const std::string text = MeaningText(language, f, kind);
            const std::string what = std::string(NameOf(language)) + " " + std::string(FieldKey(f.id)) +
                                     " meaning " + std::to_string(meaning.index()) + ": " + text;
            EXPECT_EQ(text.find("meaning/"), std::string::npos) << what;
            EXPECT_EQ(text.find('{'), std::string::npos) << what;
            if (meaning.index() != 0) {
              EXPECT_FALSE(text.empty()) << what;
            }
          }
        }
      }
    }
  }
}

TEST(Render, FieldsInBothLanguages) {
  NameMeaning comment;
  NameMeaning name;
  name.utf8 = {"\xE6\x96\x87", 0};
  name.gbk = {"\xE9\x8F\x82?", 1};
  name.flaggedUtf8 = true;
  name.missing = 2;
  ExternalAttributesMeaning unix;
  unix.dos = {DosAttribute::ReadOnly, DosAttribute::Archive};
  unix.unix = true;
  unix.mode = 0100644;
  unix.type = UnixFileType::Regular;
  unix.modeText = "-rw-r--r--";
  DosTimeMeaning badTime;
  badTime.hour = 25;
  badTime.minute = 61;
  badTime.second = 4;
  badTime.hourValid = false;
  badTime.minuteValid = false;
  struct Case {
    RecordField field;
    std::optional<ResultRow::Kind> kind;
    std::string_view zh;
    std::string_view en;
  };
  const Case cases[] = {
      {FieldOf(FieldId::Signature, SignatureMeaning{true}), ResultRow::Kind::Central, "标识正确",
       "central directory header (PK 01 02)"},
      {FieldOf(FieldId::Signature, SignatureMeaning{false}), ResultRow::Kind::Local, "标识不符",
       "not the local file header signature"},
      {FieldOf(FieldId::DescriptorSignature, SignatureMeaning{true}), ResultRow::Kind::Local, "标识正确",
       "data descriptor (PK 07 08)"},
      {FieldOf(FieldId::VersionMadeBy, VersionMeaning{3, HostSystem::Unix, 6, 3}), {}, "Unix，版本6.3",
       "host 3 (Unix), format 6.3"},
      {FieldOf(FieldId::VersionNeeded, VersionMeaning{0, HostSystem::MsDos, 2, 0}), {}, "MS-DOS/FAT，版本2.0",
       "format 2.0"},
      {FieldOf(FieldId::VersionNeeded, VersionMeaning{42, HostSystem::Unknown, 4, 5}), {}, "未知系统，版本4.5",
       "host 42 (unknown host), format 4.5"},
      // Chinese keeps the option's bits in place and names the option after
      // them; English lists the option once, after the other bits.
      {FieldOf(FieldId::Flags, FlagsMeaning{{0, 1, 3, 11}, CompressionOption::DeflateMaximum}), {},
       "位0 加密，位1 压缩选项，位3 数据描述符，位11 UTF-8文件名（最大压缩）",
       "bit 0: encrypted; bit 3: data descriptor follows the data; bit 11: name and comment in UTF-8; "
       "bits 1-2: maximum compression"},
      {FieldOf(FieldId::Flags, FlagsMeaning{{2, 12}, CompressionOption::None}), {}, "位2 压缩选项，位12 保留",
       "bit 12: reserved; bit 2: compression option, undefined for this method"},
      {FieldOf(FieldId::Flags, FlagsMeaning{{}, CompressionOption::DeflateNormal}), {}, "无标志",
       "bits 1-2: normal compression"},
      {FieldOf(FieldId::ModTime, badTime), {}, "25:61:04（无效时间）", "25:61:04 (invalid hour, minute)"},
      {FieldOf(FieldId::ModDate, DosDateMeaning{2024, 2, 30, true, false}), {}, "2024年2月30日（无效日期）",
       "2024-02-30 (invalid day)"},
      {FieldOf(FieldId::ExternalAttributes, unix), {}, "DOS：只读，存档；Unix：100644 -rw-r--r--（普通文件）",
       "MS-DOS: read-only, archive; Unix mode 100644 -rw-r--r-- (regular file)"},
      {FieldOf(FieldId::ExternalAttributes, ExternalAttributesMeaning{}), {}, "无DOS属性", "MS-DOS: none"},
      {FieldOf(FieldId::Name, name), {},
       "UTF-8：\xE6\x96\x87（标志位11指定）；GBK：\xE9\x8F\x82?（1字节无法解码）；2字节超出文件末尾",
       "UTF-8 (bit 11): \"\xE6\x96\x87\"; as GBK: \"\xE9\x8F\x82?\" (1 byte not decodable); 2 bytes lie past "
       "the end of the file"},
      // An empty comment is none in both; an empty name only Chinese calls empty.
      {FieldOf(FieldId::Comment, comment), {}, "（空）", "none"},
      {FieldOf(FieldId::Name, comment), {}, "（空）", "GBK: \"\"; as UTF-8: \"\""},
      {FieldOf(FieldId::NtfsModified, UtcTimeMeaning{2020, 2, 29, 1, 2, 3, 0}), {}, "2020-02-29 01:02:03 UTC",
       "2020-02-29 01:02:03.0000000 UTC"},
      {FieldOf(FieldId::NtfsCreated, UtcTimeMeaning{2020, 2, 29, 1, 2, 3, 45}), {},
       "2020-02-29 01:02:03.0000045 UTC", "2020-02-29 01:02:03.0000045 UTC"},
      {FieldOf(FieldId::TimestampModified, UtcTimeMeaning{1970, 1, 1, 0, 0, 0, 0}), {}, "1970-01-01 00:00:00 UTC",
       "1970-01-01 00:00:00 UTC"},
      {FieldOf(FieldId::TimestampFlags, TimestampFlagsMeaning{true, false, true}), {}, "含修改时间、创建时间",
       "times: modified, created"},
      {FieldOf(FieldId::UnicodePathCrc32, CrcCheckMeaning{true, false, 0xABCDEF01}), {},
       "与文件名不符（计算值ABCDEF01）",
       "does not match the header's name (its CRC-32 is 0xABCDEF01): readers ignore this block"},
      {FieldOf(FieldId::UnicodeCommentCrc32, CrcCheckMeaning{false, false, 0}), {}, "无法核对",
       "not checked: no comment to check against"},
      {FieldOf(FieldId::Crc32, NoMeaning{}, 0xD456B7B9), {}, "0xD456B7B9", "0xD456B7B9"},
      {FieldOf(FieldId::CompressedSize, NoMeaning{}, 7), {}, "", ""},
      {FieldOf(FieldId::Data, DataMeaning{DataSizeSource::CentralHeader, true}, std::nullopt, 30, 10), {},
       "长度取自目录区记录；超出文件末尾",
       "bytes 30 to 39, not read; size from the central header (flag bit 3); runs past the end of the file"},
      {FieldOf(FieldId::Data, DataMeaning{DataSizeSource::LocalHeader, false}, std::nullopt, 30, 0), {},
       "长度取自本地记录头", "no data; size from the local header"},
      {FieldOf(FieldId::DescriptorCrc32, AgreementMeaning{false, 0xCD}), {}, "与目录区记录不符（目录区为0x000000CD）",
       "the central header says 0x000000CD"},
      {FieldOf(FieldId::DescriptorCompressedSize, AgreementMeaning{false, 205}), {}, "与目录区记录不符（目录区为205）",
       "the central header says 205"},
      {FieldOf(FieldId::AesStrength, AesStrengthMeaning{192}), {}, "192位密钥", "AES-192"},
      {FieldOf(FieldId::ExtraBlockId, ExtraBlockMeaning{ExtraBlockKind::InfoZipUnixNew}, 0x7855), {},
       "Unix用户/组（旧）", "Unix UID/GID (Info-ZIP, 16-bit)"},
  };
  for (const Case& c : cases) {
    const std::string_view key = FieldKey(c.field.id);
    EXPECT_EQ(MeaningText(Language::Zh, c.field, c.kind), c.zh) << key;
    EXPECT_EQ(MeaningText(Language::En, c.field, c.kind), c.en) << key;
  }
  EXPECT_EQ(FieldName(Language::Zh, FieldId::LocalHeaderOffset), "Head偏移值");
  EXPECT_EQ(FieldName(Language::En, FieldId::UnicodePathCrc32), "Unicode path: name CRC-32");
  // The value column reads the same in both: the number, or the name as
  // readers decode it.
  EXPECT_EQ(FieldValue(FieldOf(FieldId::Crc32, NoMeaning{}, 0xD456B7B9)), "3562452921");
  EXPECT_EQ(FieldValue(FieldOf(FieldId::Name, name)), "\xE6\x96\x87");
  name.flaggedUtf8 = false;
  EXPECT_EQ(FieldValue(FieldOf(FieldId::Name, name)), "\xE9\x8F\x82?");
  EXPECT_EQ(FieldValue(FieldOf(FieldId::Data, DataMeaning{}, std::nullopt, 30, 10)), "");
}

TEST(Languages, TheEdgesReadTheEnvironmentInOrder) {
  struct Case {
    std::map<std::string, std::string> environment;
    Language window;
    Language commandLine;
  };
  const Case cases[] = {
      {{}, Language::Zh, Language::En},
      {{{"LANG", "C"}}, Language::Zh, Language::En},
      {{{"LANG", "en_US.UTF-8"}}, Language::En, Language::En},
      {{{"LANG", "zh_CN.UTF-8"}}, Language::Zh, Language::Zh},
      {{{"LANG", "de_DE.UTF-8"}}, Language::Zh, Language::En},
      {{{"LANG", "en_GB.UTF-8"}, {"LC_MESSAGES", "zh_TW.UTF-8"}}, Language::Zh, Language::Zh},
      {{{"LC_MESSAGES", "zh_TW.UTF-8"}, {"LC_ALL", "en_US.UTF-8"}}, Language::En, Language::En},
      {{{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}}, Language::Zh, Language::Zh},  // set but empty: passed over
      {{{"LC_ALL", "zh_CN.UTF-8"}, {"ZINDREL_LANG", "en"}}, Language::En, Language::En},
      {{{"LC_ALL", "en_US.UTF-8"}, {"ZINDREL_LANG", "zh"}}, Language::Zh, Language::Zh},
  };
  for (const Case& c : cases) {
    const Environment environment = [&](const char* name) -> const char* {
      const auto it = c.environment.find(name);
      return it == c.environment.end() ? nullptr : it->second.c_str();
    };
    std::string what;
    for (const auto& [name, value] : c.environment) what += name + "=" + value + " ";
    EXPECT_EQ(WindowLanguage(environment), c.window) << what;
    EXPECT_EQ(CommandLineLanguage(environment), c.commandLine) << what;
  }
}

}  // namespace
}  // namespace zindrel::text
