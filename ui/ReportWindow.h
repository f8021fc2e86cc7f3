// "结构检查": what is wrong with the analysed files, in a window of its own
// beside the main one, with their data verified on request: a line per file
// with its verdict, its findings under it; and "修复并另存为…"'s account of a
// repair, in the same window.
#pragma once

#include <QModelIndex>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/OpenDialog.h"
#include "ui/WorkerControls.h"
#include "workers/TCheckThread.h"
#include "workers/TRepairThread.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItem;
class QStandardItemModel;
class QTreeView;

namespace zindrel {

class FileChooser;
class MessageBoxes;
class ReportWindow;
class WindowSettings;

// One run of the check, between its worker and the report window. The
// worker holds it for as long as it runs; the window may close before that,
// and then the session tells the worker to stop and drops what it reports.
class CheckSession final : public CheckWindow {
 public:
  // list is the main window's list as the workers read it.
  CheckSession(ListReader& list, ReportWindow& report);

  // On the user-interface thread.
  void Stop() { stop_.store(true); }
  void Detach();

  std::vector<std::string> Sources() override { return list_.Sources(); }
  std::uint64_t LineCount() override { return list_.LineCount(); }
  std::uint64_t CountChecked() override { return list_.CountChecked(); }
  ListChunk ReadLines(std::uint64_t first, std::uint64_t count) override { return list_.ReadLines(first, count); }
  ListChunk ReadEveryLine(std::uint64_t first, std::uint64_t count) override {
    return list_.ReadEveryLine(first, count);
  }
  void AddFindings(std::uint32_t source, const std::string& path, std::vector<Finding> findings) override;
  void SetCheckProgress(const ProgressUpdate& progress) override;
  void CheckEnded(bool stopped) override;
  bool CheckStopRequested() override { return stop_.load(); }

 private:
  ListReader& list_;
  ReportWindow* report_;  // null once the window has gone
  std::atomic<bool> stop_{false};
};

// One repair, between its worker and the report window, as a check's
// session is.
class RepairSession final : public RepairWindow {
 public:
  explicit RepairSession(ReportWindow& report) : report_(&report) {}

  // On the user-interface thread.
  void Stop() { stop_.store(true); }
  void Detach();

  void SetRepairProgress(const ProgressUpdate& progress) override;
  void RepairEnded(RepairOutcome outcome) override;
  bool RepairStopRequested() override { return stop_.load(); }

 private:
  ReportWindow* report_;  // null once the window has gone
  std::atomic<bool> stop_{false};
};

// What a report window shows: the structural check's findings, each file's
// under its verdict, or a repair's account of every entry (the same
// findings' shape, with the entry's action first), one line each.
enum class ReportKind { Check, Repair };

class ReportWindow final : public QWidget {
  Q_OBJECT

 public:
  enum Column { kSeverity, kCode, kText, kRange, kLine, kFile, kColumns };
  // Starts a check for the window: its data verified, or not. A repair's
  // window runs once, and is never asked to verify.
  using Runner = std::function<void(ReportWindow& report, bool verify)>;

  ReportWindow(QWidget* owner, Runner run, ReportKind kind = ReportKind::Check);
  ~ReportWindow() override;
  ReportKind kind() const { return kind_; }

  // Empties the report and checks again, stopping a check that runs.
  void Run(bool verify);
  void SetSession(std::shared_ptr<CheckSession> session);
  void SetSession(std::shared_ptr<RepairSession> session);
  bool Running() const { return running_; }

  // From the session. `records` names, finding by finding, the record of
  // the file each is about (missing ones: none).
  void AddFindings(const std::string& path, std::vector<Finding> findings,
                   std::vector<std::optional<RecordRef>> records = {});
  void SetProgress(const ProgressUpdate& progress);
  void End(bool stopped);
  // A repair's end: its account shown and its outcome kept for saving. A
  // copy that was not written ends the status line in "修复失败：" and why.
  void RepairEnded(RepairOutcome outcome);

  // Selects a record's line in the main window: the file (native path
  // bytes), the record's kind and start, and the line it was on when the
  // report was made. False when the list no longer holds that record.
  using RecordSelector =
      std::function<bool(const std::string& path, ResultRow::Kind kind, std::uint64_t start, qint64 line)>;
  void setRecordSelector(RecordSelector select) { select_ = std::move(select); }
  // Shows the part a finding points into, at its line and column, once
  // the finding's record (the part's local line) is selected in the main
  // window: its record window on the content page, the place marked.
  using PartOpener = std::function<void(const Finding& finding)>;
  void setPartOpener(PartOpener open) { openPart_ = std::move(open); }
  // A double-click on finding `row` (FindingAt's count): selects the record
  // it is about, or says in the status line why nothing is selected; a
  // finding inside a part's XML opens that part too.
  void ActivateRow(int row);

  // "修复并另存为…" in a check's window: runs `repair` with a file that has
  // errors (native path bytes): the current line's, else the first.
  using RepairRequester = std::function<void(const std::string& path)>;
  void setRepairRequester(RepairRequester repair);
  QPushButton* repair() const { return repair_; }
  void RepairClick();

  // "保存报告…" in a repair's window: the account as text or as JSON, the
  // same as `zindrel-cli repair` writes, in a file asked for in the save
  // dialog, which keeps its folder in `settings` (may be null).
  void EnableSaving(FileChooser& chooser, MessageBoxes& boxes, WindowSettings* settings);
  QPushButton* save() const { return save_; }
  TSaveDialog* dlgSave() const { return dlgSave_.get(); }
  void SaveClick();
  // The account as saved: JSON (else text); empty before the repair ended
  // with a plan.
  std::string AccountText(bool json) const;

  // Ctrl+C in the table: the selected lines whole, with the column captions,
  // tab-separated, in the order shown.
  void CopyLines();

  // A check's report is a tree: a line per file (its verdict), the file's
  // findings under it. Sorted by any column, each file keeps its findings.
  QTreeView* findings() const { return table_; }
  QCheckBox* verify() const { return verify_; }
  QPushButton* stop() const { return controls_->stop(); }
  QProgressBar* bar() const { return controls_->bar(); }
  QLabel* status() const { return controls_->status(); }
  // The findings in the order they came, with their lines of the list; and
  // where the table shows one now, and which of them a line of it shows (-1
  // for a file's verdict line).
  const Finding& FindingAt(int row) const { return shown_[static_cast<std::size_t>(row)]; }
  std::size_t FindingCount() const { return shown_.size(); }
  QModelIndex IndexOfFinding(int row, int column = kText) const;
  int FindingRowOf(const QModelIndex& index) const;
  // A check's file lines in the order shown: the file (native path bytes)
  // and its index in the table.
  std::vector<std::pair<std::string, QModelIndex>> FileLines() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // One line of the table, its first column and sentence as the report's
  // kind words them, under `parent` (a file's line) or at the top;
  // ShowAdded() once a batch of them is in.
  void AddLine(QStandardItem* parent, const std::string& path, const QString& file, Finding finding,
               std::optional<RecordRef> record, const QString& first, const QString& text);
  // A file's line: its verdict from its findings, at the top of the table.
  QStandardItem* AddFileLine(const std::string& path, const QString& file, const std::vector<Finding>& findings);
  void ShowAdded();
  // The file a line is about (native path bytes); null for no line.
  const std::string* PathAt(const QModelIndex& index) const;
  void ShowCounts();
  void UpdateRepairCommand();

  Runner run_;
  const ReportKind kind_;
  std::shared_ptr<CheckSession> session_;
  std::shared_ptr<RepairSession> repairSession_;
  QStandardItemModel* model_;
  QSortFilterProxyModel* sorted_;
  QTreeView* table_;
  QCheckBox* verify_;
  std::unique_ptr<WorkerControls> controls_;
  std::vector<Finding> shown_;
  // Beside each finding shown: its file and the record it is about.
  struct Source {
    std::string path;
    std::optional<RecordRef> record;
  };
  std::vector<Source> sources_;
  // Each finding's line in the model, for finding it where sorting put it.
  std::vector<QStandardItem*> items_;
  // Each file line's file, by the number its line holds.
  std::vector<std::string> files_;
  RecordSelector select_;
  PartOpener openPart_;
  RepairRequester requestRepair_;
  QPushButton* repair_ = nullptr;
  QPushButton* save_ = nullptr;
  std::unique_ptr<TSaveDialog> dlgSave_;
  MessageBoxes* boxes_ = nullptr;
  WindowSettings* settings_ = nullptr;
  // A repair's outcome once it has ended, for saving.
  std::optional<RepairOutcome> outcome_;
  // Why the last double-click selected nothing; shown after the counts.
  QString note_;
  // By severity; in a repair's window by action: kept, rebuilt, dropped.
  std::uint64_t counts_[3] = {0, 0, 0};
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace zindrel
