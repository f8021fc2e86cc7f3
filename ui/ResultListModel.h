// The rows behind the result list lv1.
//
// Lists reach millions of lines, so a line costs one compact ResultRow and
// one bit of check mark; every text is made in data() only while a cell is
// being painted. Rows sit in fixed-size chunks: appending never moves the
// rows already stored and leaves at most one partly filled chunk unused.
//
// A find filter may hide lines. The view's rows are then the lines shown,
// in list order; everything else here (count, row, check marks, captions)
// speaks of lines, all of them, and lineAt() turns a row of the view into
// its line.
#pragma once

#include <QAbstractTableModel>
#include <QBrush>
#include <QColor>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/ResultRow.h"

class QHeaderView;

namespace zindrel {

// The colours a line is painted in. A missing brush keeps the list's own.
struct LineColours {
  QBrush background;
  QBrush text;
};

class ResultListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumnCount = ResultRow::kCellCount + 1;
  // The text of a cell that disagrees with the central record.
  static QColor MismatchColour() { return QColor(139, 0, 0); }
  // Widths in pixels of columns 0..22.
  static constexpr std::array<int, kColumnCount> kColumnWidths = {
      40, 70, 60, 60, 90, 90, 90, 60, 90, 90, 90, 80, 80, 90, 90, 90, 90, 90, 90, 80, 200, 60, 60};

  explicit ResultListModel(QObject* parent = nullptr);
  ~ResultListModel() override;

  // For the scan worker and the extraction command.
  void AppendRows(std::vector<ResultRow>&& rows);  // one insertion per batch
  void Clear();
  int count() const { return count_; }
  bool isChecked(int line) const { return checked_[static_cast<std::size_t>(line)]; }
  // Looks at every line.
  std::uint64_t checkedCount() const;
  // The paths of the analysis that listed the rows, as exact path bytes; a
  // row's source() indexes them. Not shown anywhere: extraction reads them.
  void SetSources(std::vector<std::string> paths) { sources_ = std::move(paths); }
  const std::vector<std::string>& sources() const { return sources_; }
  // Empty for an index the analysis did not have.
  const std::string& sourcePath(std::uint32_t index) const;
  // The central line that points to local line `line`: the line before it,
  // as a scan lists them. Null for a central line, or when there is none.
  const ResultRow* CentralFor(int line) const;
  void setChecked(int line, bool on);
  void checkAll();
  void uncheckAll();
  // Checks the lines on rows first..last of the view.
  void checkRows(int first, int last);
  const ResultRow& row(int line) const;
  // The "SN" text as the user last left it (edited in place or as built).
  QString caption(int line) const;

  // Decides each line's colours by its number; unset, lines keep the list's
  // own colours.
  using LineColourer = std::function<LineColours(int line)>;
  void setLineColourer(LineColourer colourer) { colourer_ = std::move(colourer); }

  static Qt::Alignment ColumnAlignment(int column);
  static void ApplyColumnWidths(QHeaderView* header);
  // The text a cell shows: everything before its first zero character.
  static QString Shown(QString text);

  // Shows only the lines whose name, as shown, holds `text` (letters of
  // either case), or, when `text` is an offset (decimal, or hexadecimal
  // after "0x"), whose record covers it. An empty text shows every line.
  void SetFilter(const QString& text);
  const QString& filter() const { return filter_; }
  bool filtering() const { return !filter_.isEmpty(); }
  // The line on row `row` of the view, and the row showing `line` (-1 while
  // the filter hides it).
  int lineAt(int row) const;
  int rowOf(int line) const;
  // Whether a line's record has `text` as SetFilter reads it.
  static bool Matches(const ResultRow& row, const QString& text);

  // The lines as text for the clipboard: the column captions, then one line
  // each, every cell as shown, tab-separated.
  QString LinesAsText(const std::vector<int>& lines) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  static constexpr int kChunkBits = 14;
  static constexpr int kChunkSize = 1 << kChunkBits;

  QString CellText(int line, int column) const;
  // A cell of a local line that disagrees with its central line: bold, dark
  // red, and its tooltip gives the central value.
  bool Marked(int line, int column) const;
  QVariant MismatchTip(int line, int column) const;

  // The captions in the window's language, looked up once: the header asks
  // for them at every paint.
  std::array<QString, kColumnCount> captions_;
  std::vector<std::unique_ptr<std::vector<ResultRow>>> chunks_;
  std::vector<bool> checked_;
  std::vector<std::string> sources_;
  std::unordered_map<int, QString> editedCaptions_;
  int count_ = 0;
  LineColourer colourer_;
  // The filter, and while it is set the lines it shows, in order.
  QString filter_;
  std::vector<int> shown_;
};

}  // namespace zindrel
