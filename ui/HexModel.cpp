#include "ui/HexModel.h"
#include "ui/WindowText.h"

#include <QBrush>
#include <QFontDatabase>

namespace zindrel {

HexModel::HexModel(QObject* parent) : QAbstractTableModel(parent) {}

void HexModel::SetBytes(std::uint64_t first, std::vector<std::uint8_t> bytes) {
  beginResetModel();
  first_ = first;
  bytes_ = std::move(bytes);
  hlStart_ = 0;
  hlWidth_ = 0;
  endResetModel();
}

void HexModel::AppendBytes(std::span<const std::uint8_t> more) {
  if (more.empty()) return;
  const int before = rowCount();
  const std::uint64_t span = first_ % kBytesPerLine + bytes_.size() + more.size();
  const int after = static_cast<int>((span + kBytesPerLine - 1) / kBytesPerLine);
  // The last line may have been short: it fills up before new lines come.
  const bool lastShort = before > 0 && (first_ % kBytesPerLine + bytes_.size()) % kBytesPerLine != 0;
  if (after > before) beginInsertRows({}, before, after - 1);
  bytes_.insert(bytes_.end(), more.begin(), more.end());
  if (after > before) endInsertRows();
  if (lastShort) emit dataChanged(index(before - 1, 0), index(before - 1, kTextColumn));
}

void HexModel::Highlight(std::uint64_t start, std::uint64_t width) {
  hlStart_ = start;
  hlWidth_ = width;
  if (rowCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::BackgroundRole});
}

std::uint64_t HexModel::LineStart(int row) const {
  return first_ - first_ % kBytesPerLine + static_cast<std::uint64_t>(row) * kBytesPerLine;
}

QModelIndex HexModel::IndexOf(std::uint64_t at) const {
  if (at < first_ || at - first_ >= bytes_.size()) return {};
  const std::uint64_t fromLine = at - (first_ - first_ % kBytesPerLine);
  return index(static_cast<int>(fromLine / kBytesPerLine), static_cast<int>(fromLine % kBytesPerLine) + 1);
}

std::optional<std::uint64_t> HexModel::OffsetAt(const QModelIndex& index) const {
  if (!index.isValid() || index.column() == kOffsetColumn || index.column() == kTextColumn) return std::nullopt;
  const std::uint64_t at = LineStart(index.row()) + static_cast<std::uint64_t>(index.column() - 1);
  if (at < first_ || at - first_ >= bytes_.size()) return std::nullopt;
  return at;
}

int HexModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || bytes_.empty()) return 0;
  const std::uint64_t span = first_ % kBytesPerLine + bytes_.size();
  return static_cast<int>((span + kBytesPerLine - 1) / kBytesPerLine);
}

int HexModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kTextColumn + 1; }

QVariant HexModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const std::uint64_t line = LineStart(index.row());
  const int column = index.column();
  if (role == Qt::FontRole) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (column == kOffsetColumn) {
    // Eight digits at least, so the column lines up until 4 GiB.
    if (role == Qt::DisplayRole) return QStringLiteral("%1").arg(line, 8, 16, QLatin1Char('0')).toUpper();
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  if (column == kTextColumn) {
    if (role != Qt::DisplayRole) return {};
    QString text;
    for (int i = 0; i < kBytesPerLine; ++i) {
      const std::uint64_t at = line + static_cast<std::uint64_t>(i);
      if (at < first_ || at - first_ >= bytes_.size()) {
        text += QLatin1Char(' ');
        continue;
      }
      const std::uint8_t b = bytes_[static_cast<std::size_t>(at - first_)];
      text += (b >= 0x20 && b < 0x7F) ? QLatin1Char(static_cast<char>(b)) : QLatin1Char('.');
    }
    return text;
  }
  const std::uint64_t at = line + static_cast<std::uint64_t>(column - 1);
  if (at < first_ || at - first_ >= bytes_.size()) return {};
  switch (role) {
    case Qt::DisplayRole: {
      const std::uint8_t b = bytes_[static_cast<std::size_t>(at - first_)];
      static constexpr char kDigits[] = "0123456789ABCDEF";
      const char pair[2] = {kDigits[b >> 4], kDigits[b & 0x0F]};
      return QString::fromLatin1(pair, 2);
    }
    case Qt::BackgroundRole:
      return Highlighted(at) ? QVariant(QBrush(HighlightColour())) : QVariant();
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignCenter);
    case Qt::ToolTipRole: return QString::number(at);
    default: return {};
  }
}

QVariant HexModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  if (section == kOffsetColumn) return WindowText("window/hex-offset");
  if (section == kTextColumn) return WindowText("window/hex-text");
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return QString(QLatin1Char(kDigits[section - 1]));
}

}  // namespace zindrel
