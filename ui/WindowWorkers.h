// The workers behind the window's commands: scans behind "开始分析" and
// "停止分析", extractions behind "提取选中的XML文件", exports behind
// "保存结果为Excel表", checks behind "结构检查", comparisons behind
// "与另一文件对比…", repairs behind "修复并另存为…".
#pragma once

#include <QMetaObject>

#include "analysis/NestedPackages.h"
#include "extraction/NestedSources.h"
#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "platform/TThread.h"
#include "ui/FormWorkerWindow.h"
#include "workers/SaveWorkers.h"
#include "workers/TCheckThread.h"
#include "workers/TCompareThread.h"
#include "workers/TContentThread.h"
#include "workers/TExportThread.h"
#include "workers/TRepairThread.h"
#include "workers/TScanThread.h"
#include "workers/WorkerSet.h"

namespace zindrel {

class ComparisonWindow;
class ReportWindow;
class TForm1;

// Plugs the workers into the window's commands and ends them, cleanly, when
// the application is about to quit. Create it on the user-interface thread
// after the window, and let it go before the window. All workers hand over
// through its one dispatcher.
class WindowWorkers {
 public:
  explicit WindowWorkers(TForm1& form);
  // Tests and fuzzers may read and write elsewhere than the disk.
  WindowWorkers(TForm1& form, FileOpener& opener, ExtractionFileSystem& fs);
  ~WindowWorkers();
  WindowWorkers(const WindowWorkers&) = delete;
  WindowWorkers& operator=(const WindowWorkers&) = delete;

  bool Analysing() const { return scans_.Running(); }
  bool Extracting() const { return saves_.Running(); }
  bool Exporting() const { return exports_.Running(); }
  bool Checking() const { return checks_.Running(); }
  bool Comparing() const { return compares_.Running(); }
  bool Repairing() const { return repairs_.Running(); }
  // Opens a report window for the analysed files and starts its check.
  ReportWindow* OpenReport();
  // Opens a compare window for the two files (native path bytes) and
  // starts their comparison.
  ComparisonWindow* OpenComparison(const std::string& a, const std::string& b);
  // Opens a repair report for a file (native path bytes) and starts writing
  // its mended copy to output; once written, asks whether to analyse the
  // copy. The file's lines, when the list holds any, go to the worker as
  // they are now; a file the list holds nothing of the worker lists itself.
  // While an analysis runs, says so instead: the list is not yet whole.
  ReportWindow* OpenRepair(const std::string& input, const std::string& output);
  // Asks every worker to end after the step in hand, without waiting for
  // it; closing the window does this.
  void StopAll();
  // "分析此条目": the entry, when its content is a ZIP file, becomes a file
  // of its own, "path!/entry", listed after the files analysed.
  void AnalyseEntry(const std::string& path, const ResultRow& central, const ResultRow& local);
  // Stops and joins every worker; no worker touches the window afterwards.
  void Shutdown();

 private:
  TForm1& form_;
  UiDispatcher dispatcher_;
  FormWorkerWindow window_;
  DiskFileOpener diskOpener_;
  DiskFileSystem diskFs_;
  // Files the window analyses: the opener's it was given, and entries
  // analysed as files.
  // Every worker that reads an analysed file reads it through these, so an
  // entry analysed as a file can be checked, extracted, compared and
  // repaired like any other.
  NestedOpener nested_;
  NestedSources nestedFiles_;
  WorkerSet<TScanThread> scans_;
  SaveWorkers saves_;
  WorkerSet<TExportThread> exports_;
  WorkerSet<TCheckThread> checks_;
  WorkerSet<TCompareThread> compares_;
  WorkerSet<TRepairThread> repairs_;
  WorkerSet<TContentThread> contents_;
  QMetaObject::Connection quitConnection_;
};

}  // namespace zindrel
