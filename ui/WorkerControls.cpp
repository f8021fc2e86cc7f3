#include "ui/WorkerControls.h"
#include "ui/WindowText.h"

#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace zindrel {

WorkerControls::WorkerControls(QWidget* parent, std::function<void()> stop)
    : bar_(new QProgressBar(parent)),
      stop_(new QPushButton(WindowText("window/stop"), parent)),
      status_(new QLabel(parent)),
      scale_(bar_) {
  stop_->setEnabled(false);
  QObject::connect(stop_, &QPushButton::clicked, parent, std::move(stop));
  bar_->setRange(0, 1);
  bar_->setValue(0);
}

void WorkerControls::AddTo(QBoxLayout* row) const {
  row->addWidget(bar_, 1);
  row->addWidget(stop_);
}

void WorkerControls::Started(const QString& status) {
  stop_->setEnabled(true);
  scale_.Apply({0, 0});
  status_->setText(status);
}

void WorkerControls::Ended() { stop_->setEnabled(false); }

}  // namespace zindrel
