#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "ui/WindowText.h"

namespace zindrel {

QString QtTextsLanguage(text::Language window, const QStringList& systemLanguages) {
  if (window == text::Language::En) return {};
  for (QString language : systemLanguages) {
    language.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (!language.startsWith(QLatin1String("zh"), Qt::CaseInsensitive)) continue;
    // Taiwan, Hong Kong and Macao write the traditional characters.
    const QLocale locale(language);
    const bool traditional = locale.script() == QLocale::TraditionalHanScript ||
                             (locale.script() == QLocale::AnyScript &&
                              (locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong ||
                               locale.territory() == QLocale::Macao));
    return traditional ? QStringLiteral("zh_TW") : QStringLiteral("zh_CN");
  }
  return QStringLiteral("zh_CN");
}

QTranslator* InstallQtTranslations(QCoreApplication& app, text::Language window, const QStringList& systemLanguages) {
  const QString language = QtTextsLanguage(window, systemLanguages);
  if (language.isEmpty()) return nullptr;
  auto* translator = new QTranslator(&app);
  // qtbase holds the widgets' and dialogs' texts.
  const QString path = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_") + language, path) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

void StartWindowLanguage(QCoreApplication& app) {
  SetWindowTextLanguage(text::WindowLanguage());
  InstallQtTranslations(app, WindowTextLanguage(), QLocale::system().uiLanguages());
}

}  // namespace zindrel
