// Keeps a form's controls and fonts in proportion to its client size.
//
// The form is laid out at a design client size with fixed positions. The kit
// takes every control's design geometry and font once, when it is created,
// and from then on recomputes them from those design values at each resize,
// so rounding never accumulates over a series of resizes.
#pragma once

#include <QFont>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace zindrel {

class TResizeKit : public QObject {
  Q_OBJECT

 public:
  // Records the design measurements of `form` and every control below it;
  // `designClient` is the client size the layout was drawn for.
  TResizeKit(QWidget* form, QSize designClient);

  QSize designClientSize() const { return design_; }

  // Lays the controls out for a client size; called on each resize.
  void Apply(QSize client);

  // The pure arithmetic, public for tests.
  // Design value × current ÷ design, rounded half up (towards +∞ at .5).
  static int ScaleHalfUp(int designValue, int current, int design);
  // A control's point size: design × factor, rounded down, at least 1.
  static int ControlFontSize(int designPoints, int num, int den);
  // The form's own point size: design × factor, rounded half up, at least 1.
  static int FormFontSize(int designPoints, int num, int den);
  // Moves (and if needed shrinks) an outer window rectangle so that it lies
  // wholly inside `available`.
  static QRect FitOnScreen(const QRect& outer, const QRect& available);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Control {
    QPointer<QWidget> widget;
    QRect geometry;
    QFont font;
  };

  void Record(QWidget* parent);
  void PlaceOnScreen();

  QWidget* form_;
  QSize design_;
  QFont formFont_;
  std::vector<Control> controls_;
  bool placed_ = false;
};

}  // namespace zindrel
