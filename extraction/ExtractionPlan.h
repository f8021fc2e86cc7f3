// Where one checked line of the list goes when it is extracted, and which
// bytes of its file it covers.
//
// Pure work on texts and numbers. The texts are built the way the window's
// users have always seen them, with '\' joining the pieces, whatever the
// platform; NativeBelow turns them into something this file system takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zindrel {

struct ExtractionPlan {
  std::uint64_t Start = 0;      // offset in the source file of the first byte to copy
  std::uint64_t ByteCount = 0;  // bytes to copy; zero gives an empty file
  // Folders to make sure of, shortest first: the base folder (destination
  // \ source file name), then one more level per '/' of the entry name.
  // Each is a beginning of OutputPath and kept as its length: a name 30,000
  // levels deep would otherwise hold 30,000 copies of itself, a gigabyte.
  std::vector<std::size_t> FolderLengths;
  std::string OutputPath;
  // Every text above begins with the destination folder exactly as chosen
  // and the '\' that joins it: this many bytes. The writer opens that folder
  // as it is and converts only what follows, so a chosen folder whose name
  // holds a '\' still names the folder the user chose.
  std::size_t DestLength = 0;

  std::size_t FolderCount() const { return FolderLengths.size(); }
  std::string_view Folder(std::size_t i) const { return std::string_view(OutputPath).substr(0, FolderLengths[i]); }
};

enum class PlanStatus : std::uint8_t {
  Planned,
  NumberFailure,  // the start or end text is not a decimal number that fits 64 bits
  BadRange,       // end + 1 is before start, or beyond what 64 bits count
  Refused,        // a piece of the entry name, or the base name, is ".."
};

struct PlanResult {
  PlanStatus status = PlanStatus::NumberFailure;
  ExtractionPlan plan;  // filled when status is Planned
};

// typeText, startText, endText are cells 0, 1 and 2 of a line; entryName is
// its name as the list shows it (UTF-8, a byte that does not decode as
// \xNN), so that the files on disk carry the names the user saw. Only '/'
// makes a folder level; a '\' in the name is part of the piece it stands in,
// yet a ".." between either kind of separator is still refused.
PlanResult PlanExtraction(std::string_view typeText, std::string_view startText,
                          std::string_view endText, std::string_view entryName,
                          std::string_view sourcePath, std::string_view destFolder);

// Plain decimal digits only, at least one, at most 2^64 - 1.
std::optional<std::uint64_t> ParseOffset(std::string_view text);

// The source file's name: what follows its last '\' or '/', empty when it
// holds neither or ends with one. Both count everywhere: a Windows path
// keeps working when read here, and a name that holds a '\' never turns
// into folder levels of its own.
std::string_view BaseName(std::string_view sourcePath);

// The plan's text of `length` bytes (a folder's or the output path's) below
// the destination, as this file system takes it: the joins the plan made
// become the native separator, while a '\' inside a name stays a character
// of that name where the separator is '/'; cut at the first zero byte, as
// the file system sees no further.
std::string NativeBelow(const ExtractionPlan& plan, std::size_t length);

// The full native path of one of the plan's texts: the destination folder as
// chosen, then the rest as NativeBelow gives it.
std::string NativeFullPath(const ExtractionPlan& plan, std::string_view text);

// The pieces of a native path below the destination, in order: empty pieces
// and "." dropped, as the file system would. A ".." is kept, so that the
// writer can refuse it.
std::vector<std::string> NativePieces(std::string_view nativeRelative);

}  // namespace zindrel
