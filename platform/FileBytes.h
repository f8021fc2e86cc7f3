// Opening a file on disk as a ByteSource.
//
// The file is not read up front: the decoding core touches the end record,
// the central directory and one local header per entry, so a multi-gigabyte
// archive costs a few blocks of memory. Reads go through the open handle, so a
// file that is renamed over meanwhile still reads as the file we opened, and a
// file that is truncated meanwhile yields short reads instead of a crash.
#pragma once

#include <memory>
#include <string>

#include "analysis/ScanRun.h"

namespace zindrel {

// Fails at once, without blocking, for anything that is not a regular file
// (folders, FIFOs, devices, sockets).
OpenResult OpenFileBytes(const std::string& path);

class DiskFileOpener final : public FileOpener {
 public:
  OpenResult Open(const std::string& path) override { return OpenFileBytes(path); }
};

}  // namespace zindrel
