// Qt's own texts (the file dialogs' labels and buttons, "Do you want to
// replace it?") in the language the window speaks.
#pragma once

#include <QString>
#include <QStringList>

#include "text/Text.h"

class QCoreApplication;
class QTranslator;

namespace zindrel {

// The translation of Qt's texts that goes with the window's language, given
// the system's languages in order of preference (as QLocale::uiLanguages
// lists them). A Chinese window takes "zh_TW" when the first Chinese the
// system lists is traditional and "zh_CN" otherwise, even on a system that
// lists no Chinese; an English window takes none (empty), since Qt's own
// texts are English.
QString QtTextsLanguage(text::Language window, const QStringList& systemLanguages);

// Loads Qt's translations for that language from where Qt keeps them
// (QLibraryInfo's translations path; Debian's qt6-translations-l10n) and
// installs them in app, which owns them. Null when there are none or none
// are needed: Qt's texts then stay in English.
QTranslator* InstallQtTranslations(QCoreApplication& app, text::Language window, const QStringList& systemLanguages);

// At start, before the first window: the window's language from the system
// (ZINDREL_LANG, else the locale; text::WindowLanguage()), and Qt's texts
// to go with it.
void StartWindowLanguage(QCoreApplication& app);

}  // namespace zindrel
