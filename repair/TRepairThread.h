// "修复并另存为…": the repair of one analysed file on a thread of its own,
// its account shown in a report window as the structural check's findings
// are.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "analysis/ScanRun.h"
#include "analysis/TCheckThread.h"
#include "extraction/FileSystem.h"
#include "platform/TThread.h"

namespace zindrel {

class TRepairThread final : public TThread {
 public:
  static constexpr std::uint64_t kSteps = 1000;
  static constexpr std::chrono::milliseconds kProgressEvery{40};

  // input and output are native path bytes; input is one of the window's
  // analysed files, whose lines the account points to. `written` runs on
  // the user-interface thread once the copy is there.
  TRepairThread(bool createSuspended, UiDispatcher& ui, std::shared_ptr<CheckWindow> window, std::string input,
                std::string output, FileOpener& opener, ExtractionFileSystem& fs,
                std::function<void(const std::string& output)> written);
  ~TRepairThread() override;

 protected:
  void Execute() override;

 private:
  bool Stopping();
  void Progress(std::uint64_t position);

  std::shared_ptr<CheckWindow> keep_;
  CheckWindow& window_;
  const std::string input_;
  const std::string output_;
  FileOpener& opener_;
  ExtractionFileSystem& fs_;
  std::function<void(const std::string&)> written_;
  std::chrono::steady_clock::time_point lastProgress_;
};

}  // namespace zindrel
