#include "ui/TForm1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <qdrawutil.h>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <algorithm>

#include "analysis/NestedPackages.h"
#include "platform/MessageBoxes.h"
#include "platform/ResizeKit.h"
#include "ui/FindBar.h"
#include "ui/RecordDetails.h"
#include "ui/RecordWindow.h"
#include "ui/TApplication.h"
#include "ui/WindowText.h"
#include "ui/WindowSettings.h"
#include "ui_TForm1.h"

namespace zindrel {

namespace {

// Paints the lines as the model colours them, and hides the selection while
// the list does not have the focus, as a list view does by default.
class LineDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option->widget);
    if (view != nullptr && !view->hasFocus()) option->state &= ~QStyle::State_Selected;
  }
};

// Draws a group box's title at its top edge with the frame line running
// through the title's middle. The layout puts the children a few pixels
// below the box's top, which leaves no room for a title drawn below the
// frame line the way some styles do.
class GroupBoxStyle final : public QProxyStyle {
 public:
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl sub, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
      return QProxyStyle::subControlRect(control, option, sub, widget);
    }
    const QFontMetrics fm = box->fontMetrics;
    const int height = fm.height();
    switch (sub) {
      case SC_GroupBoxLabel:
        return {kIndent, 0, fm.horizontalAdvance(box->text) + 2 * kPadding, height};
      case SC_GroupBoxFrame:
        return box->rect.adjusted(0, height / 2, 0, 0);
      case SC_GroupBoxContents:
        return box->rect.adjusted(1, height, -1, -1);
      default:
        return QProxyStyle::subControlRect(control, option, sub, widget);
    }
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override {
    const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option);
    if (control != CC_GroupBox || box == nullptr) {
      QProxyStyle::drawComplexControl(control, option, painter, widget);
      return;
    }
    // An etched frame, the classic look of a group box.
    qDrawShadeRect(painter, subControlRect(CC_GroupBox, option, SC_GroupBoxFrame, widget),
                   box->palette, true, 1, 0);

    const QRect label = subControlRect(CC_GroupBox, option, SC_GroupBoxLabel, widget);
    painter->fillRect(label, box->palette.window());
    proxy()->drawItemText(painter, label.adjusted(kPadding, 0, -kPadding, 0),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, box->palette,
                          (box->state & State_Enabled) != 0, box->text, QPalette::WindowText);
  }

 private:
  static constexpr int kIndent = 6;
  static constexpr int kPadding = 2;
};

}  // namespace

TForm1::TForm1(MessageBoxes& boxes, FileChooser& chooser, QWidget* parent)
    : QWidget(parent),
      ui_(std::make_unique<Ui::TForm1>()),
      boxes_(&boxes),
      chooser_(&chooser),
      dlgOpen1_(chooser),
      dlgCompare_(chooser),
      dlgSave1_(chooser),
      dlgRepair_(chooser) {
  ui_->setupUi(this);
  // The layout holds no words: they come from the catalog of the language the
  // window speaks.
  setWindowTitle(WindowText("window/title"));
  ui_->grp1->setTitle(WindowText("window/group-list"));
  ui_->grp2->setTitle(WindowText("window/group-options"));
  ui_->edt1->setText(WindowText("window/open-hint"));
  ui_->btn1->setText(WindowText("window/start"));
  ui_->btn2->setText(WindowText("window/stop-analysis"));
  ui_->Excel1->setText(WindowText("window/save-excel"));
  ui_->N1->setText(WindowText("window/extract-checked"));
  ui_->N2->setText(WindowText("window/check-all"));
  move(kDesignLeft, kDesignTop);
  // Parented to the form after the controls, so it outlives them.
  auto* groupStyle = new GroupBoxStyle;
  groupStyle->setParent(this);
  ui_->grp1->setStyle(groupStyle);
  ui_->grp2->setStyle(groupStyle);

  dlgOpen1_.Filter = WindowText("window/open-filter");
  dlgOpen1_.FilterIndex = 1;
  dlgOpen1_.AllowMultiSelect = true;
  dlgOpen1_.EnableSizing = true;
  dlgOpen1_.HideReadOnly = true;
  dlgCompare_.Filter = dlgOpen1_.Filter;
  dlgCompare_.EnableSizing = true;
  dlgCompare_.HideReadOnly = true;
  dlgSave1_.Filter = QStringLiteral("Excel2007|*.xlsx");
  dlgRepair_.Filter = dlgOpen1_.Filter;

  items_ = new ResultListModel(this);
  items_->setLineColourer(&TForm1::lv1draw);
  QTableView* list = ui_->lv1;
  list->setModel(items_);
  list->setItemDelegate(new LineDelegate(list));
  ResultListModel::ApplyColumnWidths(list->horizontalHeader());
  // The check box shares column 0 with the serial number. The widths were
  // drawn around a 16-pixel check box; where this style's box takes more
  // room, column 0 grows by the difference so "10" and up are not elided.
  const int boxRoom = list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, list) +
                      2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
  list->horizontalHeader()->resizeSection(
      0, ResultListModel::kColumnWidths[0] + std::max(0, boxRoom - kDesignCheckBoxRoom));
  // Every line is as high as every other, so the view never measures rows:
  // scrolling a list of millions of lines costs what scrolling ten does.
  list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  list->verticalHeader()->setMinimumSectionSize(1);
  list->horizontalHeader()->setSectionsMovable(false);
  UpdateLineHeight();

  ui_->edt1->installEventFilter(this);
  list->installEventFilter(this);
  // Files dropped anywhere on the window are opened. The path box and the
  // memo would take a drop as text; they leave it to the window.
  setAcceptDrops(true);
  ui_->edt1->setAcceptDrops(false);
  ui_->mmo1->setAcceptDrops(false);
  connect(ui_->btn1, &QPushButton::clicked, this, [this] { RunHandler(*boxes_, [this] { btn1Click(); }); });
  connect(ui_->btn2, &QPushButton::clicked, this, [this] { RunHandler(*boxes_, [this] { btn2Click(); }); });
  connect(ui_->N1, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { N1Click(); }); });
  connect(ui_->N2, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { N2Click(); }); });
  connect(list, &QWidget::customContextMenuRequested, this,
          [this, list](const QPoint& pos) { ui_->pm1->popup(list->viewport()->mapToGlobal(pos)); });
  connect(ui_->Excel1, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { Excel1Click(); }); });
  // Beside "全选", its opposite and the selection made into check marks.
  uncheckAll_ = ui_->pm1->addAction(WindowText("window/uncheck-all"));
  connect(uncheckAll_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { UncheckAllClick(); }); });
  checkSelected_ = ui_->pm1->addAction(WindowText("window/check-selected"));
  connect(checkSelected_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { CheckSelectedClick(); }); });
  // After the layout's own items: what a line is made of.
  ui_->pm1->addSeparator();
  recordDetails_ = ui_->pm1->addAction(WindowText("window/record-details"));
  connect(recordDetails_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { RecordDetailsClick(); }); });
  analyseEntry_ = ui_->pm1->addAction(WindowText("window/analyse-entry"));
  connect(analyseEntry_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { AnalyseEntryClick(); }); });
  structureCheck_ = ui_->pm1->addAction(WindowText("window/structure-check"));
  connect(structureCheck_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { StructureCheckClick(); }); });
  compare_ = ui_->pm1->addAction(WindowText("window/compare-with-another"));
  connect(compare_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { CompareClick(); }); });
  repair_ = ui_->pm1->addAction(WindowText("window/repair-save-as"));
  connect(repair_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { RepairClick(); }); });
  // Apart from the items about lines: it starts a new analysis.
  ui_->pm1->addSeparator();
  analyseFolder_ = ui_->pm1->addAction(WindowText("window/analyse-folder"));
  connect(analyseFolder_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { AnalyseFolderClick(); }); });
  // A double-click on the serial number edits it; anywhere else on a line
  // it opens the line's details.
  connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.column() != 0) RunHandler(*boxes_, [&] { OpenRecordDetails(*items_, LineAt(index), files(), *boxes_, this, startContent_); });
  });

  // Commands that need lines follow the list.
  connect(items_, &QAbstractItemModel::rowsInserted, this, [this] { UpdateCommands(); });
  connect(items_, &QAbstractItemModel::modelReset, this, [this] { UpdateCommands(); });
  connect(ui_->edt1, &QLineEdit::textChanged, this, [this] { UpdateCommands(); });
  UpdateCommands();

  rszkt1_ = new TResizeKit(this, QSize(kDesignClientWidth, kDesignClientHeight));

  // Made after the resizing component, which lays out only the stored
  // layout's controls: the bar takes its room from the list while open.
  findBar_ = new FindBar(ui_->grp1);
  findBar_->hide();
  connect(findBar_, &FindBar::findRequested, this, [this](const QString& text) {
    items_->SetFilter(text);
    findBar_->ShowCount(items_->rowCount(), items_->count());
  });
  connect(findBar_, &FindBar::closeRequested, this, [this] { CloseFind(); });
  // Tab goes from the list to the bar below it.
  setTabOrder(ui_->lv1, findBar_->edit());
  setTabOrder(findBar_->edit(), findBar_->closeButton());
  setTabOrder(findBar_->closeButton(), ui_->edt1);
  connect(items_, &QAbstractItemModel::rowsInserted, findBar_,
          [this] { findBar_->ShowCount(items_->rowCount(), items_->count()); });
  find_ = new QAction(WindowText("window/find"), this);
  find_->setShortcut(QKeySequence::Find);
  find_->setShortcutContext(Qt::WindowShortcut);
  addAction(find_);
  connect(find_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { OpenFind(); }); });
}

TForm1::~TForm1() = default;

QGroupBox* TForm1::grp1() const { return ui_->grp1; }
QGroupBox* TForm1::grp2() const { return ui_->grp2; }
QProgressBar* TForm1::pb1() const { return ui_->pb1; }
QPlainTextEdit* TForm1::mmo1() const { return ui_->mmo1; }
QLineEdit* TForm1::edt1() const { return ui_->edt1; }
QPushButton* TForm1::btn1() const { return ui_->btn1; }
QPushButton* TForm1::btn2() const { return ui_->btn2; }
QTableView* TForm1::lv1() const { return ui_->lv1; }
QProgressBar* TForm1::pb2() const { return ui_->pb2; }
QMenu* TForm1::pm1() const { return ui_->pm1; }
QAction* TForm1::Excel1() const { return ui_->Excel1; }
QAction* TForm1::N1() const { return ui_->N1; }
QAction* TForm1::N2() const { return ui_->N2; }

void TForm1::edt1DblClick() {
  // The outcome is not looked at: after a cancel FileName still holds the
  // last confirmed choice, or nothing at all before the first one.
  dlgOpen1_.InitialDir = RememberedFolder(QStringLiteral("open"));
  if (dlgOpen1_.Execute()) RememberFolder(QStringLiteral("open"), QFileInfo(dlgOpen1_.FileName).absolutePath());
  ui_->edt1->setText(dlgOpen1_.FileName);
}

void TForm1::btn1Click() {
  // A running analysis is stopped first and the window cleared once it has
  // ended, so two runs never share the list; the analysis side does both.
  if (startAnalysis_) {
    startAnalysis_();
  } else {
    ClearResults();
  }
}

bool TForm1::OpenFiles(const QStringList& paths) {
  if (paths.isEmpty()) return false;
  // Folders go on as they are: the scan worker walks them, so that a large
  // tree never holds up the window. A folder's address may end in a slash;
  // its files' paths are spelt alike either way.
  QStringList files;
  for (const QString& p : paths) files << QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(p).absoluteFilePath()));
  dlgOpen1_.Files = files;
  dlgOpen1_.FileName = files.first();
  // The next dialog opens in a chosen folder itself, or beside a chosen file.
  const QFileInfo first(files.first());
  RememberFolder(QStringLiteral("open"), first.isDir() ? first.absoluteFilePath() : first.absolutePath());
  ui_->edt1->setText(files.first());
  btn1Click();
  return true;
}

void TForm1::AnalyseFolderClick() {
  const QString folder = ChooseFolder(QStringLiteral("open"), WindowText("window/analyse-folder-title"), this);
  if (!folder.isEmpty()) OpenFiles({folder});
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  const bool files = !urls.isEmpty() && std::all_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
  if (files) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths << url.toLocalFile();
  }
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  RunHandler(*boxes_, [&] { OpenFiles(paths); });
}

void TForm1::btn2Click() {
  if (stopAnalysis_) stopAnalysis_();
}

void TForm1::ClearResults() {
  ui_->mmo1->clear();
  failedFiles_.clear();
  items_->Clear();
}

void TForm1::N1Click() {
  if (items_->checkedCount() == 0) {
    boxes_->Show(WindowMessageText({MessageCode::NothingChecked, {}}), WindowMessageCaption(MessageCode::NothingChecked),
                 BoxIcon::None, {});
    return;
  }
  const QString folder = ChooseFolder(QStringLiteral("extract"), QString(), this);
  if (folder.isEmpty()) {
    boxes_->Show(WindowMessageText({MessageCode::NoFolder, {}}), WindowMessageCaption(MessageCode::NoFolder),
                 BoxIcon::None, {});
    return;
  }
  RememberFolder(QStringLiteral("extract"), folder);
  // The worker writes under exactly the folder chosen, whatever its name's
  // bytes: the path goes on as the file system spells it.
  if (startExtraction_) startExtraction_(QFile::encodeName(folder).toStdString());
}

QString TForm1::ChooseFolder(const QString& dialog, const QString& title, QWidget* owner) {
  return chooser_->ChooseFolder(title, RememberedFolder(dialog), owner);
}

void TForm1::N2Click() { items_->checkAll(); }

void TForm1::UncheckAllClick() { items_->uncheckAll(); }

void TForm1::CheckSelectedClick() {
  // Ranges, not one index per line: Ctrl+A over a million lines is one.
  for (const QItemSelectionRange& range : ui_->lv1->selectionModel()->selection()) {
    items_->checkRows(range.top(), range.bottom());
  }
}

void TForm1::CopyLines() {
  std::vector<int> lines;
  for (const QItemSelectionRange& range : ui_->lv1->selectionModel()->selection()) {
    for (int r = range.top(); r <= range.bottom(); ++r) lines.push_back(items_->lineAt(r));
  }
  if (lines.empty()) return;
  // The selection's ranges come in the order they were made.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  QApplication::clipboard()->setText(items_->LinesAsText(lines));
}

void TForm1::OpenFind() {
  if (!findOpen_) {
    findOpen_ = true;
    findBar_->show();
    PlaceFindBar();
    findBar_->ShowCount(items_->rowCount(), items_->count());
  }
  findBar_->edit()->setFocus();
  findBar_->edit()->selectAll();
}

void TForm1::CloseFind() {
  if (!findOpen_) return;
  findOpen_ = false;
  // The line in hand stays in hand, and in view, once every line is back.
  const int line = LineAt(ui_->lv1->currentIndex());
  findBar_->hide();
  findBar_->edit()->clear();
  items_->SetFilter(QString());
  // The list takes its room back.
  rszkt1_->Apply(size());
  if (line >= 0) SelectLine(line);
  ui_->lv1->setFocus();
}

void TForm1::PlaceFindBar() {
  if (!findOpen_) return;
  QTableView* list = ui_->lv1;
  const QRect room = list->geometry();
  const int height = std::min(findBar_->sizeHint().height(), room.height() / 2);
  list->setGeometry(room.x(), room.y(), room.width(), room.height() - height);
  findBar_->setGeometry(room.x(), room.y() + room.height() - height, room.width(), height);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  // The resizing component has laid out the stored layout by now.
  QWidget::resizeEvent(event);
  PlaceFindBar();
}

int TForm1::LineAt(const QModelIndex& index) const {
  return index.isValid() ? items_->lineAt(index.row()) : -1;
}

void TForm1::UpdateCommands() {
  const bool lines = items_->count() != 0;
  for (QAction* a : {ui_->Excel1, ui_->N1, ui_->N2, uncheckAll_, checkSelected_, recordDetails_, analyseEntry_}) {
    if (a != nullptr) a->setEnabled(lines);
  }
  // These read the file itself, listed or not.
  const bool file = lines || !PathBoxFile().isEmpty() || !failedFiles_.empty();
  for (QAction* a : {compare_, repair_}) {
    if (a != nullptr) a->setEnabled(file);
  }
}

void TForm1::setSettings(WindowSettings* settings) {
  settings_ = settings;
  if (settings_ == nullptr) return;
  const QByteArray geometry = settings_->MainGeometry();
  if (!geometry.isEmpty()) restoreGeometry(geometry);
  const QList<int> widths = settings_->ColumnWidths();
  QHeaderView* header = ui_->lv1->horizontalHeader();
  if (widths.size() == header->count()) {
    for (int c = 0; c < widths.size(); ++c) header->resizeSection(c, widths[c]);
  }
}

void TForm1::SaveSettings() {
  if (settings_ == nullptr) return;
  settings_->SetMainGeometry(saveGeometry());
  QList<int> widths;
  const QHeaderView* header = ui_->lv1->horizontalHeader();
  for (int c = 0; c < header->count(); ++c) widths << header->sectionSize(c);
  settings_->SetColumnWidths(widths);
  settings_->Sync();
}

void TForm1::closeEvent(QCloseEvent* event) {
  SaveSettings();
  // The program ends with this window: its workers are asked to stop now,
  // not only once the event loop has wound down and they are joined.
  if (stopAll_) stopAll_();
  QWidget::closeEvent(event);
}

void TForm1::RememberFolder(const QString& dialog, const QString& folder) {
  if (settings_ == nullptr || folder.isEmpty()) return;
  settings_->SetFolder(dialog, QDir::toNativeSeparators(folder));
  settings_->Sync();
}

QString TForm1::RememberedFolder(const QString& dialog) const {
  return settings_ != nullptr ? settings_->Folder(dialog) : QString();
}

void TForm1::RecordDetailsClick() {
  const int line = LineAt(ui_->lv1->currentIndex());
  if (line < 0) return;
  OpenRecordDetails(*items_, line, files(), *boxes_, this, startContent_);
}

void TForm1::ShowPartOfCurrentLine(std::vector<Finding> partFindings) {
  const int line = LineAt(ui_->lv1->currentIndex());
  if (line < 0) return;
  RecordWindow* window = OpenRecordDetails(*items_, line, files(), *boxes_, this, startContent_, std::move(partFindings));
  if (window != nullptr) window->ShowContent();
}

void TForm1::AnalyseEntryClick() {
  int line = LineAt(ui_->lv1->currentIndex());
  if (line < 0 || !startNested_) return;
  // A central line stands for its entry as well as the local line after it.
  if (items_->row(line).kind() == ResultRow::Kind::Central && line + 1 < items_->count() &&
      items_->row(line + 1).kind() == ResultRow::Kind::Local) {
    ++line;
  }
  const ResultRow& row = items_->row(line);
  const ResultRow* central = items_->CentralFor(line);
  if (row.kind() != ResultRow::Kind::Local || central == nullptr) {
    boxes_->Show(WindowText("window/entry-not-a-zip"), WindowText("window/analyse-entry"), BoxIcon::None, {});
    return;
  }
  startNested_(items_->sourcePath(row.source()), *central, row);
}

void TForm1::StructureCheckClick() {
  if (startCheck_) startCheck_();
}

std::optional<std::string> TForm1::CommandFile() const {
  const std::vector<std::string>& sources = items_->sources();
  if (items_->count() != 0 && !sources.empty()) {
    std::uint32_t source = items_->row(0).source();
    const int current = LineAt(ui_->lv1->currentIndex());
    if (current >= 0) source = items_->row(current).source();
    if (source < sources.size()) return sources[source];
  }
  // A file that lists nothing (its end record lost, its directory cut off)
  // is the one that most needs mending.
  if (const QString box = PathBoxFile(); !box.isEmpty()) return QFile::encodeName(box).toStdString();
  if (!failedFiles_.empty()) return failedFiles_.back();
  return std::nullopt;
}

QString TForm1::PathBoxFile() const {
  // Until a file is chosen the box holds a hint.
  const QString box = ui_->edt1->text().trimmed();
  return !box.isEmpty() && QFileInfo(box).isFile() ? box : QString();
}

void TForm1::NoteFailedFile(const std::string& path) {
  failedFiles_.push_back(path);
  UpdateCommands();
}

void TForm1::CompareClick() {
  const std::optional<std::string> file = CommandFile();
  if (!file) {
    boxes_->Show(WindowText("window/nothing-to-compare"), WindowText("window/nothing-to-compare-caption"), BoxIcon::None, {});
    return;
  }
  dlgCompare_.InitialDir = RememberedFolder(QStringLiteral("compare"));
  if (!dlgCompare_.Execute()) return;
  RememberFolder(QStringLiteral("compare"), QFileInfo(dlgCompare_.FileName).absolutePath());
  if (startCompare_) startCompare_(*file, QFile::encodeName(dlgCompare_.FileName).toStdString());
}

void TForm1::RepairClick() {
  const std::optional<std::string> file = CommandFile();
  if (!file) {
    boxes_->Show(WindowText("window/nothing-to-repair"), WindowText("window/nothing-to-repair-caption"), BoxIcon::None, {});
    return;
  }
  RepairFile(*file);
}

void TForm1::RepairFile(const std::string& input) {
  // The name offered is the file's own with "_修复" before its extension, in
  // the folder a copy was last saved in (else the file's own), on the
  // filter entry of its kind.
  const QFileInfo in(QFile::decodeName(QByteArray::fromStdString(input)));
  const QString suffix = in.suffix();
  const QString kept = RememberedFolder(QStringLiteral("repair"));
  // An entry analysed as a file ("outer.docx!/x.xlsx") has no folder: its
  // copy is offered beside the file it was found in.
  const std::size_t cut = in.exists() ? std::string::npos : input.find(kNestedSeparator);
  const QFileInfo outer(QFile::decodeName(QByteArray::fromStdString(input.substr(0, cut))));
  const QDir folder = kept.isEmpty() ? outer.dir() : QDir(kept);
  dlgRepair_.FileName = QDir::toNativeSeparators(
      folder.filePath(in.completeBaseName() + WindowText("window/repaired-suffix") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix)));
  dlgRepair_.InitialDir = kept;
  const std::vector<FilterEntry> filters = ParseFilter(dlgRepair_.Filter);
  dlgRepair_.FilterIndex = static_cast<int>(filters.size());
  for (std::size_t k = 0; k < filters.size(); ++k) {
    if (!suffix.isEmpty() && filters[k].pattern.compare(QStringLiteral("*.") + suffix, Qt::CaseInsensitive) == 0) {
      dlgRepair_.FilterIndex = static_cast<int>(k + 1);
    }
  }
  if (!dlgRepair_.Execute()) return;
  QString name = dlgRepair_.FileName;
  // A name typed without an extension gets the file's own.
  if (QFileInfo(name).suffix().isEmpty() && !suffix.isEmpty()) name += QLatin1Char('.') + suffix;
  RememberFolder(QStringLiteral("repair"), QFileInfo(name).absolutePath());
  if (startRepair_) startRepair_(input, QFile::encodeName(name).toStdString());
}

bool TForm1::SelectRecord(const std::string& path, ResultRow::Kind kind, std::uint64_t start, qint64 hint) {
  const std::vector<std::string>& sources = items_->sources();
  const auto it = std::find(sources.begin(), sources.end(), path);
  if (it == sources.end()) return false;
  const auto source = static_cast<std::uint32_t>(it - sources.begin());
  if (hint >= 0 && hint < items_->count()) {
    const ResultRow& row = items_->row(static_cast<int>(hint));
    if (row.source() == source && row.kind() == kind && row.start() == start) {
      SelectLine(hint);
      return true;
    }
  }
  for (int line = 0; line < items_->count(); ++line) {
    const ResultRow& row = items_->row(line);
    if (row.source() == source && row.kind() == kind && row.start() == start) {
      SelectLine(line);
      return true;
    }
  }
  return false;
}

void TForm1::SelectLine(qint64 line) {
  if (line < 0 || line >= items_->count()) return;
  // A line the find bar hides is shown by leaving the find bar.
  if (items_->rowOf(static_cast<int>(line)) < 0) CloseFind();
  const int row = items_->rowOf(static_cast<int>(line));
  if (row < 0) return;
  QTableView* list = ui_->lv1;
  const QModelIndex at = items_->index(row, 1);
  list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollTo(at, QAbstractItemView::PositionAtCenter);
  activateWindow();
}

void TForm1::Excel1Click() {
  // Nothing to save: the command is off while the list is empty.
  if (items_->count() == 0) return;
  dlgSave1_.InitialDir = RememberedFolder(QStringLiteral("save"));
  if (!dlgSave1_.Execute()) return;
  RememberFolder(QStringLiteral("save"), QFileInfo(dlgSave1_.FileName).absolutePath());
  QString name = dlgSave1_.FileName;
  // A name typed without an extension gets the workbook's own.
  if (QFileInfo(name).suffix().isEmpty()) name += QStringLiteral(".xlsx");
  if (startExport_) startExport_(QFile::encodeName(name).toStdString());
}

LineColours TForm1::lv1draw(int line) {
  if (line % 2 == 0) return {QBrush(QColor(166, 202, 240)), QBrush(QColor(255, 255, 255))};
  // Odd lines keep the list's own text colour.
  return {QBrush(QColor(255, 255, 255)), QBrush()};
}

void TForm1::UpdateLineHeight() {
  QTableView* list = ui_->lv1;
  const int text = QFontMetrics(list->font()).height();
  const int box = list->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, list);
  list->verticalHeader()->setDefaultSectionSize(std::max(text, box) + 4);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->edt1 && event->type() == QEvent::MouseButtonDblClick) {
    RunHandler(*boxes_, [this] { edt1DblClick(); });
    return true;
  }
  if (watched == ui_->lv1) {
    // The list's own Ctrl+C copies the current cell alone.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
      RunHandler(*boxes_, [this] { CopyLines(); });
      return true;
    }
    // Esc leaves the find bar from the list too; an edit in place takes
    // its own Esc before the list sees it.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && findOpen_) {
      CloseFind();
      return true;
    }
    switch (event->type()) {
      case QEvent::FontChange: UpdateLineHeight(); break;
      case QEvent::FocusIn:
      case QEvent::FocusOut: ui_->lv1->viewport()->update(); break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace zindrel
