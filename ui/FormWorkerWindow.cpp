#include "ui/FormScanWindow.h"

#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <climits>

#include "platform/MessageBoxes.h"
#include "platform/TextCodec.h"
#include "ui/TForm1.h"

namespace zindrel {

void WideProgress::Apply(const ScanWindow::Progress& p) {
  if (p.max) {
    shift_ = 0;
    while ((*p.max >> shift_) > static_cast<std::uint64_t>(INT_MAX)) ++shift_;
    // A QProgressBar with the range 0 to 0 shows a busy animation forever;
    // the run means an empty bar, which 0 to 1 at position 0 shows.
    const int max = static_cast<int>(*p.max >> shift_);
    bar_->setRange(0, max == 0 ? 1 : max);
    if (max == 0) bar_->setValue(0);
  }
  if (p.position) bar_->setValue(static_cast<int>(std::min<std::uint64_t>(*p.position >> shift_, INT_MAX)));
}

FormScanWindow::FormScanWindow(TForm1& form) : form_(form), pb1_(form.pb1()), pb2_(form.pb2()) {}

std::vector<std::string> FormScanWindow::ChosenFiles() {
  std::vector<std::string> paths;
  for (const QString& f : form_.dlgOpen1().Files) paths.push_back(QFile::encodeName(f).toStdString());
  return paths;
}

void FormScanWindow::ShowPath(const std::string& path) {
  // The path box names the file for later commands, so it holds the path
  // itself rather than a display form of it.
  form_.edt1()->setText(QFile::decodeName(QByteArray::fromStdString(path)));
}

void FormScanWindow::AppendMemoLines(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    form_.mmo1()->appendPlainText(QString::fromStdString(Utf8ForDisplay(line)));
  }
}

void FormScanWindow::SetProgress(const Progress& files, const Progress& records) {
  pb1_.Apply(files);
  pb2_.Apply(records);
}

void FormScanWindow::AppendRows(std::vector<ResultRow>&& rows) {
  form_.lv1Items().AppendRows(std::move(rows));
}

void FormScanWindow::ShowBox(const std::string& text, const std::string& caption,
                             std::function<void()> closed) {
  form_.boxes().Show(QString::fromStdString(text), QString::fromStdString(caption), BoxIcon::None,
                     std::move(closed));
}

}  // namespace zindrel
