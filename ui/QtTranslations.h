// Qt's own texts (the file dialogs' labels and buttons, "Do you want to
// replace it?") in the language the window speaks.
#pragma once

#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace zindrel {

// The language for Qt's texts, given the system's languages in order of
// preference (as QLocale::uiLanguages lists them): the first of them the
// window speaks, else Chinese, the window's own. The window speaks Chinese
// alone, so this is "zh_TW" for a traditional Chinese system and "zh_CN"
// for every other.
QString QtTextsLanguage(const QStringList& systemLanguages);

// Loads Qt's translations for that language from where Qt keeps them
// (QLibraryInfo's translations path; Debian's qt6-translations-l10n) and
// installs them in app, which owns them. Null when there are none: Qt's
// texts then stay in English.
QTranslator* InstallQtTranslations(QCoreApplication& app, const QStringList& systemLanguages);

}  // namespace zindrel
