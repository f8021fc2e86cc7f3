/*
 * Serves a long list of result rows to a Qt table view. Batches enter through AppendRows, are
 * moved into chunks, and come out through data(), which turns a view row into a line with lineAt()
 * and then reads the stored row. Check marks and edited captions are keyed by line, so setting a
 * filter changes the view's rows and leaves both untouched. Each change to the set of rows is
 * bracketed by a begin and an end call of the base class, and whatever rowCount() reads must be up
 * to date before the end call.
 */
#include "ui/ResultListModel.h"

#include <QFont>
#include <QHeaderView>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <optional>

#include "analysis/ZipRecords.h"
#include "platform/TextCodec.h"
#include "text/ScanText.h"
#include "ui/WindowText.h"

namespace zindrel {

namespace {

// Touches A to Z alone; the bytes of multi-byte UTF-8 characters are all above 0x7F, so they pass
// through unharmed.
void AsciiLower(std::string& s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// A find text, read once for every line it is held against.
struct Query {
  std::string name;  // UTF-8, ASCII letters in lower case
  std::optional<std::uint64_t> offset;
};

// One text can be both a name and an offset: "10" finds names holding "10" as well as records
// covering offset 10. The name part keeps surrounding blanks, while the offset part is read from
// the trimmed text.
Query ReadQuery(const QString& text) {
  Query q;
  q.name = text.toUtf8().toStdString();
  AsciiLower(q.name);
  const QString t = text.trimmed();
  const bool hex = t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive);
  const QString digits = hex ? t.mid(2) : t;
  // The whole text must be digits, so "12ab" is a name and nothing else.
  const bool decimal = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
  });
  if (hex || decimal) {
    bool ok = false;
    const qulonglong value = digits.toULongLong(&ok, hex ? 16 : 10);
    // "0x1F" gives 31. A bare "0x", or a number too large for 64 bits, fails to convert and leaves
    // the query with a name alone.
    if (ok) q.offset = value;
  }
  return q;
}

bool Holds(const ResultRow& row, const Query& q) {
  // Both ends count as covered: a record with start 100 and end 149 is found by 100 and by 149.
  if (q.offset && row.start() <= *q.offset && *q.offset <= row.end()) return true;
  std::string name = NameForDisplay(row.name(), (row.flags() & kFlagUtf8) != 0);
  AsciiLower(name);
  return name.find(q.name) != std::string::npos;
}

// A cell on the clipboard: a tab or a line break in a name would start a
// new cell or line in whatever the text is pasted into.
QString ClipboardCell(QString text) {
  text.replace(QLatin1Char('\t'), QLatin1String("\\t"));
  text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
  text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
  return text;
}

}  // namespace

ResultListModel::ResultListModel(QObject* parent) : QAbstractTableModel(parent) {
  for (int c = 0; c < kColumnCount; ++c) {
    captions_[static_cast<std::size_t>(c)] = Utf8Text(text::ColumnCaption(WindowTextLanguage(), static_cast<std::size_t>(c)));
  }
}
ResultListModel::~ResultListModel() = default;

void ResultListModel::AppendRows(std::vector<ResultRow>&& rows) {
  if (rows.empty()) return;
  // With count_ at the largest int the room is 0, the batch is cut to nothing, and the second
  // empty test returns before any row is announced.
  const auto room = static_cast<std::size_t>(std::numeric_limits<int>::max() - count_);
  if (rows.size() > room) rows.resize(room);  // a view cannot address more lines
  if (rows.empty()) return;
  const int first = count_;
  const int last = count_ + static_cast<int>(rows.size()) - 1;
  // While a filter is set, only the new lines it keeps become rows.
  std::vector<int> kept;
  // Qt must be told the exact row range before the insertion, so the batch is matched here while
  // still outside the chunks. Its line numbers are already known: first plus the position in the
  // batch.
  if (filtering()) {
    const Query q = ReadQuery(filter_);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (Holds(rows[i], q)) kept.push_back(first + static_cast<int>(i));
    }
    // An empty range may not be announced, so a batch the filter hides entirely is stored without
    // any signal.
    if (!kept.empty()) beginInsertRows(QModelIndex(), static_cast<int>(shown_.size()),
                                       static_cast<int>(shown_.size() + kept.size()) - 1);
  } else {
    beginInsertRows(QModelIndex(), first, last);
  }
  for (ResultRow& r : rows) {
    // The low 14 bits of count_ are zero at 0, 16384, 32768 and so on, which is when the last
    // chunk is full or none exists. Reserving the full size keeps push_back from reallocating, so
    // references from row() survive later appends.
    if ((count_ & (kChunkSize - 1)) == 0) {
      chunks_.push_back(std::make_unique<std::vector<ResultRow>>());
      chunks_.back()->reserve(kChunkSize);
    }
    chunks_.back()->push_back(std::move(r));
    ++count_;
  }
  // Must come before endInsertRows(), because a view may ask for the new rows' check state as soon
  // as that signal arrives.
  checked_.resize(static_cast<std::size_t>(count_), false);
  if (!filtering()) {
    endInsertRows();
  } else if (!kept.empty()) {
    // New lines have higher numbers than those already shown, so appending keeps shown_ sorted,
    // which the binary search in rowOf() relies on.
    shown_.insert(shown_.end(), kept.begin(), kept.end());
    endInsertRows();
  }
}

void ResultListModel::Clear() {
  beginResetModel();
  chunks_.clear();
  chunks_.shrink_to_fit();
  // clear() would keep the capacity; swapping with an empty vector gives the memory back.
  std::vector<bool>().swap(checked_);
  sources_.clear();
  editedCaptions_.clear();
  count_ = 0;
  // The filter stays: lines of the next analysis are found as they come.
  shown_.clear();
  endResetModel();
}

// A line the filter hides still changes its mark, but no signal is sent because no view row shows
// it.
void ResultListModel::setChecked(int line, bool on) {
  if (line < 0 || line >= count_) return;
  if (checked_[static_cast<std::size_t>(line)] == on) return;
  checked_[static_cast<std::size_t>(line)] = on;
  const int at = rowOf(line);
  if (at < 0) return;
  const QModelIndex i = index(at, 0);
  emit dataChanged(i, i, {Qt::CheckStateRole});
}

std::uint64_t ResultListModel::checkedCount() const {
  return static_cast<std::uint64_t>(std::count(checked_.begin(), checked_.end(), true));
}

const std::string& ResultListModel::sourcePath(std::uint32_t index) const {
  // Static, so the reference returned for an unknown index stays valid after the call.
  static const std::string kNone;
  return index < sources_.size() ? sources_[index] : kNone;
}

// Marks hidden lines too, unlike checkRows(), which follows the view.
void ResultListModel::checkAll() {
  if (count_ == 0) return;
  checked_.assign(static_cast<std::size_t>(count_), true);
  // A filter may leave no rows, and index(-1, 0) would then be an invalid end for the range.
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void ResultListModel::uncheckAll() {
  if (count_ == 0) return;
  checked_.assign(static_cast<std::size_t>(count_), false);
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
}

void ResultListModel::checkRows(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, rowCount() - 1);
  if (first > last) return;
  for (int r = first; r <= last; ++r) checked_[static_cast<std::size_t>(lineAt(r))] = true;
  emit dataChanged(index(first, 0), index(last, 0), {Qt::CheckStateRole});
}

void ResultListModel::SetFilter(const QString& text) {
  if (text == filter_) return;
  // A reset makes views drop their selection and current cell, so a caller that wants to keep its
  // place must note the line beforehand and find it again with rowOf().
  beginResetModel();
  filter_ = text;
  shown_.clear();
  if (filtering()) {
    const Query q = ReadQuery(filter_);
    for (int line = 0; line < count_; ++line) {
      if (Holds(row(line), q)) shown_.push_back(line);
    }
  }
  endResetModel();
}

// Without a filter the row comes back unchecked, even when out of range; callers test it against
// rowCount() first.
int ResultListModel::lineAt(int row) const {
  if (!filtering()) return row;
  return row >= 0 && static_cast<std::size_t>(row) < shown_.size() ? shown_[static_cast<std::size_t>(row)] : -1;
}

int ResultListModel::rowOf(int line) const {
  if (!filtering()) return line >= 0 && line < count_ ? line : -1;
  const auto it = std::lower_bound(shown_.begin(), shown_.end(), line);
  return it != shown_.end() && *it == line ? static_cast<int>(it - shown_.begin()) : -1;
}

bool ResultListModel::Matches(const ResultRow& row, const QString& text) { return Holds(row, ReadQuery(text)); }

// Keeps the order of the numbers given and skips those outside the list.
QString ResultListModel::LinesAsText(const std::vector<int>& lines) const {
  QStringList out;
  QStringList header;
  for (int c = 0; c < kColumnCount; ++c) header << headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  out << header.join(QLatin1Char('\t'));
  for (const int line : lines) {
    if (line < 0 || line >= count_) continue;
    QStringList cells;
    for (int c = 0; c < kColumnCount; ++c) cells << ClipboardCell(Shown(CellText(line, c)));
    out << cells.join(QLatin1Char('\t'));
  }
  return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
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

// Column 0 belongs to the model, so column c shows cell c - 1 of the row. The text is uncut;
// Shown() shortens it for display.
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
  // Bit k of the mask stands for cell k: column 3 tests bit 2, value 4. Column 0 gives k = -1 and
  // must be ruled out before the shift.
  return k >= 0 && (row(line).mismatches() & (1u << k)) != 0;
}

const ResultRow* ResultListModel::CentralFor(int line) const {
  // A scan lists each local row right after the central row that points to
  // it, so the partner is the line before.
  if (line <= 0 || line >= count_) return nullptr;
  const ResultRow& local = row(line);
  if (local.kind() != ResultRow::Kind::Local) return nullptr;
  const ResultRow& before = row(line - 1);
  // At the border between two files the line before may belong to another source, where an equal
  // offset would mean nothing.
  if (before.kind() != ResultRow::Kind::Central || before.source() != local.source()) return nullptr;
  // In a ZIP central directory header, the four bytes at 42 hold the offset of the local header.
  if (Le32(before.fixed().data() + 42) != local.start()) return nullptr;
  return &before;
}

// An invalid result tells data() to fall back to the source path.
QVariant ResultListModel::MismatchTip(int line, int column) const {
  if (!Marked(line, column)) return {};
  const ResultRow* central = CentralFor(line);
  if (central == nullptr) return {};
  const int k = column - 1;
  const QString value =
      k == ResultRow::kNameCell
          ? QString::fromStdString(NameForDisplay(central->name(), (central->flags() & kFlagUtf8) != 0))
          : QString::fromStdString(central->Cell(k));
  return WindowText("window/mismatch-tip") + value;
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return filtering() ? static_cast<int>(shown_.size()) : count_;
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  // Past this test lineAt() cannot give -1, so the unchecked lookups below are in range.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int line = lineAt(index.row());
  // Lines alternate their colours as they stand in the view.
  const int shownAt = index.row();
  switch (role) {
    case Qt::DisplayRole: return Shown(CellText(line, index.column()));
    // The editor gets the full text, including what follows a zero character.
    case Qt::EditRole: return CellText(line, index.column());
    case Qt::CheckStateRole:
      if (index.column() != 0) return {};
      return checked_[static_cast<std::size_t>(line)] ? Qt::Checked : Qt::Unchecked;
    case Qt::TextAlignmentRole: return QVariant::fromValue(ColumnAlignment(index.column()));
    case Qt::BackgroundRole:
      if (colourer_) {
        QBrush b = colourer_(shownAt).background;
        if (b.style() != Qt::NoBrush) return b;
      }
      return {};
    case Qt::ForegroundRole:
      // Tested before the line colours, so a mismatch stays visible on lines that have a text
      // colour of their own.
      if (Marked(line, index.column())) return QBrush(MismatchColour());
      if (colourer_) {
        QBrush b = colourer_(shownAt).text;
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
    case Qt::ToolTipRole: {
      // A marked cell tells the central header's value; every other cell
      // the file its line came from, which nothing else on the line says.
      QVariant tip = MismatchTip(line, index.column());
      if (tip.isValid()) return tip;
      const std::string& path = sourcePath(row(line).source());
      if (path.empty()) return {};
      return QString::fromStdString(Utf8ForDisplay(path));
    }
    default: return {};
  }
}

bool ResultListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != 0 || index.row() >= rowCount()) return false;
  const int line = lineAt(index.row());
  if (role == Qt::CheckStateRole) {
    setChecked(line, value.toInt() == Qt::Checked);
    return true;
  }
  if (role == Qt::EditRole) {
    // Kept by line, so the edit follows its line when a filter moves it to another row. An emptied
    // caption counts as an edit and does not bring the built text back.
    editedCaptions_[line] = value.toString();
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
    return captions_[static_cast<std::size_t>(section)];
  }
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(ColumnAlignment(section));
  return {};
}

}  // namespace zindrel
