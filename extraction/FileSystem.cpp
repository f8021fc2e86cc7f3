/*
 * Gives the FileError values their texts and the error category that keeps them apart from errno
 * values with the same numbers.
 */
#include "extraction/FileSystem.h"

namespace zindrel {

namespace {

class FileErrorCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "zindrel-file"; }
  std::string message(int code) const override {
    switch (static_cast<FileError>(code)) {
      case FileError::NotARegularFile: return "not a regular file";
      case FileError::InUse: return "in use by another extraction";
      case FileError::IsTheSource: return "is the file the record is copied from";
      case FileError::LeadsOutside: return "would lie outside the destination folder";
    }
    return "unknown file error";
  }
};

}  // namespace

// Error categories compare by address, so every code must refer to this one object, built on first
// use.
const std::error_category& FileErrorCategory() {
  static const FileErrorCategoryImpl category;
  return category;
}

}  // namespace zindrel
