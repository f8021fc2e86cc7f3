// "与另一文件对比…": the differences between two packages as a tree (entry,
// then layer, then what differs, with both sides' values) in a window of
// its own beside the main one. The noise profiles are check boxes: ticking
// one hides what it covers and counts it, without comparing again.
#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QWidget>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ui/WorkerControls.h"
#include "workers/TCompareThread.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTreeView;

namespace zindrel {

class ComparisonWindow;

// One run of a comparison, between its worker and the window. The worker
// holds it for as long as it runs; the window may close before that, and
// then the session tells the worker to stop and drops what it reports.
class CompareSession final : public CompareWindow {
 public:
  explicit CompareSession(ComparisonWindow& window) : window_(&window) {}

  // On the user-interface thread.
  void Stop() { stop_.store(true); }
  void Detach();

  void SetCompareProgress(const ProgressUpdate& progress) override;
  void CompareEnded(std::shared_ptr<const CompareOutcome> outcome) override;
  bool CompareStopRequested() override { return stop_.load(); }

 private:
  ComparisonWindow* window_;  // null once the window has gone
  std::atomic<bool> stop_{false};
};

// The comparison as a tree, rendered as it is shown: entries with
// differences left after the ignored profiles, their layers, then each
// difference. Built from indexes, so a comparison of hundreds of thousands
// of differences costs a few vectors.
class CompareModel final : public QAbstractItemModel {
  Q_OBJECT

 public:
  enum Column { kItem, kValueA, kWhereA, kValueB, kWhereB, kColumns };

  explicit CompareModel(QObject* parent = nullptr) : QAbstractItemModel(parent) {}

  void SetOutcome(std::shared_ptr<const CompareOutcome> outcome, ProfileSet ignore);
  void SetIgnored(ProfileSet ignore);

  // The difference on a line, or the entry a line stands for.
  const Difference* DifferenceAt(const QModelIndex& index) const;
  std::optional<std::size_t> EntryAt(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& = {}) const override { return kColumns; }
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  struct LayerNode {
    Layer layer;
    std::vector<std::size_t> differences;
  };
  struct EntryNode {
    std::optional<std::size_t> entry;  // unset: the archive as a whole
    std::vector<LayerNode> layers;
  };
  void Build();

  std::shared_ptr<const CompareOutcome> outcome_;
  ProfileSet ignore_ = kNoProfiles;
  std::vector<EntryNode> nodes_;
};

class ComparisonWindow final : public QWidget {
  Q_OBJECT

 public:
  // Starts the comparison for the window.
  using Runner = std::function<void(ComparisonWindow& window)>;

  ComparisonWindow(QWidget* owner, const QString& pathA, const QString& pathB, Runner run);
  ~ComparisonWindow() override;

  // Compares (again), stopping a comparison that runs.
  void Run();
  void SetSession(std::shared_ptr<CompareSession> session);
  bool Running() const { return running_; }

  // From the session.
  void SetProgress(const ProgressUpdate& progress);
  void End(std::shared_ptr<const CompareOutcome> outcome);

  QTreeView* tree() const { return tree_; }
  CompareModel& model() const { return *model_; }
  QCheckBox* profile(Profile p) const { return profiles_[static_cast<std::size_t>(p)]; }
  QPushButton* stop() const { return controls_->stop(); }
  QProgressBar* bar() const { return controls_->bar(); }
  QLabel* status() const { return controls_->status(); }
  const CompareOutcome* outcome() const { return outcome_.get(); }

 signals:
  // A line that concerns a record was double-clicked: the file it was
  // read from (native path bytes), and the record's kind and start.
  void recordActivated(const QByteArray& path, int kind, quint64 start);

 private:
  static constexpr std::uint64_t kExpandAllUpTo = 200;

  ProfileSet Ignored() const;
  void Expand();
  void ShowVerdict();
  void Activate(const QModelIndex& index);

  Runner run_;
  std::shared_ptr<CompareSession> session_;
  std::shared_ptr<const CompareOutcome> outcome_;
  CompareModel* model_;
  QTreeView* tree_;
  std::array<QCheckBox*, kProfileCount> profiles_{};
  std::unique_ptr<WorkerControls> controls_;
  bool running_ = false;
};

}  // namespace zindrel
