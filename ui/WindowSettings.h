// What the window remembers from one start to the next: the folder each
// dialog last opened in, where the windows stood and how large they were,
// and the widths the user gave the list's columns.
//
// Kept with QSettings: on Linux in ~/.config/zindrel/zindrel.conf, on
// Windows in the registry under HKEY_CURRENT_USER\Software\zindrel\zindrel. Tests
// give a file of their own, so they never read or write the user's.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QString>
#include <memory>

class QSettings;

namespace zindrel {

class WindowSettings {
 public:
  // The user's settings.
  WindowSettings();
  // Settings kept in the file at path (an INI file).
  explicit WindowSettings(const QString& path);
  ~WindowSettings();
  WindowSettings(const WindowSettings&) = delete;
  WindowSettings& operator=(const WindowSettings&) = delete;

  // The dialogs, by name: "open", "compare", "save", "extract", "repair"
  // (the mended copy's), "report" (a repair's account). Empty when that
  // dialog was never confirmed.
  QString Folder(const QString& dialog) const;
  void SetFolder(const QString& dialog, const QString& folder);

  // The main window's geometry, as QWidget::saveGeometry gives it.
  QByteArray MainGeometry() const;
  void SetMainGeometry(const QByteArray& geometry);
  // The widths of the list's columns; empty when none were kept.
  QList<int> ColumnWidths() const;
  void SetColumnWidths(const QList<int>& widths);

  // The size of a window beside the main one, by name ("report", "record",
  // "compare"); invalid when none was kept.
  QSize WindowSize(const QString& window) const;
  void SetWindowSize(const QString& window, QSize size);

  // Writes what was set to where it is kept.
  void Sync();

 private:
  std::unique_ptr<QSettings> settings_;
};

}  // namespace zindrel
