// The open dialog's kept state and the real chooser's set-up.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include "platform/OpenDialog.h"
#include "tests/ui/UiFakes.h"

namespace zindrel {
namespace {

using uitest::FakeFileChooser;

TEST(ParseFilter, LabelPatternPairs) {
  const auto entries = ParseFilter(QStringLiteral("Word2007|*.docx|所有文件|*.*"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].label, QStringLiteral("Word2007"));
  EXPECT_EQ(entries[0].pattern, QStringLiteral("*.docx"));
  EXPECT_EQ(entries[1].label, QStringLiteral("所有文件"));
  EXPECT_EQ(entries[1].pattern, QStringLiteral("*.*"));
  EXPECT_EQ(ParseFilter(QStringLiteral("Word2007|*.docx|dangling")).size(), 1u);
  EXPECT_TRUE(ParseFilter(QString()).empty());
}

TEST(TOpenDialog, AConfirmationWithoutFilesCountsAsACancel) {
  FakeFileChooser chooser;
  TOpenDialog dlg(chooser);
  dlg.FileName = QStringLiteral("/kept.docx");
  dlg.Files = {QStringLiteral("/kept.docx")};
  chooser.answers = {FakeFileChooser::Confirm({}, 3)};
  EXPECT_FALSE(dlg.Execute());
  EXPECT_EQ(dlg.FileName, QStringLiteral("/kept.docx"));
  EXPECT_TRUE(dlg.Files.isEmpty());
  EXPECT_EQ(dlg.FilterIndex, 1);
}

// The real chooser, answered by a timer that inspects the open dialog, picks
// a file and another filter entry, and confirms.
QFileDialog* OpenFileDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* d = qobject_cast<QFileDialog*>(w); d != nullptr && d->isVisible()) return d;
  }
  return nullptr;
}

TEST(QtFileChooser, ShowsTheFilterLabelsAndReportsTheChoice) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString file = dir.filePath(QStringLiteral("report"));  // no extension: only "*" shows it
  QFile(file).open(QIODevice::WriteOnly);

  QtFileChooser chooser;
  FileChooser::Request request;
  request.filters = ParseFilter(QStringLiteral("Word2007|*.docx|Excel2007|*.xlsx|PPt2007|*.pptx|所有文件|*.*"));
  request.filterIndex = 2;
  request.multiSelect = true;
  request.resizable = true;
  request.fileName = file;

  QStringList filters;
  QString selectedAtOpening;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  bool detailsHidden = false;
  QTimer::singleShot(0, [&] {
    QFileDialog* dialog = OpenFileDialog();
    if (dialog == nullptr) return;
    filters = dialog->nameFilters();
    selectedAtOpening = dialog->selectedNameFilter();
    mode = dialog->fileMode();
    detailsHidden = dialog->testOption(QFileDialog::HideNameFilterDetails);
    dialog->selectNameFilter(filters.value(3));
    dialog->selectFile(file);
    static_cast<QDialog*>(dialog)->accept();  // public in QDialog, dispatches to the file dialog
    if (dialog->isVisible()) dialog->reject();
  });
  const FileChooser::Answer answer = chooser.Choose(request);
  EXPECT_EQ(filters, (QStringList{"Word2007 (*.docx)", "Excel2007 (*.xlsx)", "PPt2007 (*.pptx)",
                                  "所有文件 (*)"}));
  EXPECT_EQ(selectedAtOpening, QStringLiteral("Excel2007"));
  EXPECT_EQ(mode, QFileDialog::ExistingFiles);
  EXPECT_TRUE(detailsHidden);
  ASSERT_TRUE(answer.accepted);
  EXPECT_EQ(answer.files, QStringList{QDir::toNativeSeparators(file)});
  EXPECT_EQ(answer.filterIndex, 4);
}

TEST(QtFileChooser, ACancelReportsNoFiles) {
  QtFileChooser chooser;
  FileChooser::Request request;
  request.filters = ParseFilter(QStringLiteral("Word2007|*.docx"));
  QTimer::singleShot(0, [] {
    if (QFileDialog* dialog = OpenFileDialog()) dialog->reject();
  });
  const FileChooser::Answer answer = chooser.Choose(request);
  EXPECT_FALSE(answer.accepted);
  EXPECT_TRUE(answer.files.isEmpty());
}

}  // namespace
}  // namespace zindrel
