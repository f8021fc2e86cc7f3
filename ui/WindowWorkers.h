// Analysis in the window: the scan workers behind "开始分析" and "停止分析".
#pragma once

#include <QMetaObject>

#include "analysis/ScanWorkers.h"
#include "platform/FileBytes.h"
#include "platform/TThread.h"
#include "ui/FormScanWindow.h"

namespace zindrel {

class TForm1;

// Plugs the scan workers into the window's commands and ends them, cleanly,
// when the application is about to quit. Create it on the user-interface
// thread after the window, and let it go before the window.
class WindowAnalysis {
 public:
  explicit WindowAnalysis(TForm1& form);
  // Tests and fuzzers may read files from elsewhere than the disk.
  WindowAnalysis(TForm1& form, FileOpener& opener);
  ~WindowAnalysis();
  WindowAnalysis(const WindowAnalysis&) = delete;
  WindowAnalysis& operator=(const WindowAnalysis&) = delete;

  bool Running() const { return workers_.Running(); }
  // Stops and joins every worker; no worker touches the window afterwards.
  void Shutdown() { workers_.Shutdown(); }

 private:
  TForm1& form_;
  UiDispatcher dispatcher_;
  FormScanWindow window_;
  DiskFileOpener diskOpener_;
  ScanWorkers workers_;
  QMetaObject::Connection quitConnection_;
};

}  // namespace zindrel
