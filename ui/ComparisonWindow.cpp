#include "ui/ComparisonWindow.h"

#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>

#include "ui/CompareTexts.h"
#include "ui/ContentView.h"
#include "ui/WindowText.h"

namespace zindrel {

namespace {

// Which level a line is, from its internal id: entries carry 0, layers
// 1 + their entry's row, differences this bit with their layer's place.
constexpr quintptr kDifferenceBit = quintptr{1} << (sizeof(quintptr) * 8 - 1);
constexpr quintptr kLayerBits = 2;

QString Native(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

}  // namespace

// ---------------------------------------------------------------------------

void CompareSession::Detach() {
  window_ = nullptr;
  Stop();
}

void CompareSession::SetCompareProgress(const ProgressUpdate& progress) {
  if (window_ != nullptr) window_->SetProgress(progress);
}

void CompareSession::CompareEnded(std::shared_ptr<const CompareOutcome> outcome) {
  if (window_ != nullptr) window_->End(std::move(outcome));
}

// ---------------------------------------------------------------------------

void CompareModel::SetOutcome(std::shared_ptr<const CompareOutcome> outcome, ProfileSet ignore) {
  beginResetModel();
  outcome_ = std::move(outcome);
  ignore_ = ignore;
  Build();
  endResetModel();
}

void CompareModel::SetIgnored(ProfileSet ignore) {
  beginResetModel();
  ignore_ = ignore;
  Build();
  endResetModel();
}

void CompareModel::Build() {
  nodes_.clear();
  if (!outcome_) return;
  const std::vector<Difference>& all = outcome_->comparison.differences;
  // The core keeps differences by entry, then by layer.
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Difference& d = all[i];
    if (Hidden(d, ignore_)) continue;
    if (nodes_.empty() || nodes_.back().entry != d.entry) nodes_.push_back({d.entry, {}});
    std::vector<LayerNode>& layers = nodes_.back().layers;
    if (layers.empty() || layers.back().layer != d.layer()) layers.push_back({d.layer(), {}});
    layers.back().differences.push_back(i);
  }
}

const Difference* CompareModel::DifferenceAt(const QModelIndex& index) const {
  if (!index.isValid() || (index.internalId() & kDifferenceBit) == 0) return nullptr;
  const quintptr id = index.internalId() & ~kDifferenceBit;
  const EntryNode& e = nodes_[id >> kLayerBits];
  const LayerNode& l = e.layers[id & ((quintptr{1} << kLayerBits) - 1)];
  return &outcome_->comparison.differences[l.differences[static_cast<std::size_t>(index.row())]];
}

std::optional<std::size_t> CompareModel::EntryAt(const QModelIndex& index) const {
  if (!index.isValid()) return std::nullopt;
  const quintptr id = index.internalId();
  if (id == 0) return nodes_[static_cast<std::size_t>(index.row())].entry;
  if ((id & kDifferenceBit) == 0) return nodes_[id - 1].entry;
  return nodes_[(id & ~kDifferenceBit) >> kLayerBits].entry;
}

QModelIndex CompareModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || column >= kColumns || row >= rowCount(parent)) return {};
  if (!parent.isValid()) return createIndex(row, column, quintptr{0});
  const quintptr id = parent.internalId();
  if (id == 0) return createIndex(row, column, quintptr{1} + static_cast<quintptr>(parent.row()));
  if ((id & kDifferenceBit) == 0) {
    return createIndex(row, column, kDifferenceBit | ((id - 1) << kLayerBits) | static_cast<quintptr>(parent.row()));
  }
  return {};
}

QModelIndex CompareModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  const quintptr id = index.internalId();
  if (id == 0) return {};
  if ((id & kDifferenceBit) == 0) return createIndex(static_cast<int>(id - 1), 0, quintptr{0});
  const quintptr layer = id & ~kDifferenceBit;
  const quintptr entry = layer >> kLayerBits;
  return createIndex(static_cast<int>(layer & ((quintptr{1} << kLayerBits) - 1)), 0, quintptr{1} + entry);
}

int CompareModel::rowCount(const QModelIndex& parent) const {
  std::size_t n = 0;
  if (!parent.isValid()) {
    n = nodes_.size();
  } else if (parent.column() != 0) {
    n = 0;
  } else if (parent.internalId() == 0) {
    n = nodes_[static_cast<std::size_t>(parent.row())].layers.size();
  } else if ((parent.internalId() & kDifferenceBit) == 0) {
    n = nodes_[parent.internalId() - 1].layers[static_cast<std::size_t>(parent.row())].differences.size();
  }
  return static_cast<int>(std::min<std::size_t>(n, INT_MAX));
}

QVariant CompareModel::data(const QModelIndex& index, int role) const {
  if (role == ContentModel::kMarksRole && index.isValid() && (index.internalId() & kDifferenceBit) != 0 &&
      (index.column() == kValueA || index.column() == kValueB)) {
    // The changed words, marked in the value as the content view marks.
    const Difference& d = *DifferenceAt(index);
    const DiffSide& side = index.column() == kValueA ? d.a : d.b;
    if (!side.changed || !side.present()) return {};
    const QString value = SideValueText(d, side);
    auto at = [&value](std::uint64_t chars) {
      int i = 0;
      for (std::uint64_t c = 0; c < chars && i < value.size(); ++c) i += value.at(i).isHighSurrogate() ? 2 : 1;
      return std::min<int>(i, static_cast<int>(value.size()));
    };
    // The text is shown in quotes, whichever the language's are.
    const std::uint64_t quote = value.startsWith(QStringLiteral("“")) || value.startsWith(QLatin1Char('"')) ? 1 : 0;
    const int start = at(quote + side.changed->start);
    return QVariantList{QPoint(start, at(quote + side.changed->start + side.changed->length) - start)};
  }
  if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
  const quintptr id = index.internalId();
  if (id == 0) {
    if (index.column() != kItem) return {};
    const EntryNode& e = nodes_[static_cast<std::size_t>(index.row())];
    return e.entry ? EntryText(outcome_->comparison.entries[*e.entry]) : ArchiveText();
  }
  if ((id & kDifferenceBit) == 0) {
    if (index.column() != kItem) return {};
    const LayerNode& l = nodes_[id - 1].layers[static_cast<std::size_t>(index.row())];
    return WindowText("window/compare-layer-count",
                      {TextValue("layer", LayerText(l.layer)), {"count", std::uint64_t{l.differences.size()}}});
  }
  const Difference& d = *DifferenceAt(index);
  switch (index.column()) {
    case kItem: return DifferenceText(d) + FirstDifferenceText(d);
    case kValueA: return d.a.present() ? SideValueText(d, d.a) : NoSideText();
    case kWhereA: return SideWhereText(d, d.a);
    case kValueB: return d.b.present() ? SideValueText(d, d.b) : NoSideText();
    case kWhereB: return SideWhereText(d, d.b);
    default: return {};
  }
}

QVariant CompareModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kItem: return WindowText("window/compare-column/0");
    case kValueA: return WindowText("window/compare-column/1");
    case kWhereA: return WindowText("window/compare-column/2");
    case kValueB: return WindowText("window/compare-column/3");
    case kWhereB: return WindowText("window/compare-column/4");
    default: return {};
  }
}

// ---------------------------------------------------------------------------

ComparisonWindow::ComparisonWindow(QWidget* owner, const QString& pathA, const QString& pathB, Runner run)
    : QWidget(owner, Qt::Window), run_(std::move(run)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(WindowText("window/compare-title"));
  if (owner != nullptr) setFont(owner->font());

  auto* files = new QLabel(QStringLiteral("A：%1\nB：%2").arg(pathA, pathB), this);
  files->setTextInteractionFlags(Qt::TextSelectableByMouse);

  auto* ignoring = new QHBoxLayout;
  ignoring->addWidget(new QLabel(WindowText("window/compare-ignoring"), this));
  for (int p = 0; p < kProfileCount; ++p) {
    auto* box = new QCheckBox(ProfileText(static_cast<Profile>(p)), this);
    connect(box, &QCheckBox::toggled, this, [this] {
      model_->SetIgnored(Ignored());
      Expand();
      ShowVerdict();
    });
    profiles_[static_cast<std::size_t>(p)] = box;
    ignoring->addWidget(box);
  }
  ignoring->addStretch(1);

  model_ = new CompareModel(this);
  tree_ = new QTreeView(this);
  tree_->setModel(model_);
  tree_->setItemDelegate(new MarkDelegate(tree_));
  tree_->setUniformRowHeights(true);
  tree_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree_->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree_->setExpandsOnDoubleClick(false);
  tree_->header()->resizeSection(CompareModel::kItem, 330);
  tree_->header()->resizeSection(CompareModel::kValueA, 260);
  tree_->header()->resizeSection(CompareModel::kWhereA, 150);
  tree_->header()->resizeSection(CompareModel::kValueB, 260);
  connect(tree_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { Activate(index); });

  controls_ = std::make_unique<WorkerControls>(this, [this] {
    if (session_) session_->Stop();
  });

  auto* controls = new QHBoxLayout;
  controls_->AddTo(controls);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(files);
  layout->addLayout(ignoring);
  layout->addWidget(tree_, 1);
  layout->addLayout(controls);
  layout->addWidget(controls_->status());
  resize(1150, 620);
}

ComparisonWindow::~ComparisonWindow() {
  // The worker may run on: it stops at its next step and reports to no one.
  if (session_) session_->Detach();
}

ProfileSet ComparisonWindow::Ignored() const {
  ProfileSet set = kNoProfiles;
  for (int p = 0; p < kProfileCount; ++p) {
    if (profiles_[static_cast<std::size_t>(p)]->isChecked()) set |= ProfileBit(static_cast<Profile>(p));
  }
  return set;
}

void ComparisonWindow::Run() {
  if (session_) session_->Detach();
  session_.reset();
  outcome_.reset();
  model_->SetOutcome(nullptr, Ignored());
  running_ = true;
  controls_->Started(WindowText("window/comparing"));
  if (run_) run_(*this);
}

void ComparisonWindow::SetSession(std::shared_ptr<CompareSession> session) {
  if (session_ && session_ != session) session_->Detach();
  session_ = std::move(session);
}

void ComparisonWindow::SetProgress(const ProgressUpdate& p) { controls_->Progress(p); }

void ComparisonWindow::End(std::shared_ptr<const CompareOutcome> outcome) {
  running_ = false;
  controls_->Ended();
  outcome_ = std::move(outcome);
  model_->SetOutcome(outcome_, Ignored());
  Expand();
  bar()->setValue(bar()->maximum());
  ShowVerdict();
}

void ComparisonWindow::Expand() {
  // A few differences are read at a glance; many are looked into entry by entry.
  if (outcome_ && Summarise(outcome_->comparison, Ignored()).shown <= kExpandAllUpTo) {
    tree_->expandAll();
  } else {
    tree_->expandToDepth(0);
  }
}

void ComparisonWindow::ShowVerdict() {
  if (!outcome_) return;
  if (!outcome_->unopened.empty()) {
    status()->setText(WindowText("window/compare-unopened",
                                 {TextValue("file", Native(outcome_->unopened)), {"reason", outcome_->reason}}));
    return;
  }
  const Comparison& c = outcome_->comparison;
  const QString verdict = VerdictText(c, Summarise(c, Ignored()));
  status()->setText(WindowText(c.stopped ? "window/compare-stopped" : "window/compare-done", {TextValue("verdict", verdict)}));
}

void ComparisonWindow::Activate(const QModelIndex& index) {
  if (!outcome_) return;
  // The side's row of a difference, else the entry's central row; side A
  // first, the file the user compared from.
  std::optional<std::size_t> rowA, rowB;
  if (const Difference* d = model_->DifferenceAt(index)) {
    rowA = d->a.row;
    rowB = d->b.row;
  }
  if (const std::optional<std::size_t> entry = model_->EntryAt(index); entry && !rowA && !rowB) {
    rowA = outcome_->comparison.entries[*entry].a;
    rowB = outcome_->comparison.entries[*entry].b;
  }
  const auto emitRow = [&](const std::vector<ResultRow>& rows, std::size_t row, const std::string& path) {
    if (row >= rows.size()) return;
    emit recordActivated(QByteArray::fromStdString(path), static_cast<int>(rows[row].kind()), rows[row].start());
  };
  if (rowA) {
    emitRow(outcome_->rowsA, *rowA, outcome_->pathA);
  } else if (rowB) {
    emitRow(outcome_->rowsB, *rowB, outcome_->pathB);
  }
}

}  // namespace zindrel
