// "记录详情": every field of one line of the list, beside a hex view of the
// record's bytes in which the selected field lights up.
#pragma once

#include <QWidget>
#include <cstdint>
#include <vector>

#include "analysis/RecordFields.h"
#include "ui/ContentView.h"

class QLabel;
class QPushButton;
class QStandardItemModel;
class QTabWidget;
class QTableView;

namespace zindrel {

class HexModel;

class RecordWindow final : public QWidget {
  Q_OBJECT

 public:
  // Columns of the field table.
  enum Column { kName, kOffset, kWidth, kRaw, kValue, kMeaning, kColumns };
  // At most this many bytes of a record are shown: a local record's data
  // can be gigabytes; its start is what a reader needs to see.
  static constexpr std::uint64_t kMaxShownBytes = 256u << 10;

  // bytes are the record's bytes from `first` on, as far as they are shown.
  // content, when set, starts reading the entry's content: a local line's
  // window then has the page "内容" beside the record's bytes, read when it
  // is first shown.
  RecordWindow(const QString& title, RecordDecode decode, std::uint64_t first, std::vector<std::uint8_t> bytes,
               QWidget* owner, ContentView::Starter content = {});
  ~RecordWindow() override;

  QTableView* fields() const { return fields_; }
  QTableView* hex() const { return hex_; }
  // The pages beside the fields, and the content's; null without content.
  QTabWidget* pages() const { return pages_; }
  ContentView* content() const { return content_; }
  // Shows the content page, reading the content if it was not yet.
  void ShowContent();
  HexModel& hexModel() const { return *hexModel_; }
  QPushButton* copyButton() const { return copy_; }
  // Under the dump: the offset of the byte selected in it, in decimal.
  QLabel* status() const { return status_; }
  const RecordDecode& decode() const { return decode_; }

  // The field table as text: a header line, then one line per field, the
  // cells separated by tabs. What "复制" puts on the clipboard.
  QString TableText() const;
  // Shows the field's line as the list shows a mismatched cell: bold dark
  // red, with the central header's value in its tooltip.
  void MarkMismatch(FieldId id, const QString& tip);

 private:
  void ShowField(int row);
  void ShowByte(const QModelIndex& at);

  RecordDecode decode_;
  QStandardItemModel* table_;
  QTableView* fields_;
  HexModel* hexModel_;
  QTableView* hex_;
  QTabWidget* pages_ = nullptr;
  ContentView* content_ = nullptr;
  QLabel* findings_;
  QLabel* status_;
  QPushButton* copy_;
};

}  // namespace zindrel
