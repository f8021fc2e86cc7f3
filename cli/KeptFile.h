// Opening the file a command analyses so that it stays open after the scan
// run: what the command does next (check, inspect, repair) reads the very
// bytes that were listed, even if the file is replaced meanwhile.
#pragma once

#include <memory>
#include <string>

#include "analysis/ByteSource.h"
#include "analysis/ScanRun.h"
#include "cli/InnerFiles.h"

namespace zindrel::cli {

class KeepingOpener final : public FileOpener {
 public:
  // Files through `source`, or from the disk and, by the names the descent
  // gives them, from inside files there.
  explicit KeepingOpener(FileOpener* source = nullptr) : source_(source != nullptr ? *source : files_) {}
  // Opening the next file lets go of the one before.
  OpenResult Open(const std::string& path) override {
    kept_.reset();
    OpenResult opened = source_.Open(path);
    if (!opened.bytes) return opened;
    kept_ = std::move(opened.bytes);
    return {std::make_unique<BorrowedByteSource>(*kept_), "", {}};
  }
  // The file opened last, or null.
  const ByteSource* kept() const { return kept_.get(); }
  void Release() { kept_.reset(); }

 private:
  InnerFileOpener files_;
  FileOpener& source_;
  std::unique_ptr<ByteSource> kept_;
};

}  // namespace zindrel::cli
