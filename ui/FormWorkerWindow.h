// The main window as the workers see it: the scan worker fills it, the
// extraction and export workers read its lines back; all move the same bars.
#pragma once

#include <QProgressBar>

#include "workers/TExportThread.h"
#include "workers/TScanThread.h"

namespace zindrel {

class TForm1;

// A progress bar over a 64-bit range. QProgressBar counts in int, and a
// byte range of a multi-gigabyte file does not fit: such ranges are scaled
// down by a power of two, positions with them.
class WideProgress {
 public:
  explicit WideProgress(QProgressBar* bar) : bar_(bar) {}
  void Apply(const ProgressUpdate& p);

 private:
  QProgressBar* bar_;
  int shift_ = 0;
};

class FormWorkerWindow final : public ScanWindow, public ExportWindow {
 public:
  explicit FormWorkerWindow(TForm1& form);

  // Both kinds of worker.
  void SetProgress(const ProgressUpdate& outer, const ProgressUpdate& inner) override;
  void ShowMessage(const Message& message, std::function<void()> closed) override;

  // ScanWindow.
  std::vector<std::string> ChosenFiles() override;
  void SetSources(const std::vector<std::string>& paths) override;
  void FilesCollected(const std::vector<std::string>& chosen, const WalkResult& walk) override;
  void ShowPath(const std::string& path) override;
  void AppendMemoLines(const std::vector<SummaryLine>& lines) override;
  void AppendRows(std::vector<ResultRow>&& rows) override;
  void FileFailed(const std::string& path, const ScanError& error) override;

  // ListReader.
  std::uint64_t CountChecked() override;
  std::uint64_t LineCount() override;
  Chunk ReadLines(std::uint64_t first, std::uint64_t count) override;
  Chunk ReadEveryLine(std::uint64_t first, std::uint64_t count) override;
  std::vector<std::string> Sources() override;

  // SaveWindow.
  void ExtractionEnded(const ExtractionSummary& summary) override;

  // ExportWindow.
  std::vector<std::string> MemoLines() override;
  WorkbookWords Words() override;
  void ExportEnded(const std::string& path, bool written, std::uint64_t lines) override;

 private:
  Chunk Read(std::uint64_t first, std::uint64_t count, bool checkedOnly);

  TForm1& form_;
  WideProgress pb1_;
  WideProgress pb2_;
};

}  // namespace zindrel
