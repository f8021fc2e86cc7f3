#include "workers/TScanThread.h"


namespace zindrel {

TScanThread::TScanThread(bool createSuspended, UiDispatcher& ui, ScanWindow& window,
                         FileOpener& opener)
    : TThread(ui), window_(window), opener_(opener) {
  if (!createSuspended) Start();
}

TScanThread::~TScanThread() {
  // Stop and join here, while the members the thread uses still exist.
  Terminate();
  WaitFor();
}

void TScanThread::Execute() {
  std::vector<std::string> chosen;
  Synchronize([&] { chosen = window_.ChosenFiles(); });
  // The walk is the run's first pass, here rather than on the window's
  // thread: a folder of thousands of files is listed while the window goes
  // on, and the bar over files gets its whole range before the first file.
  WalkOptions options{.recursive = true};
  options.stop = [this] { return Terminated(); };
  const WalkResult walk = CollectArchives(chosen, options);
  if (walk.stopped) return;
  Synchronize([&] {
    window_.SetSources(walk.files);
    window_.FilesCollected(chosen, walk);
  });
  lastFlush_ = std::chrono::steady_clock::now();
  RunScan(walk.files, opener_, *this);
  FlushToWindow();
}

void TScanThread::FileStarted(std::size_t, const std::string& path) {
  // The previous file's rows go out before the next file's path and memo.
  FlushToWindow();
  path_ = path;
  current_ = path;
}

void TScanThread::SetRecordPosition(std::uint64_t pos) {
  records_.position = pos;
  FlushIfDue();
}

void TScanThread::AddRow(ResultRow&& row) {
  rows_.push_back(std::move(row));
  if (rows_.size() >= kBatchRows) {
    FlushToWindow();
  } else {
    FlushIfDue();
  }
}

void TScanThread::FlushIfDue() {
  if (std::chrono::steady_clock::now() - lastFlush_ >= kFlushEvery) FlushToWindow();
}

void TScanThread::FlushToWindow() {
  lastFlush_ = std::chrono::steady_clock::now();
  if (!path_ && memo_.empty() && rows_.empty() && files_.empty() && records_.empty()) return;
  Synchronize([&] {
    if (path_) window_.ShowPath(*path_);
    if (!memo_.empty()) window_.AppendMemoLines(memo_);
    window_.SetProgress(files_, records_);
    if (!rows_.empty()) window_.AppendRows(std::move(rows_));
  });
  path_.reset();
  memo_.clear();
  rows_.clear();
  files_ = {};
  records_ = {};
}

void TScanThread::ShowError(const ScanError& error) {
  // Whatever the run listed before the failure is in the window before its box.
  FlushToWindow();
  Synchronize([&] { window_.FileFailed(current_, error); });
  ShowBoxAndWait([&](std::function<void()> closed) {
    window_.ShowMessage({MessageOf(error.failure), {}}, std::move(closed));
  });
}

}  // namespace zindrel
