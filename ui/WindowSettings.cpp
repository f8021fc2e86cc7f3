#include "ui/WindowSettings.h"

#include <QSettings>
#include <QStringList>

namespace zindrel {

namespace {

QString FolderKey(const QString& dialog) { return QStringLiteral("folders/") + dialog; }
QString SizeKey(const QString& window) { return QStringLiteral("windows/") + window + QStringLiteral("/size"); }
const QString kMainGeometry = QStringLiteral("windows/main/geometry");
const QString kColumns = QStringLiteral("list/columns");

}  // namespace

// Named after the program, not after the application title: the title
// carries blanks and a year, and belongs to the window's caption.
WindowSettings::WindowSettings()
    : settings_(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("zindrel"),
                                            QStringLiteral("zindrel"))) {}

WindowSettings::WindowSettings(const QString& path)
    : settings_(std::make_unique<QSettings>(path, QSettings::IniFormat)) {}

WindowSettings::~WindowSettings() = default;

QString WindowSettings::Folder(const QString& dialog) const { return settings_->value(FolderKey(dialog)).toString(); }

void WindowSettings::SetFolder(const QString& dialog, const QString& folder) {
  if (folder.isEmpty()) return;
  settings_->setValue(FolderKey(dialog), folder);
}

QByteArray WindowSettings::MainGeometry() const { return settings_->value(kMainGeometry).toByteArray(); }

void WindowSettings::SetMainGeometry(const QByteArray& geometry) { settings_->setValue(kMainGeometry, geometry); }

QList<int> WindowSettings::ColumnWidths() const {
  // Kept as text, "40 70 60 …", so the file stays readable.
  QList<int> widths;
  for (const QString& w : settings_->value(kColumns).toString().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    bool ok = false;
    const int width = w.toInt(&ok);
    if (!ok || width <= 0) return {};
    widths << width;
  }
  return widths;
}

void WindowSettings::SetColumnWidths(const QList<int>& widths) {
  QStringList text;
  for (int w : widths) text << QString::number(w);
  settings_->setValue(kColumns, text.join(QLatin1Char(' ')));
}

QSize WindowSettings::WindowSize(const QString& window) const {
  const QSize size = settings_->value(SizeKey(window)).toSize();
  return size.isValid() && !size.isEmpty() ? size : QSize();
}

void WindowSettings::SetWindowSize(const QString& window, QSize size) {
  if (size.isValid() && !size.isEmpty()) settings_->setValue(SizeKey(window), size);
}

void WindowSettings::Sync() { settings_->sync(); }

}  // namespace zindrel
