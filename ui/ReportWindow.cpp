#include "ui/ReportWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSaveFile>
#include <QSortFilterProxyModel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <functional>
#include <limits>
#include <variant>

#include "package/rules/Verdict.h"
#include "platform/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "repair/RepairReport.h"
#include "ui/FindingTexts.h"
#include "ui/RepairTexts.h"
#include "ui/WindowSettings.h"
#include "ui/WindowText.h"

namespace zindrel {

namespace {

// A name too long for its column keeps both its ends: how it starts, and
// its extension.
class MiddleElided final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
  }
};

// On each line's first cell: which finding it shows (-1 for a file's line)
// and, on a file's line, which file. On every cell: what the column sorts by.
constexpr int kFindingRole = Qt::UserRole + 1;
constexpr int kFileRole = Qt::UserRole + 2;
constexpr int kSortRole = Qt::UserRole + 3;
// A line without a range or a list line sorts after every line with one.
constexpr qulonglong kNone = std::numeric_limits<qulonglong>::max();
// Below every severity: a file without findings sorts after those with.
constexpr int kNoSeverity = static_cast<int>(Severity::Note) + 1;

// The file's name, and no more: two files of one folder differ there, and
// the folder, the same for both, would push it out of a narrow column. The
// tooltip has the whole path.
QString NameOf(const QString& shown) {
  const qsizetype slash = shown.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? shown : shown.mid(slash + 1);
}

}  // namespace

CheckSession::CheckSession(ListReader& list, ReportWindow& report) : list_(list), report_(&report) {}

void CheckSession::Detach() {
  report_ = nullptr;
  Stop();
}

void CheckSession::AddFindings(std::uint32_t, const std::string& path, std::vector<Finding> findings) {
  if (report_ == nullptr) return;
  // The list holds this check's lines now; what each line is stays with
  // the finding once the list holds other lines.
  std::vector<std::optional<RecordRef>> records;
  records.reserve(findings.size());
  for (const Finding& f : findings) {
    std::optional<RecordRef> record;
    if (f.line) {
      const ListChunk chunk = list_.ReadEveryLine(*f.line, 1);
      if (!chunk.lines.empty()) record = RecordRef{chunk.lines[0].row.kind(), chunk.lines[0].row.start()};
    }
    records.push_back(record);
  }
  report_->AddFindings(path, std::move(findings), std::move(records));
}

void CheckSession::SetCheckProgress(const ProgressUpdate& progress) {
  if (report_ != nullptr) report_->SetProgress(progress);
}

void CheckSession::CheckEnded(bool stopped) {
  if (report_ != nullptr) report_->End(stopped);
}

void RepairSession::Detach() {
  report_ = nullptr;
  Stop();
}

void RepairSession::SetRepairProgress(const ProgressUpdate& progress) {
  if (report_ != nullptr) report_->SetProgress(progress);
}

void RepairSession::RepairEnded(RepairOutcome outcome) {
  if (report_ != nullptr) report_->RepairEnded(std::move(outcome));
}

ReportWindow::ReportWindow(QWidget* owner, Runner run, ReportKind kind)
    : QWidget(owner, Qt::Window), run_(std::move(run)), kind_(kind) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(WindowText(kind_ == ReportKind::Repair ? "window/report-title/repair" : "window/report-title/check"));
  if (owner != nullptr) setFont(owner->font());

  model_ = new QStandardItemModel(0, kColumns, this);
  model_->setHorizontalHeaderLabels({WindowText(kind_ == ReportKind::Repair ? "window/report-column/action" : "window/report-column/severity"),
                                     WindowText("window/report-column/code"), WindowText("window/report-column/text"),
                                     WindowText("window/report-column/range"), WindowText("window/report-column/line"),
                                     WindowText("window/report-column/file")});
  // Sorting sorts the files among themselves and each file's findings
  // among themselves, so a finding never leaves its file's line.
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(model_);
  sorted_->setSortRole(kSortRole);
  table_ = new QTreeView(this);
  table_->setModel(sorted_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setWordWrap(false);
  table_->setUniformRowHeights(true);
  table_->setAllColumnsShowFocus(true);
  // A repair's account is about one file: its lines have nothing above them.
  table_->setRootIsDecorated(kind_ == ReportKind::Check);
  table_->header()->setStretchLastSection(false);
  table_->header()->setSectionResizeMode(kText, QHeaderView::Stretch);
  table_->setItemDelegateForColumn(kFile, new MiddleElided(table_));
  // In the order the files were checked until a column's caption is clicked.
  table_->header()->setSortIndicator(-1, Qt::AscendingOrder);
  table_->setSortingEnabled(true);
  connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) ActivateRow(FindingRowOf(index));
  });
  table_->installEventFilter(this);

  verify_ = new QCheckBox(WindowText("window/verify-data"), this);
  verify_->setToolTip(WindowText("window/verify-data-tip"));
  connect(verify_, &QCheckBox::toggled, this, [this](bool on) { Run(on); });
  // A repair verifies every entry it keeps: there is nothing to ask.
  verify_->setVisible(kind_ == ReportKind::Check);
  controls_ = std::make_unique<WorkerControls>(this, [this] {
    if (session_) session_->Stop();
    if (repairSession_) repairSession_->Stop();
  });
  // A check's window leads on to a repair of a file it finds errors in; a
  // repair's keeps its account.
  repair_ = new QPushButton(WindowText("window/repair-save-as"), this);
  repair_->setVisible(false);
  repair_->setEnabled(false);
  connect(repair_, &QPushButton::clicked, this, [this] { RepairClick(); });
  save_ = new QPushButton(WindowText("window/save-report"), this);
  save_->setVisible(false);
  save_->setEnabled(false);
  connect(save_, &QPushButton::clicked, this, [this] { SaveClick(); });

  auto* controls = new QHBoxLayout;
  controls->addWidget(verify_);
  controls->addWidget(repair_);
  controls->addWidget(save_);
  controls_->AddTo(controls);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(table_, 1);
  layout->addLayout(controls);
  layout->addWidget(controls_->status());
  resize(900, 500);
}

ReportWindow::~ReportWindow() {
  // The worker may run on: it stops at its next step and reports to no one.
  if (session_) session_->Detach();
  if (repairSession_) repairSession_->Detach();
}

void ReportWindow::Run(bool verify) {
  if (session_) session_->Detach();
  session_.reset();
  if (repairSession_) repairSession_->Detach();
  repairSession_.reset();
  model_->removeRows(0, model_->rowCount());
  shown_.clear();
  sources_.clear();
  items_.clear();
  files_.clear();
  outcome_.reset();
  note_.clear();
  UpdateRepairCommand();
  save_->setEnabled(false);
  counts_[0] = counts_[1] = counts_[2] = 0;
  running_ = true;
  stopped_ = false;
  controls_->Started(WindowText(kind_ == ReportKind::Repair ? "window/repairing"
                                : verify                      ? "window/checking-and-verifying"
                                                              : "window/checking"));
  if (run_) run_(*this, verify);
}

void ReportWindow::SetSession(std::shared_ptr<CheckSession> session) {
  if (session_ && session_ != session) session_->Detach();
  session_ = std::move(session);
}

void ReportWindow::SetSession(std::shared_ptr<RepairSession> session) {
  if (repairSession_ && repairSession_ != session) repairSession_->Detach();
  repairSession_ = std::move(session);
}

void ReportWindow::AddFindings(const std::string& path, std::vector<Finding> findings,
                               std::vector<std::optional<RecordRef>> records) {
  const QString file = QString::fromStdString(Utf8ForDisplay(path));
  QStandardItem* fileLine = AddFileLine(path, file, findings);
  records.resize(findings.size());
  for (std::size_t k = 0; k < findings.size(); ++k) {
    const QString severity = SeverityText(findings[k].severity);
    const QString text = FindingText(findings[k]);
    AddLine(fileLine, path, file, std::move(findings[k]), records[k], severity, text);
  }
  table_->expand(sorted_->mapFromSource(fileLine->index()));
  ShowAdded();
}

QStandardItem* ReportWindow::AddFileLine(const std::string& path, const QString& file,
                                         const std::vector<Finding>& findings) {
  // A file the check could not open was never analysed: its line says so,
  // and why, rather than judge it by that one finding.
  const auto unread =
      std::find_if(findings.begin(), findings.end(), [](const Finding& f) { return f.code == kFileUnreadable; });
  const package::rules::Verdict verdict = package::rules::VerdictOf(findings, unread == findings.end(), path);
  Finding words = package::rules::VerdictFinding(verdict);
  const std::string outcome = unread != findings.end() ? FindingText(*unread).toStdString() : std::string();
  if (unread != findings.end()) words.values.push_back({"outcome", outcome});
  int worst = kNoSeverity;
  for (const Finding& f : findings) worst = std::min(worst, static_cast<int>(f.severity));
  const QString text = VerdictText(words);

  QList<QStandardItem*> line;
  line << new QStandardItem(worst == kNoSeverity ? QString() : SeverityText(static_cast<Severity>(worst)));
  line << new QStandardItem(Utf8Text(words.code));
  line << new QStandardItem(text);
  line << new QStandardItem();
  line << new QStandardItem();
  line << new QStandardItem(NameOf(file));
  line[kFile]->setToolTip(file);
  line[kText]->setToolTip(text);
  // Bold over the view's own font, whatever that is.
  QFont bold;
  bold.setBold(true);
  for (QStandardItem* item : line) {
    item->setFont(bold);
    item->setData(item->text(), kSortRole);
  }
  if (worst == static_cast<int>(Severity::Error)) line[kSeverity]->setForeground(QBrush(QColor(139, 0, 0)));
  line[kSeverity]->setData(worst, kSortRole);
  line[kRange]->setData(kNone, kSortRole);
  line[kLine]->setData(kNone, kSortRole);
  line[0]->setData(-1, kFindingRole);
  line[0]->setData(static_cast<int>(files_.size()), kFileRole);
  files_.push_back(path);
  model_->appendRow(line);
  return line[0];
}

void ReportWindow::AddLine(QStandardItem* parent, const std::string& path, const QString& file, Finding f,
                           std::optional<RecordRef> record, const QString& first, const QString& text) {
  QList<QStandardItem*> line;
  line << new QStandardItem(first);
  line << new QStandardItem(Utf8Text(f.code));
  line << new QStandardItem(text);
  line << new QStandardItem(f.start && f.end ? QStringLiteral("%1-%2").arg(*f.start).arg(*f.end) : QStringLiteral("-"));
  // Lines are shown counted from 1, as the list's serial numbers count.
  line << new QStandardItem(f.line ? QString::number(*f.line + 1) : QStringLiteral("-"));
  line << new QStandardItem(NameOf(file));
  line[kFile]->setToolTip(file);
  if (f.severity == Severity::Error) line[0]->setForeground(QBrush(QColor(139, 0, 0)));
  line[kText]->setToolTip(line[kText]->text());
  for (QStandardItem* item : line) item->setData(item->text(), kSortRole);
  // Worst first, ranges and lines by number; a repair's actions by their words.
  if (kind_ != ReportKind::Repair) line[kSeverity]->setData(static_cast<int>(f.severity), kSortRole);
  line[kRange]->setData(f.start ? qulonglong{*f.start} : kNone, kSortRole);
  line[kLine]->setData(f.line ? qulonglong{*f.line} : kNone, kSortRole);
  line[0]->setData(static_cast<int>(shown_.size()), kFindingRole);
  items_.push_back(line[0]);
  if (parent != nullptr) {
    parent->appendRow(line);
  } else {
    model_->appendRow(line);
  }
  if (kind_ != ReportKind::Repair) {
    ++counts_[static_cast<int>(f.severity)];
  } else if (const FindingValue* action = f.Value("action")) {
    const auto* a = std::get_if<std::string>(&action->value);
    if (a != nullptr) ++counts_[*a == ActionName(RepairAction::Kept) ? 0 : *a == ActionName(RepairAction::Rebuilt) ? 1 : 2];
  }
  shown_.push_back(std::move(f));
  sources_.push_back({path, record});
}

void ReportWindow::ShowAdded() {
  table_->resizeColumnToContents(kCode);
  table_->resizeColumnToContents(kFile);
  UpdateRepairCommand();
  ShowCounts();
}

void ReportWindow::RepairEnded(RepairOutcome outcome) {
  const QString file = QString::fromStdString(Utf8ForDisplay(outcome.input));
  outcome.records.resize(outcome.account.size());
  for (std::size_t k = 0; k < outcome.account.size(); ++k) {
    const RepairAccountLine& line = outcome.account[k];
    AddLine(nullptr, outcome.input, file, line.finding, outcome.records[k], RepairActionText(line), RepairText(line));
  }
  ShowAdded();
  outcome.account.clear();
  outcome.records.clear();
  const bool stopped = outcome.stopped;
  outcome_ = std::move(outcome);
  save_->setEnabled(outcome_->plan.has_value());
  End(stopped);
}

void ReportWindow::ActivateRow(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= shown_.size()) return;
  const Finding& f = shown_[static_cast<std::size_t>(row)];
  const Source& s = sources_[static_cast<std::size_t>(row)];
  if (!s.record || !select_) return;
  const qint64 line = f.line ? static_cast<qint64>(*f.line) : -1;
  if (select_(s.path, s.record->kind, s.record->start, line)) {
    if (!note_.isEmpty()) {
      note_.clear();
      ShowCounts();
    }
    // A place inside a part's XML is shown where it is, on the part's
    // local line: only that line's window has the content page.
    if (openPart_ && f.Value("part") != nullptr && f.Value("xml_line") != nullptr &&
        s.record->kind == ResultRow::Kind::Local) {
      openPart_(f);
    }
    return;
  }
  // The list shows another analysis now (a mended copy, another file): a
  // line of it would be another record.
  note_ = WindowText("window/line-gone",
                     {TextValue("file", QDir::toNativeSeparators(QFile::decodeName(QByteArray::fromStdString(s.path))))});
  ShowCounts();
}

int ReportWindow::FindingRowOf(const QModelIndex& index) const {
  const QVariant row = index.siblingAtColumn(0).data(kFindingRole);
  return row.isValid() ? row.toInt() : -1;
}

QModelIndex ReportWindow::IndexOfFinding(int row, int column) const {
  if (row < 0 || static_cast<std::size_t>(row) >= items_.size()) return {};
  return sorted_->mapFromSource(items_[static_cast<std::size_t>(row)]->index().siblingAtColumn(column));
}

std::vector<std::pair<std::string, QModelIndex>> ReportWindow::FileLines() const {
  std::vector<std::pair<std::string, QModelIndex>> lines;
  for (int r = 0; r < sorted_->rowCount(); ++r) {
    const QModelIndex at = sorted_->index(r, 0);
    const QVariant file = at.data(kFileRole);
    if (file.isValid()) lines.emplace_back(files_[static_cast<std::size_t>(file.toInt())], at);
  }
  return lines;
}

const std::string* ReportWindow::PathAt(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  const int row = FindingRowOf(index);
  if (row >= 0) return &sources_[static_cast<std::size_t>(row)].path;
  const QVariant file = index.siblingAtColumn(0).data(kFileRole);
  return file.isValid() ? &files_[static_cast<std::size_t>(file.toInt())] : nullptr;
}

void ReportWindow::setRepairRequester(RepairRequester repair) {
  requestRepair_ = std::move(repair);
  repair_->setVisible(kind_ == ReportKind::Check && requestRepair_ != nullptr);
  UpdateRepairCommand();
}

void ReportWindow::UpdateRepairCommand() {
  const bool errors = std::any_of(shown_.begin(), shown_.end(), [](const Finding& f) { return f.severity == Severity::Error; });
  repair_->setEnabled(kind_ == ReportKind::Check && errors);
}

void ReportWindow::RepairClick() {
  if (!requestRepair_) return;
  // The file of the current line when it has an error, else the first file
  // with one.
  const auto hasError = [this](const std::string& path) {
    for (std::size_t k = 0; k < shown_.size(); ++k) {
      if (sources_[k].path == path && shown_[k].severity == Severity::Error) return true;
    }
    return false;
  };
  const std::string* current = PathAt(table_->currentIndex());
  if (current != nullptr && hasError(*current)) {
    requestRepair_(*current);
    return;
  }
  for (std::size_t k = 0; k < shown_.size(); ++k) {
    if (shown_[k].severity == Severity::Error) {
      requestRepair_(sources_[k].path);
      return;
    }
  }
}

void ReportWindow::EnableSaving(FileChooser& chooser, MessageBoxes& boxes, WindowSettings* settings) {
  dlgSave_ = std::make_unique<TSaveDialog>(chooser);
  dlgSave_->Filter = WindowText("window/report-filter");
  boxes_ = &boxes;
  settings_ = settings;
  save_->setVisible(true);
}

std::string ReportWindow::AccountText(bool json) const {
  std::string out;
  if (!outcome_ || !outcome_->plan) return out;
  // As the command line writes it for the same file and copy.
  if (json) {
    AppendRepairJson(out, outcome_->input, outcome_->output, *outcome_->plan, outcome_->written);
  } else {
    AppendRepairText(out, text::Language::En, outcome_->input, outcome_->output, *outcome_->plan, outcome_->written);
  }
  return out;
}

void ReportWindow::SaveClick() {
  if (!dlgSave_ || !outcome_ || !outcome_->plan) return;
  const QString folder = settings_ != nullptr ? settings_->Folder(QStringLiteral("report")) : QString();
  const QFileInfo in(QFile::decodeName(QByteArray::fromStdString(outcome_->input)));
  const QString base = in.completeBaseName() + WindowText("window/repair-report-suffix");
  dlgSave_->FileName = QDir::toNativeSeparators(QDir(folder.isEmpty() ? in.absolutePath() : folder).filePath(base));
  dlgSave_->FilterIndex = 1;
  if (!dlgSave_->Execute()) return;
  QString name = dlgSave_->FileName;
  const QString suffix = QFileInfo(name).suffix();
  // The JSON entry, or a name ending in .json, asks for JSON; a name typed
  // without an extension gets its entry's.
  const bool json = suffix.isEmpty() ? dlgSave_->FilterIndex == 2 : suffix.compare(QStringLiteral("json"), Qt::CaseInsensitive) == 0;
  if (suffix.isEmpty()) name += json ? QStringLiteral(".json") : QStringLiteral(".txt");
  if (settings_ != nullptr) {
    settings_->SetFolder(QStringLiteral("report"), QDir::toNativeSeparators(QFileInfo(name).absolutePath()));
    settings_->Sync();
  }
  const std::string text = AccountText(json);
  QSaveFile file(name);
  const bool saved = file.open(QIODevice::WriteOnly) &&
                     file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
                     file.commit();
  if (!saved && boxes_ != nullptr) {
    boxes_->Show(WindowText("window/report-unsaved",
                            {TextValue("file", QDir::toNativeSeparators(name)), TextValue("reason", file.errorString())}),
                 WindowText("window/report-unsaved-caption"), BoxIcon::None, {});
  }
}

void ReportWindow::CopyLines() {
  // In the order shown, file lines before their findings.
  std::vector<QModelIndex> rows;
  const QItemSelectionModel* selection = table_->selectionModel();
  const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
    for (int r = 0; r < sorted_->rowCount(parent); ++r) {
      const QModelIndex at = sorted_->index(r, 0, parent);
      if (selection->isRowSelected(r, parent)) rows.push_back(at);
      walk(at);
    }
  };
  walk({});
  if (rows.empty()) return;
  QString text;
  for (int c = 0; c < kColumns; ++c) {
    if (c != 0) text += QLatin1Char('\t');
    text += model_->headerData(c, Qt::Horizontal).toString();
  }
  text += QLatin1Char('\n');
  for (const QModelIndex& r : rows) {
    for (int c = 0; c < kColumns; ++c) {
      if (c != 0) text += QLatin1Char('\t');
      // A sentence of several lines stays on its line.
      text += r.siblingAtColumn(c).data().toString().replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    text += QLatin1Char('\n');
  }
  QApplication::clipboard()->setText(text);
}

bool ReportWindow::eventFilter(QObject* watched, QEvent* event) {
  // The table's own Ctrl+C copies the current cell alone.
  if (watched == table_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    CopyLines();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ReportWindow::SetProgress(const ProgressUpdate& p) {
  controls_->Progress(p);
}

void ReportWindow::End(bool stopped) {
  running_ = false;
  stopped_ = stopped;
  controls_->Ended();
  ShowCounts();
}

void ReportWindow::ShowCounts() {
  const bool repair = kind_ == ReportKind::Repair;
  const QString counts =
      repair ? WindowText("window/repair-counts",
                          {{"kept", counts_[0]}, {"rebuilt", counts_[1]}, {"dropped", counts_[2]}})
             : WindowText("window/check-counts", {{"errors", counts_[0]}, {"warnings", counts_[1]}, {"notes", counts_[2]}});
  const auto with = [](std::string_view key, const QString& counts) {
    return WindowText(key, {TextValue("counts", counts)});
  };
  QString line;
  if (running_) {
    line = with(repair ? "window/repairing-counts" : "window/checking-counts", counts);
  } else if (stopped_) {
    line = with("window/report-stopped", counts);
  } else if (repair && !(outcome_ && outcome_->written)) {
    // No copy: the account's first line says why.
    line = WindowText("window/repair-failed",
                      {TextValue("reason", shown_.empty() ? WindowText("window/repair-unwritten")
                                                          : model_->item(0, kText)->text())});
  } else {
    line = with(repair ? "window/repair-done" : "window/check-done", counts);
  }
  if (!note_.isEmpty()) line = WindowText("window/with-note", {TextValue("line", line), TextValue("note", note_)});
  status()->setText(line);
}

}  // namespace zindrel
