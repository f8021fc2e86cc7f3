// A comparison of two packages on a thread of its own: the compare window's
// worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compare/Compare.h"
#include "platform/Progress.h"
#include "platform/TThread.h"

namespace zindrel {

// What the worker hands over when it ends.
struct CompareOutcome {
  std::string pathA, pathB;
  Comparison comparison;
  // Each side's rows as its scan listed them: a difference's row indexes
  // these, which lets the window find the line in its list.
  std::vector<ResultRow> rowsA, rowsB;
  // Set when a file could not be opened; nothing was compared.
  std::string unopened;  // its path
  std::string reason;
};

// Where a comparison reports. Every call runs on the user-interface thread,
// but for CompareStopRequested.
class CompareWindow {
 public:
  virtual ~CompareWindow() = default;
  virtual void SetCompareProgress(const ProgressUpdate& progress) = 0;
  virtual void CompareEnded(std::shared_ptr<const CompareOutcome> outcome) = 0;
  // Called on the worker's thread between steps, so it must be safe there.
  virtual bool CompareStopRequested() = 0;
};

class TCompareThread final : public TThread {
 public:
  static constexpr std::chrono::milliseconds kFlushEvery{40};

  // The window is shared: the compare window may close while the
  // comparison runs, and the worker must still have something to talk to.
  TCompareThread(bool createSuspended, std::string pathA, std::string pathB, UiDispatcher& ui,
                 std::shared_ptr<CompareWindow> window, FileOpener& opener, NameText nameText);
  ~TCompareThread() override;

 protected:
  void Execute() override;

 private:
  bool Stopping();
  void Progress(std::uint64_t done, std::uint64_t total, bool force);

  const std::string pathA_, pathB_;
  std::shared_ptr<CompareWindow> keep_;
  CompareWindow& window_;
  FileOpener& opener_;
  NameText nameText_;
  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace zindrel
