// Program start: the application object, the main window, the event loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QCoreApplication>
#include <QIcon>
#include <QLocale>
#include <QStringList>
#include <QTimer>

#include "platform/MessageBoxes.h"
#include "platform/OpenDialog.h"
#include "ui/QtTranslations.h"
#include "ui/TApplication.h"
#include "ui/TForm1.h"
#include "ui/WindowSettings.h"
#include "ui/WindowWorkers.h"

namespace {

bool Unset(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr || *v == '\0';
}

// Without a display Qt would abort with a message about platform plugins;
// say what is missing and how to run the window anyway.
bool NoDisplay(int argc, char** argv) {
#if defined(__linux__)
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return false;
  }
  return Unset("DISPLAY") && Unset("WAYLAND_DISPLAY") && Unset("QT_QPA_PLATFORM");
#else
  (void)argc;
  (void)argv;
  return false;
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (NoDisplay(argc, argv)) {
    std::fprintf(stderr,
                 "zindrel: no display found (DISPLAY and WAYLAND_DISPLAY are unset); "
                 "run it under a virtual one, e.g. xvfb-run -a %s\n",
                 argc > 0 ? argv[0] : "build/ui/zindrel");
    return 1;
  }
  zindrel::TApplication app(argc, argv);
  // The window and Qt's own dialogs speak the system's language.
  zindrel::StartWindowLanguage(app);
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/zindrel-32.png"));
  icon.addFile(QStringLiteral(":/icons/zindrel-256.png"));
  QApplication::setWindowIcon(icon);
  zindrel::QtMessageBoxes boxes;
  app.setFailureBoxes(&boxes);
  zindrel::QtFileChooser chooser;
  // Outlives the window and the windows beside it, which keep their sizes in it.
  zindrel::WindowSettings settings;
  zindrel::TForm1 form(boxes, chooser);
  chooser.setParent(&form);
  form.setSettings(&settings);
  zindrel::WindowWorkers analysis(form);
  form.show();
  // Files named on the command line (a file manager opening documents with
  // Zindrel) are analysed at once.
  QStringList files = QCoreApplication::arguments();
  files.removeFirst();
  if (!files.isEmpty()) {
    QTimer::singleShot(0, &form, [&form, &boxes, files] { zindrel::RunHandler(boxes, [&] { form.OpenFiles(files); }); });
  }
  app.exec();
  return 0;
}
