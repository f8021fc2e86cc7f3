#include "platform/OpenDialog.h"

#include <QDir>
#include <QFileDialog>

namespace zindrel {

FileChooser::~FileChooser() = default;

std::vector<FilterEntry> ParseFilter(const QString& filter) {
  std::vector<FilterEntry> entries;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) entries.push_back({parts[i], parts[i + 1]});
  return entries;
}

namespace {

// "*.*" means every file where the filter text comes from, but on a
// case-sensitive, extension-less file system it would hide names without a
// dot, so it becomes "*".
QString NativePatterns(const QString& pattern) {
  QStringList out;
  for (const QString& p : pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    out << (p.trimmed() == QLatin1String("*.*") ? QStringLiteral("*") : p.trimmed());
  }
  return out.join(QLatin1Char(' '));
}

}  // namespace

FileChooser::Answer QtFileChooser::Choose(const Request& request) {
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // The labels alone are shown, as the filter text defines them.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setSizeGripEnabled(request.resizable);
  QStringList nameFilters;
  QStringList labels;
  for (const FilterEntry& e : request.filters) {
    labels << e.label;
    nameFilters << e.label + QStringLiteral(" (") + NativePatterns(e.pattern) + QLatin1Char(')');
  }
  dialog.setNameFilters(nameFilters);
  if (request.filterIndex >= 1 && request.filterIndex <= nameFilters.size()) {
    dialog.selectNameFilter(nameFilters[request.filterIndex - 1]);
  }
  if (!request.directory.isEmpty()) dialog.setDirectory(request.directory);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);

  Answer answer;
  answer.filterIndex = request.filterIndex;
  if (dialog.exec() != QDialog::Accepted) return answer;
  answer.accepted = true;
  for (const QString& file : dialog.selectedFiles()) answer.files << QDir::toNativeSeparators(file);
  // With the patterns hidden the dialog reports the label alone.
  const QString selected = dialog.selectedNameFilter();
  qsizetype chosen = nameFilters.indexOf(selected);
  if (chosen < 0) chosen = labels.indexOf(selected);
  if (chosen >= 0) answer.filterIndex = static_cast<int>(chosen) + 1;
  return answer;
}

FileChooser::Answer QtFileChooser::ChooseSaveFile(const Request& request) {
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QStringList nameFilters;
  for (const FilterEntry& e : request.filters) {
    nameFilters << e.label + QStringLiteral(" (") + NativePatterns(e.pattern) + QLatin1Char(')');
  }
  dialog.setNameFilters(nameFilters);
  if (request.filterIndex >= 1 && request.filterIndex <= nameFilters.size()) {
    dialog.selectNameFilter(nameFilters[request.filterIndex - 1]);
  }
  if (!request.directory.isEmpty()) dialog.setDirectory(request.directory);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  Answer answer;
  answer.filterIndex = request.filterIndex;
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return answer;
  answer.accepted = true;
  answer.files << QDir::toNativeSeparators(dialog.selectedFiles().first());
  const qsizetype chosen = nameFilters.indexOf(dialog.selectedNameFilter());
  if (chosen >= 0) answer.filterIndex = static_cast<int>(chosen) + 1;
  return answer;
}

QString QtFileChooser::ChooseFolder(const QString& title, const QString& startFolder, QWidget* owner) {
  QFileDialog dialog(owner, title, startFolder);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  // Modal to the main window alone: a box that a running worker shows stays
  // usable, as it belongs to that worker rather than to this command.
  dialog.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  if (dialog.exec() != QDialog::Accepted) return {};
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return {};
  return QDir::toNativeSeparators(chosen.first());
}

bool TOpenDialog::Execute() {
  Files.clear();
  FileChooser::Request request;
  request.fileName = FileName;
  request.directory = InitialDir;
  request.filters = ParseFilter(Filter);
  request.filterIndex = FilterIndex;
  request.multiSelect = AllowMultiSelect;
  request.resizable = EnableSizing;
  FileChooser::Answer answer = chooser_->Choose(request);
  if (!answer.accepted || answer.files.isEmpty()) return false;
  Files = std::move(answer.files);
  FileName = Files.first();
  FilterIndex = answer.filterIndex;
  return true;
}

}  // namespace zindrel

namespace zindrel {

bool TSaveDialog::Execute() {
  FileChooser::Request request;
  request.fileName = FileName;
  request.directory = InitialDir;
  request.filters = ParseFilter(Filter);
  request.filterIndex = FilterIndex;
  FileChooser::Answer answer = chooser_->ChooseSaveFile(request);
  if (!answer.accepted || answer.files.isEmpty() || answer.files.first().isEmpty()) return false;
  FileName = answer.files.first();
  FilterIndex = answer.filterIndex;
  return true;
}

}  // namespace zindrel
