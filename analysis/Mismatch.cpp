#include "analysis/Mismatch.h"

#include <cstring>
#include <iterator>

namespace zindrel {

namespace {

struct Field {
  int cell;
  std::uint8_t central;  // offset in the central header
  std::uint8_t local;    // offset in the local header
  std::uint8_t width;
  bool deferred;         // may be zero in the local header under flag bit 3
  bool size;             // all ones in the local header means "in the ZIP64 block"
};

constexpr Field kFields[] = {
    {4, 6, 4, 2, false, false},   {5, 8, 6, 2, false, false},   {6, 10, 8, 2, false, false},
    {7, 12, 10, 2, false, false}, {8, 14, 12, 2, false, false}, {9, 16, 14, 4, true, false},
    {10, 20, 18, 4, true, true},  {11, 24, 22, 4, true, true},  {12, 28, 26, 2, false, false},
};

constexpr std::size_t kComparedLength = 24;
constexpr bool SameLayout() {
  for (const Field& f : kFields) {
    if (f.central - kFields[0].central != f.local - kFields[0].local) return false;
  }
  return true;
}
static_assert(SameLayout());
static_assert(kFields[std::size(kFields) - 1].central + kFields[std::size(kFields) - 1].width - kFields[0].central ==
              kComparedLength);
static_assert(kFields[std::size(kFields) - 1].local + kFields[std::size(kFields) - 1].width - kFields[0].local ==
              kComparedLength);

bool AllOnes(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0xFF) return false;
  }
  return true;
}

bool AllZero(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

}  // namespace

std::uint32_t LocalMismatches(const ResultRow& central, const ResultRow& local) {
  const std::uint8_t* c = central.fixed().data();
  const std::uint8_t* l = local.fixed().data();
  std::uint32_t cells = 0;
  if (central.name() != local.name()) cells |= 1u << ResultRow::kNameCell;
  // The compared fields lie in the same order in both headers, from version
  // needed to name length; mostly they are the same bytes.
  if (std::memcmp(c + kFields[0].central, l + kFields[0].local, kComparedLength) == 0) return cells;
  const bool deferred = (local.flags() & kFlagDataDescriptor) != 0;
  for (const Field& f : kFields) {
    if (std::memcmp(c + f.central, l + f.local, f.width) == 0) continue;
    if (f.deferred && deferred && AllZero(l + f.local, f.width)) continue;
    // A writer that did not know a size in advance (Info-ZIP reading a pipe
    // into a seekable file) puts the ZIP64 mark here and the size in the
    // local ZIP64 block, which the list does not read.
    if (f.size && AllOnes(l + f.local, f.width)) continue;
    cells |= 1u << f.cell;
  }
  return cells;
}

}  // namespace zindrel
