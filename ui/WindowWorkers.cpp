#include "ui/WindowWorkers.h"

#include <QCoreApplication>
#include <QFile>

#include "platform/TextCodec.h"
#include "ui/ChildWindows.h"
#include "ui/ComparisonWindow.h"
#include "ui/ReportWindow.h"
#include "ui/TForm1.h"

namespace zindrel {

WindowWorkers::WindowWorkers(TForm1& form) : WindowWorkers(form, diskOpener_, diskFs_) {}

WindowWorkers::WindowWorkers(TForm1& form, FileOpener& opener, ExtractionFileSystem& fs)
    : form_(form),
      opener_(opener),
      window_(form),
      scans_(dispatcher_, window_, opener),
      saves_(dispatcher_, window_, fs),
      exports_(dispatcher_),
      checks_(dispatcher_),
      compares_(dispatcher_) {
  form_.setAnalysisCommands([this] { scans_.Start([this] { form_.ClearResults(); }); },
                            [this] { scans_.StopAll(); });
  form_.setExtractionCommand([this](const std::string& folder) { saves_.Start(folder); });
  form_.setExportCommand([this](const std::string& path) { exports_.Start(path, dispatcher_, window_); });
  form_.setCheckCommand([this] { OpenReport(); });
  form_.setCompareCommand([this](const std::string& a, const std::string& b) { OpenComparison(a, b); });
  // Closing the window ends the program at once: workers waiting on a box or
  // on the window are released and joined before any control goes away.
  quitConnection_ = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                                     QCoreApplication::instance(), [this] { Shutdown(); });
}

WindowWorkers::~WindowWorkers() {
  QObject::disconnect(quitConnection_);
  Shutdown();
  form_.setAnalysisCommands({}, {});
  form_.setExtractionCommand({});
  form_.setExportCommand({});
  form_.setCheckCommand({});
  form_.setCompareCommand({});
}

ReportWindow* WindowWorkers::OpenReport() {
  auto* report = new ReportWindow(&form_, [this](ReportWindow& r, bool verify) {
    auto session = std::make_shared<CheckSession>(window_, r);
    r.SetSession(session);
    checks_.Start(verify, dispatcher_, std::shared_ptr<CheckWindow>(session), diskOpener_);
  });
  QObject::connect(report, &ReportWindow::lineActivated, &form_, [this](qint64 line) { form_.SelectLine(line); });
  ShowChildWindow(report, &form_, QStringLiteral("report"), report->size());
  report->Run(false);
  return report;
}

ComparisonWindow* WindowWorkers::OpenComparison(const std::string& a, const std::string& b) {
  const auto native = [](const std::string& p) { return QFile::decodeName(QByteArray::fromStdString(p)); };
  auto* window = new ComparisonWindow(&form_, native(a), native(b), [this, a, b](ComparisonWindow& w) {
    auto session = std::make_shared<CompareSession>(w);
    w.SetSession(session);
    compares_.Start(a, b, dispatcher_, std::shared_ptr<CompareWindow>(session), opener_,
                    [](std::string_view raw, bool utf8) { return NameForDisplay(raw, utf8); });
  });
  QObject::connect(window, &ComparisonWindow::recordActivated, &form_,
                   [this](const QByteArray& path, int kind, quint64 start) {
                     form_.SelectRecord(path.toStdString(), static_cast<ResultRow::Kind>(kind), start);
                   });
  ShowChildWindow(window, &form_, QStringLiteral("compare"), window->size());
  window->Run();
  return window;
}

void WindowWorkers::Shutdown() {
  // One dispatcher for all: closing it releases every waiting worker at once,
  // then each set joins its own.
  dispatcher_.Close();
  scans_.Shutdown();
  saves_.Shutdown();
  exports_.Shutdown();
  checks_.Shutdown();
  compares_.Shutdown();
}

}  // namespace zindrel
