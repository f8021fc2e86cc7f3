// "内容": an entry's content in the record window. Text in lines (XML
// indented), anything else as hex like the record's bytes; read on a worker
// and shown page by page as it comes, so that a part of hundreds of
// megabytes shows its start at once and scrolls while the rest arrives.
// Places a finding or a comparison points at are marked in the line, in
// characters.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/Findings.h"
#include "workers/TContentThread.h"

class QLabel;
class QTableView;

namespace zindrel {

class ContentView;
class HexModel;

// Text in lines: one row a line, a line longer than kRowChars characters
// wrapped onto rows of its own, so that a part stored on one line of
// megabytes reads down the page to its end. The text is kept once, as
// UTF-8; rows are offsets into it.
class ContentModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { kLine, kText, kColumns };
  // A row's marks: a list of QPoint(start, length) in UTF-16 units of the
  // row's text.
  static constexpr int kMarksRole = Qt::UserRole + 1;
  static constexpr std::size_t kRowChars = 160;

  explicit ContentModel(QObject* parent = nullptr);

  void Clear();
  // The next text; a line may go on in the next call.
  void Append(std::string_view utf8);
  // Marks `length` characters from `column` (both counting from 1, in
  // characters) of line `line`, on as many of its rows as they cover.
  // Returns the cell where the mark starts, or an invalid index when the
  // text does not hold that line (yet).
  QModelIndex Mark(std::uint64_t line, std::uint64_t column, std::uint64_t length = 1);
  // The whole of line `line` (from 1) as far as it has arrived, without
  // its line break; empty past the last line.
  std::string_view LineText(std::uint64_t line) const;
  // Every mark gone.
  void ClearMarks();

  std::uint64_t lines() const { return lineFirstRow_.size(); }
  const std::string& text() const { return text_; }
  // The row's text, without its line break.
  QString RowText(int row) const;
  // The line a row belongs to, from 1.
  std::uint64_t LineOfRow(int row) const;
  static QColor MarkColour() { return QColor(255, 214, 102); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::string text_;
  std::vector<std::uint64_t> rowStart_;       // where each row starts in text_
  std::vector<std::uint32_t> lineFirstRow_;   // the first row of each line
  bool lineOpen_ = false;                     // the last line has not ended yet
  std::map<int, QList<QPoint>> marks_;
};

// Paints a row's text with its marks behind it.
class MarkDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Between the worker and the view: forwards while the view is there.
class ContentSession final : public ContentWindow {
 public:
  explicit ContentSession(ContentView& view) : view_(&view) {}
  void Detach() {
    view_ = nullptr;
    stop_.store(true);
  }

  void ContentStarted(ContentKind kind) override;
  void ContentArrived(std::string page) override;
  void ContentPlaceFound(std::size_t index, TextPlace shown) override;
  void ContentEnded(std::shared_ptr<const ContentOutcome> outcome) override;
  bool ContentStopRequested() override { return stop_.load(); }

 private:
  ContentView* view_;
  std::atomic<bool> stop_{false};
};

class ContentView final : public QWidget {
  Q_OBJECT

 public:
  // Starts the worker for the view, with the places in the part as stored
  // to find in indented XML; the worker reports to the session the view
  // hands over.
  using Starter = std::function<void(std::shared_ptr<ContentSession> session, std::vector<TextPlace> places)>;

  ContentView(Starter start, QWidget* parent = nullptr);
  ~ContentView() override;

  // Findings on this part: the place each one's "xml_line" and
  // "xml_column" name in the part as stored is marked where it is on the
  // page (in indented XML, the element's start tag whole), and the page
  // scrolls to the first of them as soon as its line has arrived. Set
  // before Run.
  void SetPartFindings(std::vector<Finding> findings);
  // Reads the content, once; later calls do nothing.
  void Run();
  bool Started() const { return started_; }
  bool Running() const { return running_; }

  QTableView* view() const { return view_; }
  QLabel* status() const { return status_; }
  ContentModel& textModel() const { return *text_; }
  HexModel& hexModel() const { return *hex_; }
  ContentKind kind() const { return kind_; }
  const ContentOutcome* outcome() const { return outcome_.get(); }

  // From the session.
  void Start(ContentKind kind);
  void Arrive(std::string page);
  void Found(std::size_t index, TextPlace shown);
  void End(std::shared_ptr<const ContentOutcome> outcome);

 private:
  // Marks the findings' places whose lines are whole on the page now;
  // once the content has ended, the parser's own place too.
  void MarkPlaces();
  // Shows the mark that starts at `at`, its line's number in sight.
  void ScrollToMark(const QModelIndex& at);
  void ShowStatus();

  Starter start_;
  std::shared_ptr<ContentSession> session_;
  std::vector<Finding> findings_;
  // The findings' places in the part as stored, in their order; where each
  // is on the page once known, and whether it is marked.
  std::vector<TextPlace> places_;
  std::vector<std::optional<TextPlace>> targets_;
  std::vector<bool> targetMarked_;
  ContentModel* text_;
  HexModel* hex_;
  QTableView* view_;
  QLabel* status_;
  ContentKind kind_ = ContentKind::Text;
  std::uint64_t received_ = 0;
  std::shared_ptr<const ContentOutcome> outcome_;
  bool started_ = false;
  bool running_ = false;
  bool scrolled_ = false;  // the page went to a mark; later ones do not move it
};

}  // namespace zindrel
