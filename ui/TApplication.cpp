#include "ui/TApplication.h"

#include <cstdio>
#include <new>

namespace zindrel {

QString FailureBoxText(const QString& what) {
  if (!what.isEmpty() && what.back() > QLatin1Char('.')) return what + QLatin1Char('.');
  return what;
}

void ShowCurrentFailure(MessageBoxes& boxes) {
  QString what;
  try {
    throw;
  } catch (const std::exception& e) {
    what = QString::fromUtf8(e.what());
  } catch (...) {
    what = QStringLiteral("Unknown failure");
  }
  boxes.Show(FailureBoxText(what), QString::fromUtf8(kApplicationTitle), BoxIcon::Error, {});
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  // The title goes into the application name, not the display name: Qt
  // appends a display name to every window caption on some platforms.
  setApplicationName(QString::fromUtf8(kApplicationTitle));
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    if (boxes_ != nullptr) ShowCurrentFailure(*boxes_);
    else std::fputs("zindrel: a handler failed and no box could be shown\n", stderr);
    return false;
  }
}

}  // namespace zindrel
