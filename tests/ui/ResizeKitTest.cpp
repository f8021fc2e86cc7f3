// The form-resizing component: its arithmetic, and the main window resized.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include "platform/ResizeKit.h"
#include "tests/ui/UiFakes.h"
#include "ui/ChildWindows.h"
#include "ui/TForm1.h"

namespace zindrel {
namespace {

TEST(ResizeKitArithmetic, ScaleRoundsHalfUp) {
  struct Case {
    int value, current, design, expected;
  };
  const Case cases[] = {
      {681, 1374, 687, 1362},  // exact doubling
      {457, 349, 698, 229},    // 228.5 rounds up
      {25, 349, 698, 13},      // 12.5 rounds up
      {8, 349, 698, 4},
      {-2, 1374, 687, -4},     // a control left of its parent's client area
      {-3, 349, 698, -1},      // -1.5 rounds up, towards +infinity
      {29, 10, 698, 0},        // the caller turns a zero size into 1
      {100, 1, 3, 33},         // 33.33
      {100, 2, 3, 67},         // 66.67
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TResizeKit::ScaleHalfUp(c.value, c.current, c.design), c.expected)
        << c.value << " * " << c.current << " / " << c.design;
  }
}

TEST(ResizeKitArithmetic, ControlFontsRoundDownFormFontHalfUpNeverBelowOnePoint) {
  struct Case {
    int points, num, den, control, form;
  };
  const Case cases[] = {
      {8, 1, 1, 8, 8},      {8, 1, 2, 4, 4},        {10, 1, 2, 5, 5},
      {8, 19, 20, 7, 8},    // 7.6: down for a control, up for the form
      {8, 9, 10, 7, 7},     // 7.2
      {10, 3, 4, 7, 8},     // 7.5: a tie goes up for the form
      {8, 1, 20, 1, 1},     // 0.4 stays readable
      {8, 3, 2, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.points << " * " << c.num << "/" << c.den);
    EXPECT_EQ(TResizeKit::ControlFontSize(c.points, c.num, c.den), c.control);
    EXPECT_EQ(TResizeKit::FormFontSize(c.points, c.num, c.den), c.form);
  }
}

TEST(ResizeKitArithmetic, FitOnScreenMovesAndShrinksIntoTheAvailableArea) {
  const QRect available(0, 0, 1280, 760);  // a 40-pixel taskbar below
  struct Case {
    QRect outer, expected;
  };
  const Case cases[] = {
      {{322, 32, 695, 732}, {322, 28, 695, 732}},   // would cover the taskbar: moved up
      {{100, 10, 695, 732}, {100, 10, 695, 732}},   // fits: untouched
      {{900, 10, 695, 732}, {585, 10, 695, 732}},   // off the right edge
      {{-50, -20, 695, 732}, {0, 0, 695, 732}},     // off the top-left corner
      {{322, 32, 1400, 900}, {0, 0, 1280, 760}},    // larger than the screen: shrunk
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TResizeKit::FitOnScreen(c.outer, available), c.expected);
  }
  // The available area need not start at the origin (a taskbar on the left).
  EXPECT_EQ(TResizeKit::FitOnScreen({0, 0, 695, 732}, {60, 0, 1220, 800}), QRect(60, 0, 695, 732));
}

// A window beside the main one opens centred over it, as far as the
// screen's available area lets it.
TEST(ResizeKitArithmetic, ChildWindowsCentredOverTheMainOneInsideTheAvailableArea) {
  const QRect available(0, 0, 1400, 1000);
  struct Case {
    QRect over;
    QSize size;
    QRect expected;
  };
  const Case cases[] = {
      {{322, 32, 695, 732}, {900, 500}, {219, 147, 900, 500}},    // centred
      {{500, 515, 695, 732}, {900, 500}, {397, 500, 900, 500}},   // its status line kept on the screen
      {{900, 600, 695, 732}, {1100, 600}, {300, 400, 1100, 600}}, // pushed back from the right and bottom
      {{-400, -300, 695, 732}, {900, 500}, {0, 0, 900, 500}},     // the main window half off the top-left
      {{322, 32, 695, 732}, {1600, 1200}, {0, 0, 1400, 1000}},    // larger than the screen: shrunk
  };
  for (const Case& c : cases) EXPECT_EQ(CentredOver(c.over, c.size, available), c.expected) << c.over.x();
}

// A small form of its own: a container with a child, and a table view whose
// internal widgets and column widths the kit must leave alone.
struct SmallForm {
  QWidget form;
  QGroupBox* box = new QGroupBox(&form);
  QLineEdit* edit = new QLineEdit(box);
  QTableView* table = new QTableView(&form);
  QStandardItemModel model{3, 4};

  SmallForm() {
    QFont f(QStringLiteral("MS Sans Serif"), 8);
    form.setFont(f);
    form.resize(200, 100);
    box->setGeometry(10, 10, 101, 51);
    edit->setGeometry(3, 5, 20, 1);
    QFont ef = f;
    ef.setPointSize(10);
    edit->setFont(ef);
    table->setGeometry(0, 70, 200, 30);
    table->setModel(&model);
    table->horizontalHeader()->resizeSection(1, 123);
  }
};

TEST(ResizeKit, ScalesFromTheDesignMeasurementsEachTime) {
  SmallForm s;
  TResizeKit kit(&s.form, {200, 100});

  kit.Apply({300, 150});  // X = Y = 1.5
  EXPECT_EQ(s.box->geometry(), QRect(15, 15, 152, 77));  // 151.5 and 76.5 round up
  EXPECT_EQ(s.edit->geometry(), QRect(5, 8, 30, 2));     // 4.5, 7.5 and 1.5 round up
  EXPECT_EQ(s.edit->font().pointSize(), 15);
  EXPECT_EQ(s.box->font().pointSize(), 12);
  EXPECT_EQ(s.form.font().pointSize(), 12);
  EXPECT_EQ(s.table->horizontalHeader()->sectionSize(1), 123);  // column widths untouched

  kit.Apply({33, 17});  // X = 0.165, Y = 0.17
  EXPECT_EQ(s.edit->geometry(), QRect(0, 1, 3, 1));  // 0.17 height: 0 becomes 1
  EXPECT_EQ(s.edit->font().pointSize(), 1);          // 1.65 rounds down
  EXPECT_EQ(s.box->font().pointSize(), 1);           // 1.32 rounds down
  EXPECT_EQ(s.form.font().pointSize(), 1);

  // Back at design size everything is as drawn: no rounding has built up.
  kit.Apply({200, 100});
  EXPECT_EQ(s.box->geometry(), QRect(10, 10, 101, 51));
  EXPECT_EQ(s.edit->geometry(), QRect(3, 5, 20, 1));
  EXPECT_EQ(s.edit->font().pointSize(), 10);
  EXPECT_EQ(s.form.font().pointSize(), 8);
  EXPECT_EQ(s.table->horizontalHeader()->sectionSize(1), 123);
  // The view's own parts follow their view, not the kit.
  EXPECT_EQ(s.table->geometry(), QRect(0, 70, 200, 30));
}

struct Design {
  const char* name;
  QRect geometry;
  int points;
};
const Design kDesign[] = {
    {"grp1", {0, 8, 681, 457}, 8},    {"lv1", {8, 12, 673, 433}, 8},
    {"grp2", {0, 464, 681, 177}, 8},  {"edt1", {8, 16, 665, 29}, 10},
    {"mmo1", {8, 48, 665, 81}, 8},    {"btn1", {8, 136, 321, 33}, 8},
    {"btn2", {352, 136, 321, 33}, 8}, {"pb1", {0, 640, 681, 25}, 8},
    {"pb2", {-2, 672, 681, 25}, 8},
};

class WindowResizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  }
  // Resizes the shown window and waits until the kit has laid it out.
  void ResizeTo(QSize client) {
    form.resize(client);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.size() == client; }));
    QCoreApplication::processEvents();
  }
  QWidget* Control(const char* name) { return form.findChild<QWidget*>(QString::fromUtf8(name)); }

  uitest::FakeMessageBoxes boxes;
  uitest::FakeFileChooser chooser;
  TForm1 form{boxes, chooser};
};

TEST_F(WindowResizeTest, DoubleWidthDoublesWidthsAndKeepsFonts) {
  ResizeTo({1374, 698});
  for (const Design& d : kDesign) {
    SCOPED_TRACE(d.name);
    const QRect g = Control(d.name)->geometry();
    EXPECT_EQ(g, QRect(2 * d.geometry.left(), d.geometry.top(), 2 * d.geometry.width(),
                       d.geometry.height()));
    EXPECT_EQ(Control(d.name)->font().pointSize(), d.points);
  }
  EXPECT_EQ(form.font().pointSize(), 8);
  EXPECT_EQ(form.lv1()->horizontalHeader()->sectionSize(20), 200);
}

TEST_F(WindowResizeTest, HalfHeightHalvesHeightsAndFonts) {
  const int firstColumn = form.lv1()->horizontalHeader()->sectionSize(0);
  ResizeTo({687, 349});
  for (const Design& d : kDesign) {
    SCOPED_TRACE(d.name);
    const QRect g = Control(d.name)->geometry();
    // Halves round up: 457 / 2 = 228.5 becomes 229.
    EXPECT_EQ(g, QRect(d.geometry.left(), (d.geometry.top() + 1) / 2, d.geometry.width(),
                       (d.geometry.height() + 1) / 2));
    EXPECT_EQ(Control(d.name)->font().pointSize(), d.points / 2);
  }
  EXPECT_EQ(form.font().pointSize(), 4);
  EXPECT_EQ(form.lv1()->horizontalHeader()->sectionSize(0), firstColumn);
}

TEST_F(WindowResizeTest, FirstShowKeepsTheWindowOnTheScreen) {
  const QRect available = form.screen()->availableGeometry();
  EXPECT_TRUE(available.contains(form.frameGeometry())) << "screen " << available.width() << "x"
                                                        << available.height();
  if (available.height() < 698) {
    // Shrunk to fit, and laid out for the size it got.
    EXPECT_EQ(form.pb2()->height(), TResizeKit::ScaleHalfUp(25, form.height(), 698));
  }
}

}  // namespace
}  // namespace zindrel
