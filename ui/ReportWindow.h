// "结构检查": what is wrong with the analysed files, in a window of its own
// beside the main one, with their data verified on request.
#pragma once

#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analysis/TCheckThread.h"
#include "ui/WorkerControls.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace zindrel {

class ReportWindow;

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

// What a report window shows: the structural check's findings, or a
// repair's account of every entry (the same findings' shape, with the
// entry's action first).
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
  bool Running() const { return running_; }

  // From the session.
  void AddFindings(const std::string& path, std::vector<Finding> findings);
  void SetProgress(const ProgressUpdate& progress);
  void End(bool stopped);

  QTableView* findings() const { return table_; }
  QCheckBox* verify() const { return verify_; }
  QPushButton* stop() const { return controls_->stop(); }
  QProgressBar* bar() const { return controls_->bar(); }
  QLabel* status() const { return controls_->status(); }
  // The finding on a line of the table, with its line of the list.
  const Finding& FindingAt(int row) const { return shown_[static_cast<std::size_t>(row)]; }

 signals:
  // A finding's line of the list (from 0) was double-clicked.
  void lineActivated(qint64 line);

 private:
  void ShowCounts();

  Runner run_;
  const ReportKind kind_;
  std::shared_ptr<CheckSession> session_;
  QStandardItemModel* model_;
  QTableView* table_;
  QCheckBox* verify_;
  std::unique_ptr<WorkerControls> controls_;
  std::vector<Finding> shown_;
  // By severity; in a repair's window by action: kept, rebuilt, dropped.
  std::uint64_t counts_[3] = {0, 0, 0};
  bool running_ = false;
  bool stopped_ = false;
};

}  // namespace zindrel
