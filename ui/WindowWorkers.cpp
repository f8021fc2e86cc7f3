#include "ui/WindowWorkers.h"

#include <QCoreApplication>

#include "ui/ReportWindow.h"
#include "ui/TForm1.h"

namespace zindrel {

WindowWorkers::WindowWorkers(TForm1& form) : WindowWorkers(form, diskOpener_, diskFs_) {}

WindowWorkers::WindowWorkers(TForm1& form, FileOpener& opener, ExtractionFileSystem& fs)
    : form_(form),
      window_(form),
      scans_(dispatcher_, window_, opener),
      saves_(dispatcher_, window_, fs),
      exports_(dispatcher_),
      checks_(dispatcher_) {
  form_.setAnalysisCommands([this] { scans_.Start([this] { form_.ClearResults(); }); },
                            [this] { scans_.StopAll(); });
  form_.setExtractionCommand([this](const std::string& folder) { saves_.Start(folder); });
  form_.setExportCommand([this](const std::string& path) { exports_.Start(path, dispatcher_, window_); });
  form_.setCheckCommand([this] { OpenReport(); });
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
}

ReportWindow* WindowWorkers::OpenReport() {
  auto* report = new ReportWindow(&form_, [this](ReportWindow& r, bool verify) {
    auto session = std::make_shared<CheckSession>(window_, r);
    r.SetSession(session);
    checks_.Start(verify, dispatcher_, std::shared_ptr<CheckWindow>(session), diskOpener_);
  });
  QObject::connect(report, &ReportWindow::lineActivated, &form_, [this](qint64 line) { form_.SelectLine(line); });
  report->show();
  report->Run(false);
  return report;
}

void WindowWorkers::Shutdown() {
  // One dispatcher for all: closing it releases every waiting worker at once,
  // then each set joins its own.
  dispatcher_.Close();
  scans_.Shutdown();
  saves_.Shutdown();
  exports_.Shutdown();
  checks_.Shutdown();
}

}  // namespace zindrel
