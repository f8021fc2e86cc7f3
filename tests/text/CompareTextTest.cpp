#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "analysis/ScanRun.h"
#include "text/CompareText.h"
#include "tests/text/CatalogChecks.h"

namespace zindrel::text {
namespace {

using test::ExpectInBothLanguages;
using test::Placeholders;
using test::kLanguages;
using test::NameOf;

// The catalog keys under prefix, in either language.
std::set<std::string> KeysUnder(std::string_view prefix) {
  std::set<std::string> keys;
  for (Language language : kLanguages) {
    for (std::string_view key : Keys(language)) {
      if (key.starts_with(prefix)) keys.emplace(key);
    }
  }
  return keys;
}

// Every key a layer, a profile, a pairing of entries, a record and a kind of
// difference the core can produce is rendered under: the plain key of each
// and the variants of it either catalog has.
std::vector<std::string> KeysTheCoreNeeds() {
  std::vector<std::string> keys;
  for (int l = 0; l < kLayerCount; ++l) keys.push_back("compare-layer/" + std::string(LayerName(static_cast<Layer>(l))));
  for (int p = 0; p < kProfileCount; ++p) {
    const std::string name(ProfileName(static_cast<Profile>(p)));
    keys.push_back("compare-profile/" + name);
    keys.push_back("compare-hidden/" + name);
  }
  for (int m = 0; m < kMatchKindCount; ++m) keys.push_back("compare-entry/" + std::string(MatchName(static_cast<MatchKind>(m))));
  for (int r = 0; r < kRecordPartCount; ++r) {
    const std::string_view name = RecordPartName(static_cast<RecordPart>(r));
    keys.push_back("compare-record/" + (name.empty() ? std::string("none") : std::string(name)));
  }
  for (int k = 0; k < kDiffKindCount; ++k) {
    const std::string key = "compare-diff/" + std::string(DiffKindCode(static_cast<DiffKind>(k)));
    keys.push_back(key);
    for (const std::string& variant : KeysUnder(key + "/")) keys.push_back(variant);
  }
  return keys;
}

TEST(CompareCatalogs, EveryLayerProfileAndKindHasWordsInBothLanguagesWithTheSameValues) {
  const std::vector<std::string> keys = KeysTheCoreNeeds();
  ASSERT_GT(keys.size(), static_cast<std::size_t>(kDiffKindCount));
  ExpectInBothLanguages(keys);
  // Every kind's title is found under a key DifferenceTitleKeys() gives.
  for (int k = 0; k < kDiffKindCount; ++k) {
    Difference d;
    d.kind = static_cast<DiffKind>(k);
    const std::vector<std::string> titles = DifferenceTitleKeys(d);
    for (Language language : kLanguages) {
      EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [&](const std::string& key) { return Lookup(language, key); }))
          << DiffKindCode(d.kind) << " in " << NameOf(language);
    }
  }
}

// The comparison's other words: where both languages have a text, they name
// the same values, but for the few where one says more; where only one has
// it, it is a variant whose plainer key the other has, or a piece the other
// leaves out. Written down so that a difference is seen, not lost.
TEST(CompareCatalogs, WhatOneLanguageSaysAndTheOtherDoesNotIsWrittenDown) {
  const std::map<std::string, std::set<std::string>> kEnglishSaysMore = {
      {"compare-value/finding", {"code"}},   // the code, for those who search by it
      {"compare-field/more", {"count"}},     // Chinese marks more bytes with an ellipsis
  };
  const std::set<std::string> kOneLanguageOnly = {
      "compare-value/entry",     // English: the heading above names the entry
      "compare-field/no-bytes",  // Chinese: an empty field shows nothing
  };
  const std::set<std::string> kTablesOfOneLanguage = {"compare-outcome/"};
  for (const std::string& key : KeysUnder("compare-")) {
    const auto zh = Lookup(Language::Zh, key);
    const auto en = Lookup(Language::En, key);
    if (zh && en) {
      std::set<std::string> said = Placeholders(*zh);
      if (const auto more = kEnglishSaysMore.find(key); more != kEnglishSaysMore.end()) {
        for (const std::string& k : more->second) EXPECT_FALSE(said.contains(k)) << key << " names " << k << " now";
        said.insert(more->second.begin(), more->second.end());
      }
      EXPECT_EQ(Placeholders(*en), said) << key;
      continue;
    }
    if (kOneLanguageOnly.contains(key)) continue;
    if (std::any_of(kTablesOfOneLanguage.begin(), kTablesOfOneLanguage.end(),
                    [&](const std::string& table) { return key.starts_with(table); })) {
      continue;
    }
    const Language other = zh ? Language::En : Language::Zh;
    const std::size_t slash = key.rfind('/');
    ASSERT_NE(slash, std::string::npos) << key;
    EXPECT_TRUE(Lookup(other, key.substr(0, slash))) << key << " is only in " << NameOf(zh ? Language::Zh : Language::En);
  }
}

// The window words every scan outcome a side can end in; one without would
// show its bare code in a Chinese verdict.
TEST(CompareCatalogs, EveryScanOutcomeHasTheWindowsWord) {
  int outcomes = 0;
  for (int k = 0; OutcomeName(static_cast<FileOutcome>(k)) != "unknown"; ++k, ++outcomes) {
    const std::string key = "compare-outcome/" + std::string(OutcomeName(static_cast<FileOutcome>(k)));
    EXPECT_TRUE(Lookup(Language::Zh, key)) << key;
  }
  EXPECT_GE(outcomes, 8);
}

FieldWords Edge() {
  FieldWords w = PlainFieldWords();
  w.name = [](FieldId id) { return id == FieldId::Crc32 ? std::string("CRC") : std::string(FieldKey(id)); };
  w.meaning = [](const RecordField& f, RecordPart) { return f.id == FieldId::Method ? std::string("deflated") : std::string(); };
  w.blockName = [](std::uint16_t id) { return id == 0x5455 ? std::string("extended timestamp") : std::string(); };
  return w;
}

RecordField Field(FieldId id, std::vector<std::uint8_t> raw, std::optional<std::uint64_t> value) {
  RecordField f;
  f.id = id;
  f.raw = std::move(raw);
  f.value = value;
  return f;
}

// A few differences of each shape, in both languages: the title, side A's
// value and place as the window's columns, and side A on one line as the
// command line prints it.
TEST(CompareRender, DifferencesReadInBothLanguages) {
  struct Case {
    const char* what;
    std::function<Difference()> make;
    std::string zhTitle, zhValue, zhPlace;
    std::string enTitle, enLine;
  };
  const auto side = [](DiffValue v, std::optional<std::uint64_t> offset) {
    DiffSide s;
    s.value = std::move(v);
    s.offset = offset;
    return s;
  };
  const Case cases[] = {
      {"a field of an extra block, its flag bits",
       [&] {
         Difference d;
         d.kind = DiffKind::Field;
         d.record = RecordPart::Local;
         d.fieldId = FieldId::Method;
         d.blockId = 0x5455;
         d.field = "level-bits";
         d.a = side(Field(FieldId::Method, {0x08, 0x00}, 8), 30);
         return d;
       },
       "本地记录头：扩展字段块0x5455：method（第1、2位：压缩级别）", "08 00 = 8（deflated）", "偏移30",
       "local header: extra block extended timestamp (0x5455): method, bits 1-2 (compression level)",
       "08 00 = 8 (deflated) at offset 30"},
      {"a field longer than the bytes shown",
       [&] {
         Difference d;
         d.kind = DiffKind::Field;
         d.record = RecordPart::Central;
         d.fieldId = FieldId::Crc32;
         d.a = side(Field(FieldId::Crc32, std::vector<std::uint8_t>(18, 0xAB), std::nullopt), std::nullopt);
         return d;
       },
       "目录区记录：CRC", "AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB …", "",
       "central header: CRC", "AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB AB +2 bytes"},
      {"the gap before the first record",
       [&] {
         Difference d;
         d.kind = DiffKind::Gap;
         d.field = "prefix";
         d.firstDifference = 0;
         d.a = side(std::uint64_t{1}, 0);
         return d;
       },
       "第一个记录之前的字节，自第0字节起不同", "1字节", "偏移0", "bytes before the first record, first differing at byte 0",
       "1 byte at offset 0"},
      {"a relationship on one side, by its Id",
       [&] {
         Difference d;
         d.kind = DiffKind::RelationshipOnlyInA;
         d.field = "http://t/one";
         d.a = side(std::string("a.xml"), std::nullopt);
         d.a.path = "rId1";
         d.a.line = 2;
         return d;
       },
       "只在A中的关系（类型“http://t/one”）", "“a.xml”", "Id rId1，第2行",
       "relationship only in A, of type \"http://t/one\"", "\"a.xml\", Id \"rId1\", line 2"},
      {"an entry on one side: the window names it, the command line's heading does",
       [&] {
         Difference d;
         d.kind = DiffKind::EntryOnlyInA;
         d.a = side(std::string("only.txt"), 1077);
         return d;
       },
       "只在A中的条目", "only.txt", "偏移1077", "entry only in A", "at offset 1077"},
      {"data a side cannot read, and why",
       [&] {
         Difference d;
         d.kind = DiffKind::DataUnreadable;
         d.a = side(std::string("method"), 40);
         d.a.path = "99";
         return d;
       },
       "无法读取的数据", "压缩方式99，只能读取存储和Deflate的数据", "偏移40", "data that cannot be read",
       "stored with method 99 at offset 40"},
      {"a content type one side lacks",
       [&] {
         Difference d;
         d.kind = DiffKind::ContentType;
         d.a = side(std::string(), std::nullopt);
         return d;
       },
       "内容类型", "（无）", "", "content type", "(no type)"},
      {"an XML text, with the character and the byte it first differs at",
       [&] {
         Difference d;
         d.kind = DiffKind::XmlText;
         d.firstDifferenceChars = 6;
         d.firstDifference = 8;
         d.a = side(std::string("Hello world"), std::nullopt);
         d.a.path = "/w:document/w:p[1]";
         d.a.line = 3;
         return d;
       },
       "XML文本，自第6个字符起不同", "“Hello world”", "/w:document/w:p[1]，第3行",
       "XML text, first differing at character 6 (byte 8)", "\"Hello world\" at /w:document/w:p[1], line 3"},
  };
  for (const Case& c : cases) {
    const Difference d = c.make();
    CompareStyle style;
    style.fields = Edge();
    EXPECT_EQ(DifferenceTitle(Language::Zh, style, d) + FirstDifference(Language::Zh, d), c.zhTitle) << c.what;
    EXPECT_EQ(SideValue(Language::Zh, style, d, d.a), c.zhValue) << c.what;
    EXPECT_EQ(DifferenceTitle(Language::En, style, d) + FirstDifference(Language::En, d), c.enTitle) << c.what;
    EXPECT_EQ(SideLine(Language::En, style, d, d.a), c.enLine) << c.what;
    EXPECT_EQ(SidePlace(Language::Zh, style, d, d.a), c.zhPlace) << c.what;
  }
}

TEST(CompareRender, AFieldOfNoBytesSaysSoOnlyWhereTheLanguageHasWords) {
  Difference d;
  d.kind = DiffKind::Field;
  d.fieldId = FieldId::Comment;
  d.a.value = Field(FieldId::Comment, {}, std::nullopt);
  d.a.offset = 7;
  EXPECT_EQ(SideLine(Language::En, CompareStyle{}, d, d.a), "(no bytes) at offset 7");
  EXPECT_EQ(SideValue(Language::Zh, CompareStyle{}, d, d.a), "");
}

TEST(CompareRender, ASideThatIsNotThereAndTextFromTheFileEscapedForTheTerminalOnly) {
  Difference d;
  d.kind = DiffKind::XmlAttribute;
  d.field = "a\tb";
  d.a.value = std::string("x\ny");
  for (Language language : kLanguages) EXPECT_EQ(SideLine(language, CompareStyle{}, d, d.b), NoSide(language));
  CompareStyle terminal;
  terminal.escape = EscapeMode::Terminal;
  EXPECT_EQ(DifferenceTitle(Language::En, terminal, d), "XML attribute \"a\\tb\"");
  EXPECT_EQ(SideValue(Language::En, terminal, d, d.a), "\"x\\ny\"");
  EXPECT_EQ(SideValue(Language::Zh, CompareStyle{}, d, d.a), "“x\ny”");
}

TEST(CompareRender, EntryHeadingsAndVerdicts) {
  EntryPair renamed;
  renamed.match = MatchKind::Renamed;
  renamed.nameA = "old.bin";
  renamed.nameB = "new.bin";
  EXPECT_EQ(EntryHeading(Language::Zh, CompareStyle{}, renamed), "old.bin | new.bin（改名：CRC32和尺寸相同）");
  EXPECT_EQ(EntryHeading(Language::En, CompareStyle{}, renamed), "old.bin | new.bin (renamed: same CRC-32 and size)");

  struct Case {
    LayerSet layers;
    std::uint64_t records, content;
    std::uint64_t timestamps, rsid;
    std::string zh, en;
  };
  const Case cases[] = {
      {kAllLayers, 0, 0, 0, 0, "相同", "identical"},
      {kAllLayers, 0, 0, 14, 1, "相同；已忽略：14个时间戳，1个rsid", "identical, ignoring: 14 timestamps, 1 rsid"},
      {kAllLayers, 1, 0, 0, 0, "1处不同（记录层1处，部件层0处，内容层0处）",
       "1 difference (1 in records, 0 in parts, 0 in content)"},
      {kAllLayers, 2, 1, 0, 2, "3处不同（记录层2处，部件层0处，内容层1处）；已忽略：2个rsid",
       "3 differences (2 in records, 0 in parts, 1 in content); ignoring: 2 rsids"},
      {static_cast<LayerSet>(LayerBit(Layer::Records) | LayerBit(Layer::Content)), 2, 0, 1, 0,
       "2处不同（记录层2处，内容层0处），仅比较记录层、内容层；已忽略：1个时间戳",
       "2 differences (2 in records, 0 in content) on the records content layer; ignoring: 1 timestamp"},
  };
  for (const Case& c : cases) {
    Comparison comparison;
    comparison.layers = c.layers;
    CompareSummary s;
    s.byLayer[static_cast<std::size_t>(Layer::Records)] = c.records;
    s.byLayer[static_cast<std::size_t>(Layer::Content)] = c.content;
    s.shown = c.records + c.content;
    s.hidden[static_cast<std::size_t>(Profile::Timestamps)] = c.timestamps;
    s.hidden[static_cast<std::size_t>(Profile::Rsid)] = c.rsid;
    EXPECT_EQ(Verdict(Language::Zh, comparison, s), c.zh);
    EXPECT_EQ(Verdict(Language::En, comparison, s), c.en);
  }
}

}  // namespace
}  // namespace zindrel::text
