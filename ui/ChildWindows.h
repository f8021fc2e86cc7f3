// The windows that open beside the main one (a record's details, the check
// report, a comparison): where they appear, how large, and how they close.
#pragma once

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

namespace zindrel {

// Shows `window`, one of the main window's, at the size it had when last
// closed (else `size`), centred over `over` and inside the available area
// of the screen `over` is on; remembers its size when it closes, and closes
// it on Esc. `name` keys what is remembered.
void ShowChildWindow(QWidget* window, QWidget* over, const QString& name, QSize size);

// Where a window of outer size `size` goes: centred over `over`, made to
// fit `available` and moved into it.
QRect CentredOver(const QRect& over, QSize size, const QRect& available);

}  // namespace zindrel
