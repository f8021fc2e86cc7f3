#include "ui/RecordWindow.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/FieldTexts.h"
#include "ui/HexModel.h"
#include "ui/ResultListModel.h"
#include "ui/WindowText.h"

namespace zindrel {

namespace {

QString Hex(const std::vector<std::uint8_t>& raw) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  QString s;
  s.reserve(static_cast<qsizetype>(raw.size() * 3));
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (i != 0) s += QLatin1Char(' ');
    s += QLatin1Char(kDigits[raw[i] >> 4]);
    s += QLatin1Char(kDigits[raw[i] & 0x0F]);
  }
  return s;
}

// A name's or a padding's bytes can run to thousands: the table shows the
// start, the hex view all of them.
QString ShortHex(const std::vector<std::uint8_t>& raw) {
  constexpr std::size_t kShown = 48;
  if (raw.size() <= kShown) return Hex(raw);
  return Hex(std::vector<std::uint8_t>(raw.begin(), raw.begin() + kShown)) + QStringLiteral(" …");
}

}  // namespace

RecordWindow::RecordWindow(const QString& title, RecordDecode decode, std::uint64_t first,
                           std::vector<std::uint8_t> bytes, QWidget* owner, ContentView::Starter content)
    : QWidget(owner, Qt::Window), decode_(std::move(decode)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(title);
  if (owner != nullptr) setFont(owner->font());

  table_ = new QStandardItemModel(0, kColumns, this);
  table_->setHorizontalHeaderLabels({WindowText("window/field-column/0"), WindowText("window/field-column/1"),
                                     WindowText("window/field-column/2"), WindowText("window/field-column/3"),
                                     WindowText("window/field-column/4"), WindowText("window/field-column/5")});
  for (const RecordField& f : decode_.fields) {
    QList<QStandardItem*> line;
    line << new QStandardItem(FieldName(f.id));
    line << new QStandardItem(QString::number(f.offset));
    line << new QStandardItem(QString::number(f.width));
    line << new QStandardItem(f.id == FieldId::Data ? QString() : ShortHex(f.raw));
    line << new QStandardItem(FieldValueText(f));
    line << new QStandardItem(FieldMeaningText(f, decode_.kind));
    // A cell cut short by its column shows the whole of itself on hover;
    // the bytes in full, not the start the cell shows.
    for (QStandardItem* item : line) {
      item->setEditable(false);
      item->setToolTip(item->text());
    }
    if (f.id != FieldId::Data) line[kRaw]->setToolTip(Hex(f.raw));
    table_->appendRow(line);
  }

  fields_ = new QTableView(this);
  fields_->setModel(table_);
  fields_->setSelectionBehavior(QAbstractItemView::SelectRows);
  fields_->setSelectionMode(QAbstractItemView::SingleSelection);
  fields_->verticalHeader()->hide();
  fields_->horizontalHeader()->setStretchLastSection(true);
  fields_->resizeColumnsToContents();
  // A long name's bytes would push value and meaning out of sight.
  fields_->setColumnWidth(kRaw, std::min(fields_->columnWidth(kRaw), fontMetrics().horizontalAdvance(QString(26, 'F'))));

  hexModel_ = new HexModel(this);
  hexModel_->SetBytes(first, std::move(bytes));
  hex_ = new QTableView(this);
  hex_->setModel(hexModel_);
  hex_->verticalHeader()->hide();
  hex_->setSelectionMode(QAbstractItemView::SingleSelection);
  hex_->setSelectionBehavior(QAbstractItemView::SelectItems);
  hex_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  hex_->horizontalHeader()->setMinimumSectionSize(fontMetrics().horizontalAdvance(QStringLiteral("0")));
  hex_->resizeColumnsToContents();

  findings_ = new QLabel(this);
  findings_->setWordWrap(true);
  QStringList lines;
  for (const Finding& f : decode_.findings) lines << RecordFindingText(f);
  findings_->setText(lines.join(QLatin1Char('\n')));
  findings_->setVisible(!lines.isEmpty());

  status_ = new QLabel(this);
  connect(hex_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { ShowByte(current); });

  copy_ = new QPushButton(WindowText("window/copy"), this);
  connect(copy_, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(TableText()); });
  connect(fields_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) { ShowField(current.row()); });

  auto* split = new QSplitter(Qt::Horizontal, this);
  split->addWidget(fields_);
  if (content) {
    content_ = new ContentView(std::move(content), this);
    pages_ = new QTabWidget(this);
    pages_->addTab(hex_, WindowText("window/record-bytes-page"));
    pages_->addTab(content_, WindowText("window/content-page"));
    connect(pages_, &QTabWidget::currentChanged, this, [this](int page) {
      if (pages_->widget(page) == content_) content_->Run();
    });
    split->addWidget(pages_);
  } else {
    split->addWidget(hex_);
  }
  // The dump keeps the width its sixteen columns and text need; the table
  // takes what is left.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 0);
  const int hexWidth = hex_->horizontalHeader()->length() + hex_->verticalScrollBar()->sizeHint().width() +
                       2 * hex_->frameWidth() + 4;
  split->setSizes({1100 - hexWidth, hexWidth});
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(status_, 1);
  buttons->addWidget(copy_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(split, 1);
  layout->addWidget(findings_);
  layout->addLayout(buttons);
  resize(1100, 600);
}

RecordWindow::~RecordWindow() = default;

void RecordWindow::ShowContent() {
  if (pages_ == nullptr) return;
  pages_->setCurrentWidget(content_);
  content_->Run();
}

void RecordWindow::ShowField(int row) {
  if (row < 0 || static_cast<std::size_t>(row) >= decode_.fields.size()) {
    hexModel_->Highlight(0, 0);
    return;
  }
  const RecordField& f = decode_.fields[static_cast<std::size_t>(row)];
  hexModel_->Highlight(f.offset, f.width);
  const QModelIndex at = hexModel_->IndexOf(f.offset);
  if (at.isValid()) hex_->scrollTo(at, QAbstractItemView::PositionAtTop);
}

void RecordWindow::ShowByte(const QModelIndex& at) {
  const std::optional<std::uint64_t> offset = hexModel_->OffsetAt(at);
  status_->setText(offset ? WindowText("window/byte-offset", {{"offset", *offset}, {"hex", QString::number(*offset, 16).toUpper().toStdString()}})
                          : QString());
}

void RecordWindow::MarkMismatch(FieldId id, const QString& tip) {
  for (std::size_t i = 0; i < decode_.fields.size(); ++i) {
    if (decode_.fields[i].id != id) continue;
    for (int c = 0; c < kColumns; ++c) {
      QStandardItem* item = table_->item(static_cast<int>(i), c);
      QFont bold = item->font();
      bold.setBold(true);
      item->setFont(bold);
      item->setForeground(QBrush(ResultListModel::MismatchColour()));
      item->setToolTip(item->toolTip() + QLatin1Char('\n') + tip);
    }
  }
  // Bold numbers are wider.
  fields_->resizeColumnToContents(kOffset);
  fields_->resizeColumnToContents(kWidth);
}

QString RecordWindow::TableText() const {
  QStringList lines;
  QStringList header;
  for (int c = 0; c < table_->columnCount(); ++c) header << table_->headerData(c, Qt::Horizontal).toString();
  lines << header.join(QLatin1Char('\t'));
  for (int r = 0; r < table_->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table_->columnCount(); ++c) {
      // The whole of the bytes, not the start the table shows.
      if (c == kRaw) {
        const RecordField& f = decode_.fields[static_cast<std::size_t>(r)];
        cells << (f.id == FieldId::Data ? QString() : Hex(f.raw));
      } else {
        cells << table_->item(r, c)->text();
      }
    }
    lines << cells.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

}  // namespace zindrel
