// A change to one progress bar as a worker hands it to the window.
#pragma once

#include <cstdint>
#include <optional>

namespace zindrel {

// Ranges always start at 0, so only the maximum travels. 64-bit, since a
// bar may count the bytes of a file far beyond 4 GiB; the window scales.
struct ProgressUpdate {
  std::optional<std::uint64_t> max;  // new range 0..max, if it changed
  std::optional<std::uint64_t> position;

  bool empty() const { return !max && !position; }
};

}  // namespace zindrel
