// A main window with the real workers behind it, boxes and dialogs
// answered by fakes, and a temporary folder: what the end-to-end window
// tests start from.
#pragma once

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "platform/DiskFileSystem.h"
#include "platform/FileBytes.h"
#include "support/ZipWriter.h"
#include "tests/ui/UiFakes.h"
#include "tests/worker/HoldingFileOpener.h"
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

// The same with the scan worker's opener between it and the disk, so that a
// test can hold the worker where it needs it.
class HeldWindowFixture : public ::testing::Test {
 protected:
  // A test that ends early must not leave a worker held: it could not be joined.
  void TearDown() override { opener.hold.Release(); }

  test::TempDir dir;
  FakeMessageBoxes boxes;
  FakeFileChooser chooser;
  TForm1 form{boxes, chooser};
  DiskFileOpener disk;
  DiskFileSystem diskFs;
  test::HoldingFileOpener opener{disk};
  WindowWorkers analysis{form, opener, diskFs};
};

}  // namespace zindrel::uitest
