// The application object and what happens to a failure that escapes a
// handler of the window: it is shown in an error box and the program goes on.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>

#include "platform/MessageBoxes.h"

namespace zindrel {

// The program's title: the caption of handler-failure boxes. It differs from
// the window caption by the missing blank before the last word.
inline constexpr char kApplicationTitle[] = "Office2007 2010Zindrel";

// The box text for a failure: its text, with a full stop appended when the
// last character comes after the full stop in character code.
QString FailureBoxText(const QString& what);

// Shows the box for the failure currently being handled (call from a catch
// block).
void ShowCurrentFailure(MessageBoxes& boxes);

// Runs a handler; a failure escaping it is shown instead of propagated.
template <typename Fn>
void RunHandler(MessageBoxes& boxes, Fn&& handler) {
  try {
    handler();
  } catch (...) {
    ShowCurrentFailure(boxes);
  }
}

// Handlers are guarded where they are connected; this catches whatever still
// escapes an event handler, so no failure ends the program.
class TApplication final : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  void setFailureBoxes(MessageBoxes* boxes) { boxes_ = boxes; }
  bool notify(QObject* receiver, QEvent* event) override;

 private:
  MessageBoxes* boxes_ = nullptr;
};

}  // namespace zindrel
