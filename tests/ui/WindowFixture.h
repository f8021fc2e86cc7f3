// A main window with the real workers behind it, boxes and dialogs
// answered by fakes, and a temporary folder: what the end-to-end window
// tests start from.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "support/ZipWriter.h"
#include "tests/ui/UiFakes.h"
#include "tests/worker/QtTestSupport.h"
#include "ui/TForm1.h"
#include "ui/WindowWorkers.h"

namespace zindrel::uitest {

class WindowFixture : public ::testing::Test {
 protected:
  // Chooses the files and clicks "开始分析", as a user would, then waits
  // for the analysis to end.
  void Analyse(const std::vector<std::string>& paths) {
    QStringList files;
    for (const std::string& p : paths) files << QString::fromStdString(p);
    form.dlgOpen1().Files = files;
    QTest::mouseClick(form.btn1(), Qt::LeftButton);
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return !workers.Analysing(); }));
  }

  test::TempDir dir;
  FakeMessageBoxes boxes;
  FakeFileChooser chooser;
  TForm1 form{boxes, chooser};
  WindowWorkers workers{form};
};

}  // namespace zindrel::uitest
