// Opening the file a command analyses so that it stays open after the scan
// run: what the command does next (check, inspect, repair) reads the very
// bytes that were listed, even if the file is replaced meanwhile.
#pragma once

#include <memory>
#include <string>

#include "analysis/ByteSource.h"
#include "analysis/ScanRun.h"
#include "platform/FileBytes.h"

namespace zindrel::cli {

class KeepingOpener final : public FileOpener {
 public:
  // Files from the disk, or through `source` (inner files of packages).
  explicit KeepingOpener(FileOpener* source = nullptr) : source_(source) {}
  // Opening the next file lets go of the one before.
  OpenResult Open(const std::string& path) override {
    kept_.reset();
    OpenResult opened = source_ != nullptr ? source_->Open(path) : OpenFileBytes(path);
    if (!opened.bytes) return opened;
    kept_ = std::move(opened.bytes);
    return {std::make_unique<BorrowedByteSource>(*kept_), "", {}};
  }
  // The file opened last, or null.
  const ByteSource* kept() const { return kept_.get(); }
  void Release() { kept_.reset(); }

 private:
  FileOpener* source_;
  std::unique_ptr<ByteSource> kept_;
};

}  // namespace zindrel::cli
