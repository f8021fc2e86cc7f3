// The bytes of one record as a hex dump: sixteen bytes a line, each line led
// by the absolute offset of its first byte in hexadecimal, as the column
// headers count, followed by the bytes as text.
// One range of bytes can be highlighted: the field selected beside it.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zindrel {

class HexModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kBytesPerLine = 16;
  static constexpr int kOffsetColumn = 0;
  static constexpr int kTextColumn = kBytesPerLine + 1;

  explicit HexModel(QObject* parent = nullptr);

  // The bytes shown, the first at absolute offset `first`.
  void SetBytes(std::uint64_t first, std::vector<std::uint8_t> bytes);
  // More bytes after the last: content that arrives in pages.
  void AppendBytes(std::span<const std::uint8_t> more);
  // Highlights [start, start + width) in absolute offsets; width 0 clears.
  void Highlight(std::uint64_t start, std::uint64_t width);
  // The line and column showing the byte at absolute offset `at`, if shown.
  QModelIndex IndexOf(std::uint64_t at) const;
  // The absolute offset of the byte a cell shows; none for the offset and
  // text columns, or a cell beside the record.
  std::optional<std::uint64_t> OffsetAt(const QModelIndex& index) const;

  std::uint64_t first() const { return first_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  static QColor HighlightColour() { return QColor(255, 214, 102); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  bool Highlighted(std::uint64_t at) const { return at >= hlStart_ && at - hlStart_ < hlWidth_; }
  // Offsets are shown from a line boundary of the file, so a record that
  // starts mid-line lines up with a dump of the whole file.
  std::uint64_t LineStart(int row) const;

  std::uint64_t first_ = 0;
  std::vector<std::uint8_t> bytes_;
  std::uint64_t hlStart_ = 0;
  std::uint64_t hlWidth_ = 0;
};

}  // namespace zindrel
