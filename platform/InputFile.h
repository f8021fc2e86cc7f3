// Opening a file the user chose, for reading: the one way both the analysis
// and the extraction open their input.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace zindrel {

#ifdef _WIN32
using NativeHandle = void*;
#else
using NativeHandle = int;
#endif

struct InputFile {
  NativeHandle handle{};
  std::uint64_t size = 0;
};

// Opens path for reading only when it names a regular file, and at once:
// a folder, FIFO, device or socket fails without blocking. Where the system
// lets an opener keep others from writing (Windows), the analysis does so
// while it reads and the extraction does not.
enum class OthersMayWrite : bool { No, Yes };
std::error_code OpenInputFile(const std::string& path, InputFile& file,
                              OthersMayWrite othersMayWrite = OthersMayWrite::No);
void CloseNativeHandle(NativeHandle handle);

}  // namespace zindrel
