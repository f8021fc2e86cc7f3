#include "ui/ContentView.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/FindingTexts.h"
#include "ui/HexModel.h"
#include "ui/WindowText.h"

namespace zindrel {

namespace {

std::optional<std::uint64_t> Number(const Finding& f, std::string_view key) {
  const FindingValue* v = f.Value(key);
  if (v == nullptr) return std::nullopt;
  if (const auto* n = std::get_if<std::uint64_t>(&v->value)) return *n;
  return std::nullopt;
}

bool Continues(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where `chars` characters from `at` end in s, or `end` when sooner.
std::size_t AfterChars(std::string_view s, std::size_t at, std::size_t end, std::uint64_t chars) {
  for (std::uint64_t n = 0; n < chars && at < end; ++n) {
    ++at;
    while (at < end && Continues(s[at])) ++at;
  }
  return at;
}

std::uint64_t Utf8Chars(std::string_view s) {
  return static_cast<std::uint64_t>(std::count_if(s.begin(), s.end(), [](char c) { return !Continues(c); }));
}

// How many characters to mark from the start of `s`: a start tag whole, to
// its '>' (a '>' inside a quoted value does not end it), else the one
// character. Nothing while s holds a tag's start but not its end.
std::optional<std::uint64_t> MarkLength(std::string_view s) {
  if (s.size() < 2 || s[0] != '<' || s[1] == '/' || s[1] == '!' || s[1] == '?') return s.empty() ? std::nullopt : std::optional<std::uint64_t>(1);
  std::uint64_t chars = 0;
  char quote = 0;
  for (const char c : s) {
    if (!Continues(c)) ++chars;
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return chars;
    }
  }
  return std::nullopt;
}

// Where a finding points in the part as stored: a line and a column, or a
// whole line (column 0).
std::optional<TextPlace> PlaceOf(const Finding& f) {
  const auto line = Number(f, "xml_line");
  if (!line || *line == 0) return std::nullopt;
  return TextPlace{*line, Number(f, "xml_column").value_or(0)};
}

// UTF-16 index of the character `chars` characters into s (counting from 0).
int Utf16At(const QString& s, std::uint64_t chars) {
  int i = 0;
  for (std::uint64_t c = 0; c < chars && i < s.size(); ++c) i += s.at(i).isHighSurrogate() && i + 1 < s.size() ? 2 : 1;
  return i;
}

std::uint64_t CharCount(const QString& s) {
  std::uint64_t n = 0;
  for (int i = 0; i < s.size(); ++i) {
    if (!s.at(i).isLowSurrogate()) ++n;
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------------------

ContentModel::ContentModel(QObject* parent) : QAbstractTableModel(parent) {}

void ContentModel::Clear() {
  beginResetModel();
  text_.clear();
  rowStart_.clear();
  lineFirstRow_.clear();
  lineOpen_ = false;
  marks_.clear();
  endResetModel();
}

void ContentModel::Append(std::string_view utf8) {
  if (utf8.empty()) return;
  const int before = rowCount();
  // The last row may grow: it is shown again.
  const bool lastGrows = lineOpen_ && before > 0;
  const std::uint64_t from = text_.size();
  text_.append(utf8);
  std::vector<std::uint64_t> starts;
  std::vector<std::uint32_t> firsts;
  std::uint64_t rowAt = lineOpen_ && before > 0 ? rowStart_.back() : from;
  bool open = lineOpen_ && before > 0;
  if (!open) {
    starts.push_back(from);
    firsts.push_back(static_cast<std::uint32_t>(before));
    open = true;
  }
  const std::string_view all(text_);
  std::uint64_t at = from;
  while (at < all.size()) {
    const std::size_t nl = all.find('\n', static_cast<std::size_t>(at));
    const std::uint64_t lineEnd = nl == std::string_view::npos ? all.size() : nl;
    // Wraps the row while it holds more characters than a row may.
    for (;;) {
      const std::size_t cut = AfterChars(all, static_cast<std::size_t>(rowAt), static_cast<std::size_t>(lineEnd), kRowChars);
      if (cut >= lineEnd) break;
      rowAt = cut;
      starts.push_back(rowAt);
    }
    if (nl == std::string_view::npos) break;
    at = nl + 1;
    if (at < all.size()) {
      rowAt = at;
      firsts.push_back(static_cast<std::uint32_t>(before + static_cast<int>(starts.size())));
      starts.push_back(at);
      open = true;
    } else {
      open = false;
    }
  }
  if (!starts.empty()) beginInsertRows({}, before, before + static_cast<int>(starts.size()) - 1);
  rowStart_.insert(rowStart_.end(), starts.begin(), starts.end());
  lineFirstRow_.insert(lineFirstRow_.end(), firsts.begin(), firsts.end());
  // A break at the very end leaves the next line to the next call.
  lineOpen_ = open;
  if (!utf8.empty() && utf8.back() == '\n') lineOpen_ = false;
  if (!starts.empty()) endInsertRows();
  if (lastGrows) emit dataChanged(index(before - 1, kText), index(before - 1, kText));
}

QString ContentModel::RowText(int row) const {
  if (row < 0 || row >= rowCount()) return {};
  const std::uint64_t start = rowStart_[static_cast<std::size_t>(row)];
  std::uint64_t end = static_cast<std::size_t>(row) + 1 < rowStart_.size() ? rowStart_[static_cast<std::size_t>(row) + 1]
                                                                          : text_.size();
  while (end > start && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return QString::fromUtf8(text_.data() + start, static_cast<qsizetype>(end - start));
}

std::uint64_t ContentModel::LineOfRow(int row) const {
  const auto it = std::upper_bound(lineFirstRow_.begin(), lineFirstRow_.end(), static_cast<std::uint32_t>(row));
  return static_cast<std::uint64_t>(it - lineFirstRow_.begin());
}

std::string_view ContentModel::LineText(std::uint64_t line) const {
  if (line == 0 || line > lineFirstRow_.size()) return {};
  const std::uint64_t start = rowStart_[lineFirstRow_[static_cast<std::size_t>(line - 1)]];
  std::uint64_t end = line < lineFirstRow_.size() ? rowStart_[lineFirstRow_[static_cast<std::size_t>(line)]] : text_.size();
  while (end > start && (text_[end - 1] == '\n' || text_[end - 1] == '\r')) --end;
  return std::string_view(text_).substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

QModelIndex ContentModel::Mark(std::uint64_t line, std::uint64_t column, std::uint64_t length) {
  if (line == 0 || line > lineFirstRow_.size()) return {};
  int row = static_cast<int>(lineFirstRow_[static_cast<std::size_t>(line - 1)]);
  const int lastRow = line < lineFirstRow_.size() ? static_cast<int>(lineFirstRow_[static_cast<std::size_t>(line)]) - 1
                                                  : rowCount() - 1;
  // Walks the line's rows to the one that holds the column.
  std::uint64_t skip = column > 0 ? column - 1 : 0;
  QString text = RowText(row);
  for (std::uint64_t n = CharCount(text); skip >= n && row < lastRow; n = CharCount(text)) {
    skip -= n;
    text = RowText(++row);
  }
  const QModelIndex at = index(row, kText);
  // Then marks row by row for as long as the mark goes on.
  std::uint64_t left = std::max<std::uint64_t>(length, 1);
  for (;;) {
    const std::uint64_t n = CharCount(text);
    const int start = std::min<int>(Utf16At(text, skip), static_cast<int>(text.size()));
    const int end = std::max(start + 1, Utf16At(text, skip + left));
    marks_[row].append(QPoint(start, end - start));
    emit dataChanged(index(row, 0), index(row, kText));
    const std::uint64_t taken = n > skip ? n - skip : 0;
    if (left <= taken || row >= lastRow) break;
    left -= taken;
    skip = 0;
    text = RowText(++row);
  }
  return at;
}

void ContentModel::ClearMarks() {
  auto marks = std::move(marks_);
  marks_.clear();
  for (const auto& [row, list] : marks) emit dataChanged(index(row, 0), index(row, kText));
}

int ContentModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rowStart_.size());
}

int ContentModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant ContentModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int row = index.row();
  if (role == Qt::FontRole) return QFontDatabase::systemFont(QFontDatabase::FixedFont);
  if (index.column() == kLine) {
    if (role == Qt::DisplayRole) {
      // A wrapped line's number stands on its first row only.
      const bool first = std::binary_search(lineFirstRow_.begin(), lineFirstRow_.end(), static_cast<std::uint32_t>(row));
      return first ? QVariant(QString::number(LineOfRow(row))) : QVariant();
    }
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  }
  switch (role) {
    case Qt::DisplayRole: return RowText(row);
    case kMarksRole: {
      const auto it = marks_.find(row);
      if (it == marks_.end()) return {};
      QVariantList list;
      for (const QPoint& p : it->second) list << p;
      return list;
    }
    default: return {};
  }
}

QVariant ContentModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  return section == kLine ? WindowText("window/content-line-header") : WindowText("window/content-text-header");
}

// ---------------------------------------------------------------------------

void MarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QVariantList marks = index.data(ContentModel::kMarksRole).toList();
  if (marks.isEmpty()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  QStyleOptionViewItem opt = option;
  initStyleOption(&opt, index);
  const QString text = opt.text;
  opt.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
  const QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget).adjusted(2, 0, -2, 0);
  const QFontMetrics fm(opt.font);
  painter->save();
  painter->setClipRect(option.rect);
  for (const QVariant& v : marks) {
    const QPoint m = v.toPoint();
    const int x = r.left() + fm.horizontalAdvance(text.left(m.x()));
    const int w = std::max(fm.horizontalAdvance(text.mid(m.x(), m.y())), fm.horizontalAdvance(QLatin1Char(' ')));
    painter->fillRect(QRect(x, r.top(), w, r.height()), ContentModel::MarkColour());
  }
  painter->setFont(opt.font);
  painter->setPen(opt.palette.color((opt.state & QStyle::State_Selected) != 0 ? QPalette::HighlightedText
                                                                             : QPalette::Text));
  painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
  painter->restore();
}

// ---------------------------------------------------------------------------

void ContentSession::ContentStarted(ContentKind kind) {
  if (view_ != nullptr) view_->Start(kind);
}

void ContentSession::ContentArrived(std::string page) {
  if (view_ != nullptr) view_->Arrive(std::move(page));
}

void ContentSession::ContentPlaceFound(std::size_t index, TextPlace shown) {
  if (view_ != nullptr) view_->Found(index, shown);
}

void ContentSession::ContentEnded(std::shared_ptr<const ContentOutcome> outcome) {
  if (view_ != nullptr) view_->End(std::move(outcome));
}

// ---------------------------------------------------------------------------

ContentView::ContentView(Starter start, QWidget* parent) : QWidget(parent), start_(std::move(start)) {
  text_ = new ContentModel(this);
  hex_ = new HexModel(this);
  view_ = new QTableView(this);
  view_->setModel(text_);
  view_->setItemDelegate(new MarkDelegate(view_));
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  view_->setWordWrap(false);
  view_->setShowGrid(false);
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setSelectionMode(QAbstractItemView::SingleSelection);
  view_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  view_->setColumnWidth(ContentModel::kLine, fixed.horizontalAdvance(QStringLiteral("00000000")));
  // A row's whole width, so that every character of a wrapped line can be
  // reached.
  view_->setColumnWidth(ContentModel::kText,
                        fixed.horizontalAdvance(QLatin1Char('0')) * static_cast<int>(ContentModel::kRowChars + 2));
  status_ = new QLabel(this);
  status_->setWordWrap(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_, 1);
  layout->addWidget(status_);
}

ContentView::~ContentView() {
  if (session_) session_->Detach();
}

void ContentView::SetPartFindings(std::vector<Finding> findings) {
  findings_ = std::move(findings);
  places_.clear();
  for (const Finding& f : findings_) {
    if (const std::optional<TextPlace> place = PlaceOf(f)) places_.push_back(*place);
  }
  if (outcome_) ShowStatus();
}

void ContentView::Run() {
  if (started_ || !start_) return;
  started_ = true;
  running_ = true;
  status_->setText(WindowText("window/content-reading"));
  session_ = std::make_shared<ContentSession>(*this);
  start_(session_, places_);
}

void ContentView::Start(ContentKind kind) {
  kind_ = kind;
  received_ = 0;
  scrolled_ = false;
  // Text shown as stored holds the places where the findings say; in
  // indented XML the worker says where they went.
  targets_.assign(places_.size(), std::nullopt);
  if (kind == ContentKind::Text) std::copy(places_.begin(), places_.end(), targets_.begin());
  targetMarked_.assign(places_.size(), false);
  text_->Clear();
  hex_->SetBytes(0, {});
  if (kind == ContentKind::Binary) {
    if (view_->model() != hex_) {
      view_->setModel(hex_);
      view_->setItemDelegate(new QStyledItemDelegate(view_));
      view_->resizeColumnsToContents();
    }
  } else if (view_->model() != text_) {
    view_->setModel(text_);
    view_->setItemDelegate(new MarkDelegate(view_));
  }
}

void ContentView::Arrive(std::string page) {
  received_ += page.size();
  if (kind_ == ContentKind::Binary) {
    const bool first = hex_->rowCount() == 0;
    hex_->AppendBytes(std::span(reinterpret_cast<const std::uint8_t*>(page.data()), page.size()));
    if (first) view_->resizeColumnsToContents();
  } else {
    text_->Append(page);
    MarkPlaces();
  }
  status_->setText(WindowText("window/content-read-so-far", {{"bytes", received_}}));
}

void ContentView::Found(std::size_t index, TextPlace shown) {
  if (kind_ != ContentKind::Xml || index >= targets_.size()) return;
  targets_[index] = shown;
  MarkPlaces();
}

void ContentView::End(std::shared_ptr<const ContentOutcome> outcome) {
  outcome_ = std::move(outcome);
  running_ = false;
  MarkPlaces();
  if (kind_ != ContentKind::Binary && outcome_->problem && outcome_->problem->line > 0) {
    const QModelIndex at = text_->Mark(outcome_->problem->line, std::max<std::uint64_t>(outcome_->problem->column, 1));
    if (!scrolled_) ScrollToMark(at);
  }
  ShowStatus();
}

void ContentView::MarkPlaces() {
  if (kind_ == ContentKind::Binary) return;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (targetMarked_[i] || !targets_[i]) continue;
    const TextPlace at = *targets_[i];
    // A line is whole once the next has begun, or the content has ended.
    // Until then a place on it waits for what it marks to arrive: a line
    // of megabytes stored as one is marked as soon as the page holding the
    // place is in, not at the end of the part.
    const bool whole = !running_ || text_->lines() > at.line;
    if (!whole && text_->lines() < at.line) continue;
    const std::string_view line = text_->LineText(at.line);
    // A character takes a byte at least: a line shorter than the column in
    // bytes cannot hold it yet, and is not walked again at every page.
    if (!whole && line.size() < at.column) continue;
    std::uint64_t column = at.column;
    if (column == 0) {
      // A whole line: from its first character that is not a space.
      const std::size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos && !whole) continue;
      column = 1;
      for (std::size_t k = 0; first != std::string_view::npos && k < first; ++k) column += Continues(line[k]) ? 0 : 1;
    }
    const std::size_t from = AfterChars(line, 0, line.size(), column - 1);
    std::optional<std::uint64_t> length = MarkLength(line.substr(from));
    if (!length && !whole) continue;
    targetMarked_[i] = true;
    // A tag cut short by the end of its line: as much of it as is there.
    if (!length) length = std::max<std::uint64_t>(1, Utf8Chars(line.substr(from)));
    const QModelIndex marked = text_->Mark(at.line, column, *length);
    if (!scrolled_ && marked.isValid()) ScrollToMark(marked);
  }
}

void ContentView::ScrollToMark(const QModelIndex& at) {
  if (!at.isValid()) return;
  scrolled_ = true;
  // The line's number stays in sight; the text scrolls sideways only as
  // far as the marked character needs.
  const QModelIndex lineCell = at.siblingAtColumn(ContentModel::kLine);
  view_->setCurrentIndex(lineCell);
  view_->scrollTo(lineCell, QAbstractItemView::PositionAtCenter);
  const QVariantList marks = at.data(ContentModel::kMarksRole).toList();
  if (!marks.isEmpty()) {
    const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const int x = view_->columnWidth(ContentModel::kLine) +
                  fm.horizontalAdvance(text_->RowText(at.row()).left(marks.front().toPoint().x()));
    const int width = view_->viewport()->width();
    view_->horizontalScrollBar()->setValue(x < width * 3 / 4 ? 0 : x - width / 2);
  }
}

void ContentView::ShowStatus() {
  QStringList lines;
  const ContentOutcome& o = *outcome_;
  if (!o.unopened.empty()) {
    lines << WindowText("window/content-unopened");
  } else if (!o.readable) {
    lines << WindowText("window/content-unreadable");
  } else {
    lines << WindowText("window/content-read", {{"bytes", o.produced != 0 ? o.produced : received_}});
  }
  if (o.cut) lines << WindowText("window/content-cut", {{"limit", std::uint64_t{TContentThread::kMaxShown}}});
  if (o.problem) {
    lines << WindowText("window/content-not-well-formed", {{"line", std::uint64_t{o.problem->line}},
                                                           {"column", std::uint64_t{o.problem->column}},
                                                           {"reason", std::string(o.problem->reason)}});
  }
  for (const Finding& f : findings_) {
    if (f.Value("xml_line") != nullptr) lines << FindingText(f);
  }
  for (const Finding& f : o.findings) lines << FindingText(f);
  status_->setText(lines.join(QLatin1Char('\n')));
}

}  // namespace zindrel
