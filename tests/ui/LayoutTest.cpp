// The stored layout against the window's table of controls.
#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include "platform/ResizeKit.h"
#include "tests/ui/UiFakes.h"
#include "ui/TForm1.h"

namespace zindrel {
namespace {

struct ControlRow {
  const char* name;
  const char* parent;
  QRect geometry;
  const char* text;  // nullptr: the control has no text
  int points;
};

// Name, parent, left/top/width/height, text, font size, as the layout table gives them.
const ControlRow kControls[] = {
    {"grp1", "Form1", {0, 8, 681, 457}, "分析窗口", 8},
    {"lv1", "grp1", {8, 12, 673, 433}, nullptr, 8},
    {"grp2", "Form1", {0, 464, 681, 177}, "操作选项", 8},
    {"edt1", "grp2", {8, 16, 665, 29}, "双击打开要选择的office文件【支持类型docx、xlsx、pptx】", 10},
    {"mmo1", "grp2", {8, 48, 665, 81}, "", 8},
    {"btn1", "grp2", {8, 136, 321, 33}, "开始分析", 8},
    {"btn2", "grp2", {352, 136, 321, 33}, "停止分析", 8},
    {"pb1", "Form1", {0, 640, 681, 25}, nullptr, 8},
    {"pb2", "Form1", {-2, 672, 681, 25}, nullptr, 8},
};

QString TextOf(QWidget* w) {
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
  if (auto* b = qobject_cast<QPushButton*>(w)) return b->text();
  return {};
}

class LayoutTest : public ::testing::Test {
 protected:
  uitest::FakeMessageBoxes boxes;
  uitest::FakeFileChooser chooser;
  TForm1 form{boxes, chooser};
};

TEST_F(LayoutTest, EveryControlSitsWhereTheTableSays) {
  for (const ControlRow& c : kControls) {
    SCOPED_TRACE(c.name);
    auto* w = form.findChild<QWidget*>(QString::fromUtf8(c.name));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->parentWidget()->objectName(), QString::fromUtf8(c.parent));
    EXPECT_EQ(w->geometry(), c.geometry);
    if (c.text != nullptr) {
      EXPECT_EQ(TextOf(w), QString::fromUtf8(c.text));
    }
    EXPECT_EQ(w->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(w->font().pointSize(), c.points);
  }
}

TEST_F(LayoutTest, NamedMembersAreTheLayoutsControls) {
  const std::pair<QObject*, const char*> named[] = {
      {form.grp1(), "grp1"}, {form.grp2(), "grp2"}, {form.pb1(), "pb1"},  {form.mmo1(), "mmo1"},
      {form.edt1(), "edt1"}, {form.btn1(), "btn1"}, {form.btn2(), "btn2"}, {form.lv1(), "lv1"},
      {form.pb2(), "pb2"},   {form.pm1(), "pm1"},   {form.Excel1(), "Excel1"},
      {form.N1(), "N1"},     {form.N2(), "N2"},     {&form.rszkt1(), "rszkt1"},
  };
  for (const auto& [object, name] : named) {
    ASSERT_NE(object, nullptr) << name;
    EXPECT_EQ(object->objectName(), QString::fromUtf8(name));
  }
}

TEST_F(LayoutTest, WindowCaptionSizePositionAndFont) {
  EXPECT_EQ(form.objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Office2007 2010 Zindrel"));
  EXPECT_EQ(form.size(), QSize(687, 698));
  EXPECT_EQ(form.pos(), QPoint(322, 32));
  EXPECT_EQ(form.font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_EQ(form.font().pointSize(), 8);
  EXPECT_EQ(form.rszkt1().designClientSize(), QSize(687, 698));
  // No minimum and no maximum size.
  EXPECT_EQ(form.minimumSize(), QSize(0, 0));
  EXPECT_EQ(form.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

TEST_F(LayoutTest, TabOrderWithinEachParent) {
  auto childOrder = [](QWidget* parent) {
    QStringList names;
    for (QObject* o : parent->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      if (w != nullptr && !w->isWindow() && !w->objectName().startsWith(QLatin1String("qt_"))) {
        names << w->objectName();
      }
    }
    return names;
  };
  EXPECT_EQ(childOrder(&form), (QStringList{"grp1", "grp2", "pb1", "pb2"}));
  EXPECT_EQ(childOrder(form.grp2()), (QStringList{"edt1", "mmo1", "btn1", "btn2"}));

  // Focus moves lv1, edt1, mmo1, btn1, btn2 and round again, past what is
  // hidden (the find bar until Ctrl+F).
  QStringList chain;
  QWidget* w = form.lv1();
  for (int guard = 0; guard < 200 && chain.size() < 6; ++guard) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(&form)) chain << w->objectName();
    w = w->nextInFocusChain();
  }
  EXPECT_EQ(chain, (QStringList{"lv1", "edt1", "mmo1", "btn1", "btn2", "lv1"}));
}

TEST_F(LayoutTest, SettingsOfTheControls) {
  EXPECT_TRUE(form.edt1()->isReadOnly());
  EXPECT_FALSE(form.mmo1()->isReadOnly());
  EXPECT_EQ(form.mmo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.mmo1()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form.mmo1()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  for (QProgressBar* pb : {form.pb1(), form.pb2()}) {
    EXPECT_EQ(pb->orientation(), Qt::Horizontal);
    EXPECT_EQ(pb->minimum(), 0);
    EXPECT_EQ(pb->maximum(), 100);
    EXPECT_EQ(pb->value(), 0);
  }

  QTableView* lv1 = form.lv1();
  EXPECT_TRUE(lv1->showGrid());
  EXPECT_EQ(lv1->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(lv1->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_FALSE(lv1->isSortingEnabled());
  EXPECT_EQ(lv1->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_TRUE(lv1->editTriggers() & QAbstractItemView::EditKeyPressed);
  EXPECT_EQ(lv1->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
  EXPECT_EQ(lv1->model()->rowCount(), 0);

  // The layout's three items and, beside "全选", its opposite and the
  // selection made into check marks; then, apart, the two that take a line
  // apart (its record, its entry as a file of its own), the one that takes
  // the files apart, the one that compares a file with another and the one
  // that mends it; last, apart again, the one that analyses a folder.
  const QList<QAction*> actions = form.pm1()->actions();
  ASSERT_EQ(actions.size(), 13);
  const char* items[][2] = {{"Excel1", "保存结果为Excel表"}, {"N1", "提取选中的XML文件"}, {"N2", "全选"}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(actions[i]->objectName(), QString::fromUtf8(items[i][0]));
    EXPECT_EQ(actions[i]->text(), QString::fromUtf8(items[i][1]));
  }
  EXPECT_EQ(actions[3], form.UncheckAll());
  EXPECT_EQ(form.UncheckAll()->text(), QStringLiteral("取消全选"));
  EXPECT_EQ(actions[4], form.CheckSelected());
  EXPECT_EQ(form.CheckSelected()->text(), QStringLiteral("勾选所选行"));
  EXPECT_TRUE(actions[5]->isSeparator());
  EXPECT_EQ(actions[6], form.RecordDetails());
  EXPECT_EQ(form.RecordDetails()->text(), QStringLiteral("记录详情"));
  EXPECT_EQ(actions[7], form.AnalyseEntry());
  EXPECT_EQ(form.AnalyseEntry()->text(), QStringLiteral("分析此条目"));
  EXPECT_EQ(actions[8], form.StructureCheck());
  EXPECT_EQ(form.StructureCheck()->text(), QStringLiteral("结构检查"));
  EXPECT_EQ(actions[9], form.CompareWithAnother());
  EXPECT_EQ(form.CompareWithAnother()->text(), QStringLiteral("与另一文件对比…"));
  EXPECT_EQ(actions[10], form.RepairSaveAs());
  EXPECT_EQ(form.RepairSaveAs()->text(), QStringLiteral("修复并另存为…"));
  EXPECT_TRUE(actions[11]->isSeparator());
  EXPECT_EQ(actions[12], form.AnalyseFolder());
  EXPECT_EQ(form.AnalyseFolder()->text(), QStringLiteral("分析文件夹…"));

  // No percentage until a worker gives a bar its range.
  EXPECT_FALSE(form.pb1()->isTextVisible());
  EXPECT_FALSE(form.pb2()->isTextVisible());

  const TOpenDialog& dlg = form.dlgOpen1();
  EXPECT_EQ(dlg.Filter, QStringLiteral("Word2007|*.docx|Excel2007|*.xlsx|PPt2007|*.pptx|所有文件|*.*"));
  EXPECT_EQ(dlg.FilterIndex, 1);
  EXPECT_TRUE(dlg.AllowMultiSelect);
  EXPECT_TRUE(dlg.EnableSizing);
  EXPECT_TRUE(dlg.FileName.isEmpty());
  EXPECT_TRUE(dlg.Files.isEmpty());
}


// Commands that need lines are off while the list has none, and follow it
// as it fills and empties; the structural check reports on files, lines or
// none, and stays on.
TEST_F(LayoutTest, CommandsThatNeedLinesAreOffWhileTheListIsEmpty) {
  const QList<QAction*> needLines = {form.Excel1(),      form.N1(),            form.N2(),
                                     form.UncheckAll(),  form.CheckSelected(), form.RecordDetails(),
                                     form.CompareWithAnother(), form.RepairSaveAs()};
  const auto enabled = [&] {
    std::vector<bool> on;
    for (QAction* a : needLines) on.push_back(a->isEnabled());
    return on;
  };
  const std::vector<bool> allOff(needLines.size(), false);
  const std::vector<bool> allOn(needLines.size(), true);
  EXPECT_EQ(enabled(), allOff);
  EXPECT_TRUE(form.StructureCheck()->isEnabled());

  // Triggered anyway, a command that is off does nothing: no dialog, no box.
  for (QAction* a : needLines) a->trigger();
  EXPECT_TRUE(chooser.requests.empty());
  EXPECT_TRUE(chooser.saveRequests.empty());
  EXPECT_TRUE(chooser.folderRequests.empty());
  EXPECT_TRUE(boxes.boxes.empty());

  form.lv1Items().AppendRows(uitest::Lines(2));
  EXPECT_EQ(enabled(), allOn);
  // Lines the find filter hides are still lines.
  form.lv1Items().SetFilter(QStringLiteral("no such name"));
  EXPECT_EQ(form.lv1()->model()->rowCount(), 0);
  EXPECT_EQ(enabled(), allOn);
  form.ClearResults();
  EXPECT_EQ(enabled(), allOff);
  EXPECT_TRUE(form.StructureCheck()->isEnabled());
}

}  // namespace
}  // namespace zindrel
