#include "ui/FormWorkerWindow.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <climits>

#include "platform/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "ui/MemoTexts.h"
#include "text/ExportText.h"
#include "text/ScanText.h"
#include "ui/TForm1.h"
#include "ui/WindowText.h"

namespace zindrel {

void WideProgress::Apply(const ProgressUpdate& p) {
  if (p.max) {
    shift_ = 0;
    while ((*p.max >> shift_) > static_cast<std::uint64_t>(INT_MAX)) ++shift_;
    // A QProgressBar with the range 0 to 0 shows a busy animation forever;
    // the run means an empty bar, which 0 to 1 at position 0 shows.
    const int max = static_cast<int>(*p.max >> shift_);
    bar_->setRange(0, max == 0 ? 1 : max);
    if (max == 0) bar_->setValue(0);
    // A bar says its percentage once a worker has given it a range; a bar
    // no worker uses (the file bar over one file) shows no "0%".
    bar_->setTextVisible(true);
  }
  if (p.position) bar_->setValue(static_cast<int>(std::min<std::uint64_t>(*p.position >> shift_, INT_MAX)));
}

FormWorkerWindow::FormWorkerWindow(TForm1& form) : form_(form), pb1_(form.pb1()), pb2_(form.pb2()) {}

std::vector<std::string> FormWorkerWindow::ChosenFiles() {
  std::vector<std::string> paths;
  for (const QString& f : form_.dlgOpen1().Files) paths.push_back(QFile::encodeName(f).toStdString());
  return paths;
}

void FormWorkerWindow::SetSources(const std::vector<std::string>& paths) {
  form_.lv1Items().SetSources(paths);
}

void FormWorkerWindow::FilesCollected(const std::vector<std::string>& chosen, const WalkResult& walk) {
  for (const QString& line : WalkLines(chosen, walk)) form_.mmo1()->appendPlainText(line);
}

void FormWorkerWindow::ShowPath(const std::string& path) {
  // The path box names the file for later commands, so it holds the path
  // itself rather than a display form of it.
  form_.edt1()->setText(QFile::decodeName(QByteArray::fromStdString(path)));
}

void FormWorkerWindow::AppendMemoLines(const std::vector<SummaryLine>& lines) {
  for (const SummaryLine& line : lines) {
    form_.mmo1()->appendPlainText(
        QString::fromStdString(Utf8ForDisplay(text::SummaryLineText(WindowTextLanguage(), line))));
  }
}

void FormWorkerWindow::FileFailed(const std::string& path, const ScanError& error) {
  form_.mmo1()->appendPlainText(ScanFailureLine(path, error));
  form_.NoteFailedFile(path);
}

void FormWorkerWindow::ExtractionEnded(const ExtractionSummary& summary) {
  form_.mmo1()->appendPlainText(ExtractionLine(summary));
}

void FormWorkerWindow::ExportEnded(const std::string& path, bool written, std::uint64_t lines) {
  form_.mmo1()->appendPlainText(ExportLine(path, written, lines));
}

void FormWorkerWindow::SetProgress(const ProgressUpdate& outer, const ProgressUpdate& inner) {
  pb1_.Apply(outer);
  pb2_.Apply(inner);
}

void FormWorkerWindow::AppendRows(std::vector<ResultRow>&& rows) {
  form_.lv1Items().AppendRows(std::move(rows));
}

void FormWorkerWindow::ShowMessage(const Message& message, std::function<void()> closed) {
  form_.boxes().Show(WindowMessageText(message), WindowMessageCaption(message.code), BoxIcon::None,
                     std::move(closed));
}

std::uint64_t FormWorkerWindow::CountChecked() { return form_.lv1Items().checkedCount(); }

std::uint64_t FormWorkerWindow::LineCount() {
  return static_cast<std::uint64_t>(form_.lv1Items().count());
}

SaveWindow::Chunk FormWorkerWindow::ReadLines(std::uint64_t first, std::uint64_t count) {
  return Read(first, count, true);
}

SaveWindow::Chunk FormWorkerWindow::ReadEveryLine(std::uint64_t first, std::uint64_t count) {
  return Read(first, count, false);
}

SaveWindow::Chunk FormWorkerWindow::Read(std::uint64_t first, std::uint64_t count, bool checkedOnly) {
  const ResultListModel& items = form_.lv1Items();
  Chunk chunk;
  const auto lines = static_cast<std::uint64_t>(items.count());
  if (first >= lines) return chunk;
  chunk.present = std::min(count, lines - first);
  for (std::uint64_t i = first; i < first + chunk.present; ++i) {
    const int line = static_cast<int>(i);
    const bool checked = items.isChecked(line);
    if (checkedOnly && !checked) continue;
    const ResultRow& row = items.row(line);
    SaveWindow::Line out{i, row, items.sourcePath(row.source()), checked, {}};
    // The extraction reads no caption; the export writes it as shown.
    if (!checkedOnly) out.caption = items.caption(line).toStdString();
    chunk.lines.push_back(std::move(out));
  }
  return chunk;
}

std::vector<std::string> FormWorkerWindow::Sources() { return form_.lv1Items().sources(); }

std::vector<std::string> FormWorkerWindow::MemoLines() {
  std::vector<std::string> lines;
  const QString text = form_.mmo1()->toPlainText();
  if (text.isEmpty()) return lines;
  for (const QString& line : text.split(QLatin1Char('\n'))) lines.push_back(line.toStdString());
  return lines;
}

WorkbookWords FormWorkerWindow::Words() { return text::WorkbookWordsIn(WindowTextLanguage()); }

}  // namespace zindrel
