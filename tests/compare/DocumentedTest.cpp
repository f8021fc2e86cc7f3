// Scripts key on the kind codes and profile names: each one the core can
// give is documented in docs/compare.md, in the layer it belongs to.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "compare/Difference.h"

namespace zindrel {
namespace {

std::string Docs() {
  std::ifstream f(std::string(ZINDREL_DOCS_DIR) + "/compare.md");
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Documented, EveryKindInItsLayerAndEveryProfile) {
  const std::string docs = Docs();
  ASSERT_FALSE(docs.empty());
  // Rows of the kinds table: "| `a`, `b` | layer | ...".
  std::map<std::string, std::string> layerOf;
  const std::regex row(R"(^\| ((?:`[a-z0-9-]+`(?:, )?)+) \| (records|parts|content) \|)");
  const std::regex code("`([a-z0-9-]+)`");
  std::istringstream lines(docs);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, row)) continue;
    const std::string codes = m[1];
    for (auto it = std::sregex_iterator(codes.begin(), codes.end(), code); it != std::sregex_iterator(); ++it) {
      layerOf[(*it)[1]] = m[2];
    }
  }
  for (int k = 0; k < kDiffKindCount; ++k) {
    const auto kind = static_cast<DiffKind>(k);
    const std::string c(DiffKindCode(kind));
    ASSERT_TRUE(layerOf.count(c)) << c << " is not in the table of kinds";
    EXPECT_EQ(layerOf[c], LayerName(LayerOf(kind))) << c;
  }
  EXPECT_EQ(layerOf.size(), static_cast<std::size_t>(kDiffKindCount)) << "a documented kind the core does not give";
  for (int p = 0; p < kProfileCount; ++p) {
    const std::string name(ProfileName(static_cast<Profile>(p)));
    EXPECT_NE(docs.find("| `" + name + "` |"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace zindrel
