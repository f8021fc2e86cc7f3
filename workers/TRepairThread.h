// "修复并另存为…": the repair of one file on a thread of its own, its
// account shown in a report window as the structural check's findings are.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/Findings.h"
#include "analysis/ResultRow.h"
#include "analysis/ScanRun.h"
#include "extraction/FileSystem.h"
#include "platform/Progress.h"
#include "platform/TThread.h"
#include "repair/RepairPlan.h"

namespace zindrel {

// What the window hands a repair as it starts; the worker reads nothing
// from the window afterwards. Paths are native path bytes.
struct RepairRequest {
  std::string input;
  std::string output;
  // The input's rows as the list held them, with the line the first of them
  // was on; without a line the list held none, and the repair lists the
  // file itself, as the command line does.
  std::vector<ResultRow> rows;
  std::optional<std::uint64_t> firstLine;
};

// A record of the input as the list names it: a report line finds its line
// again only while the list holds that very record of that very file.
struct RecordRef {
  ResultRow::Kind kind = ResultRow::Kind::Central;
  std::uint64_t start = 0;
};

// What a repair hands its report once it has ended.
struct RepairOutcome {
  std::string input;
  std::string output;
  // The copy's own line first ("repair-written", "repair-not-written" or
  // "file-unreadable"), then RepairAccount()'s, as values. Lines are lines
  // of the list, and only when the rows came from it.
  std::vector<RepairAccountLine> account;
  // One per line of the account: the input's record it is about.
  std::vector<std::optional<RecordRef>> records;
  // The plan the account was made from; none when the input could not be
  // read, or the run was stopped before it was planned.
  std::optional<RepairPlan> plan;
  bool written = false;
  bool stopped = false;
};

// Where a repair reports. Every call runs on the user-interface thread, but
// for RepairStopRequested.
class RepairWindow {
 public:
  virtual ~RepairWindow() = default;
  // The report's own bar: 0..max.
  virtual void SetRepairProgress(const ProgressUpdate& progress) = 0;
  virtual void RepairEnded(RepairOutcome outcome) = 0;
  // Called on the worker's thread between steps, so it must be safe there.
  virtual bool RepairStopRequested() = 0;
};

class TRepairThread final : public TThread {
 public:
  static constexpr std::uint64_t kSteps = 1000;
  static constexpr std::chrono::milliseconds kProgressEvery{40};

  // `written` runs on the user-interface thread once the copy is there.
  TRepairThread(bool createSuspended, UiDispatcher& ui, std::shared_ptr<RepairWindow> window, RepairRequest request,
                FileOpener& opener, ExtractionFileSystem& fs, std::function<void(const std::string& output)> written);
  ~TRepairThread() override;

 protected:
  void Execute() override;

 private:
  bool Stopping();
  void Progress(std::uint64_t position);

  std::shared_ptr<RepairWindow> keep_;
  RepairWindow& window_;
  RepairRequest request_;
  FileOpener& opener_;
  ExtractionFileSystem& fs_;
  std::function<void(const std::string&)> written_;
  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace zindrel
