// The find bar under the result list: a piece of a name or an offset, and
// the list shows only the lines that have it. Ctrl+F opens it, Esc leaves.
#pragma once

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace zindrel {

class FindBar final : public QFrame {
  Q_OBJECT

 public:
  explicit FindBar(QWidget* parent = nullptr);

  QLineEdit* edit() const { return edit_; }
  QLabel* count() const { return count_; }
  QToolButton* closeButton() const { return close_; }
  // "N 行", or "N / M 行" while some lines are hidden.
  void ShowCount(int shown, int lines);

 signals:
  // The text to find, once typing has paused; every keystroke would filter
  // a list of a million lines again.
  void findRequested(const QString& text);
  // Esc, or the close button.
  void closeRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* edit_;
  QLabel* count_;
  QToolButton* close_;
  QTimer* pause_;
};

}  // namespace zindrel
