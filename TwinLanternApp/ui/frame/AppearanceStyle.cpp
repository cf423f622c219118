/*
 * Wraps Fusion in a proxy style that draws keyboard focus marks as plain rings in both looks and,
 * only under a dark palette, draws checkbox, text-field and button frames in the look's frame
 * colour. drawPrimitive handles PE_FrameFocusRect before looking at the palette and hands
 * everything else to Fusion when the palette is light. drawControl lets Fusion paint first, then
 * adds rings over focused tab bar tabs and over flat or default push buttons. Both overrides share
 * frameFor, which picks a frame colour from the option's state, and drawFocusMark, which draws
 * only when focus came from the keyboard.
 */
#include "TwinLanternApp/ui/frame/AppearanceStyle.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Owned.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace twinlantern::ui {

namespace {

// Enabled and focused gives the accent; otherwise the frame colour, and when disabled it is
// averaged with the window colour channel by channel with integer division: frame (100,100,100) on
// window (30,30,30) gives (65,65,65).
QColor frameFor(const QStyleOption& option) {
    const bool focused = (option.state & QStyle::State_HasFocus) != 0;
    // A focused but disabled control falls through to the faded frame, not the accent.
    if (focused && (option.state & QStyle::State_Enabled) != 0) {
        return appearance::accent(option.palette);
    }
    QColor frame = appearance::controlFrame(option.palette);
    if ((option.state & QStyle::State_Enabled) == 0) {
        // Still drawn, fainter, so a disabled row keeps its shape.
        const QColor window = option.palette.color(QPalette::Window);
        frame = QColor((frame.red() + window.red()) / 2, (frame.green() + window.green()) / 2,
                       (frame.blue() + window.blue()) / 2);
    }
    return frame;
}

// Fusion's mark is a faint tint of the accent (about 1.5:1 on the window, 1.1:1 on a
// selection): a plain ring instead, in the text colour where it is drawn on a selection.
void drawFocusMark(const QStyleOption& option, QPainter& painter) {
    // Without the keyboard-focus-change flag nothing is drawn, so focus given by a mouse click
    // shows no mark.
    if ((option.state & QStyle::State_KeyboardFocusChange) == 0) {
        return;
    }
    // The cast is null for options that are not focus-rect options, and then the ring is always
    // the accent.
    const auto* focus = qstyleoption_cast<const QStyleOptionFocusRect*>(&option);
    const QColor selection = option.palette.color(QPalette::Highlight);
    // The text colour is chosen only when the background passed in is exactly the highlight
    // colour; an invalid or other colour keeps the accent.
    const bool onSelection = focus != nullptr && focus->backgroundColor == selection;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(onSelection ? option.palette.color(QPalette::HighlightedText)
                                    : appearance::accent(option.palette),
                        1.0));
    // The half-pixel inset puts the 1-pixel pen on pixel centres, so the antialiased ring stays
    // sharp and inside option.rect.
    painter.drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 2.0, 2.0);
    painter.restore();
}

} // namespace

// QProxyStyle builds its base style from the key "Fusion"; every call not handled here ends in
// that style.
AppearanceStyle::AppearanceStyle() : QProxyStyle(QStringLiteral("Fusion")) {}

void AppearanceStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
    // Checked before the dark test so the ring replaces Fusion's mark in the light look too; with
    // a null option Fusion's own handling applies.
    if (element == PE_FrameFocusRect && option != nullptr) {
        drawFocusMark(*option, *painter);
        return;
    }
    // Light palette, or no option to read a palette from: Fusion unchanged.
    if (option == nullptr || !appearance::isDark(option->palette)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    switch (element) {
    case PE_IndicatorCheckBox: {
        // Fusion's fill and mark, then our frame over its own (the same square).
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        // The half-pixel shift with the rect shrunk by one on the right and bottom puts each
        // 1-pixel edge on a pixel centre inside the square.
        painter->translate(0.5, 0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(frameFor(*option)));
        painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
        painter->restore();
        return;
    }
    // Fusion's own line-edit frame is not drawn at all here; the empty brush leaves the field's
    // fill untouched.
    case PE_FrameLineEdit: {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, 0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(frameFor(*option)));
        painter->drawRoundedRect(option->rect.adjusted(0, 0, -1, -1), 2, 2);
        painter->restore();
        return;
    }
    case PE_PanelButtonCommand: {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        // Flat buttons keep Fusion's frameless panel; their keyboard ring comes from drawControl.
        if (button != nullptr && (button->features & QStyleOptionButton::Flat) != 0) {
            return;
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, -0.5);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(frameFor(*option)));
        // The top is moved down one and the whole shifted up half a pixel: a rect 30 high gives
        // edges at y 0.5 and 29.5, inside the button's 30 rows.
        painter->drawRoundedRect(option->rect.adjusted(0, 1, -1, 0), 2.0, 2.0);
        painter->restore();
        return;
    }
    default:
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

void AppearanceStyle::drawControl(ControlElement element, const QStyleOption* option,
                                  QPainter* painter, const QWidget* widget) const {
    // Fusion draws first so every ring below lands on top of its painting.
    QProxyStyle::drawControl(element, option, painter, widget);
    if (element == CE_TabBarTab && option != nullptr) {
        // Fusion marks the tab with its own faint tint, past drawPrimitive: the ring over it.
        QStyleOptionFocusRect mark;
        // Only the QStyleOption part (rect, state, palette) is copied; backgroundColor stays a
        // default, invalid colour, so drawFocusMark picks the accent.
        mark.QStyleOption::operator=(*option);
        // The ring sits 4 pixels in from the tab's sides and 3 from its top and bottom.
        mark.rect = option->rect.adjusted(4, 3, -4, -3);
        // The tab needs focus here; drawFocusMark further needs the keyboard-focus-change flag.
        if ((option->state & State_HasFocus) != 0) {
            drawFocusMark(mark, *painter);
        }
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    // Only push buttons that are flat or default go on; any other control is left as Fusion drew
    // it.
    if (element != CE_PushButton || button == nullptr ||
        (button->features & (QStyleOptionButton::Flat | QStyleOptionButton::DefaultButton)) == 0) {
        return;
    }
    // All three flags must be set: focused, by the keyboard, and enabled.
    const QStyle::State wanted = State_HasFocus | State_KeyboardFocusChange | State_Enabled;
    if ((option->state & wanted) != wanted) {
        return;
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(appearance::accent(option->palette), 2.0));
    // A 2-pixel pen inset by 1.5 covers the band from 0.5 to 2.5 pixels inside the button's edge.
    painter->drawRoundedRect(QRectF(option->rect).adjusted(1.5, 1.5, -1.5, -1.5), 3.0, 3.0);
    painter->restore();
}

namespace appearance {
void installStyle() {
    // QApplication::setStyle takes ownership of the style it is given.
    QApplication::setStyle(handedOver<AppearanceStyle>());
}
} // namespace appearance

} // namespace twinlantern::ui
