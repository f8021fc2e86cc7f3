// scan and check --nested: the files named, each followed by the packages
// inside it, opened from memory.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/NestedPackages.h"
#include "platform/TextCodec.h"

namespace zindrel::cli {

// Every inner file below `files`, depth first; each one not descended into
// is said on err.
inline std::vector<std::string> WithNested(const std::vector<std::string>& files, NestedOpener& nested,
                                           const NestedLimits& limits, std::FILE* err) {
  std::vector<NestedOpener::Refusal> refused;
  std::vector<std::string> all = nested.DescendAll(files, refused);
  for (const NestedOpener::Refusal& r : refused) {
    std::fprintf(err, "zindrel-cli: %s: not analysed: a package nested more than %u deep (--nested-depth)\n",
                 Utf8ForDisplay(r.name, EscapeMode::Terminal).c_str(), limits.depth);
  }
  return all;
}

inline std::string NestedName(std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); }

}  // namespace zindrel::cli
