// A file opener that passes every open to another one and can hold the scan
// worker once, before the n-th open, until the test lets it go. Every file
// before it has been read and its rows handed to the window by then: a test
// waits for hold.Held() and knows exactly what is listed.
#pragma once

#include <atomic>
#include <string>

#include "analysis/ScanRun.h"
#include "support/Hold.h"

namespace zindrel::test {

class HoldingFileOpener final : public FileOpener {
 public:
  explicit HoldingFileOpener(FileOpener& inner) : inner_(inner) {}

  // Holds before the n-th open from now on, counting from 1; set it before
  // the run starts.
  void HoldBefore(int nth) {
    opens_ = 0;
    nth_ = nth;
  }

  OpenResult Open(const std::string& path) override {
    if (++opens_ == nth_) hold.Stop();
    return inner_.Open(path);
  }

  Hold hold;

 private:
  FileOpener& inner_;
  // Opens come from one scan worker after another; a new run's worker
  // starts only once the last one has ended.
  std::atomic<int> nth_ = 0;
  std::atomic<int> opens_ = 0;
};

}  // namespace zindrel::test
