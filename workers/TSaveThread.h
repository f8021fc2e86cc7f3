// The extraction worker: the checked lines of the list written out on a
// thread of its own, each record cut out of the file it was decoded from.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "analysis/ListLines.h"
#include "analysis/Messages.h"
#include "extraction/FileSystem.h"
#include "platform/Progress.h"
#include "platform/TThread.h"

namespace zindrel {

// How an extraction that ran to its end went: checked lines written into
// the folder, and checked lines that were not.
struct ExtractionSummary {
  std::string destFolder;  // native path bytes, as chosen
  std::uint64_t written = 0;
  std::uint64_t failed = 0;
};

// What an extraction reads from and shows in the window. Every call runs on
// the user-interface thread.
class SaveWindow : public ListReader {
 public:
  using Progress = ProgressUpdate;
  using Line = ListLine;
  using Chunk = ListChunk;

  // pb1 counts lines, pb2 the bytes of the record in hand.
  virtual void SetProgress(const Progress& lines, const Progress& record) = 0;
  // A box with one OK button, no icon and no owner window, in the window's
  // words for the message; closed runs on the user-interface thread when
  // the user dismisses it.
  virtual void ShowMessage(const Message& message, std::function<void()> closed) = 0;
  // The extraction has gone through the list; not told when it was stopped.
  virtual void ExtractionEnded(const ExtractionSummary& summary) = 0;
};

class TSaveThread final : public TThread {
 public:
  // Lines are read this many at a time, each chunk in one synchronous call
  // made when the worker reaches it: a check mark changed before then counts.
  static constexpr std::uint64_t kChunkLines = 4096;
  static constexpr std::chrono::milliseconds kFlushEvery{40};

  TSaveThread(bool createSuspended, std::string destFolder, UiDispatcher& ui, SaveWindow& window,
              ExtractionFileSystem& fs);
  ~TSaveThread() override;

  // The chosen folder, as native path bytes; set before the thread starts.
  const std::string DestFolder;

 protected:
  void Execute() override;

 private:
  // Waits for the user to close a box; a stop request releases the wait.
  void Box(MessageCode code);
  void FlushProgress();
  void FlushIfDue();

  SaveWindow& window_;
  ExtractionFileSystem& fs_;
  ProgressUpdate lines_;
  ProgressUpdate record_;
  std::chrono::steady_clock::time_point lastFlush_;
};

}  // namespace zindrel
