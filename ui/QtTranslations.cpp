#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace zindrel {

QString QtTextsLanguage(const QStringList& systemLanguages) {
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

QTranslator* InstallQtTranslations(QCoreApplication& app, const QStringList& systemLanguages) {
  auto* translator = new QTranslator(&app);
  // qtbase holds the widgets' and dialogs' texts.
  const QString path = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (!translator->load(QStringLiteral("qtbase_") + QtTextsLanguage(systemLanguages), path) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return nullptr;
  }
  return translator;
}

}  // namespace zindrel
