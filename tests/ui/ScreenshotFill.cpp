// ui_screenshot_fill FILE... [--seconds N] [--column C]
//
// Shows the main window filled with the analysis of FILEs, the way the scan
// worker will fill it, then keeps it open for N seconds (default 5) so a
// screenshot can be taken. --column scrolls the list so that column C is
// in view. The run here is synchronous; the real worker
// hands the same values over from its own thread.
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "analysis/ScanRun.h"
#include "platform/FileBytes.h"
#include "platform/MessageBoxes.h"
#include "platform/OpenDialog.h"
#include "platform/TextCodec.h"
#include "ui/TApplication.h"
#include "ui/TForm1.h"

namespace {

int Clamp(std::uint64_t v) {
  return static_cast<int>(std::min<std::uint64_t>(v, std::numeric_limits<int>::max()));
}

class WindowSink final : public zindrel::ScanSink {
 public:
  WindowSink(zindrel::TForm1& form, zindrel::MessageBoxes& boxes) : form_(form), boxes_(boxes) {}

  void SetFileRange(std::uint64_t max) override { form_.pb1()->setRange(0, Clamp(max)); }
  void SetFilePosition(std::uint64_t pos) override { form_.pb1()->setValue(Clamp(pos)); }
  void SetRecordRange(std::uint64_t max) override { form_.pb2()->setRange(0, Clamp(max)); }
  void SetRecordPosition(std::uint64_t pos) override { form_.pb2()->setValue(Clamp(pos)); }
  void FileStarted(std::size_t, const std::string& path) override {
    form_.edt1()->setText(QString::fromStdString(zindrel::Utf8ForDisplay(path)));
  }
  void MemoLine(const std::string& line) override {
    form_.mmo1()->appendPlainText(QString::fromStdString(zindrel::Utf8ForDisplay(line)));
  }
  void AddRow(zindrel::ResultRow&& row) override { batch_.push_back(std::move(row)); }
  void ShowError(const zindrel::ScanError& error) override {
    boxes_.Show(QString::fromUtf8(error.text.data(), static_cast<qsizetype>(error.text.size())),
                QString::fromUtf8(error.caption.data(), static_cast<qsizetype>(error.caption.size())),
                zindrel::BoxIcon::None, {});
  }
  void FileFinished(std::size_t, zindrel::FileOutcome) override {
    form_.lv1Items().AppendRows(std::move(batch_));
    batch_.clear();
  }

 private:
  zindrel::TForm1& form_;
  zindrel::MessageBoxes& boxes_;
  std::vector<zindrel::ResultRow> batch_;
};

}  // namespace

int main(int argc, char** argv) {
  zindrel::TApplication app(argc, argv);
  zindrel::QtMessageBoxes boxes;
  app.setFailureBoxes(&boxes);
  zindrel::QtFileChooser chooser;

  std::vector<std::string> files;
  int seconds = 5;
  int column = 0;
  const QStringList args = QCoreApplication::arguments();
  for (qsizetype i = 1; i < args.size(); ++i) {
    if (args[i] == QLatin1String("--seconds") && i + 1 < args.size()) {
      seconds = args[++i].toInt();
    } else if (args[i] == QLatin1String("--column") && i + 1 < args.size()) {
      column = args[++i].toInt();
    } else {
      files.push_back(QDir::toNativeSeparators(args[i]).toStdString());
    }
  }

  zindrel::TForm1 form(boxes, chooser);
  chooser.setParent(&form);
  form.setScanStarter([&](const QStringList&) {
    WindowSink sink(form, boxes);
    zindrel::DiskFileOpener opener;
    zindrel::RunScan(files, opener, sink);
  });
  form.show();
  // As a click on the start button would, once the window is up.
  QTimer::singleShot(0, &form, [&] {
    form.btn1Click();
    if (form.lv1Items().count() > 0) form.lv1()->scrollTo(form.lv1Items().index(0, column));
  });
  QTimer::singleShot(seconds * 1000, &app, &QCoreApplication::quit);
  return app.exec();
}
