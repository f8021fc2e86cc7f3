// The file system as extraction uses it: the files records are cut out of,
// and the folder tree they are written into.
//
// Small on purpose. The disk implementation (platform/DiskFileSystem) does
// the real work; tests put in one that fails where they want it to: a
// folder that cannot be made, a short write, a full disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>

namespace zindrel {

// Reasons of our own, beside the system's errno values.
enum class FileError {
  NotARegularFile = 1,  // a folder, FIFO, device or socket where a file was expected
  InUse,                // another extraction holds the output file
  IsTheSource,          // the output path names the file the record is cut from
  LeadsOutside,         // the path would step above the destination folder
};
const std::error_category& FileErrorCategory();
inline std::error_code make_error_code(FileError e) { return {static_cast<int>(e), FileErrorCategory()}; }

// A file records are copied out of, open for reading.
class SourceFile {
 public:
  virtual ~SourceFile() = default;

  // The file's length as last looked at: when it was opened, or at the last
  // Refresh. It may have changed since it was analysed, and may change while
  // it is copied from; a copy that meets the end early says so.
  virtual std::error_code Size(std::uint64_t& size) = 0;
  // Looks at the length again.
  virtual std::error_code Refresh() { return {}; }
  // Reads up to out.size() bytes at offset; got is 0 at the end of the file.
  virtual std::error_code ReadAt(std::uint64_t offset, std::span<std::uint8_t> out,
                                 std::size_t& got) = 0;
  // Sparse files: the first offset at or after `offset` that holds data, and
  // where the data starting there ends. A file system that cannot tell says
  // "data from here to the end".
  virtual std::uint64_t DataFrom(std::uint64_t offset) { return offset; }
  virtual std::uint64_t DataEnd(std::uint64_t offset) {
    (void)offset;
    return UINT64_MAX;
  }
  // True when other is this very file, under whatever name.
  virtual bool SameFileAs(const SourceFile& other) const {
    (void)other;
    return false;
  }
};

// An output file, open for writing and locked exclusively against every
// other extraction. Closing it (destroying the object) releases the lock.
class OutputFile {
 public:
  virtual ~OutputFile() = default;

  // True when this is the very file the source is (a hard link or the same
  // path): writing it would destroy the record being copied.
  virtual bool SameFileAs(const SourceFile& source) const = 0;
  virtual std::error_code SetLength(std::uint64_t length) = 0;
  // Writes some of bytes at offset; written may be short without an error.
  virtual std::error_code WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes,
                                  std::size_t& written) = 0;
  // Copies inside the kernel where it can. std::errc::function_not_supported
  // means "not for these two files": the caller then reads and writes.
  virtual std::error_code CopyFrom(SourceFile& source, std::uint64_t from, std::uint64_t to,
                                   std::uint64_t length, std::uint64_t& copied) {
    (void)source, (void)from, (void)to, (void)length;
    copied = 0;
    return std::make_error_code(std::errc::function_not_supported);
  }
  // Takes the file's name away, if the name still belongs to this file.
  virtual void Remove() = 0;
  // Gives the file `name` in its folder instead of its own, in one step,
  // replacing a file that has that name: a file written under a name of its
  // own becomes the one asked for only once it is complete.
  virtual std::error_code MoveTo(const std::string& name) {
    (void)name;
    return std::make_error_code(std::errc::function_not_supported);
  }
};

// The folder tree under one chosen destination folder. Folder and file
// names are native pieces below it (see NativePieces): never empty, ".", or
// a separator; a ".." is refused.
class Destination {
 public:
  virtual ~Destination() = default;

  // Makes the last folder of `folder` when it is missing. Its parents must
  // exist: they are not made. An existing folder is left alone; an existing
  // file, or a link, of that name is an error.
  virtual std::error_code MakeFolder(std::span<const std::string> folder) = 0;
  // Makes, in order, each folder of the first depths[i] pieces, as calling
  // MakeFolder for each would; how each went is not told. A file system
  // walks the tree once here rather than from the top for every level: a
  // name of 60,000 bytes can be 30,000 levels deep.
  virtual void MakeFolders(std::span<const std::string> pieces, std::span<const std::size_t> depths) {
    for (const std::size_t depth : depths) MakeFolder(pieces.first(depth));
  }
  // Opens or creates `name` in `folder` for writing and locks it; a file
  // another extraction holds is an error. The file is not emptied here: the
  // caller empties it once it knows the file is not its own source.
  virtual std::error_code CreateFile(std::span<const std::string> folder, const std::string& name,
                                     std::unique_ptr<OutputFile>& out) = 0;
};

class ExtractionFileSystem {
 public:
  virtual ~ExtractionFileSystem() = default;
  // path is the exact path bytes the analysis read the file under.
  virtual std::error_code OpenSource(const std::string& path, std::unique_ptr<SourceFile>& out) = 0;
  // folder is used exactly as chosen; it is neither looked at nor made here.
  virtual std::unique_ptr<Destination> OpenDestination(const std::string& folder) = 0;
};

}  // namespace zindrel

template <>
struct std::is_error_code_enum<zindrel::FileError> : std::true_type {};
