#include "workers/TSaveThread.h"

#include <algorithm>

#include "extraction/Extractor.h"

namespace zindrel {

TSaveThread::TSaveThread(bool createSuspended, std::string destFolder, UiDispatcher& ui,
                         SaveWindow& window, ExtractionFileSystem& fs)
    : TThread(ui), DestFolder(std::move(destFolder)), window_(window), fs_(fs) {
  if (!createSuspended) Start();
}

TSaveThread::~TSaveThread() {
  // Stop and join here, while the members the thread uses still exist.
  Terminate();
  WaitFor();
}

void TSaveThread::Execute() {
  lastFlush_ = std::chrono::steady_clock::now();

  // The outer bar first counts the checked lines. With none checked there is
  // nothing to do, and its range is left alone.
  ExtractionSummary summary{DestFolder, 0, 0};
  std::uint64_t checked = 0;
  Synchronize([&] {
    checked = window_.CountChecked();
    if (checked != 0) window_.SetProgress({checked - 1, std::nullopt}, {});
  });
  if (checked == 0) {
    Synchronize([&] { window_.ExtractionEnded(summary); });
    return;
  }

  // Then it follows every line of the list as it stands now; lines added
  // later are not visited.
  std::uint64_t n = 0;
  Synchronize([&] {
    n = window_.LineCount();
    window_.SetProgress({n == 0 ? 0 : n - 1, std::nullopt}, {});
  });

  Extractor extractor(fs_, DestFolder);
  const auto planned = [this](const ExtractionPlan& plan) { record_.max = plan.ByteCount; };
  const auto copying = [this](std::uint64_t done) {
    record_.position = done;
    FlushIfDue();
    return !Terminated();
  };

  for (std::uint64_t first = 0; first < n; first += kChunkLines) {
    SaveWindow::Chunk chunk;
    const std::uint64_t want = std::min(kChunkLines, n - first);
    Synchronize([&] {
      window_.SetProgress(lines_, record_);
      chunk = window_.ReadLines(first, want);
    });
    lines_ = {};
    record_ = {};
    lastFlush_ = std::chrono::steady_clock::now();

    auto next = chunk.lines.begin();
    for (std::uint64_t i = first; i < first + chunk.present; ++i) {
      if (Terminated()) return;
      lines_.position = i;
      if (next == chunk.lines.end() || next->index != i) {
        FlushIfDue();
        continue;
      }
      const SaveWindow::Line& line = *next++;
      const LineOutcome out = extractor.Extract(line.row, line.source, planned, copying);
      if (out.status == LineStatus::Written) {
        ++summary.written;
      } else if (out.status != LineStatus::Stopped) {
        ++summary.failed;
      }
      switch (out.status) {
        case LineStatus::Written:
          record_.position = out.plan.ByteCount;
          FlushIfDue();
          break;
        case LineStatus::NumberFailure:
        case LineStatus::BadRange:
        case LineStatus::CannotCreate:
        case LineStatus::CopyFailed:
        case LineStatus::SourceFailed:
          Box(*MessageOf(out.status));
          break;
        case LineStatus::Refused:
        case LineStatus::SourceSkipped:
          FlushIfDue();
          break;
        case LineStatus::Stopped:
          return;
      }
    }
    // A new analysis cleared the list meanwhile: the lines asked for are gone.
    if (chunk.present < want) break;
  }
  FlushProgress();
  Synchronize([&] { window_.ExtractionEnded(summary); });
}

void TSaveThread::FlushIfDue() {
  if (std::chrono::steady_clock::now() - lastFlush_ >= kFlushEvery) FlushProgress();
}

void TSaveThread::FlushProgress() {
  lastFlush_ = std::chrono::steady_clock::now();
  if (lines_.empty() && record_.empty()) return;
  Synchronize([&] { window_.SetProgress(lines_, record_); });
  lines_ = {};
  record_ = {};
}

void TSaveThread::Box(MessageCode code) {
  // The bars show the line the box is about.
  FlushProgress();
  ShowBoxAndWait([&](std::function<void()> closed) { window_.ShowMessage({code, {}}, std::move(closed)); });
}

}  // namespace zindrel
