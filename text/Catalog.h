// The compiled catalogs: each language's entries sorted by key, made at
// build time from text/catalogs/*.po. Only Text.cpp and the tests look here.
#pragma once

#include <span>
#include <string_view>

namespace zindrel::text::detail {

struct CatalogEntry {
  std::string_view key;
  std::string_view text;
};

extern const std::span<const CatalogEntry> kZhCatalog;
extern const std::span<const CatalogEntry> kEnCatalog;

}  // namespace zindrel::text::detail
