#include "TwinLanternApp/ui/frame/ScreenFit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QSizeF>
#include <QWidget>

#include <algorithm>

namespace twinlantern::ui {
namespace {

// A title bar and borders, as most desktops draw them; the window's real frame is known
// only once it is shown, too late to choose its size.
constexpr int decorationHeight = 40;
constexpr int decorationWidth = 8;
constexpr double designPoints = 10.0;

} // namespace

QSize roomOnScreen(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
    }
    const QSize available = screen->availableGeometry().size();
    return {std::max(1, available.width() - decorationWidth),
            std::max(1, available.height() - decorationHeight)};
}

void fitToScreen(QWidget* window, QSize preferred, QSize smallest) {
    // The sizes are made for 10 pt text: larger text gets a window as much larger, where
    // the screen has room, before anything has to scroll.
    const double points = window->font().pointSizeF();
    if (points > designPoints) {
        preferred = (QSizeF(preferred) * (points / designPoints)).toSize();
    }
    const QSize room = roomOnScreen(window);
    const QSize least = smallest.boundedTo(room);
    window->setMinimumSize(least);
    window->resize(preferred.boundedTo(room).expandedTo(least));
    // Wholly on the screen's available area, where the window was placed already; one
    // not placed is left to the window manager.
    const QScreen* screen = window->screen();
    if (screen != nullptr && window->testAttribute(Qt::WA_Moved)) {
        const QRect available = screen->availableGeometry();
        QPoint at = window->pos();
        at.setX(std::clamp(
            at.x(), available.left(),
            std::max(available.left(), available.right() + 1 - window->width() - decorationWidth)));
        at.setY(std::clamp(at.y(), available.top(),
                           std::max(available.top(),
                                    available.bottom() + 1 - window->height() - decorationHeight)));
        if (at != window->pos()) {
            window->move(at);
        }
    }
}

void revealFocusInScrollAreas(QWidget* window) {
    QObject::connect(qApp, &QApplication::focusChanged, window,
                     [window](QWidget* old, QWidget* now) {
                         if (now == nullptr || !window->isAncestorOf(now)) {
                             return;
                         }
                         // Innermost first; no margin, so a control already in sight
                         // stays where it is.
                         for (QWidget* up = now->parentWidget(); up != nullptr && up != window;
                              up = up->parentWidget()) {
                             auto* area = qobject_cast<QScrollArea*>(up);
                             if (area != nullptr && (old == nullptr || !area->isAncestorOf(old))) {
                                 area->ensureWidgetVisible(now, 0, 0);
                             }
                         }
                     });
}

} // namespace twinlantern::ui
