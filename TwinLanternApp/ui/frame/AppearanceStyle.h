#pragma once

#include <QProxyStyle>

namespace twinlantern::ui {

// Fusion with control frames that stand out in the dark look. Fusion draws every frame
// a shade darker than the window, which reads on a light window and vanishes on a dark
// one; there checkboxes, text fields and buttons take the look's frame colour instead.
// The keyboard's focus mark (a tab bar's tab, checkboxes' texts, list rows) is a plain
// ring in the accent colour, in both looks.
class AppearanceStyle final : public QProxyStyle {
    Q_OBJECT
public:
    AppearanceStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    // A flat or default button reached by the keyboard gets a ring in the accent colour:
    // Fusion draws a link-like button no frame and a default button the same focused or
    // not.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

namespace appearance {
// Makes the app's style the application's (it takes ownership).
void installStyle();
} // namespace appearance

} // namespace twinlantern::ui
