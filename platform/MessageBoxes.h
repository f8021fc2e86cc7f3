// Message boxes that never block their caller.
//
// Every box the program shows goes through MessageBoxes, so window tests can
// answer boxes without a screen and without a nested event loop, and so a box
// raised on behalf of a worker can be waited for by that worker alone.
#pragma once

#include <QString>
#include <functional>

namespace zindrel {

enum class BoxIcon { None, Error };

class MessageBoxes {
 public:
  virtual ~MessageBoxes();
  // Shows a box with one OK button and returns at once. `closed` runs on the
  // user-interface thread once the box has been dismissed; it may be empty.
  virtual void Show(const QString& text, const QString& caption, BoxIcon icon,
                    std::function<void()> closed) = 0;
  // Asks a question with the buttons Yes and No and returns at once;
  // `answered` runs on the user-interface thread with the answer (No when
  // the box is closed otherwise). Boxes that cannot ask show the text with
  // OK and answer No.
  virtual void Ask(const QString& text, const QString& caption, std::function<void(bool yes)> answered) {
    Show(text, caption, BoxIcon::None, [answered = std::move(answered)] {
      if (answered) answered(false);
    });
  }
};

// Real boxes: modeless, with no owner window, so the main window stays usable
// while one is open. Show may be called from any thread; the box itself is
// always created on the user-interface thread.
class QtMessageBoxes final : public MessageBoxes {
 public:
  void Show(const QString& text, const QString& caption, BoxIcon icon,
            std::function<void()> closed) override;
  void Ask(const QString& text, const QString& caption, std::function<void(bool yes)> answered) override;
};

}  // namespace zindrel
