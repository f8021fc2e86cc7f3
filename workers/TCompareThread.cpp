#include "workers/TCompareThread.h"

namespace zindrel {

TCompareThread::TCompareThread(bool createSuspended, std::string pathA, std::string pathB, UiDispatcher& ui,
                               std::shared_ptr<CompareWindow> window, FileOpener& opener, NameText nameText)
    : TThread(ui),
      pathA_(std::move(pathA)),
      pathB_(std::move(pathB)),
      keep_(std::move(window)),
      window_(*keep_),
      opener_(opener),
      nameText_(std::move(nameText)) {
  if (!createSuspended) Start();
}

TCompareThread::~TCompareThread() {
  // Stop and join here, while the members the thread uses still exist.
  Terminate();
  WaitFor();
}

bool TCompareThread::Stopping() { return Terminated() || window_.CompareStopRequested(); }

void TCompareThread::Progress(std::uint64_t done, std::uint64_t total, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastProgress_ < kFlushEvery) return;
  lastProgress_ = now;
  Synchronize([&] { window_.SetCompareProgress({total, done}); });
}

void TCompareThread::Execute() {
  auto outcome = std::make_shared<CompareOutcome>();
  outcome->pathA = pathA_;
  outcome->pathB = pathB_;
  const std::function<bool()> stop = [this] { return Stopping(); };
  OpenedSide a = OpenSide(pathA_, opener_, nameText_, stop);
  OpenedSide b = a.side ? OpenSide(pathB_, opener_, nameText_, stop) : OpenedSide{};
  if (!a.side || !b.side) {
    outcome->unopened = a.side ? pathB_ : pathA_;
    outcome->reason = a.side ? b.reason : a.reason;
  } else if (a.side->outcome == FileOutcome::Stopped || b.side->outcome == FileOutcome::Stopped) {
    outcome->comparison.stopped = true;
  } else {
    lastProgress_ = std::chrono::steady_clock::now();
    CompareOptions options;
    options.progress = [this](std::uint64_t done, std::uint64_t total) {
      if (Stopping()) return false;
      Progress(done, total, done == 0 || done == total);
      return true;
    };
    outcome->comparison = Compare(*a.side, *b.side, options);
    outcome->rowsA = std::move(a.side->rows);
    outcome->rowsB = std::move(b.side->rows);
  }
  Synchronize([&] { window_.CompareEnded(outcome); });
}

}  // namespace zindrel
