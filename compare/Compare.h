// Comparing two ZIP packages on three layers at once.
//
// Records: every field of every central and local header, extra blocks
// block by block, data descriptors, the end records, where records lie
// (entry order, gaps, prefixes) and the structural findings. Parts (Office
// and OpenDocument packages): content types, relationships matched by type
// and target, the manifest, parts on one side only. Content: XML parts in
// canonical form, every other part by CRC-32, size and bytes.
//
// Entries are matched by name: the same bytes first, then equal but for
// ASCII case, then, for renames, by CRC-32 and size.
//
// Pure: reads two scanned sides through their ByteSources, opens nothing,
// starts no thread. The content layer reads every entry's data and can take
// a while on large packages; progress reports it and can stop it.
#pragma once

#include <cstdint>
#include <functional>

#include "compare/Difference.h"
#include "compare/Side.h"

namespace zindrel {

struct CompareOptions {
  LayerSet layers = kAllLayers;
  // Called with the compressed bytes of both sides' data read so far and
  // their total, first with (0, total); return false to stop. Only the
  // content layer reads data.
  std::function<bool(std::uint64_t done, std::uint64_t total)> progress;
};

Comparison Compare(const CompareSide& a, const CompareSide& b, const CompareOptions& options = {});

}  // namespace zindrel
