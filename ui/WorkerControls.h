// What a window whose work runs on a worker shows under it: a bar, "停止"
// and a status line. The report and compare windows share them, so both
// look and behave alike.
#pragma once

#include <QString>
#include <functional>

#include "platform/Progress.h"
#include "ui/FormWorkerWindow.h"

class QBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace zindrel {

class WorkerControls {
 public:
  // stop runs when "停止" is clicked.
  WorkerControls(QWidget* parent, std::function<void()> stop);

  // The bar, stretching, then the button.
  void AddTo(QBoxLayout* row) const;
  // The work began: the button on, the bar empty, the status said.
  void Started(const QString& status);
  void Progress(const ProgressUpdate& progress) { scale_.Apply(progress); }
  // The work ended: the button off.
  void Ended();

  QProgressBar* bar() const { return bar_; }
  QPushButton* stop() const { return stop_; }
  QLabel* status() const { return status_; }

 private:
  QProgressBar* bar_;
  QPushButton* stop_;
  QLabel* status_;
  WideProgress scale_;
};

}  // namespace zindrel
