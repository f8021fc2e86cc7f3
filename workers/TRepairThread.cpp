#include "workers/TRepairThread.h"

#include <algorithm>

#include "analysis/ArchiveLayout.h"
#include "platform/BulkMemory.h"
#include "platform/TextCodec.h"
#include "repair/RepairOutput.h"
#include "workers/TCheckThread.h"

namespace zindrel {

namespace {

class RowsSink final : public RowsOnlySink {
 public:
  explicit RowsSink(std::function<bool()> stopping) : stopping_(std::move(stopping)) {}
  void AddRow(ResultRow&& row) override { rows.push_back(std::move(row)); }
  bool StopRequested() override { return stopping_(); }
  std::vector<ResultRow> rows;

 private:
  std::function<bool()> stopping_;
};

}  // namespace

TRepairThread::TRepairThread(bool createSuspended, UiDispatcher& ui, std::shared_ptr<RepairWindow> window,
                             RepairRequest request, FileOpener& opener, ExtractionFileSystem& fs,
                             std::function<void(const std::string&)> written)
    : TThread(ui),
      keep_(std::move(window)),
      window_(*keep_),
      request_(std::move(request)),
      opener_(opener),
      fs_(fs),
      written_(std::move(written)) {
  if (!createSuspended) Start();
}

TRepairThread::~TRepairThread() {
  // Stop and join here, while the members the thread uses still exist.
  Terminate();
  WaitFor();
}

bool TRepairThread::Stopping() { return Terminated() || window_.RepairStopRequested(); }

void TRepairThread::Progress(std::uint64_t position) {
  const auto now = std::chrono::steady_clock::now();
  if (now - lastProgress_ < kProgressEvery) return;
  lastProgress_ = now;
  Synchronize([&] { window_.SetRepairProgress({std::nullopt, position}); });
}

void TRepairThread::Execute() {
  // The bar is set before anything else, so a stop clicked while the
  // window starts the repair is seen before the first step.
  Synchronize([&] { window_.SetRepairProgress({kSteps, 0}); });
  lastProgress_ = std::chrono::steady_clock::now();

  RepairOutcome outcome;
  outcome.input = request_.input;
  outcome.output = request_.output;
  bool stopped = Stopping();
  OpenResult opened = stopped ? OpenResult{} : opener_.Open(request_.input);
  if (!stopped && !opened.bytes) {
    RepairAccountLine line;
    line.finding.code = kFileUnreadable;
    line.finding.severity = Severity::Error;
    line.finding.values.push_back({"reason", opened.reason});
    outcome.account.push_back(std::move(line));
  } else if (!stopped) {
    const ByteSource& bytes = *opened.bytes;
    std::vector<ResultRow>& rows = request_.rows;
    if (!request_.firstLine) {
      // Nothing of the file in the list (it listed nothing, or was never
      // analysed): its records as the command line lists them.
      // The rows and the plan come from the same bytes, even if the file
      // is replaced meanwhile.
      OpenedBytesOpener lend(bytes);
      RowsSink sink([this] { return Stopping(); });
      RunScan({request_.input}, lend, sink);
      rows = std::move(sink.rows);
      stopped = Stopping();
    }
    const ArchiveLayout layout = stopped ? ArchiveLayout{} : LayOutArchive(bytes, rows, &BulkMemory());
    // Planning reads the input once and writing once more: half the bar each.
    RepairPlan plan = stopped ? RepairPlan{} : PlanRepair(bytes, layout, [&](std::uint64_t done, std::uint64_t total) {
      if (Stopping()) return false;
      Progress(total == 0 ? 0 : static_cast<std::uint64_t>(static_cast<long double>(done) * (kSteps / 2) / total));
      return true;
    });
    stopped = stopped || plan.stopped;
    if (!stopped) {
      outcome.account = RepairAccount(plan, [](std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); });
      RepairAccountLine copy;
      Finding& result = copy.finding;
      result.code = kRepairWritten;
      result.severity = Severity::Note;
      result.values = {{"output", Utf8ForDisplay(request_.output)},
                       {"recovered", plan.Recovered()},
                       {"seen", plan.Seen()}};
      copy.lost = plan.Lost();
      std::uint64_t lost = 0;
      for (const SourceRange& r : copy.lost) lost += r.last - r.first + 1;
      result.values.push_back({"lost_bytes", lost});
      if (plan.Recovered() == 0) {
        result.code = kRepairNotWritten;
        result.severity = Severity::Error;
        result.values.push_back({"reason", std::string(kNothingRecovered)});
      } else {
        const RepairFileResult r = WriteRepairedFile(fs_, request_.input, bytes, plan, request_.output,
                                                     [&](std::uint64_t done, std::uint64_t total) {
                                                       if (Stopping()) return false;
                                                       Progress(kSteps / 2 + (total == 0 ? 0 : static_cast<std::uint64_t>(
                                                           static_cast<long double>(done) * (kSteps / 2) / total)));
                                                       return true;
                                                     });
        outcome.written = r.Written();
        stopped = r.end == WriteEnd::Stopped;
        if (!outcome.written && !stopped) {
          result.code = kRepairNotWritten;
          result.severity = Severity::Error;
          result.values.push_back(
              {"reason", r.error == FileError::IsTheSource ? std::string(kIsTheInput)
                         : r.error                         ? r.error.message()
                                                           : std::string(kInputChanged)});
        }
      }
      outcome.account.insert(outcome.account.begin(), std::move(copy));
      // Each line names its record by kind and start, which stay true of
      // the file whatever the list shows later; its line of the list only
      // when the rows were the list's.
      outcome.records.reserve(outcome.account.size());
      for (RepairAccountLine& line : outcome.account) {
        Finding& f = line.finding;
        std::optional<RecordRef> record;
        if (f.line && *f.line < rows.size()) record = RecordRef{rows[*f.line].kind(), rows[*f.line].start()};
        outcome.records.push_back(record);
        if (!f.line) continue;
        if (request_.firstLine) {
          *f.line += *request_.firstLine;
        } else {
          f.line.reset();
        }
      }
      outcome.plan = std::move(plan);
    }
  }
  outcome.records.resize(outcome.account.size());
  outcome.stopped = stopped;
  Synchronize([&] {
    const bool written = outcome.written;
    window_.SetRepairProgress({std::nullopt, stopped ? std::nullopt : std::optional<std::uint64_t>(kSteps)});
    window_.RepairEnded(std::move(outcome));
    if (written && written_) written_(request_.output);
  });
}

}  // namespace zindrel
