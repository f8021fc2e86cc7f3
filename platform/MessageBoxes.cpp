#include "platform/MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

namespace zindrel {

MessageBoxes::~MessageBoxes() = default;

namespace {

QMessageBox* NewBox(const QString& text, const QString& caption, QMessageBox::Icon icon,
                    QMessageBox::StandardButtons buttons) {
  auto* box = new QMessageBox(icon, caption, text, buttons, nullptr);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // An ownerless box must not keep the program alive once the main window
  // is closed: closing the main window ends the program at once.
  box->setAttribute(Qt::WA_QuitOnClose, false);
  return box;
}

void OpenBox(const QString& text, const QString& caption, BoxIcon icon,
             std::function<void()> closed) {
  QMessageBox* box = NewBox(text, caption, icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                            QMessageBox::Ok);
  QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)](int) {
    if (closed) closed();
  });
  box->show();
}

// Runs `open` on the user-interface thread, at once when called there.
void OnUiThread(std::function<void()> open) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(app, std::move(open), Qt::QueuedConnection);
    return;
  }
  open();
}

}  // namespace

void QtMessageBoxes::Ask(const QString& text, const QString& caption, std::function<void(bool yes)> answered) {
  OnUiThread([text, caption, answered = std::move(answered)]() mutable {
    QMessageBox* box = NewBox(text, caption, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    QObject::connect(box, &QMessageBox::finished, box, [box, answered = std::move(answered)](int) {
      if (answered) answered(box->clickedButton() == box->button(QMessageBox::Yes));
    });
    box->show();
  });
}

void QtMessageBoxes::Show(const QString& text, const QString& caption, BoxIcon icon,
                          std::function<void()> closed) {
  OnUiThread([text, caption, icon, closed = std::move(closed)]() mutable {
    OpenBox(text, caption, icon, std::move(closed));
  });
}

}  // namespace zindrel
