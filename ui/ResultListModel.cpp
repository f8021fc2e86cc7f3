#include "ui/ResultListModel.h"

#include <QFont>
#include <QHeaderView>
#include <algorithm>
#include <limits>

#include "analysis/ZipRecords.h"
#include "platform/TextCodec.h"
#include "ui/Texts.h"

namespace zindrel {

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {}
ResultListModel::~ResultListModel() = default;

void ResultListModel::AppendRows(std::vector<ResultRow>&& rows) {
  if (rows.empty()) return;
  const auto room = static_cast<std::size_t>(std::numeric_limits<int>::max() - count_);
  if (rows.size() > room) rows.resize(room);  // a view cannot address more lines
  if (rows.empty()) return;
  const int first = count_;
  const int last = count_ + static_cast<int>(rows.size()) - 1;
  beginInsertRows(QModelIndex(), first, last);
  for (ResultRow& r : rows) {
    if ((count_ & (kChunkSize - 1)) == 0) {
      chunks_.push_back(std::make_unique<std::vector<ResultRow>>());
      chunks_.back()->reserve(kChunkSize);
    }
    chunks_.back()->push_back(std::move(r));
    ++count_;
  }
  checked_.resize(static_cast<std::size_t>(count_), false);
  endInsertRows();
}

void ResultListModel::Clear() {
  beginResetModel();
  chunks_.clear();
  chunks_.shrink_to_fit();
  std::vector<bool>().swap(checked_);
  sources_.clear();
  editedCaptions_.clear();
  count_ = 0;
  endResetModel();
}

void ResultListModel::setChecked(int line, bool on) {
  if (line < 0 || line >= count_) return;
  if (checked_[static_cast<std::size_t>(line)] == on) return;
  checked_[static_cast<std::size_t>(line)] = on;
  const QModelIndex i = index(line, 0);
  emit dataChanged(i, i, {Qt::CheckStateRole});
}

std::uint64_t ResultListModel::checkedCount() const {
  return static_cast<std::uint64_t>(std::count(checked_.begin(), checked_.end(), true));
}

const std::string& ResultListModel::sourcePath(std::uint32_t index) const {
  static const std::string kNone;
  return index < sources_.size() ? sources_[index] : kNone;
}

void ResultListModel::checkAll() {
  if (count_ == 0) return;
  checked_.assign(static_cast<std::size_t>(count_), true);
  emit dataChanged(index(0, 0), index(count_ - 1, 0), {Qt::CheckStateRole});
}

const ResultRow& ResultListModel::row(int line) const {
  return (*chunks_[static_cast<std::size_t>(line >> kChunkBits)])
      [static_cast<std::size_t>(line & (kChunkSize - 1))];
}

QString ResultListModel::caption(int line) const {
  auto it = editedCaptions_.find(line);
  if (it != editedCaptions_.end()) return it->second;
  return QString::fromStdString(row(line).Caption());
}

Qt::Alignment ResultListModel::ColumnAlignment(int column) {
  // Columns 1..12 (type to uncompressed size) are centred, the rest left.
  const bool centred = column >= 1 && column <= 12;
  return (centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}

void ResultListModel::ApplyColumnWidths(QHeaderView* header) {
  for (int c = 0; c < kColumnCount && c < header->count(); ++c) {
    header->resizeSection(c, kColumnWidths[static_cast<std::size_t>(c)]);
  }
}

QString ResultListModel::Shown(QString text) {
  const qsizetype zero = text.indexOf(QChar(u'\0'));
  if (zero >= 0) text.truncate(zero);
  return text;
}

QString ResultListModel::CellText(int line, int column) const {
  if (column == 0) return caption(line);
  const ResultRow& r = row(line);
  const int k = column - 1;
  if (k == ResultRow::kNameCell) {
    return QString::fromStdString(NameForDisplay(r.name(), (r.flags() & kFlagUtf8) != 0));
  }
  return QString::fromStdString(r.Cell(k));
}

bool ResultListModel::Marked(int line, int column) const {
  const int k = column - 1;
  return k >= 0 && (row(line).mismatches() & (1u << k)) != 0;
}

const ResultRow* ResultListModel::CentralFor(int line) const {
  // A scan lists each local row right after the central row that points to
  // it, so the partner is the line before.
  if (line <= 0 || line >= count_) return nullptr;
  const ResultRow& local = row(line);
  if (local.kind() != ResultRow::Kind::Local) return nullptr;
  const ResultRow& before = row(line - 1);
  if (before.kind() != ResultRow::Kind::Central || before.source() != local.source()) return nullptr;
  if (Le32(before.fixed().data() + 42) != local.start()) return nullptr;
  return &before;
}

QVariant ResultListModel::MismatchTip(int line, int column) const {
  if (!Marked(line, column)) return {};
  const ResultRow* central = CentralFor(line);
  if (central == nullptr) return {};
  const int k = column - 1;
  const QString value =
      k == ResultRow::kNameCell
          ? QString::fromStdString(NameForDisplay(central->name(), (central->flags() & kFlagUtf8) != 0))
          : QString::fromStdString(central->Cell(k));
  return QString::fromUtf8(texts::kMismatchTip.data(), static_cast<qsizetype>(texts::kMismatchTip.size())) + value;
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : count_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= count_) return {};
  const int line = index.row();
  switch (role) {
    case Qt::DisplayRole: return Shown(CellText(line, index.column()));
    case Qt::EditRole: return CellText(line, index.column());
    case Qt::CheckStateRole:
      if (index.column() != 0) return {};
      return checked_[static_cast<std::size_t>(line)] ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole: return QVariant::fromValue(ColumnAlignment(index.column()));
    case Qt::BackgroundRole:
      if (colourer_) {
        QBrush b = colourer_(line).background;
        if (b.style() != Qt::NoBrush) return b;
      }
      return {};
    case Qt::ForegroundRole:
      if (Marked(line, index.column())) return QBrush(MismatchColour());
      if (colourer_) {
        QBrush b = colourer_(line).text;
        if (b.style() != Qt::NoBrush) return b;
      }
      return {};
    case Qt::FontRole:
      if (Marked(line, index.column())) {
        QFont bold;
        bold.setBold(true);
        return bold;
      }
      return {};
    case Qt::ToolTipRole: return MismatchTip(line, index.column());
    default: return {};
  }
}

bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || index.row() >= count_) return false;
  if (role == Qt::CheckStateRole) {
    setChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
  }
  if (role == Qt::EditRole) {
    editedCaptions_[index.row()] = value.toString();
    emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    return true;
  }
  return false;
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
  if (index.column() == 0) f |= Qt::ItemIsUserCheckable | Qt::ItemIsEditable;
  return f;
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  if (role == Qt::DisplayRole) {
    return QString::fromUtf8(kColumnCaptions[static_cast<std::size_t>(section)].data(),
                             static_cast<qsizetype>(kColumnCaptions[static_cast<std::size_t>(section)].size()));
  }
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(section));
  return {};
}

}  // namespace zindrel
