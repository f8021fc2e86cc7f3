// The Excel export of the window: the list written into a workbook on a
// thread of its own, while the window stays usable.
#pragma once

#include <string>
#include <vector>

#include "export/ResultWorkbook.h"
#include "platform/TThread.h"
#include "workers/TSaveThread.h"

namespace zindrel {

// What the export reads from the window, on top of what an extraction reads.
class ExportWindow : public SaveWindow {
 public:
  virtual std::vector<std::string> MemoLines() = 0;
  // The workbook's sheet names and column captions, in the window's words.
  virtual WorkbookWords Words() = 0;
  // The workbook at path was written with that many lines, or could not be
  // (its box has said why); not told when the export was stopped.
  virtual void ExportEnded(const std::string& path, bool written, std::uint64_t lines) = 0;
};

class TExportThread final : public TThread {
 public:
  // Read in chunks like an extraction: one synchronous call each.
  static constexpr std::uint64_t kChunkLines = 4096;

  TExportThread(bool createSuspended, std::string path, UiDispatcher& ui, ExportWindow& window);
  ~TExportThread() override;

  // The workbook's name, as native path bytes.
  const std::string Path;

 protected:
  void Execute() override;

 private:
  // The failure's box, then the end told to the window.
  void Failed(const std::string& reason);

  ExportWindow& window_;
};

}  // namespace zindrel
