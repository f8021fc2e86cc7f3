// The words of loading, scanning, extraction and export: every code the core
// can hand over has them in both catalogs, and a summary line reads as the
// window's memo has always shown it in Chinese.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "analysis/EndRecord.h"
#include "analysis/Messages.h"
#include "analysis/ScanRun.h"
#include "text/ExportText.h"
#include "text/ScanText.h"
#include "tests/text/CatalogChecks.h"

namespace zindrel::text {
namespace {

using test::Placeholders;
using test::kLanguages;

// Every key the core's codes are rendered under, with the placeholders the
// renderer fills for it.
struct CodeKey {
  std::string key;
  // The exact set of placeholder names the text must hold, neither more nor fewer; an empty set
  // means the text has to be plain words.
  std::set<std::string> values;
};

// Builds the list from the core's own code tables, so a code added to one of them is looked up in
// both catalogs without a change here. What a new code's text should fill is still decided by the
// conditions below.
std::vector<CodeKey> EveryCodeKey() {
  std::vector<CodeKey> keys;
  for (const SummaryCode code : kSummaryCodes) {
    std::set<std::string> values;
    if (code == SummaryCode::Start) values = {"path"};
    // Start is left out again so that its "path" is not overwritten. A code added to kSummaryCodes
    // is expected to fill "value" unless it is named here.
    if (code != SummaryCode::Separator && code != SummaryCode::Start && code != SummaryCode::NoEndRecord) {
      values = {"value"};
    }
    keys.push_back({"summary/" + std::string(SummaryCodeName(code)), values});
  }
  // This key belongs to no SummaryCode, so the loop above cannot produce it and it is added by
  // hand.
  keys.push_back({"summary/past-end", {}});
  for (const MessageCode code : kMessageCodes) {
    const std::string name(MessageCodeName(code));
    // Only a failed export carries a reason from outside. Both arms spell out the set type because
    // a conditional cannot deduce one from bare braces.
    keys.push_back({"message/" + name, code == MessageCode::ExportFailed ? std::set<std::string>{"reason"}
                                                                        : std::set<std::string>{}});
    // Each message code needs two keys, one for the box's text and one for its caption, and the
    // caption never takes a value.
    keys.push_back({"message-caption/" + name, {}});
  }
  for (const std::string_view column : kColumnNames) keys.push_back({"list-column/" + std::string(column), {}});
  for (const ScanFailure failure : kScanFailures) {
    // A load failure is told in the system's words, not the catalog's.
    if (failure == ScanFailure::LoadFailed) continue;
    // Every remaining failure must name both the entry and the offset, in either language.
    keys.push_back({"scan-where/" + std::string(ScanFailureName(failure)), {"entry", "offset"}});
  }
  return keys;
}

TEST(ScanTextCatalogs, EveryCodeHasItsWordsInBothLanguagesWithTheValuesItGives) {
  for (const CodeKey& k : EveryCodeKey()) {
    for (const Language language : kLanguages) {
      const auto text = Lookup(language, k.key);
      // ASSERT rather than EXPECT: the next line dereferences the optional, so a missing key has
      // to end the test here.
      ASSERT_TRUE(text.has_value()) << k.key << " missing in " << (language == Language::Zh ? "zh" : "en");
      // Equality catches both mistakes: a translation that drops a value, and one that asks for a
      // name the renderer has no value for.
      EXPECT_EQ(Placeholders(*text), k.values) << k.key;
    }
  }
  // The names are the catalog's keys: two codes of one kind never share one.
  std::set<std::string> seen;
  // insert reports false for a key already present. Since the prefixes keep the kinds apart, a
  // failure means two codes of the same kind return the same name.
  for (const CodeKey& k : EveryCodeKey()) EXPECT_TRUE(seen.insert(k.key).second) << k.key;
}

TEST(ScanTextCatalogs, ColumnsAndTheWorkbookKeepTheWindowsChineseCaptions) {
  // scan's CSV and text headers and the workbook are fixed formats in
  // Chinese: these captions are theirs to the byte, the trailing blank too.
  EXPECT_EQ(ColumnCaption(Language::Zh, 0), "SN");
  EXPECT_EQ(ColumnCaption(Language::Zh, 1), "类型");
  EXPECT_EQ(ColumnCaption(Language::Zh, 19), "Head偏移值 ");
  EXPECT_EQ(ColumnCaption(Language::Zh, 22), "扩展字段");
  EXPECT_EQ(ColumnCaption(Language::En, 10), "CRC-32");
  // The size is one past the last valid index, so this pins that an unknown column reads as "?"
  // instead of reading beyond the table.
  EXPECT_EQ(ColumnCaption(Language::En, kColumnNames.size()), "?");
  const WorkbookWords zh = WorkbookWordsIn(Language::Zh);
  EXPECT_EQ(zh.linesSheet, "分析结果");
  EXPECT_EQ(zh.memoSheet, "分析摘要");
  EXPECT_EQ(zh.checked, "选中");
  EXPECT_EQ(zh.source, "源文件");
  // Columns count from 0 here as in ColumnCaption, so index 20 is the one right after the Head
  // offset at 19.
  EXPECT_EQ(zh.columns[20], "文件名");
  // The checks above pin only the Chinese words; this loop makes sure the English ones exist too.
  for (const Language language : kLanguages) {
    const WorkbookWords words = WorkbookWordsIn(language);
    for (const std::string* word : {&words.linesSheet, &words.memoSheet, &words.checked, &words.source}) {
      EXPECT_FALSE(word->starts_with("workbook/")) << *word;  // a key shows where a word is missing
    }
  }
}

// An empty value stands for two things, depending on the code: Separator, Start and NoEndRecord
// have no number to give, while for a field such as TotalEntries it means the field lies past the
// end of the file. Only Start needs a path.
SummaryLine Line(SummaryCode code, std::optional<std::uint64_t> value, std::string path = {}) {
  return {code, value, std::move(path)};
}

TEST(SummaryLineText, ReadsAsTheMemoInEachLanguage) {
  // The rule is 84 characters wide and the same in both languages.
  const std::string separator(84, '=');
  struct Case {
    SummaryLine line;
    std::string zh;
    std::string en;
  };
  // The numbers sit at the edges of their fields. 65535 and 4294967295 are the largest 16-bit and
  // 32-bit values and must print as plain numbers; 4831838186 is above 32 bits, and
  // 18446744073709551615 is the largest 64-bit value, so a narrower or signed type on the way
  // would show. The signature prints in file order, lowest byte first: 0x06054B50 becomes 50 4B 05
  // 06.
  const std::vector<Case> cases = {
      {Line(SummaryCode::Separator, std::nullopt), separator, separator},
      // A path is shown as given, braces included: it is a value, never a template.
      {Line(SummaryCode::Start, std::nullopt, "C:\\docs\\{a}.docx"), "开始分析:C:\\docs\\{a}.docx",
       "Analysing: C:\\docs\\{a}.docx"},
      {Line(SummaryCode::NoEndRecord, std::nullopt), "末发现PK结束标示，此PK文件有故障！",
       "No end-of-central-directory record found: this ZIP file is damaged!"},
      {Line(SummaryCode::EndOffset, 4831838186u), "PK结束标示位于偏移:4831838186Byte",
       "End record at offset: 4831838186 bytes"},
      {Line(SummaryCode::EndSignature, 0x06054B50u), "PK结束标示记录头:504B0506", "End record signature: 504B0506"},
      {Line(SummaryCode::ThisDisk, 0), "当前磁盘编号:0", "Number of this disk: 0"},
      {Line(SummaryCode::StartDisk, 65535), "目录区开始磁盘编号:65535",
       "Disk where the central directory starts: 65535"},
      {Line(SummaryCode::EntriesOnDisk, 3), "本磁盘上记录总数:3", "Entries on this disk: 3"},
      {Line(SummaryCode::TotalEntries, std::nullopt), "目录区中记录总数:（超出文件末尾）",
       "Entries in the central directory: (past the end of the file)"},
      {Line(SummaryCode::CentralSize, std::nullopt), "目录区尺寸大小:（超出文件末尾）",
       "Size of the central directory: (past the end of the file)"},
      {Line(SummaryCode::CentralOffset, 4294967295u), "目录区对第一张磁盘的偏移量:4294967295",
       "Offset of the central directory on its first disk: 4294967295"},
      {Line(SummaryCode::CommentLength, std::nullopt), "ZIP 文件注释长度:（超出文件末尾）",
       "ZIP file comment length: (past the end of the file)"},
      {Line(SummaryCode::Zip64EndOffset, 5876380), "ZIP64结束标示位于偏移:5876380Byte",
       "ZIP64 end record at offset: 5876380 bytes"},
      {Line(SummaryCode::Zip64EntriesOnDisk, 65540), "ZIP64本磁盘上记录总数:65540",
       "ZIP64 entries on this disk: 65540"},
      {Line(SummaryCode::Zip64TotalEntries, 18446744073709551615u), "ZIP64目录区中记录总数:18446744073709551615",
       "ZIP64 entries in the central directory: 18446744073709551615"},
      {Line(SummaryCode::Zip64CentralSize, 0), "ZIP64目录区尺寸大小:0", "ZIP64 size of the central directory: 0"},
      {Line(SummaryCode::Zip64CentralOffset, 2479410), "ZIP64目录区对第一张磁盘的偏移量:2479410",
       "ZIP64 offset of the central directory on its first disk: 2479410"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SummaryLineText(Language::Zh, c.line), c.zh);
    EXPECT_EQ(SummaryLineText(Language::En, c.line), c.en);
  }
}

TEST(MessageText, BoxesAndWhereAScanStopped) {
  struct Case {
    Language language;
    Message message;
    std::string text, caption;
  };
  // The two unreadable cases share the caption with 0003 and differ only in their text, so text
  // and caption have to be checked separately.
  const std::vector<Case> cases = {
      {Language::Zh, {MessageCode::LoadFailed, {}}, "加载文件出错！", "错误0002"},
      {Language::Zh, {MessageCode::CentralUnreadable, {}}, "解析PKROOT出错！", "错误0003"},
      {Language::Zh, {MessageCode::LocalUnreadable, {}}, "解析PKRecord出错！", "错误0003"},
      {Language::Zh, {MessageCode::SaveFailed, {}}, "保存出错!", "出错了"},
      {Language::Zh, {MessageCode::ExportFailed, "Permission denied"}, "保存Excel表出错：Permission denied", "出错了"},
      {Language::Zh, {MessageCode::NothingChecked, {}}, "请选择要保存的选项！", "无法保存"},
      {Language::Zh, {MessageCode::NoFolder, {}}, "请设置保存路径", "路径出错"},
      {Language::En, {MessageCode::ExportFailed, "No space left on device"},
       "Could not save the Excel workbook: No space left on device", "Error"},
      {Language::En, {MessageCode::CentralUnreadable, {}}, "Could not decode the central directory", "Error 0003"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MessageText(c.language, c.message), c.text);
    // The caption is chosen by the code alone; the reason goes only into the text.
    EXPECT_EQ(MessageCaption(c.language, c.message.code), c.caption);
  }

  // Entry 2 is printed as 2, with nothing added to it. The offset is 256 below 4294967296, so it
  // would turn negative in a signed 32-bit number.
  ScanError local{ScanFailure::LocalUnreadable, {}, {}, 2, 4294967040u};
  EXPECT_EQ(ScanErrorWhere(Language::En, local),
            "local header of entry 2 at offset 4294967040 runs past the end of the file");
  EXPECT_EQ(ScanErrorWhere(Language::Zh, local), "第2条记录的本地记录头（偏移4294967040）超出文件末尾");
  // The NotListed failures are distinct in the core but share the box of their Unreadable
  // counterparts, so several failures map to one message code.
  EXPECT_EQ(MessageOf(ScanFailure::CentralNotListed), MessageCode::CentralUnreadable);
  EXPECT_EQ(MessageOf(ScanFailure::LocalNotListed), MessageCode::LocalUnreadable);
  // A load failure says what the opener said, else what the system did.
  ScanError load{ScanFailure::LoadFailed, std::make_error_code(std::errc::no_such_file_or_directory), {}, 0, 0};
  // Compared with the error's own message because the system's wording differs between platforms;
  // the language asked for makes no difference.
  EXPECT_EQ(ScanErrorWhere(Language::Zh, load), load.error.message());
  // The error code stays set, so the next check proves that a reason wins over it when both are
  // present.
  load.reason = "not a regular file";
  EXPECT_EQ(ScanErrorWhere(Language::En, load), "not a regular file");
}

}  // namespace
}  // namespace zindrel::text
