// The result list: its model on its own and as lv1 shows it.
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QFont>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTest>

#include "analysis/Mismatch.h"
#include "tests/ui/UiFakes.h"
#include "ui/ResultListModel.h"
#include "ui/TForm1.h"

namespace zindrel {
namespace {

using uitest::CentralRow;
using uitest::Lines;
using uitest::LocalRow;

TEST(ResultListModel, ColumnsCaptionsWidthsAndAlignments) {
  ResultListModel model;
  ASSERT_EQ(model.columnCount(), 23);
  const char* captions[23] = {"SN",         "类型",       "StartOFF",     "EndOff",       "压缩PK-Ver",
                              "解压PK-Ver", "全局位标识", "压缩方式",     "最后修改时间", "最后修改日期",
                              "CRC32校验",  "压缩后尺寸", "原始尺寸",     "文件名长度",   "扩展记录长度",
                              "文件注释长度", "磁盘开始号", "内部文件属性", "外部文件属性", "Head偏移值 ",
                              "文件名",     "文件注释",   "扩展字段"};
  const int widths[23] = {40, 70, 60, 60, 90, 90, 90, 60, 90, 90, 90, 80,
                          80, 90, 90, 90, 90, 90, 90, 80, 200, 60, 60};
  int total = 0;
  for (int c = 0; c < 23; ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(),
              QString::fromUtf8(captions[c]));
    EXPECT_EQ(ResultListModel::kColumnWidths[static_cast<std::size_t>(c)], widths[c]);
    const bool centred = c >= 1 && c <= 12;
    EXPECT_EQ(ResultListModel::ColumnAlignment(c) & Qt::AlignHorizontal_Mask,
              centred ? Qt::AlignHCenter : Qt::AlignLeft);
    total += widths[c];
  }
  EXPECT_EQ(total, 1930);
}

TEST(ResultListModel, BatchesKeepTheirOrderAcrossStorageChunks) {
  ResultListModel model;
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  // 40,000 lines in uneven batches cross the 16,384-row chunk boundaries
  // in the middle of a batch.
  int appended = 0;
  for (int batch : {7000, 9385, 1, 20000, 3614}) {
    std::vector<ResultRow> rows;
    for (int i = 0; i < batch; ++i) {
      rows.push_back(CentralRow(static_cast<std::uint32_t>(appended + i), "x.xml"));
    }
    model.AppendRows(std::move(rows));
    appended += batch;
  }
  model.AppendRows({});  // an empty batch inserts nothing
  ASSERT_EQ(model.count(), 40000);
  EXPECT_EQ(inserted.count(), 5);
  for (int line : {0, 6999, 7000, 16383, 16384, 16385, 32767, 32768, 39999}) {
    EXPECT_EQ(model.row(line).serial(), static_cast<std::uint32_t>(line)) << line;
    EXPECT_EQ(model.data(model.index(line, 0), Qt::DisplayRole).toString(), QString::number(line));
  }
  EXPECT_EQ(inserted.at(2).at(1).toInt(), 16385);  // first and last of the one-row batch
  EXPECT_EQ(inserted.at(2).at(2).toInt(), 16385);
}

TEST(ResultListModel, CellsAsTheRowRendersThem) {
  ResultListModel model;
  model.AppendRows({CentralRow(7, "word/document.xml", 0, 4321), LocalRow("word/document.xml")});
  auto text = [&](int line, int column) {
    return model.data(model.index(line, column), Qt::DisplayRole).toString();
  };
  for (int k = 0; k < 22; ++k) {
    if (k == ResultRow::kNameCell) continue;
    EXPECT_EQ(text(0, k + 1), QString::fromStdString(model.row(0).Cell(k))) << k;
    EXPECT_EQ(text(1, k + 1), QString::fromStdString(model.row(1).Cell(k))) << k;
  }
  EXPECT_EQ(text(0, 0), QStringLiteral("7"));
  EXPECT_EQ(text(1, 0), QString());  // local lines have no serial
  EXPECT_EQ(text(0, 1), QStringLiteral("504B0102"));
  EXPECT_EQ(text(1, 1), QStringLiteral("504B0304"));
  EXPECT_EQ(text(0, 2), QStringLiteral("4321"));
  EXPECT_EQ(text(0, 20), QStringLiteral("word/document.xml"));
}

TEST(ResultListModel, NamesDecodeByTheirUtf8Flag) {
  ResultListModel model;
  const std::string utf8 = "文档/说明.xml";
  const std::string cp936 = "\xCE\xC4\xB5\xB5/\xCB\xB5\xC3\xF7.xml";  // the same name in code page 936
  model.AppendRows({CentralRow(1, utf8, kFlagUtf8), CentralRow(2, cp936, 0), LocalRow("\xFF.xml", kFlagUtf8)});
  auto name = [&](int line) { return model.data(model.index(line, 20), Qt::DisplayRole).toString(); };
  EXPECT_EQ(name(0), QString::fromUtf8(utf8));
  EXPECT_EQ(name(1), QString::fromUtf8(utf8));
  EXPECT_EQ(name(2), QStringLiteral("\\xff.xml"));
}

TEST(ResultListModel, ZeroCharacterEndsTheShownTextNotTheStoredOne) {
  ResultListModel model;
  const std::string name("word/doc\0ument.xml", 18);
  model.AppendRows({CentralRow(1, name)});
  EXPECT_EQ(model.data(model.index(0, 20), Qt::DisplayRole).toString(), QStringLiteral("word/doc"));
  EXPECT_EQ(model.row(0).name(), name);
  EXPECT_EQ(model.row(0).Cell(ResultRow::kNameCell), name);

  // An edited caption holding a zero character is shown up to it and kept whole.
  const QString edited = QStringLiteral("12") + QChar(u'\0') + QStringLiteral("34");
  ASSERT_TRUE(model.setData(model.index(0, 0), edited, Qt::EditRole));
  EXPECT_EQ(model.data(model.index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("12"));
  EXPECT_EQ(model.caption(0), edited);
}

// A local line's cells that disagree with its central line: bold dark red
// with the central value as tooltip; every other cell as before.
TEST(ResultListModel, MismatchedCellsAreMarkedWithTheCentralValue) {
  ResultListModel model;
  model.setLineColourer(&TForm1::lv1draw);
  ResultRow central = CentralRow(1, "word/document.xml");
  // The fake local row agrees with the fake central row on version, method
  // and sizes; its flag, CRC-32 and name differ here.
  std::array<std::uint8_t, kLocalHeaderLen> f{};
  std::copy_n(LocalRow("x").fixed().begin(), kLocalHeaderLen, f.begin());
  uitest::Put16(&f[6], 1u << 11);
  uitest::Put32(&f[14], 0x1234ABCD);  // the central CRC-32: no mark
  uitest::Put16(&f[26], 17);
  ResultRow local = ResultRow::Local(0, f.data(), "word/Document.xml");
  local.setMismatches(LocalMismatches(central, local));
  ASSERT_EQ(local.mismatches(), (1u << 5) | (1u << ResultRow::kNameCell));
  model.AppendRows({central, local});

  for (int column = 0; column < ResultListModel::kColumnCount; ++column) {
    SCOPED_TRACE(column);
    const bool marked = column == 6 || column == 20;
    const QModelIndex i = model.index(1, column);
    EXPECT_EQ(i.data(Qt::FontRole).value<QFont>().bold(), marked);
    EXPECT_EQ(i.data(Qt::BackgroundRole), QVariant(QBrush(QColor(255, 255, 255))));
    if (marked) {
      EXPECT_EQ(i.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(139, 0, 0));
    } else {
      EXPECT_FALSE(i.data(Qt::ToolTipRole).isValid());
    }
    // The central line is never marked.
    EXPECT_FALSE(model.index(0, column).data(Qt::FontRole).value<QFont>().bold());
  }
  EXPECT_EQ(model.index(1, 6).data(Qt::ToolTipRole).toString(), QStringLiteral("与目录区记录不符，目录区记录为: 0"));
  EXPECT_EQ(model.index(1, 20).data(Qt::ToolTipRole).toString(),
            QStringLiteral("与目录区记录不符，目录区记录为: word/document.xml"));
}

// Every cell but a marked one names the file its line came from; a line
// whose file the list does not know has no tooltip.
TEST(ResultListModel, EveryLineTellsItsFileInItsTooltip) {
  ResultListModel model;
  ResultRow first = CentralRow(1, "a.xml");
  ResultRow central = CentralRow(1, "word/document.xml");
  ResultRow local = LocalRow("word/Document.xml");
  local.setMismatches(LocalMismatches(central, local));
  central.setSource(1);
  local.setSource(1);
  ResultRow stray = LocalRow("x.xml");
  stray.setSource(7);
  model.AppendRows({first, central, local, stray});
  model.SetSources({"/srv/in/first.docx", "/srv/in/\xff second.xlsx"});
  const auto tip = [&](int line, int column) { return model.index(line, column).data(Qt::ToolTipRole); };
  const QString second = QStringLiteral("/srv/in/\\xff second.xlsx");
  for (int column = 0; column < ResultListModel::kColumnCount; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(tip(0, column).toString(), QStringLiteral("/srv/in/first.docx"));
    EXPECT_EQ(tip(1, column).toString(), second);
    const bool marked = column >= 1 && (local.mismatches() >> (column - 1) & 1) != 0;
    if (marked) {
      EXPECT_TRUE(tip(2, column).toString().startsWith(QStringLiteral("与目录区记录不符，目录区记录为: ")));
    } else {
      EXPECT_EQ(tip(2, column).toString(), second);
    }
    EXPECT_FALSE(tip(3, column).isValid());
  }
  ASSERT_NE(local.mismatches() & (1u << ResultRow::kNameCell), 0u);
  EXPECT_EQ(tip(2, 20).toString(), QStringLiteral("与目录区记录不符，目录区记录为: word/document.xml"));
}

// What the find bar keeps: a piece of the name as shown (ASCII letters of
// either case), or an offset, decimal or "0x" hexadecimal, that the
// record's bytes cover.
TEST(ResultListModel, FindKeepsTheLinesWithThePieceOrTheOffset) {
  const std::string cp936 = "\xCE\xC4\xB5\xB5/\xCB\xB5\xC3\xF7.xml";  // 文档/说明.xml
  const std::vector<ResultRow> rows = {
      CentralRow(1, "word/document.xml", 0, 1000),     // bytes 1000-1062
      LocalRow("word/document.xml", 0, 0),             // bytes 0-346
      CentralRow(2, cp936, 0, 2000),
      LocalRow(cp936, 0, 400),
      CentralRow(3, "Media/Image1.PNG", kFlagUtf8, 3000),
      LocalRow(std::string("a\0document.xml", 14), 0, 5000),  // shown as "a"
  };
  ASSERT_EQ(rows[0].end(), 1062u);
  ASSERT_EQ(rows[1].end(), 346u);
  struct Case {
    const char* text;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"", {0, 1, 2, 3, 4, 5}},
      {"document", {0, 1}},
      {"DOCument.XML", {0, 1}},
      {"image1.png", {4}},
      {"说明", {2, 3}},
      {"/", {0, 1, 2, 3, 4}},
      {"1000", {0}},
      {"1062", {0}},
      {"1063", {}},
      {"0x3E8", {0}},
      {"0X3e8", {0}},
      {"346", {1}},
      {"0", {1}},
      {"0x", {}},
      {"12abc", {}},
      {"ument.xml\\", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ResultListModel model;
    model.AppendRows(std::vector<ResultRow>(rows));
    model.SetFilter(QString::fromUtf8(c.text));
    std::vector<int> shown;
    for (int r = 0; r < model.rowCount(); ++r) {
      shown.push_back(model.lineAt(r));
      EXPECT_EQ(model.rowOf(model.lineAt(r)), r);
      EXPECT_TRUE(ResultListModel::Matches(model.row(model.lineAt(r)), QString::fromUtf8(c.text)));
    }
    EXPECT_EQ(shown, c.lines);
    EXPECT_EQ(model.count(), 6);
  }
}

// While a find is set, lines that come in are kept or hidden as they come;
// check marks belong to lines, shown or not.
TEST(ResultListModel, AFindHidesLinesButNotTheirMarks) {
  ResultListModel model;
  model.AppendRows(Lines(4));  // part0 and part1, central then local
  model.setChecked(0, true);
  model.SetFilter(QStringLiteral("part1"));
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.rowOf(0), -1);
  EXPECT_TRUE(model.isChecked(0));

  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.AppendRows(Lines(6));  // part0..part2 again: only part1's two lines show
  ASSERT_EQ(inserted.count(), 1);
  EXPECT_EQ(model.rowCount(), 4);
  EXPECT_EQ(model.lineAt(2), 6);
  EXPECT_EQ(model.lineAt(3), 7);
  // A check box of the view marks the line it shows.
  ASSERT_TRUE(model.setData(model.index(3, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(model.isChecked(7));
  EXPECT_EQ(model.index(3, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  // Lines alternate their colours as the view shows them.
  model.setLineColourer(&TForm1::lv1draw);
  EXPECT_EQ(model.index(0, 1).data(Qt::BackgroundRole), QVariant(QBrush(QColor(166, 202, 240))));
  EXPECT_EQ(model.index(1, 1).data(Qt::BackgroundRole), QVariant(QBrush(QColor(255, 255, 255))));

  model.SetFilter(QString());
  EXPECT_EQ(model.rowCount(), 10);
  EXPECT_TRUE(model.isChecked(0));
  EXPECT_TRUE(model.isChecked(7));
  EXPECT_EQ(model.checkedCount(), 2u);
}

// The clipboard's form of lines: the header, then every cell as shown,
// tab-separated; a tab or line break inside a cell is written as an escape
// so that it cannot start a cell or a line of its own.
TEST(ResultListModel, LinesAsTextForTheClipboard) {
  ResultListModel model;
  model.AppendRows({CentralRow(1, "a.xml"), LocalRow("a.xml"), CentralRow(2, "tab\there\nnext.xml")});
  const QStringList lines = model.LinesAsText({0, 2}).split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 4);  // header, two lines, and the empty text after the last line break
  EXPECT_TRUE(lines[3].isEmpty());
  QStringList header;
  for (int c = 0; c < ResultListModel::kColumnCount; ++c) {
    header << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  EXPECT_EQ(lines[0], header.join(QLatin1Char('\t')));
  for (const auto& [at, line] : {std::pair{1, 0}, std::pair{2, 2}}) {
    const QStringList cells = lines[at].split(QLatin1Char('\t'));
    ASSERT_EQ(cells.size(), ResultListModel::kColumnCount);
    for (int c = 0; c < ResultListModel::kColumnCount; ++c) {
      if (c == 20) continue;
      EXPECT_EQ(cells[c], model.index(line, c).data().toString()) << c;
    }
  }
  EXPECT_EQ(lines[1].split(QLatin1Char('\t'))[20], QStringLiteral("a.xml"));
  EXPECT_EQ(lines[2].split(QLatin1Char('\t'))[20], QStringLiteral("tab\\there\\nnext.xml"));
}

TEST(ResultListModel, NewLineUncheckedAfterAllWereChecked) {
  ResultListModel model;
  model.AppendRows(Lines(3));
  model.checkAll();
  model.AppendRows(Lines(2));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(model.isChecked(i));
  for (int i = 3; i < 5; ++i) {
    EXPECT_FALSE(model.isChecked(i));
    EXPECT_EQ(model.data(model.index(i, 0), Qt::CheckStateRole).toInt(), Qt::Unchecked);
  }
  // Check marks and edits are the line's: a clear forgets them.
  model.setData(model.index(0, 0), QStringLiteral("mine"), Qt::EditRole);
  model.Clear();
  model.AppendRows(Lines(1));
  EXPECT_FALSE(model.isChecked(0));
  EXPECT_EQ(model.caption(0), QStringLiteral("1"));
}

TEST(ResultListModel, OnlyTheFirstColumnIsCheckableAndEditable) {
  ResultListModel model;
  model.AppendRows(Lines(2));
  EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
  EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);
  for (int c = 1; c < 23; ++c) {
    EXPECT_FALSE(model.flags(model.index(0, c)) & (Qt::ItemIsEditable | Qt::ItemIsUserCheckable)) << c;
    EXPECT_FALSE(model.data(model.index(0, c), Qt::CheckStateRole).isValid()) << c;
  }
  EXPECT_FALSE(model.setData(model.index(0, 5), QStringLiteral("x"), Qt::EditRole));
  EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
  EXPECT_TRUE(model.isChecked(1));
}

class ListViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  QColor PixelAt(int line, int x) {
    QTableView* v = form.lv1();
    const QImage image = v->viewport()->grab().toImage();
    return image.pixelColor(x, v->rowViewportPosition(line) + v->rowHeight(line) / 2);
  }

  uitest::FakeMessageBoxes boxes;
  uitest::FakeFileChooser chooser;
  TForm1 form{boxes, chooser};
};

TEST_F(ListViewTest, LineColoursAfterAClear) {
  ResultListModel& items = form.lv1Items();
  items.AppendRows(Lines(3));
  items.Clear();
  items.AppendRows(Lines(2));
  const QColor sky(166, 202, 240), white(255, 255, 255);
  EXPECT_EQ(items.data(items.index(0, 3), Qt::BackgroundRole).value<QBrush>().color(), sky);
  EXPECT_EQ(items.data(items.index(0, 3), Qt::ForegroundRole).value<QBrush>().color(), white);
  EXPECT_EQ(items.data(items.index(1, 3), Qt::BackgroundRole).value<QBrush>().color(), white);
  EXPECT_FALSE(items.data(items.index(1, 3), Qt::ForegroundRole).isValid());  // the list's own

  // And painted so: the left edge of column 4, where its centred text does
  // not reach, shows the line's background in every line.
  const int x = form.lv1()->columnViewportPosition(4) + 4;
  EXPECT_EQ(PixelAt(0, x), sky);
  EXPECT_EQ(PixelAt(1, x), white);
}

TEST_F(ListViewTest, LayoutOfTheList) {
  QTableView* v = form.lv1();
  for (int c = 1; c < 23; ++c) {
    EXPECT_EQ(v->horizontalHeader()->sectionSize(c), ResultListModel::kColumnWidths[static_cast<std::size_t>(c)]);
  }
  EXPECT_GE(v->horizontalHeader()->sectionSize(0), ResultListModel::kColumnWidths[0]);
  form.lv1Items().AppendRows(Lines(4));
  EXPECT_EQ(v->rowHeight(0), v->rowHeight(3));
  EXPECT_GE(v->rowHeight(0), v->fontMetrics().height());
  EXPECT_FALSE(v->verticalHeader()->isVisible());
}

// Regression: beside this style's check box, a two-digit serial used to be
// elided to "…" in a column of the designed 40 pixels.
TEST_F(ListViewTest, TwoDigitSerialFitsBesideItsCheckBox) {
  QTableView* v = form.lv1();
  form.lv1Items().AppendRows(Lines(1));
  QStyleOptionViewItem option;
  option.initFrom(v->viewport());
  option.font = v->font();
  option.fontMetrics = v->fontMetrics();
  option.rect = v->visualRect(form.lv1Items().index(0, 0));
  option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
  option.text = QStringLiteral("10");
  const QRect text = v->style()->subElementRect(QStyle::SE_ItemViewItemText, &option, v);
  // The style keeps a margin on either side of the text inside its rectangle.
  const int margin = v->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, v) + 1;
  EXPECT_GE(text.width() - 2 * margin, v->fontMetrics().horizontalAdvance(option.text));
}

TEST_F(ListViewTest, HeaderClickChangesNothing) {
  ResultListModel& items = form.lv1Items();
  items.AppendRows({CentralRow(2, "b.xml"), CentralRow(1, "a.xml"), CentralRow(3, "c.xml")});
  QHeaderView* header = form.lv1()->horizontalHeader();
  for (int column : {0, 20}) {
    form.lv1()->scrollTo(items.index(0, column));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
  }
  EXPECT_EQ(items.caption(0), QStringLiteral("2"));
  EXPECT_EQ(items.caption(1), QStringLiteral("1"));
  EXPECT_EQ(items.caption(2), QStringLiteral("3"));
  EXPECT_FALSE(form.lv1()->selectionModel()->hasSelection());
}

TEST_F(ListViewTest, CaptionEditedInPlaceOrCancelled) {
  ResultListModel& items = form.lv1Items();
  items.AppendRows(Lines(2));
  QTableView* v = form.lv1();
  v->setFocus();
  v->setCurrentIndex(items.index(0, 0));
  QTest::keyClick(v, Qt::Key_F2);
  auto* editor = v->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("first"));
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();  // the delegate commits on a queued call
  EXPECT_EQ(items.caption(0), QStringLiteral("first"));
  EXPECT_EQ(items.data(items.index(0, 1), Qt::DisplayRole).toString(), QStringLiteral("504B0102"));

  v->setCurrentIndex(items.index(0, 0));
  QTest::keyClick(v, Qt::Key_F2);
  editor = v->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("second"));
  QTest::keyClick(editor, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_EQ(items.caption(0), QStringLiteral("first"));
}

TEST_F(ListViewTest, RightClickOpensThePopupMenu) {
  form.lv1Items().AppendRows(Lines(2));
  QWidget* viewport = form.lv1()->viewport();
  const QPoint at(20, form.lv1()->rowViewportPosition(0) + 3);
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QCoreApplication::sendEvent(viewport, &event);
  EXPECT_TRUE(form.pm1()->isVisible());
  form.pm1()->close();
}

}  // namespace
}  // namespace zindrel
