#include "workers/TExportThread.h"

#include <algorithm>

#include "export/ResultWorkbook.h"

namespace zindrel {

TExportThread::TExportThread(bool createSuspended, std::string path, UiDispatcher& ui, ExportWindow& window)
    : TThread(ui), Path(std::move(path)), window_(window) {
  if (!createSuspended) Start();
}

TExportThread::~TExportThread() {
  // Stop and join here, while the members the thread uses still exist.
  Terminate();
  WaitFor();
}

void TExportThread::Execute() {
  std::vector<std::string> memo;
  WorkbookWords words;
  std::uint64_t n = 0;
  Synchronize([&] {
    memo = window_.MemoLines();
    words = window_.Words();
    n = window_.LineCount();
    window_.SetProgress({n == 0 ? 0 : n - 1, 0}, {});
  });

  std::string error;
  std::unique_ptr<ResultWorkbook> book = ResultWorkbook::Create(Path, std::move(words), error);
  if (!book) {
    Failed(error);
    return;
  }
  for (const std::string& line : memo) book->AddMemoLine(line);

  // The list as it stands when each chunk is reached; lines added later are
  // not written, and a list cleared meanwhile ends the workbook there.
  std::uint64_t written = 0;
  for (std::uint64_t first = 0; first < n; first += kChunkLines) {
    // Stopped (the window is closing): the workbook is thrown away.
    if (Terminated()) return;
    const std::uint64_t want = std::min(kChunkLines, n - first);
    SaveWindow::Chunk chunk;
    Synchronize([&] {
      chunk = window_.ReadEveryLine(first, want);
      window_.SetProgress({std::nullopt, first}, {});
    });
    for (const SaveWindow::Line& line : chunk.lines) {
      book->AddLine({&line.row, line.caption, line.checked, line.source});
    }
    written += chunk.lines.size();
    if (chunk.present < want) break;
  }
  error = book->Finish();
  if (!error.empty()) {
    Failed(error);
    return;
  }
  Synchronize([&] {
    window_.SetProgress({std::nullopt, n == 0 ? 0 : n - 1}, {});
    window_.ExportEnded(Path, true, written);
  });
}

void TExportThread::Failed(const std::string& reason) {
  ShowBoxAndWait([&](std::function<void()> closed) {
    window_.ShowMessage({MessageCode::ExportFailed, reason}, std::move(closed));
  });
  // Closing the window while the box was open stops the export: nobody is
  // left to tell.
  if (Terminated()) return;
  Synchronize([&] { window_.ExportEnded(Path, false, 0); });
}

}  // namespace zindrel
