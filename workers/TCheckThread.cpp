#include "workers/TCheckThread.h"

#include <algorithm>

#include "analysis/DataVerify.h"
#include "analysis/StructureCheck.h"
#include "analysis/ZipRecords.h"
#include "package/PackageCheck.h"
#include "platform/BulkMemory.h"
#include "platform/TextCodec.h"

namespace zindrel {

TCheckThread::TCheckThread(bool createSuspended, bool verifyData, UiDispatcher& ui,
                           std::shared_ptr<CheckWindow> window, FileOpener& opener)
    : TThread(ui), Verify(verifyData), keep_(std::move(window)), window_(*keep_), opener_(opener) {
  if (!createSuspended) Start();
}

TCheckThread::~TCheckThread() {
  // Stop and join here, while the members the thread uses still exist.
  Terminate();
  WaitFor();
}

bool TCheckThread::Stopping() { return Terminated() || window_.CheckStopRequested(); }

void TCheckThread::Progress(std::uint64_t position, bool force) {
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastProgress_ < kFlushEvery) return;
  lastProgress_ = now;
  Synchronize([&] { window_.SetCheckProgress({std::nullopt, position}); });
}

void TCheckThread::Execute() {
  std::vector<std::string> sources;
  std::uint64_t n = 0;
  Synchronize([&] {
    sources = window_.Sources();
    n = window_.LineCount();
    window_.SetCheckProgress({sources.size() * kStepsPerFile, 0});
  });
  lastProgress_ = std::chrono::steady_clock::now();

  // The list holds each file's lines together, in the order of the files;
  // one file's rows at a time are kept.
  std::uint32_t next = 0;  // the next file not yet checked
  std::vector<ResultRow> rows;
  std::uint64_t firstLine = 0;
  bool stopped = false;
  const auto finishUpTo = [&](std::uint32_t end) {
    for (; next < end && next < sources.size(); ++next) {
      if (!CheckFile(next, sources[next], rows, firstLine, next, sources.size())) return false;
      rows.clear();
    }
    return true;
  };

  for (std::uint64_t first = 0; first < n && !stopped; first += kChunkLines) {
    if (Stopping()) {
      stopped = true;
      break;
    }
    ListChunk chunk;
    const std::uint64_t want = std::min(kChunkLines, n - first);
    Synchronize([&] { chunk = window_.ReadEveryLine(first, want); });
    for (ListLine& line : chunk.lines) {
      const std::uint32_t source = line.row.source();
      if (source < next) continue;  // a file checked already: the list changed under us
      if (source > next || rows.empty()) {
        if (!finishUpTo(source)) {
          stopped = true;
          break;
        }
        if (rows.empty()) firstLine = line.index;
      }
      rows.push_back(std::move(line.row));
    }
    if (chunk.present < want) break;
  }
  if (!stopped && !finishUpTo(static_cast<std::uint32_t>(sources.size()))) stopped = true;
  Synchronize([&] {
    window_.SetCheckProgress({std::nullopt, stopped ? std::nullopt : std::optional<std::uint64_t>(sources.size() * kStepsPerFile)});
    window_.CheckEnded(stopped);
  });
}

bool TCheckThread::CheckFile(std::uint32_t source, const std::string& path, std::vector<ResultRow>& rows,
                             std::uint64_t firstLine, std::uint64_t fileIndex, std::uint64_t files) {
  (void)files;
  if (Stopping()) return false;
  Progress(fileIndex * kStepsPerFile, true);
  std::vector<Finding> findings;
  OpenResult opened = opener_.Open(path);
  if (!opened.bytes) {
    Finding f;
    f.code = kFileUnreadable;
    f.severity = Severity::Error;
    f.values.push_back({"reason", opened.reason});
    findings.push_back(std::move(f));
  } else {
    const ByteSource& bytes = *opened.bytes;
    const NameText names = [](std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); };
    const ArchiveLayout layout = LayOutArchive(bytes, rows, &BulkMemory());
    findings = CheckStructure(bytes, layout, names);
    bool stopped = false;
    KnownReadings readings;
    std::vector<Finding> package = package::CheckPackageOf(bytes, layout, path, names, [this] { return !Stopping(); },
                                                           &stopped, Verify ? &readings : nullptr);
    findings.insert(findings.end(), package.begin(), package.end());
    if (stopped) return false;
    if (Verify) {
      const auto progress = [&](std::uint64_t done, std::uint64_t total) {
        if (Stopping()) return false;
        // done * 999 would wrap past 2^64 / 999: scale down first.
        const std::uint64_t within =
            total == 0 ? 0 : static_cast<std::uint64_t>(static_cast<long double>(done) * (kStepsPerFile - 1) / total);
        Progress(fileIndex * kStepsPerFile + within, false);
        return true;
      };
      VerifyResult verified = VerifyData(bytes, layout, progress, names, &readings);
      if (verified.stopped) return false;
      AddVerified(findings, std::move(verified.findings));
    }
  }
  // Lines of the whole list, as the report shows them and selects them.
  for (Finding& f : findings) {
    if (f.line) *f.line += firstLine;
  }
  Synchronize([&] { window_.AddFindings(source, path, std::move(findings)); });
  return true;
}

}  // namespace zindrel
