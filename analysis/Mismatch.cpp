#include "analysis/Mismatch.h"

#include <cstring>

namespace zindrel {

namespace {

struct Field {
  int cell;
  std::uint8_t central;  // offset in the central header
  std::uint8_t local;    // offset in the local header
  std::uint8_t width;
  bool deferred;         // may be zero in the local header under flag bit 3
};

constexpr Field kFields[] = {
    {4, 6, 4, 2, false},   {5, 8, 6, 2, false},   {6, 10, 8, 2, false},  {7, 12, 10, 2, false},
    {8, 14, 12, 2, false}, {9, 16, 14, 4, true},  {10, 20, 18, 4, true}, {11, 24, 22, 4, true},
    {12, 28, 26, 2, false},
};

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
  const bool deferred = (local.flags() & kFlagDataDescriptor) != 0;
  std::uint32_t cells = 0;
  for (const Field& f : kFields) {
    if (std::memcmp(c + f.central, l + f.local, f.width) == 0) continue;
    if (f.deferred && deferred && AllZero(l + f.local, f.width)) continue;
    cells |= 1u << f.cell;
  }
  if (central.name() != local.name()) cells |= 1u << ResultRow::kNameCell;
  return cells;
}

}  // namespace zindrel
