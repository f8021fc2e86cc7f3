// The main window as the scan worker sees it.
#pragma once

#include <QProgressBar>

#include "analysis/TScanThread.h"

namespace zindrel {

class TForm1;

// A progress bar over a 64-bit range. QProgressBar counts in int, and a
// byte range of a multi-gigabyte file does not fit: such ranges are scaled
// down by a power of two, positions with them.
class WideProgress {
 public:
  explicit WideProgress(QProgressBar* bar) : bar_(bar) {}
  void Apply(const ScanWindow::Progress& p);

 private:
  QProgressBar* bar_;
  int shift_ = 0;
};

class FormScanWindow final : public ScanWindow {
 public:
  explicit FormScanWindow(TForm1& form);

  std::vector<std::string> ChosenFiles() override;
  void ShowPath(const std::string& path) override;
  void AppendMemoLines(const std::vector<std::string>& lines) override;
  void SetProgress(const Progress& files, const Progress& records) override;
  void AppendRows(std::vector<ResultRow>&& rows) override;
  void ShowBox(const std::string& text, const std::string& caption,
               std::function<void()> closed) override;

 private:
  TForm1& form_;
  WideProgress pb1_;
  WideProgress pb2_;
};

}  // namespace zindrel
