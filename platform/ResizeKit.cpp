#include "platform/ResizeKit.h"

#include <QEvent>
#include <QGroupBox>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdint>

namespace zindrel {

namespace {

// Floor division that is right for negative numerators too (a control may
// sit left of its parent's client area).
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Containers whose children the kit lays out too. Other widgets (a table
// view, an edit) have internal children that follow their owner by
// themselves and must not be touched.
bool IsContainer(const QWidget* w) {
  return qobject_cast<const QGroupBox*>(w) != nullptr ||
         w->metaObject() == &QWidget::staticMetaObject ||
         w->metaObject() == &QFrame::staticMetaObject;
}

QFont WithSize(QFont font, int size, bool points) {
  if (points) font.setPointSize(size);
  else font.setPixelSize(size);
  return font;
}

}  // namespace

TResizeKit::TResizeKit(QWidget* form, QSize designClient)
    : QObject(form), form_(form), design_(designClient), formFont_(form->font()) {
  setObjectName(QStringLiteral("rszkt1"));
  Record(form);
  form->installEventFilter(this);
}

void TResizeKit::Record(QWidget* parent) {
  for (QObject* child : parent->children()) {
    auto* w = qobject_cast<QWidget*>(child);
    if (w == nullptr || w->isWindow() || w->objectName().startsWith(QLatin1String("qt_"))) continue;
    controls_.push_back({w, w->geometry(), w->font()});
    if (IsContainer(w)) Record(w);
  }
}

int TResizeKit::ScaleHalfUp(int designValue, int current, int design) {
  // floor(v·c/d + 1/2) in integers, so 0.5 steps are exact.
  const std::int64_t num = 2 * std::int64_t{designValue} * current + design;
  return static_cast<int>(FloorDiv(num, 2 * std::int64_t{design}));
}

int TResizeKit::ControlFontSize(int designPoints, int num, int den) {
  const auto size = FloorDiv(std::int64_t{designPoints} * num, den);
  return static_cast<int>(std::max<std::int64_t>(size, 1));
}

int TResizeKit::FormFontSize(int designPoints, int num, int den) {
  return std::max(ScaleHalfUp(designPoints, num, den), 1);
}

void TResizeKit::Apply(QSize client) {
  if (client.width() <= 0 || client.height() <= 0) return;
  const int cw = client.width(), ch = client.height();
  const int dw = design_.width(), dh = design_.height();
  // The smaller of X = cw/dw and Y = ch/dh, kept as a fraction.
  const bool xSmaller = std::int64_t{cw} * dh <= std::int64_t{ch} * dw;
  const int num = xSmaller ? cw : ch;
  const int den = xSmaller ? dw : dh;

  const bool formPoints = formFont_.pointSize() > 0;
  const int formSize = formPoints ? formFont_.pointSize() : formFont_.pixelSize();
  form_->setFont(WithSize(formFont_, FormFontSize(formSize, num, den), formPoints));

  for (const Control& c : controls_) {
    if (c.widget.isNull()) continue;
    const QRect& g = c.geometry;
    const int left = ScaleHalfUp(g.left(), cw, dw);
    const int top = ScaleHalfUp(g.top(), ch, dh);
    const int width = std::max(ScaleHalfUp(g.width(), cw, dw), 1);
    const int height = std::max(ScaleHalfUp(g.height(), ch, dh), 1);
    c.widget->setGeometry(left, top, width, height);
    const bool points = c.font.pointSize() > 0;
    const int size = points ? c.font.pointSize() : c.font.pixelSize();
    c.widget->setFont(WithSize(c.font, ControlFontSize(size, num, den), points));
  }
}

QRect TResizeKit::FitOnScreen(const QRect& outer, const QRect& available) {
  const int w = std::min(outer.width(), available.width());
  const int h = std::min(outer.height(), available.height());
  const int x = std::clamp(outer.x(), available.x(), available.x() + available.width() - w);
  const int y = std::clamp(outer.y(), available.y(), available.y() + available.height() - h);
  return {x, y, w, h};
}

void TResizeKit::PlaceOnScreen() {
  QScreen* screen = form_->screen();
  if (screen == nullptr) return;
  const QRect outer = form_->frameGeometry();
  const QRect fitted = FitOnScreen(outer, screen->availableGeometry());
  if (fitted == outer) return;
  if (fitted.size() != outer.size()) {
    form_->resize(form_->width() - (outer.width() - fitted.width()),
                  form_->height() - (outer.height() - fitted.height()));
  }
  form_->move(fitted.topLeft());
}

bool TResizeKit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == form_) {
    if (event->type() == QEvent::Show && !placed_) {
      placed_ = true;
      PlaceOnScreen();
    } else if (event->type() == QEvent::Resize && !form_->isMinimized()) {
      Apply(form_->size());
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zindrel
