#include "ui/WindowAnalysis.h"

#include <QCoreApplication>

#include "ui/TForm1.h"

namespace zindrel {

WindowAnalysis::WindowAnalysis(TForm1& form) : WindowAnalysis(form, diskOpener_) {}

WindowAnalysis::WindowAnalysis(TForm1& form, FileOpener& opener)
    : form_(form), window_(form), workers_(dispatcher_, window_, opener) {
  form_.setAnalysisCommands([this] { workers_.Start([this] { form_.ClearResults(); }); },
                            [this] { workers_.StopAll(); });
  // Closing the window ends the program at once: workers waiting on a box or
  // on the window are released and joined before any control goes away.
  quitConnection_ = QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                   QCoreApplication::instance(), [this] { Shutdown(); });
}

WindowAnalysis::~WindowAnalysis() {
  QObject::disconnect(quitConnection_);
  Shutdown();
  form_.setAnalysisCommands({}, {});
}

}  // namespace zindrel
