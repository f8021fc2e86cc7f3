/*
 * Runs one repair from the window's list to the finished copy: it collects the file's rows, opens
 * the file, plans, writes, and turns the outcome into findings. The window is read and updated
 * inside Synchronize, apart from the stop request, which is polled directly. A stop is noticed
 * between list chunks and in the progress callbacks of planning and writing. Whatever the outcome,
 * Execute's last block hands over the account and ends the check.
 */
#include "repair/TRepairThread.h"

#include <algorithm>

#include "analysis/ArchiveLayout.h"
#include "platform/BulkMemory.h"
#include "platform/TextCodec.h"
#include "repair/RepairOutput.h"
#include "repair/RepairPlan.h"

namespace zindrel {

// keep_ is declared before window_, so the reference is bound to an object already held alive for
// the thread's lifetime. The opener and file system are only referenced and must outlive the
// thread.
TRepairThread::TRepairThread(bool createSuspended, UiDispatcher& ui, std::shared_ptr<CheckWindow> window,
                             std::string input, std::string output, FileOpener& opener, ExtractionFileSystem& fs,
                             std::function<void(const std::string&)> written)
    : TThread(ui),
      keep_(std::move(window)),
      window_(*keep_),
      input_(std::move(input)),
      output_(std::move(output)),
      opener_(opener),
      fs_(fs),
      written_(std::move(written)) {
  // Comes after every member is set, since Execute may begin using them at once.
  if (!createSuspended) Start();
}

TRepairThread::~TRepairThread() {
  // Stop and join here, while the members the thread uses still exist.
  Terminate();
  WaitFor();
}

// Runs on the worker thread without Synchronize, so CheckStopRequested must be callable from
// there.
bool TRepairThread::Stopping() { return Terminated() || window_.CheckStopRequested(); }

void TRepairThread::Progress(std::uint64_t position) {
  const auto now = std::chrono::steady_clock::now();
  // Positions arriving within 40 ms of the last one shown are dropped, which spares the worker a
  // trip to the user-interface thread per piece. The final position may be among them, so Execute
  // sets it itself.
  if (now - lastProgress_ < kProgressEvery) return;
  lastProgress_ = now;
  Synchronize([&] { window_.SetCheckProgress({std::nullopt, position}); });
}

void TRepairThread::Execute() {
  std::vector<std::string> sources;
  std::uint64_t n = 0;
  Synchronize([&] {
    sources = window_.Sources();
    n = window_.LineCount();
    window_.SetCheckProgress({kSteps, 0});
  });
  lastProgress_ = std::chrono::steady_clock::now();
  const auto it = std::find(sources.begin(), sources.end(), input_);
  // If the input is not among the sources this equals their count, and the loop below is skipped,
  // leaving rows empty.
  const auto source = static_cast<std::uint32_t>(it - sources.begin());

  // The file's lines as the list holds them, so that the account points to them.
  std::vector<ResultRow> rows;
  std::optional<std::uint64_t> firstLine;
  for (std::uint64_t first = 0; first < n && it != sources.end(); first += TCheckThread::kChunkLines) {
    if (Stopping()) break;
    ListChunk chunk;
    const std::uint64_t want = std::min(TCheckThread::kChunkLines, n - first);
    // One Synchronize per chunk lets the user interface run in between, however long the list is.
    Synchronize([&] { chunk = window_.ReadEveryLine(first, want); });
    for (ListLine& line : chunk.lines) {
      if (line.row.source() != source) continue;
      if (!firstLine) firstLine = line.index;
      rows.push_back(std::move(line.row));
    }
    // Fewer lines than asked for means the list ends here, so further chunks are not requested.
    if (chunk.present < want) break;
  }

  std::vector<Finding> account;
  // Asked again before opening, so that a stop during the collecting does not lead to a plan built
  // on part of the rows.
  bool stopped = Stopping();
  bool written = false;
  OpenResult opened = stopped ? OpenResult{} : opener_.Open(input_);
  if (!stopped && !opened.bytes) {
    Finding f;
    f.code = kFileUnreadable;
    f.severity = Severity::Error;
    f.values.push_back({"reason", opened.reason});
    account.push_back(std::move(f));
  } else if (!stopped) {
    const ByteSource& bytes = *opened.bytes;
    const ArchiveLayout layout = LayOutArchive(bytes, rows, &BulkMemory());
    // Planning reads the input once and writing once more: half the bar each.
    const RepairPlan plan = PlanRepair(bytes, layout, [&](std::uint64_t done, std::uint64_t total) {
      if (Stopping()) return false;
      // The product is taken in long double because done * 500 could overflow 64 bits. Three
      // quarters read gives 375 of 1,000 here, and three quarters written gives 875 below.
      Progress(total == 0 ? 0 : static_cast<std::uint64_t>(static_cast<long double>(done) * (kSteps / 2) / total));
      return true;
    });
    stopped = plan.stopped;
    if (!stopped) {
      account = AccountAsFindings(plan, [](std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); });
      Finding result;
      result.code = "repair-written";
      result.severity = Severity::Note;
      result.values = {{"output", Utf8ForDisplay(output_)},
                       {"recovered", plan.Recovered()},
                       {"seen", plan.Seen()}};
      std::uint64_t lost = 0;
      std::string where;  // "first-last", one range a line
      for (const SourceRange& r : plan.Lost()) {
        // Both ends are inclusive: 100-199 is 100 bytes.
        lost += r.last - r.first + 1;
        if (!where.empty()) where += '\n';
        where += std::to_string(r.first) + '-' + std::to_string(r.last);
      }
      result.values.push_back({"lost_bytes", lost});
      if (!where.empty()) result.values.push_back({"lost_ranges", std::move(where)});
      // With no entry recovered, the writer is not called and no copy is made.
      if (plan.Recovered() == 0) {
        result.code = "repair-not-written";
        result.severity = Severity::Error;
        result.values.push_back({"reason", std::string("nothing-recovered")});
      } else {
        const RepairFileResult r = WriteRepairedFile(fs_, input_, bytes, plan, output_,
                                                     [&](std::uint64_t done, std::uint64_t total) {
                                                       if (Stopping()) return false;
                                                       Progress(kSteps / 2 + (total == 0 ? 0 : static_cast<std::uint64_t>(
                                                           static_cast<long double>(done) * (kSteps / 2) / total)));
                                                       return true;
                                                     });
        written = r.Written();
        stopped = r.end == WriteEnd::Stopped;
        if (!written && !stopped) {
          result.code = "repair-not-written";
          result.severity = Severity::Error;
          // An error from the file system gives its own message, except for the input named as
          // output; a failure with no error at all means the input changed while it was read.
          result.values.push_back(
              {"reason", r.error == FileError::IsTheSource ? std::string("is-the-input")
                         : r.error                         ? r.error.message()
                                                           : std::string("input-changed")});
        }
      }
      // The verdict goes in front, so the account opens with the outcome and the entries follow.
      account.insert(account.begin(), std::move(result));
    }
  }
  // Lines of the whole list, as the report shows them and selects them.
  for (Finding& f : account) {
    if (f.line) *f.line += firstLine.value_or(0);
  }
  // The findings go in before the check is declared ended, and the callback comes last, only for a
  // copy that was written.
  Synchronize([&] {
    if (!account.empty()) window_.AddFindings(source, input_, std::move(account));
    window_.SetCheckProgress({std::nullopt, stopped ? std::nullopt : std::optional<std::uint64_t>(kSteps)});
    window_.CheckEnded(stopped);
    if (written && written_) written_(output_);
  });
}

}  // namespace zindrel
