// One nested opener shared as the window shares it: workers open inner
// files through it while the window adds entries to it. Labelled "threads":
// the ThreadSanitizer build is what sees a record read while it is written.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "analysis/NestedPackages.h"
#include "support/ZipWriter.h"

namespace zindrel {
namespace {

using test::SimpleArchive;

std::vector<std::uint8_t> ReadAll(const ByteSource& bytes) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(bytes.Size()));
  out.resize(bytes.ReadAt(0, out));
  return out;
}

TEST(NestedOpenerThreads, OpensWhileEntriesAreAddedGiveTheInnerBytesAndCountEachFileOnce) {
  const test::Bytes inner = SimpleArchive({{"xl/workbook.xml", "<workbook/>"}}).bytes();
  std::vector<std::pair<std::string, std::string>> entries;
  for (int i = 0; i < 40; ++i) entries.emplace_back("e" + std::to_string(i) + ".xlsx", std::string(inner.begin(), inner.end()));
  const test::Bytes outer = SimpleArchive(entries).bytes();
  MemoryByteSource outerBytes(outer);
  OpenedBytesOpener files(outerBytes);
  NestedOpener nested(files, NestedLimits{}, {});
  ASSERT_TRUE(nested.Add("outer.zip!/e0.xlsx", "outer.zip", "e0.xlsx"));

  // A worker opens the first inner file again and again while the entries
  // are added, then opens every one of them.
  std::vector<std::string> wrong;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) {
      OpenResult opened = nested.Open("outer.zip!/e0.xlsx");
      if (!opened.bytes || ReadAll(*opened.bytes) != inner) wrong.push_back("e0.xlsx, open " + std::to_string(i));
    }
  });
  for (int i = 1; i < 40; ++i) {
    const std::string raw = "e" + std::to_string(i) + ".xlsx";
    EXPECT_TRUE(nested.Add("outer.zip!/" + raw, "outer.zip", raw));
  }
  worker.join();
  for (int i = 0; i < 40; ++i) {
    OpenResult opened = nested.Open("outer.zip!/e" + std::to_string(i) + ".xlsx");
    if (!opened.bytes || ReadAll(*opened.bytes) != inner) wrong.push_back("e" + std::to_string(i) + ".xlsx");
  }
  EXPECT_TRUE(wrong.empty()) << wrong.front();
  EXPECT_EQ(nested.used(), 40 * inner.size());
  EXPECT_TRUE(nested.IsNested("outer.zip!/e39.xlsx"));
  EXPECT_FALSE(nested.IsNested("outer.zip"));
}

}  // namespace
}  // namespace zindrel
