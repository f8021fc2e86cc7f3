#include "ui/FindBar.h"
#include "ui/WindowText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>

namespace zindrel {

FindBar::FindBar(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  auto* label = new QLabel(WindowText("window/find-label"), this);
  edit_ = new QLineEdit(this);
  edit_->setPlaceholderText(WindowText("window/find-placeholder"));
  edit_->setClearButtonEnabled(true);
  label->setBuddy(edit_);
  count_ = new QLabel(this);
  close_ = new QToolButton(this);
  close_->setText(WindowText("window/find-close"));
  close_->setAutoRaise(true);
  close_->setToolTip(WindowText("window/find-close-tip"));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 1, 4, 1);
  row->addWidget(label);
  row->addWidget(edit_, 1);
  row->addWidget(count_);
  row->addWidget(close_);

  pause_ = new QTimer(this);
  pause_->setSingleShot(true);
  pause_->setInterval(150);
  connect(edit_, &QLineEdit::textChanged, pause_, qOverload<>(&QTimer::start));
  connect(pause_, &QTimer::timeout, this, [this] { emit findRequested(edit_->text()); });
  // Enter finds at once.
  connect(edit_, &QLineEdit::returnPressed, this, [this] {
    pause_->stop();
    emit findRequested(edit_->text());
  });
  connect(close_, &QToolButton::clicked, this, &FindBar::closeRequested);
  edit_->installEventFilter(this);
}

void FindBar::ShowCount(int shown, int lines) {
  count_->setText(shown == lines ? WindowText("window/find-count", {{"lines", std::uint64_t(lines)}})
                                  : WindowText("window/find-count-hidden",
                                               {{"shown", std::uint64_t(shown)}, {"lines", std::uint64_t(lines)}}));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    pause_->stop();
    emit closeRequested();
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace zindrel
