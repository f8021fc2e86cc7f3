#include "ui/TForm1.h"

#include <QAction>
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
#include <QUrl>
#include <algorithm>

#include "export/Texts.h"
#include "extraction/Texts.h"
#include "platform/MessageBoxes.h"
#include "platform/ResizeKit.h"
#include "ui/RecordDetails.h"
#include "ui/TApplication.h"
#include "ui/Texts.h"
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

QString Text(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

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
  move(kDesignLeft, kDesignTop);
  // Parented to the form after the controls, so it outlives them.
  auto* groupStyle = new GroupBoxStyle;
  groupStyle->setParent(this);
  ui_->grp1->setStyle(groupStyle);
  ui_->grp2->setStyle(groupStyle);

  dlgOpen1_.Filter = QStringLiteral("Word2007|*.docx|Excel2007|*.xlsx|PPt2007|*.pptx|所有文件|*.*");
  dlgOpen1_.FilterIndex = 1;
  dlgOpen1_.AllowMultiSelect = true;
  dlgOpen1_.EnableSizing = true;
  dlgOpen1_.HideReadOnly = true;
  dlgCompare_.Filter = dlgOpen1_.Filter;
  dlgCompare_.EnableSizing = true;
  dlgCompare_.HideReadOnly = true;
  dlgSave1_.Filter = Text(texts::kExcelFilter);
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
  // After the layout's own items: what a line is made of.
  ui_->pm1->addSeparator();
  recordDetails_ = ui_->pm1->addAction(Text(texts::kRecordDetails));
  connect(recordDetails_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { RecordDetailsClick(); }); });
  structureCheck_ = ui_->pm1->addAction(Text(texts::kStructureCheck));
  connect(structureCheck_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { StructureCheckClick(); }); });
  compare_ = ui_->pm1->addAction(Text(texts::kCompareWithAnother));
  connect(compare_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { CompareClick(); }); });
  repair_ = ui_->pm1->addAction(Text(texts::kRepairSaveAs));
  connect(repair_, &QAction::triggered, this, [this] { RunHandler(*boxes_, [this] { RepairClick(); }); });
  // A double-click on the serial number edits it; anywhere else on a line
  // it opens the line's details.
  connect(list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.column() != 0) RunHandler(*boxes_, [&] { OpenRecordDetails(*items_, index.row(), *boxes_, this); });
  });

  rszkt1_ = new TResizeKit(this, QSize(kDesignClientWidth, kDesignClientHeight));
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
  dlgOpen1_.Execute();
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
  for (const QString& p : paths) {
    if (QFileInfo(p).isDir()) {
      boxes_->Show(Text(texts::kFolderDropped), Text(texts::kFolderDroppedCaption), BoxIcon::None, {});
      return false;
    }
  }
  QStringList files;
  for (const QString& p : paths) files << QDir::toNativeSeparators(QFileInfo(p).absoluteFilePath());
  dlgOpen1_.Files = files;
  dlgOpen1_.FileName = files.first();
  ui_->edt1->setText(files.first());
  btn1Click();
  return true;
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
  items_->Clear();
}

void TForm1::N1Click() {
  if (items_->checkedCount() == 0) {
    boxes_->Show(Text(texts::kNothingChecked), Text(texts::kNothingCheckedCaption), BoxIcon::None, {});
    return;
  }
  const QString folder = ChooseFolder(QString(), this);
  if (folder.isEmpty()) {
    boxes_->Show(Text(texts::kNoFolder), Text(texts::kNoFolderCaption), BoxIcon::None, {});
    return;
  }
  // The worker writes under exactly the folder chosen, whatever its name's
  // bytes: the path goes on as the file system spells it.
  if (startExtraction_) startExtraction_(QFile::encodeName(folder).toStdString());
}

QString TForm1::ChooseFolder(const QString& title, QWidget* owner) {
  return chooser_->ChooseFolder(title, owner);
}

void TForm1::N2Click() { items_->checkAll(); }

void TForm1::RecordDetailsClick() {
  const QModelIndex current = ui_->lv1->currentIndex();
  if (!current.isValid()) return;
  OpenRecordDetails(*items_, current.row(), *boxes_, this);
}

void TForm1::StructureCheckClick() {
  if (startCheck_) startCheck_();
}

std::optional<std::uint32_t> TForm1::CurrentSource() const {
  const std::vector<std::string>& sources = items_->sources();
  if (sources.empty() || items_->count() == 0) return std::nullopt;
  std::uint32_t source = 0;
  const QModelIndex current = ui_->lv1->currentIndex();
  if (current.isValid()) source = items_->row(current.row()).source();
  return source < sources.size() ? source : 0;
}

void TForm1::CompareClick() {
  const std::optional<std::uint32_t> source = CurrentSource();
  if (!source) {
    boxes_->Show(Text(texts::kNothingToCompare), Text(texts::kNothingToCompareCaption), BoxIcon::None, {});
    return;
  }
  if (!dlgCompare_.Execute()) return;
  if (startCompare_) startCompare_(items_->sources()[*source], QFile::encodeName(dlgCompare_.FileName).toStdString());
}

void TForm1::RepairClick() {
  const std::optional<std::uint32_t> source = CurrentSource();
  if (!source) {
    boxes_->Show(Text(texts::kNothingToRepair), Text(texts::kNothingToRepairCaption), BoxIcon::None, {});
    return;
  }
  const std::string input = items_->sources()[*source];
  // The name offered is the file's own with "_修复" before its extension, in
  // its folder, on the filter entry of its kind.
  const QFileInfo in(QFile::decodeName(QByteArray::fromStdString(input)));
  const QString suffix = in.suffix();
  dlgRepair_.FileName = QDir::toNativeSeparators(
      in.dir().filePath(in.completeBaseName() + QStringLiteral("_修复") + (suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix)));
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
  if (startRepair_) startRepair_(input, QFile::encodeName(name).toStdString());
}

bool TForm1::SelectRecord(const std::string& path, ResultRow::Kind kind, std::uint64_t start) {
  const std::vector<std::string>& sources = items_->sources();
  const auto it = std::find(sources.begin(), sources.end(), path);
  if (it == sources.end()) return false;
  const auto source = static_cast<std::uint32_t>(it - sources.begin());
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
  QTableView* list = ui_->lv1;
  const QModelIndex at = items_->index(static_cast<int>(line), 1);
  list->selectionModel()->setCurrentIndex(at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list->scrollTo(at, QAbstractItemView::PositionAtCenter);
  activateWindow();
}

void TForm1::Excel1Click() {
  if (!dlgSave1_.Execute()) return;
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
