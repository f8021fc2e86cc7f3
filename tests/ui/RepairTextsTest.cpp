// The repair report's sentences: one for every reason a plan can give, the
// values an entry's headers changed, and the copy's own lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repair/RepairPlan.h"
#include "ui/RepairTexts.h"

namespace zindrel {
namespace {

// Builds a report line by hand, so the texts can be tested without a plan or an archive. Only the
// finding and its changes are set here; a test that needs lost ranges or missing parts adds them
// to the returned line.
RepairAccountLine Make(std::string_view code, Severity severity, std::vector<FindingValue> values,
                       std::vector<ValueChange> changes = {}) {
  RepairAccountLine line;
  line.finding.code = code;
  line.finding.severity = severity;
  line.finding.values = std::move(values);
  line.changes = std::move(changes);
  return line;
}

// The initializer puts field before header, the reverse of the parameters. Both are string views,
// so swapping them would still compile and only show up as a wrong sentence. The false flag and
// the two empty vectors mark a change without bytes.
ValueChange Number(std::string_view header, std::string_view field, std::uint64_t before, std::uint64_t after) {
  return {field, header, before, after, false, {}, {}};
}

// For a byte change the two numbers hold the lengths: {0x55, 0x54, 0x01, 0x00} changed to nothing
// gives 4 and 0. A braced list is evaluated left to right, so both sizes are read before the
// vectors are moved from.
ValueChange Bytes(std::string_view header, std::string_view field, std::vector<std::uint8_t> before,
                  std::vector<std::uint8_t> after) {
  return {field, header, before.size(), after.size(), true, std::move(before), std::move(after)};
}

// A reason added to the plan without a sentence here would reach the user
// as its bare code and values.
TEST(RepairTexts, EveryReasonHasASentenceAndAnActionWord) {
  const std::map<RepairAction, QString> words = {
      {RepairAction::Kept, QStringLiteral("保留")},
      {RepairAction::Rebuilt, QStringLiteral("重建")},
      {RepairAction::Dropped, QStringLiteral("丢弃")}};
  // Walks the plan's own list, so a reason added there is tested without touching this file.
  for (const RepairReason reason : AllRepairReasons()) {
    const RepairAction action = ActionOf(reason);
    std::vector<FindingValue> values = {{"action", std::string(ActionName(action))}, {"name", std::string("a.xml")}};
    // A dropped entry has no place in the copy, hence no offset. For the others, 4096 is the
    // number the sentence must end with.
    if (action != RepairAction::Dropped) values.push_back({"new_offset", std::uint64_t{4096}});
    // What the plan gives alongside some reasons: why data was not verified, where a header moved from.
    values.push_back({"why", std::string("aes-encryption")});
    // These values go to every reason alike, whether or not its sentence uses them.
    values.push_back({"method", std::uint64_t{99}});
    values.push_back({"recorded_offset", std::uint64_t{100}});
    values.push_back({"found_offset", std::uint64_t{70}});
    const RepairAccountLine f = Make(ReasonCode(reason), Severity::Note, std::move(values));
    const QString text = RepairText(f);
    SCOPED_TRACE(std::string(ReasonCode(reason)) + ": " + text.toStdString());
    EXPECT_TRUE(text.startsWith(QStringLiteral("“a.xml”："))) ;
    // No value passed in holds a brace, so one in the text could only come from the sentence
    // itself, such as a placeholder left unfilled.
    EXPECT_FALSE(text.contains(QLatin1Char('{')));
    EXPECT_FALSE(text.contains(QString::fromUtf8(ReasonCode(reason).data())));
    EXPECT_EQ(RepairActionText(f), words.at(action));
    // A dropped entry must be said to be unwritten, and the others must end with their offset.
    // MimetypeStored is exempt from the ending only; the checks above still apply to it.
    if (action == RepairAction::Dropped) {
      EXPECT_TRUE(text.contains(QStringLiteral("未写入")));
    } else if (reason != RepairReason::MimetypeStored) {
      EXPECT_TRUE(text.endsWith(QStringLiteral("写入偏移4096")));
    }
  }
}

TEST(RepairTexts, ChangesAndTheCopysOwnLines) {
  // A null text marks the case whose sentence is checked by its beginning and end instead of in
  // full.
  struct Case {
    const char* what;
    RepairAccountLine finding;
    const char* text;
  };
  RepairAccountLine written = Make("repair-written", Severity::Note,
                                   {{"output", std::string("/tmp/a_修复.docx")},
                                    {"recovered", std::uint64_t{5}},
                                    {"seen", std::uint64_t{27}},
                                    {"lost_bytes", std::uint64_t{220}}});
  // Both ends of a range are inclusive, so each covers ten bytes and the 22 add up to the 220 in
  // lost_bytes. The first is 0-9 and the last 2100-2109.
  for (std::uint64_t k = 0; k < 22; ++k) written.lost.push_back({k * 100, k * 100 + 9});
  RepairAccountLine parts = Make("package-will-not-open", Severity::Error, {});
  parts.parts = {"[Content_Types].xml", "_rels/.rels"};
  // The lines built above are copied in, so they must be complete by now. A CRC-32 is expected as
  // eight padded hex digits (0 becomes 0x00000000), while sizes, offsets and times stay decimal.
  const Case cases[] = {
      {"each change in the memo's words, CRC-32s as numbers",
       Make("central-header-wrong", Severity::Warning,
            {{"action", std::string("rebuilt")},
             {"name", std::string("b.xml")},
             {"new_offset", std::uint64_t{0}}},
            {Number("central", "crc-32", 0, 3562452921), Number("central", "compressed-size", 7, 12)}),
       "“b.xml”：目录区记录与数据不符，本地记录头相符，按数据重建，写入偏移0；目录区记录的CRC32校验由0x00000000改为0xD456B7B9，"
       "目录区记录的压缩后尺寸由7改为12"},
      {"kept unverified, a time and an extra field changed, bytes as hex and none as empty",
       Make("kept-unverified", Severity::Note,
            {{"action", std::string("kept")},
             {"name", std::string("s.bin")},
             {"new_offset", std::uint64_t{30}},
             {"why", std::string("traditional-encryption")},
             {"method", std::uint64_t{8}}},
            {Number("local", "time", 0, 39528), Bytes("local", "extra", {0x55, 0x54, 0x01, 0x00}, {})}),
       "“s.bin”：数据以传统方式加密，无法校验；两个记录头一致，数据完整地止于下一条记录之前，原样写入偏移30；"
       "本地记录头的修改时间由0改为39528，本地记录头的扩展字段由0x55540100改为空"},
      {"a comment with an end record's signature left out",
       Make("comment-left-out", Severity::Warning,
            {{"length", std::uint64_t{9}}}, {Bytes("end", "comment", {0x50, 0x4B, 0x05, 0x06}, {})}),
       "压缩包注释含有结束标示，解压软件会在此处停止查找，修复后的文件不写入此注释（9字节）；结束记录的注释由0x504B0506改为空"},
      {"the end record's counts and directory, written anew",
       Make("end-record-rewritten", Severity::Note, {},
            {Number("end", "total-entries", 3, 2), Number("end", "central-offset", 900, 600)}),
       "结束记录按修复后的文件重写；结束记录的目录区中记录总数由3改为2，结束记录的目录区对第一张磁盘的偏移量由900改为600"},
      {"the copy written, with where its losses were, the first twenty ranges shown",
       written, nullptr},
      {"nothing to write",
       Make("repair-not-written", Severity::Error,
            {{"output", std::string("/tmp/x.zip")}, {"reason", std::string("nothing-recovered")}}),
       "没有一条记录可以恢复，未写入/tmp/x.zip"},
      {"a failure of the file system, in its own words",
       Make("repair-not-written", Severity::Error,
            {{"output", std::string("/tmp/x.zip")}, {"reason", std::string("No space left on device")}}),
       "无法写入/tmp/x.zip：No space left on device"},
      {"both parts a package needs",
       parts,
       "修复后的文档缺少[Content_Types].xml和_rels/.rels，Office软件无法打开"},
      {"a finding of the check, as the check's report says it",
       Make("file-unreadable", Severity::Error, {{"reason", std::string("Permission denied")}}),
       "无法读取文件：Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString text = RepairText(c.finding);
    if (c.text != nullptr) {
      EXPECT_EQ(text, QString::fromUtf8(c.text));
      continue;
    }
    EXPECT_TRUE(text.startsWith(QStringLiteral("修复后的文件已保存为/tmp/a_修复.docx：共27条记录，恢复5条，丢失220字节，丢失的字节范围：0-9、100-109、")))
        << text.toStdString();
    // Twenty ranges are shown, k = 0 to 19, so the last is 1900-1909 and two of the 22 remain to
    // be counted.
    EXPECT_TRUE(text.endsWith(QStringLiteral("、1900-1909等，另有2处"))) << text.toStdString();
    // This line carries no action value, and its label is none of the three action words.
    EXPECT_EQ(RepairActionText(c.finding), QStringLiteral("提示"));
  }
}

}  // namespace
}  // namespace zindrel
