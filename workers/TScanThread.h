// The scan worker: one analysis run on a thread of its own, its results
// handed to the window in batches.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ScanRun.h"
#include "platform/FolderWalk.h"
#include "platform/Progress.h"
#include "platform/TThread.h"

namespace zindrel {

// What a scan does to the window. Every call runs on the user-interface
// thread. Paths are native path bytes; texts are UTF-8 apart from the path
// bytes they quote.
class ScanWindow {
 public:
  using Progress = ProgressUpdate;

  virtual ~ScanWindow() = default;
  // Files and folders; a folder stands for every ZIP file beneath it.
  virtual std::vector<std::string> ChosenFiles() = 0;
  // The paths of the run, in order: a row's source() indexes this list.
  virtual void SetSources(const std::vector<std::string>& paths) = 0;
  // What the walk from the chosen paths left out; told once, right after
  // SetSources and before any file's lines.
  virtual void FilesCollected(const std::vector<std::string>& /*chosen*/, const WalkResult& /*walk*/) {}
  virtual void ShowPath(const std::string& path) = 0;
  virtual void AppendMemoLines(const std::vector<SummaryLine>& lines) = 0;
  virtual void SetProgress(const Progress& files, const Progress& records) = 0;
  virtual void AppendRows(std::vector<ResultRow>&& rows) = 0;
  // A box with one OK button, no icon and no owner window, in the window's
  // words for the message; closed runs on the user-interface thread when
  // the user dismisses it.
  virtual void ShowMessage(const Message& message, std::function<void()> closed) = 0;
  // The file at path could not be analysed to its end, and why; told after
  // the memo lines of that file and before its box.
  virtual void FileFailed(const std::string& path, const ScanError& error) = 0;
};

class TScanThread final : public TThread, private ScanSink {
 public:
  // Rows are handed over when this many are waiting, or when kFlushEvery
  // has passed, whichever comes first: a human sees progress, and the user
  // interface never spends long on one batch.
  static constexpr std::size_t kBatchRows = 4096;
  static constexpr std::chrono::milliseconds kFlushEvery{40};

  TScanThread(bool createSuspended, UiDispatcher& ui, ScanWindow& window, FileOpener& opener);
  ~TScanThread() override;

 protected:
  void Execute() override;

 private:
  // ScanSink: called on the worker thread by the run.
  void SetFileRange(std::uint64_t max) override { files_.max = max; }
  void SetFilePosition(std::uint64_t pos) override { files_.position = pos; }
  void SetRecordRange(std::uint64_t max) override { records_.max = max; }
  void SetRecordPosition(std::uint64_t pos) override;
  void FileStarted(std::size_t index, const std::string& path) override;
  void MemoLine(const SummaryLine& line) override { memo_.push_back(line); }
  void AddRow(ResultRow&& row) override;
  void ShowError(const ScanError& error) override;
  void FileFinished(std::size_t, FileOutcome) override {}
  bool StopRequested() override { return Terminated(); }

  // Hands everything pending to the window in one synchronous call.
  void FlushToWindow();
  void FlushIfDue();

  ScanWindow& window_;
  FileOpener& opener_;
  std::string current_;  // the file the run is on
  std::optional<std::string> path_;
  std::vector<SummaryLine> memo_;
  ScanWindow::Progress files_;
  ScanWindow::Progress records_;
  std::vector<ResultRow> rows_;
  std::chrono::steady_clock::time_point lastFlush_;
};

}  // namespace zindrel
