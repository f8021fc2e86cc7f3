// The structural check of the analysed files on a thread of its own, with
// their data verified on request: the report window's worker.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/Findings.h"
#include "analysis/ListLines.h"
#include "analysis/ScanRun.h"
#include "platform/Progress.h"
#include "platform/TThread.h"

namespace zindrel {

// What a check reads from the window and where it reports. Every call runs
// on the user-interface thread, but for CheckStopRequested.
class CheckWindow : public ListReader {
 public:
  // One file's findings; each line is a line of the whole list, from 0.
  virtual void AddFindings(std::uint32_t source, const std::string& path, std::vector<Finding> findings) = 0;
  // The report's own bar: 0..max.
  virtual void SetCheckProgress(const ProgressUpdate& progress) = 0;
  virtual void CheckEnded(bool stopped) = 0;
  // The report asks its worker to stop (its window closed, or the user
  // clicked "停止"). Called on the worker's thread between steps, so it
  // must be safe there.
  virtual bool CheckStopRequested() = 0;
};

// A finding of the report's own, for a file it could not open.
inline constexpr std::string_view kFileUnreadable = "file-unreadable";

class TCheckThread final : public TThread {
 public:
  static constexpr std::uint64_t kChunkLines = 4096;
  static constexpr std::chrono::milliseconds kFlushEvery{40};
  // Each file's share of the bar, so verification can move within it.
  static constexpr std::uint64_t kStepsPerFile = 1000;

  // The window is shared: the report it stands for may close while the
  // check runs, and the check must still have something to talk to.
  TCheckThread(bool createSuspended, bool verifyData, UiDispatcher& ui, std::shared_ptr<CheckWindow> window,
               FileOpener& opener);
  ~TCheckThread() override;

  const bool Verify;  // the data too, not only the structure

 protected:
  void Execute() override;

 private:
  bool Stopping();
  // Checks one file; false when stopped on the way.
  bool CheckFile(std::uint32_t source, const std::string& path, std::vector<ResultRow>& rows,
                 std::uint64_t firstLine, std::uint64_t fileIndex, std::uint64_t files);
  void Progress(std::uint64_t position, bool force);

  std::shared_ptr<CheckWindow> keep_;
  CheckWindow& window_;
  FileOpener& opener_;
  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace zindrel
