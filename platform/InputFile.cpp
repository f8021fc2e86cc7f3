#include "platform/InputFile.h"

#include "extraction/FileSystem.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zindrel {

#ifdef _WIN32

void CloseNativeHandle(NativeHandle handle) { CloseHandle(handle); }

std::error_code OpenInputFile(const std::string& path, InputFile& file, OthersMayWrite othersMayWrite) {
  const DWORD share = othersMayWrite == OthersMayWrite::Yes ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {static_cast<int>(GetLastError()), std::system_category()};
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return FileError::NotARegularFile;
  }
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h, &size)) {
    const std::error_code ec(static_cast<int>(GetLastError()), std::system_category());
    CloseHandle(h);
    return ec;
  }
  file.handle = h;
  file.size = static_cast<std::uint64_t>(size.QuadPart);
  return {};
}

#else

void CloseNativeHandle(NativeHandle handle) { ::close(handle); }

std::error_code OpenInputFile(const std::string& path, InputFile& file, OthersMayWrite) {
  // O_NONBLOCK keeps open() of a FIFO without a writer from hanging; it is
  // irrelevant for the regular files we go on to read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd == -1) return {errno, std::generic_category()};
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const std::error_code ec(errno, std::generic_category());
    ::close(fd);
    return ec;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                               : std::error_code(FileError::NotARegularFile);
  }
  // Back to blocking reads: on some network file systems a non-blocking read
  // of a regular file can come back with "try again".
  const int fl = ::fcntl(fd, F_GETFL);
  if (fl != -1) ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  file.handle = fd;
  file.size = static_cast<std::uint64_t>(st.st_size);
  return {};
}

#endif

}  // namespace zindrel
