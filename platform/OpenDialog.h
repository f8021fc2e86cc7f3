// The file-open dialog as the window uses it: state that outlives each
// showing (the last name, the chosen files, the filter entry) around a
// pluggable chooser that does the actual asking.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

namespace zindrel {

struct FilterEntry {
  QString label;    // what the user sees, e.g. "Word2007"
  QString pattern;  // e.g. "*.docx"
};

// Splits "label|pattern|label|pattern…" into its entries. A trailing label
// without a pattern is dropped.
std::vector<FilterEntry> ParseFilter(const QString& filter);

// Asks the user for files or a folder. The real chooser shows a modal
// dialog; tests plug in one that answers at once.
class FileChooser {
 public:
  struct Request {
    QString fileName;                 // shown in the name box
    QString directory;                // where to open when fileName names none; empty: the default
    std::vector<FilterEntry> filters;
    int filterIndex = 1;              // 1-based, the entry to start on
    bool multiSelect = false;
    bool resizable = false;
  };
  struct Answer {
    bool accepted = false;
    QStringList files;                // full paths, in the order the dialog returned them
    int filterIndex = 1;              // the entry selected when the dialog was confirmed
  };

  virtual ~FileChooser();
  virtual Answer Choose(const Request& request) = 0;
  // A name to save under: the request's name box, filters and entry; one
  // file in the answer. An existing file is the user's to confirm.
  virtual Answer ChooseSaveFile(const Request& request) = 0;
  // One existing folder of the file system, chosen in a dialog modal to
  // owner and opened at startFolder (empty: the default): its full path,
  // or empty when the user cancels.
  virtual QString ChooseFolder(const QString& title, const QString& startFolder, QWidget* owner) = 0;
};

class QtFileChooser final : public FileChooser {
 public:
  explicit QtFileChooser(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  Answer Choose(const Request& request) override;
  Answer ChooseSaveFile(const Request& request) override;
  QString ChooseFolder(const QString& title, const QString& startFolder, QWidget* owner) override;

 private:
  QWidget* parent_;
};

class TOpenDialog {
 public:
  explicit TOpenDialog(FileChooser& chooser) : chooser_(&chooser) {}

  // Full path of the first file of the last confirmed choice; a cancel
  // leaves it as it was.
  QString FileName;
  // Every file of the last confirmed choice; emptied at each opening, so
  // empty after a cancel.
  QStringList Files;
  // 1-based; the entry selected at the last confirmation.
  int FilterIndex = 1;
  QString Filter;
  // The folder to open in while FileName names no file.
  QString InitialDir;
  bool AllowMultiSelect = false;
  bool EnableSizing = false;
  bool HideReadOnly = false;

  // Returns true when the user confirmed a choice of at least one file.
  bool Execute();

 private:
  FileChooser* chooser_;
};

// The save dialog of the window's layout, which the Excel export asks for
// the workbook's name.
class TSaveDialog {
 public:
  explicit TSaveDialog(FileChooser& chooser) : chooser_(&chooser) {}

  // The name last confirmed; shown in the name box at the next opening.
  QString FileName;
  QString Filter;
  int FilterIndex = 1;
  // The folder to open in while FileName names no file.
  QString InitialDir;

  // Returns true when the user confirmed a name.
  bool Execute();

 private:
  FileChooser* chooser_;
};

}  // namespace zindrel
