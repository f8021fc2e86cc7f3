// Qt's own texts in the window's language: which translations are loaded,
// and a file dialog once they are.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>

#include "tests/ui/UiFakes.h"
#include "ui/QtTranslations.h"

namespace zindrel {
namespace {

TEST(QtTranslations, TheSystemsChineseElseTheWindowsOwn) {
  struct Case {
    QStringList system;
    const char* language;
    text::Language window = text::Language::Zh;
  };
  const Case cases[] = {
      {{QStringLiteral("zh-CN")}, "zh_CN"},
      {{QStringLiteral("zh-Hans-CN"), QStringLiteral("en-US")}, "zh_CN"},
      {{QStringLiteral("zh-TW")}, "zh_TW"},
      {{QStringLiteral("zh-Hant-HK")}, "zh_TW"},
      {{QStringLiteral("zh-HK")}, "zh_TW"},
      {{QStringLiteral("zh-SG")}, "zh_CN"},
      // A Chinese window on an English or German system: Qt's texts follow the window.
      {{QStringLiteral("en-US"), QStringLiteral("en")}, "zh_CN"},
      {{QStringLiteral("de-DE"), QStringLiteral("zh-TW")}, "zh_TW"},
      {{QStringLiteral("C")}, "zh_CN"},
      {{}, "zh_CN"},
      // An English window leaves Qt's texts as they are, whatever the system.
      {{QStringLiteral("zh-CN")}, "", text::Language::En},
      {{QStringLiteral("en-US")}, "", text::Language::En},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QtTextsLanguage(c.window, c.system), QString::fromUtf8(c.language)) << c.system.join(',').toStdString();
  }
}

bool HasHan(const QString& text) {
  for (const QChar c : text) {
    if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF) return true;
  }
  return false;
}

// On an English system the dialogs of a Chinese window speak Chinese: the
// labels and the buttons of Qt's own file dialog.
TEST(QtTranslations, AFileDialogSpeaksChineseOnAnEnglishSystem) {
  QTranslator* translator = InstallQtTranslations(*QCoreApplication::instance(), text::Language::Zh, {QStringLiteral("en-US")});
  ASSERT_NE(translator, nullptr) << "Qt's translations are missing (Debian package qt6-translations-l10n)";
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  QStringList texts;
  for (const char* name : {"lookInLabel", "fileNameLabel", "fileTypeLabel"}) {
    const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
    ASSERT_NE(label, nullptr) << name;
    texts << label->text();
  }
  const auto* buttons = dialog.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  for (const QAbstractButton* b : buttons->buttons()) texts << b->text();
  ASSERT_GE(texts.size(), 5);
  for (const QString& t : texts) EXPECT_TRUE(HasHan(t)) << t.toStdString();
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

}  // namespace
}  // namespace zindrel
