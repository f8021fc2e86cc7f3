#include "ui/ChildWindows.h"

#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

#include "platform/ResizeKit.h"
#include "ui/TForm1.h"
#include "ui/WindowSettings.h"

namespace zindrel {

namespace {

// Closes a window on Esc, once no control in it has taken the key (an
// editor open in a table takes it first), and keeps its size when it closes.
class ChildWindowKeeper final : public QObject {
 public:
  ChildWindowKeeper(QWidget* window, WindowSettings* settings, QString name)
      : QObject(window), window_(window), settings_(settings), name_(std::move(name)) {
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != window_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
      window_->close();
      return true;
    }
    if (event->type() == QEvent::Close && settings_ != nullptr) settings_->SetWindowSize(name_, window_->size());
    return QObject::eventFilter(watched, event);
  }

 private:
  QWidget* window_;
  WindowSettings* settings_;
  QString name_;
};

WindowSettings* SettingsOf(QWidget* over) {
  auto* form = over != nullptr ? qobject_cast<TForm1*>(over->window()) : nullptr;
  return form != nullptr ? form->settings() : nullptr;
}

}  // namespace

QRect CentredOver(const QRect& over, QSize size, const QRect& available) {
  const QRect centred(over.center().x() - size.width() / 2, over.center().y() - size.height() / 2, size.width(),
                      size.height());
  return TResizeKit::FitOnScreen(centred, available);
}

void ShowChildWindow(QWidget* window, QWidget* over, const QString& name, QSize size) {
  WindowSettings* settings = SettingsOf(over);
  if (settings != nullptr) {
    const QSize kept = settings->WindowSize(name);
    if (kept.isValid()) size = kept;
  }
  new ChildWindowKeeper(window, settings, name);
  window->resize(size);

  // The frame is known only once the window is shown; until then it is
  // taken to be as wide as the main window's.
  QScreen* screen = over != nullptr ? over->screen() : window->screen();
  if (screen != nullptr && over != nullptr) {
    const QMargins frame(over->geometry().left() - over->frameGeometry().left(),
                         over->geometry().top() - over->frameGeometry().top(),
                         over->frameGeometry().right() - over->geometry().right(),
                         over->frameGeometry().bottom() - over->geometry().bottom());
    const QRect outer = CentredOver(over->frameGeometry(), size.grownBy(frame), screen->availableGeometry());
    window->resize(outer.size().shrunkBy(frame));
    window->move(outer.topLeft());
  }
  window->show();
}

}  // namespace zindrel
