// A workbook begun through a libxlsxwriter that cannot serve it: the
// failure is a value naming the library, and the folder it was to be
// written to is left exactly as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "export/ResultWorkbook.h"
#include "support/ZipWriter.h"
#include "text/ExportText.h"

namespace zindrel {
namespace {

std::vector<std::string> FolderContents(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

std::string ContentsOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(WorkbookLibrary, UnusableLibraryFailsBeforeAnythingIsWritten) {
  struct Case {
    const char* library;
    std::vector<std::string> said;  // each must appear in the error
  };
  const Case cases[] = {
      // Not there at all.
      {"libzindrel-absent.so.0", {"libzindrel-absent.so.0"}},
      // A real library without the calls: the first one looked up is named.
      {"libz.so.1", {"libz.so.1", "workbook_new_opt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.library);
    test::TempDir dir;
    // An earlier workbook under the name must survive the failure untouched.
    const std::string path = dir.Write("list.xlsx", test::BytesOf("an earlier workbook"));
    std::string error;
    const auto book = ResultWorkbook::Create(path, text::WorkbookWordsIn(text::Language::Zh), c.library, error);
    EXPECT_EQ(book, nullptr);
    for (const std::string& words : c.said) EXPECT_NE(error.find(words), std::string::npos) << error;
    EXPECT_EQ(FolderContents(dir.path()), std::vector<std::string>{"list.xlsx"});
    EXPECT_EQ(ContentsOf(path), "an earlier workbook");
  }
}

}  // namespace
}  // namespace zindrel
