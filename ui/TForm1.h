// The main window: the stored layout, its commands and the result list.
//
// The window owns no worker. btn1Click, btn2Click, N1Click and Excel1Click
// hand over to the commands that the workers plug in (ui/WindowWorkers);
// with none plugged in, starting an analysis only clears the memo and the
// list, and an accepted extraction or export starts nothing.
#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileBytes.h"
#include "platform/OpenDialog.h"
#include "ui/ContentView.h"
#include "ui/ResultListModel.h"

class QAction;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;

namespace Ui {
class TForm1;
}

namespace zindrel {

class FindBar;
class MessageBoxes;
class TResizeKit;
class WindowSettings;

class TForm1 final : public QWidget {
  Q_OBJECT

 public:
  // The client size and outer position the layout was drawn for.
  static constexpr int kDesignClientWidth = 687;
  static constexpr int kDesignClientHeight = 698;
  static constexpr int kDesignLeft = 322;
  static constexpr int kDesignTop = 32;
  // The room a check box and its margins took where the layout was drawn.
  static constexpr int kDesignCheckBoxRoom = 16;

  TForm1(MessageBoxes& boxes, FileChooser& chooser, QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls and components, by their layout names.
  QGroupBox* grp1() const;
  QGroupBox* grp2() const;
  QProgressBar* pb1() const;
  QPlainTextEdit* mmo1() const;
  QLineEdit* edt1() const;
  QPushButton* btn1() const;
  TOpenDialog& dlgOpen1() { return dlgOpen1_; }
  QPushButton* btn2() const;
  QTableView* lv1() const;
  QProgressBar* pb2() const;
  TSaveDialog& dlgSave1() { return dlgSave1_; }
  QMenu* pm1() const;
  QAction* Excel1() const;
  QAction* N1() const;
  QAction* N2() const;
  TResizeKit& rszkt1() const { return *rszkt1_; }
  // The lines of lv1.
  ResultListModel& lv1Items() { return *items_; }

  MessageBoxes& boxes() const { return *boxes_; }
  FileChooser& chooser() const { return *chooser_; }

  // Handlers. Each runs on the user-interface thread and returns at once; a
  // failure escaping one is shown in an error box by whoever invoked it.
  void edt1DblClick();
  void btn1Click();
  void btn2Click();
  void N1Click();
  void N2Click();
  void Excel1Click();
  // "记录详情": every field of the current line, in a window of its own.
  void RecordDetailsClick();
  // "记录详情" of the current line on its content page, with these findings
  // on its part marked: where a report's package finding leads.
  void ShowPartOfCurrentLine(std::vector<Finding> partFindings);
  QAction* RecordDetails() const { return recordDetails_; }
  // "结构检查": a report of what is wrong with the analysed files.
  void StructureCheckClick();
  QAction* StructureCheck() const { return structureCheck_; }
  void AnalyseEntryClick();
  QAction* AnalyseEntry() const { return analyseEntry_; }
  // "与另一文件对比…": the file the commands act on (CommandFile) against
  // one chosen in the open dialog, in a window of its own.
  void CompareClick();
  QAction* CompareWithAnother() const { return compare_; }
  // The dialog that asks for the other file.
  TOpenDialog& dlgCompare() { return dlgCompare_; }
  // "修复并另存为…": a mended copy of the file the commands act on, under a
  // name asked for in the save dialog; its account in a report window.
  void RepairClick();
  // The same for the file `input` (native path bytes): the check window's
  // "修复并另存为…" names the file it found errors in.
  void RepairFile(const std::string& input);
  // The file "与另一文件对比…" and "修复并另存为…" act on, as native path
  // bytes: the current line's; else the first analysed that listed lines;
  // else the one in the path box, listed or not; else the last whose
  // analysis failed. None when there is none of these.
  std::optional<std::string> CommandFile() const;
  // A file whose analysis failed: the commands can still act on it.
  void NoteFailedFile(const std::string& path);
  QAction* RepairSaveAs() const { return repair_; }
  TSaveDialog& dlgRepair() { return dlgRepair_; }
  // Selects line `line` of the list and brings it into view.
  void SelectLine(qint64 line);
  // Selects the line of the record of that kind starting at `start`, read
  // from the file at `path` (native path bytes). False when the list has
  // no such line.
  // `line`, when it is such a line, is taken before any other: a local
  // header two entries share has two lines.
  bool SelectRecord(const std::string& path, ResultRow::Kind kind, std::uint64_t start, qint64 line = -1);
  // The colours of line `line` (counted from 0) of lv1.
  static LineColours lv1draw(int line);

  // Empties the memo and the list, as every start of an analysis does.
  void ClearResults();

  // "取消全选": every line unchecked. "勾选所选行": the selected lines
  // checked, so that a selection made with the mouse or Ctrl+A can be
  // extracted.
  void UncheckAllClick();
  QAction* UncheckAll() const { return uncheckAll_; }
  void CheckSelectedClick();
  QAction* CheckSelected() const { return checkSelected_; }
  // Ctrl+C in the list: the selected lines, every column, with the header.
  void CopyLines();
  // Ctrl+F: the find bar under the list, which shows only the lines that
  // have what is typed; Esc leaves it and shows every line again. Hidden
  // lines keep their check marks, and extraction goes by those.
  void OpenFind();
  void CloseFind();
  FindBar* findBar() const { return findBar_; }
  QAction* Find() const { return find_; }
  // The line of the list a cell of the view shows; -1 for none.
  int LineAt(const QModelIndex& index) const;

  // Where the window remembers its folders, geometry and column widths;
  // none by default, so nothing is read or written. Setting it puts back
  // what it holds.
  void setSettings(WindowSettings* settings);
  WindowSettings* settings() const { return settings_; }
  // Keeps the window's geometry and the columns' widths; runs on close.
  void SaveSettings();

  // Files and folders dropped on the window or named on its command line:
  // they become the chosen files, as if chosen in the open dialog, and are
  // analysed as "开始分析" would; a folder stands for every ZIP file beneath
  // it, which the scan worker finds. Returns whether an analysis was started.
  bool OpenFiles(const QStringList& paths);
  // "分析文件夹…": a folder chosen in the folder dialog, opened as if dropped.
  void AnalyseFolderClick();
  QAction* AnalyseFolder() const { return analyseFolder_; }

  // The seam for the scan worker: btn1Click runs start, btn2Click runs stop.
  using Command = std::function<void()>;
  void setAnalysisCommands(Command start, Command stop) {
    startAnalysis_ = std::move(start);
    stopAnalysis_ = std::move(stop);
  }
  // The seam for the extraction worker: N1Click runs it with the chosen
  // folder as native path bytes.
  using ExtractionCommand = std::function<void(const std::string& folder)>;
  void setExtractionCommand(ExtractionCommand start) { startExtraction_ = std::move(start); }
  // The seam for the export worker: Excel1Click runs it with the workbook's
  // name as native path bytes.
  using ExportCommand = std::function<void(const std::string& path)>;
  void setExportCommand(ExportCommand start) { startExport_ = std::move(start); }
  // The seam for the check worker: StructureCheckClick runs it.
  void setCheckCommand(Command start) { startCheck_ = std::move(start); }
  // The seam for the compare worker: CompareClick runs it with both files
  // as native path bytes.
  using CompareCommand = std::function<void(const std::string& a, const std::string& b)>;
  void setCompareCommand(CompareCommand start) { startCompare_ = std::move(start); }
  // The seam for the repair worker: RepairClick runs it with the file to
  // mend and the copy's name, as native path bytes.
  using RepairCommand = std::function<void(const std::string& input, const std::string& output)>;
  void setRepairCommand(RepairCommand start) { startRepair_ = std::move(start); }
  // The seam for ending the workers: closing the window runs it.
  void setCloseCommand(Command stop) { stopAll_ = std::move(stop); }
  // The seam for the content worker: "记录详情" of a local line runs it for
  // the entry's content, with the file as native path bytes.
  using ContentCommand = std::function<void(std::shared_ptr<ContentSession> session, std::vector<TextPlace> places,
                                            const std::string& path, const ResultRow& central, const ResultRow& local)>;
  void setContentCommand(ContentCommand start) { startContent_ = std::move(start); }
  // The seam for "分析此条目": the line's file (native path bytes) and the
  // entry's two rows.
  using NestedCommand =
      std::function<void(const std::string& path, const ResultRow& central, const ResultRow& local)>;
  void setNestedCommand(NestedCommand start) { startNested_ = std::move(start); }
  const ContentCommand& contentCommand() const { return startContent_; }
  // What "记录详情" reads a line's file through: the workers' opener, so
  // that an entry analysed as a file opens like any other. Null: the disk.
  void setFileOpener(FileOpener* files) { files_ = files; }
  FileOpener& files() { return files_ != nullptr ? *files_ : disk_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void UpdateLineHeight();
  // Commands that need lines are off while the list has none.
  void UpdateCommands();
  // The file the path box names, when it names one; else empty.
  QString PathBoxFile() const;
  // Makes room under the list for the find bar while it is open.
  void PlaceFindBar();
  // Keeps the folder a dialog was confirmed in, for its next opening.
  void RememberFolder(const QString& dialog, const QString& folder);
  QString RememberedFolder(const QString& dialog) const;
  // The folder dialog, modal to owner and opened where the dialog named
  // `dialog` was last confirmed: the chosen folder's full path, or empty
  // when none was chosen.
  QString ChooseFolder(const QString& dialog, const QString& title, QWidget* owner);

  std::unique_ptr<Ui::TForm1> ui_;
  MessageBoxes* boxes_;
  FileChooser* chooser_;
  QAction* recordDetails_ = nullptr;
  QAction* analyseEntry_ = nullptr;
  QAction* structureCheck_ = nullptr;
  QAction* compare_ = nullptr;
  QAction* repair_ = nullptr;
  QAction* analyseFolder_ = nullptr;
  QAction* uncheckAll_ = nullptr;
  QAction* checkSelected_ = nullptr;
  QAction* find_ = nullptr;
  FindBar* findBar_ = nullptr;
  bool findOpen_ = false;
  WindowSettings* settings_ = nullptr;
  TOpenDialog dlgOpen1_;
  TOpenDialog dlgCompare_;
  TSaveDialog dlgSave1_;
  TSaveDialog dlgRepair_;
  ResultListModel* items_;
  TResizeKit* rszkt1_;
  Command startAnalysis_;
  Command stopAnalysis_;
  ExtractionCommand startExtraction_;
  ExportCommand startExport_;
  Command startCheck_;
  CompareCommand startCompare_;
  RepairCommand startRepair_;
  Command stopAll_;
  std::vector<std::string> failedFiles_;
  ContentCommand startContent_;
  NestedCommand startNested_;
  DiskFileOpener disk_;
  FileOpener* files_ = nullptr;
};

}  // namespace zindrel
