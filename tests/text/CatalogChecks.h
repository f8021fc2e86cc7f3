// What the catalog tests hold every group of keys to: each key in both
// languages, and both filling the same values.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "text/Text.h"

namespace zindrel::text::test {

inline constexpr Language kLanguages[] = {Language::Zh, Language::En};

inline const char* NameOf(Language language) { return language == Language::Zh ? "zh" : "en"; }

inline std::set<std::string> Placeholders(std::string_view text) {
  const std::vector<std::string> keys = PlaceholderKeys(text);
  return {keys.begin(), keys.end()};
}

inline void ExpectInBothLanguages(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const auto zh = Lookup(Language::Zh, key);
    const auto en = Lookup(Language::En, key);
    EXPECT_TRUE(zh) << key << " in zh";
    EXPECT_TRUE(en) << key << " in en";
    if (zh && en) {
      EXPECT_EQ(Placeholders(*zh), Placeholders(*en)) << key;
    }
  }
}

}  // namespace zindrel::text::test
