// What the three layers of a comparison share: each side's entries, the
// pairs matched between them, and where differences go. Internal to
// compare/.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "compare/Compare.h"
#include "package/Package.h"

namespace zindrel::layers {

// One side's entries in central-directory order, each its central row and,
// when it decoded, its local row.
struct SideEntries {
  struct Entry {
    std::size_t central = 0;
    std::optional<std::size_t> local;
  };

  explicit SideEntries(const CompareSide& side);

  const CompareSide& side;
  std::vector<Entry> entries;

  const ByteSource& archive() const { return side.archive(); }
  // Whether the scan listed every entry there is to list: it walked to its
  // end, from an end record that lies whole in the file. One cut off reads
  // as zeros past the end, and so counts entries it cannot know.
  bool Complete() const;
  const ResultRow& Central(std::size_t e) const { return side.rows[entries[e].central]; }
  const ResultRow* Local(std::size_t e) const {
    return entries[e].local ? &side.rows[*entries[e].local] : nullptr;
  }
  // An offset of the archive as an offset of the file.
  std::uint64_t InFile(std::uint64_t offset) const { return offset + side.base; }
};

// A side's package as the package layer reads it: only the parts that
// describe it (content types, relationships, manifest, mimetype), each once.
package::Package ReadSidePackage(const SideEntries& side);

struct Context {
  Context(const CompareSide& a, const CompareSide& b, Comparison& out);

  SideEntries a, b;
  // Parallel to out.entries: each pair's entry on each side.
  std::vector<std::optional<std::size_t>> entryA, entryB;
  Comparison& out;

  // A place past the end of a side's file is no place in it: a header may
  // declare data or fields a cut-off file never reaches. The value stays.
  void Add(Difference d) {
    if (d.a.offset && *d.a.offset > a.side.file->Size()) d.a.offset.reset();
    if (d.b.offset && *d.b.offset > b.side.file->Size()) d.b.offset.reset();
    out.differences.push_back(std::move(d));
  }
  // A pair's name on each side, as stored; empty where the side lacks it.
  const std::string& NameA(std::size_t pair) const;
  const std::string& NameB(std::size_t pair) const;

  // Read on first use, by whichever layer needs it first. Its parts are the
  // side's entries, in the same order.
  const package::Package& Package(bool sideA);
  const package::ContentTypes& Types(bool sideA) { return Package(sideA).types; }

  // The pair whose entry on side A (or B) is e.
  std::optional<std::size_t> PairOfA(std::size_t e) const;
  std::optional<std::size_t> PairOfB(std::size_t e) const;

  // For each entry, 1 + the index of its pair; 0 before MatchEntries.
  std::vector<std::size_t> pairOfA_, pairOfB_;

 private:
  std::optional<package::Package> packageA_, packageB_;
};

// Matches entries and fills out.entries, entryA and entryB.
void MatchEntries(Context& c);

void CompareRecords(Context& c);
void CompareParts(Context& c);
// False when the progress callback asked to stop.
bool CompareContent(Context& c, const CompareOptions& options);

// The first byte at which n bytes at ax of x and at ay of y differ, read
// piece by piece; unset when they agree. A side that ends before the other
// differs where it ends; two that end at the same place agree up to it.
std::optional<std::uint64_t> FirstDifferingByte(const ByteSource& x, std::uint64_t ax, const ByteSource& y,
                                                std::uint64_t ay, std::uint64_t n);

// ASCII lower case: part names and extensions compare that way in a package.
std::string Lower(std::string_view s);

}  // namespace zindrel::layers
