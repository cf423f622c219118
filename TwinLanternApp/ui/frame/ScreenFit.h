#pragma once

#include <QSize>

class QWidget;

namespace twinlantern::ui {

// Sizes a top-level window to `preferred` (made for 10 pt text, and as much larger as the
// window's font is) where the screen's available area (less room for the title bar and
// borders) allows it, and lets it be resized down to `smallest`, itself cut to that area.
// What then doesn't fit is the window's content to scroll.
void fitToScreen(QWidget* window, QSize preferred, QSize smallest);

// Tab into a scroll area from outside it (a window's footer, a tab bar) scrolls the
// control it reaches into view, as Qt does only for moves inside the area. For the
// window's life.
void revealFocusInScrollAreas(QWidget* window);

// The available area of the window's screen less the room the desktop's title bar and
// borders take: the largest client area that is wholly in sight.
QSize roomOnScreen(const QWidget* window);

} // namespace twinlantern::ui
