// The report window's sentences for findings whose values need the
// window's own words: zlib's English reasons, the fields a finding names,
// CRC-32 values, and the order of a descriptor's and the data's values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/Findings.h"
#include "ui/FindingTexts.h"

namespace zindrel {
namespace {

Finding Make(std::string_view code, std::vector<FindingValue> values) {
  Finding f;
  f.code = code;
  f.severity = Severity::Error;
  f.values = std::move(values);
  return f;
}

TEST(FindingTexts, ValuesInTheWindowsOwnWords) {
  struct Case {
    const char* what;
    Finding finding;
    const char* text;
  };
  const Case cases[] = {
      {"a reason zlib gives, with zlib's text as a detail",
       Make("data-inflate-failed", {{"reason", std::string("invalid distance too far back")},
                                    {"library", std::string("zlib")},
                                    {"consumed", std::uint64_t{17}},
                                    {"name", std::string("word/document.xml")}}),
       "“word/document.xml”的数据在第17字节处无法解压：距离指向已解压数据之前（zlib：invalid distance too far back）"},
      {"a reason this window does not know, from zstd's library",
       Make("data-inflate-failed", {{"reason", std::string("Unknown frame descriptor")},
                                    {"library", std::string("libzstd")},
                                    {"consumed", std::uint64_t{0}},
                                    {"name", std::string("a")}}),
       "“a”的数据在第0字节处无法解压：压缩数据有误（libzstd：Unknown frame descriptor）"},
      {"a reason the core words for libbz2's code",
       Make("data-inflate-failed", {{"reason", std::string("corrupt data")},
                                    {"library", std::string("libbz2")},
                                    {"consumed", std::uint64_t{40}},
                                    {"name", std::string("a.bz2")}}),
       "“a.bz2”的数据在第40字节处无法解压：压缩数据已损坏（libbz2：corrupt data）"},
      {"a method no decoder reads, by its number and name",
       Make("data-not-verifiable", {{"reason", std::string("method")},
                                    {"method", std::uint64_t{98}},
                                    {"name", std::string("p.bin")}}),
       "“p.bin”使用压缩方式98（PPMd），其数据无法校验（只校验存储、Deflate、bzip2、LZMA、zstd和XZ）"},
      {"a reason that is the system's, not zlib's, stays as it is",
       Make("file-unreadable", {{"reason", std::string("No such file or directory")}}),
       "无法读取文件：No such file or directory"},
      {"the descriptor's value, then the data's; CRC-32s as numbers with the list's bytes",
       Make("data-descriptor-mismatch", {{"field", std::string("crc-32")},
                                         {"expected", std::uint64_t{0xD456B7B9}},
                                         {"found", std::uint64_t{0x01020304}},
                                         {"header", std::string("descriptor")},
                                         {"at", std::uint64_t{2405}},
                                         {"name", std::string("b.xml")}}),
       "“b.xml”在偏移2405处的数据描述符中CRC32校验为0xD456B7B9（B9B756D4），数据实际为0x01020304（04030201）"},
      {"a field named as the memo names it",
       Make("zip64-disagrees", {{"field", std::string("total-entries")},
                                {"classic", std::uint64_t{2}},
                                {"zip64", std::uint64_t{3}}}),
       "结束标示记录的目录区中记录总数为2，ZIP64结束标示记录为3"},
      // Found by fuzzing: the sentence wanted a place that was not there.
      {"a directory offset that points to no directory",
       Make("central-offset-mismatch", {{"recorded", std::uint64_t{119}}}),
       "结束标示记录记载目录区偏移119，该处没有目录区"},
      {"a cut-off end record",
       Make("end-record-truncated", {{"available", std::uint64_t{12}}, {"missing", std::uint64_t{10}}}),
       "文件在结束标示记录中截断：22字节只有12字节，缺少10字节"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindingText(c.finding).toStdString(), c.text) << c.what;
  }
}

}  // namespace
}  // namespace zindrel
