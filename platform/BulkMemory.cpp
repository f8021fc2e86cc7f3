/*
 * Serves large blocks from aligned_alloc with a huge-page hint and all others from aligned new,
 * and repeats the same test on release so that each block meets its matching free.
 */
#include "platform/BulkMemory.h"

#include <cstdlib>
#include <new>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace zindrel {

namespace {

#if defined(__linux__) && defined(MADV_HUGEPAGE)
constexpr bool kHugePages = true;
#else
constexpr bool kHugePages = false;
#endif
constexpr std::size_t kHugePage = std::size_t{2} << 20;

class BulkResource final : public std::pmr::memory_resource {
  // Nothing is recorded per block, so the answer must follow from the arguments alone: a caller
  // has to release with the same size and alignment it asked for.
  static bool Huge(std::size_t bytes, std::size_t alignment) {
    return kHugePages && bytes >= kHugePage && alignment <= kHugePage;
  }
  // Whole multiples of the alignment, as aligned_alloc expects: 3 MiB becomes 4 MiB, while exactly
  // 2 MiB stays.
  static std::size_t Rounded(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (!Huge(bytes, alignment)) return ::operator new(bytes, std::align_val_t(alignment));
    void* p = std::aligned_alloc(kHugePage, Rounded(bytes));
    if (p == nullptr) throw std::bad_alloc();
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Only advice: where huge pages are off or none is free, the kernel
    // uses small ones and nothing else changes.
    ::madvise(p, Rounded(bytes), MADV_HUGEPAGE);
#endif
    return p;
  }

  void do_deallocate(void* p, std::size_t bytes, std::size_t alignment) override {
    if (Huge(bytes, alignment)) {
      std::free(p);
    } else {
      ::operator delete(p, std::align_val_t(alignment));
    }
  }

  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

// Built on the first call; threads arriving meanwhile wait for it.
std::pmr::memory_resource& BulkMemory() {
  static BulkResource resource;
  return resource;
}

}  // namespace zindrel
