#include "platform/MessageBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

namespace zindrel {

MessageBoxes::~MessageBoxes() = default;

namespace {

void OpenBox(const QString& text, const QString& caption, BoxIcon icon,
             std::function<void()> closed) {
  auto* box = new QMessageBox(icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                              caption, text, QMessageBox::Ok, nullptr);
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // An ownerless box must not keep the program alive once the main window
  // is closed: closing the main window ends the program at once.
  box->setAttribute(Qt::WA_QuitOnClose, false);
  QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)](int) {
    if (closed) closed();
  });
  box->show();
}

}  // namespace

void QtMessageBoxes::Show(const QString& text, const QString& caption, BoxIcon icon,
                          std::function<void()> closed) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app != nullptr && QThread::currentThread() != app->thread()) {
    QMetaObject::invokeMethod(
        app, [text, caption, icon, closed = std::move(closed)]() mutable {
          OpenBox(text, caption, icon, std::move(closed));
        },
        Qt::QueuedConnection);
    return;
  }
  OpenBox(text, caption, icon, std::move(closed));
}

}  // namespace zindrel
