/*
 * Turns profile colours into images and widgets: plain and ringed dots for menus, a panel glyph
 * with an optional coloured dot, centred symbol icons, and a painted dot widget. profileColor
 * turns the 0–255 channels from rgb into a QColor that every coloured drawing here uses.
 * DotImage::make is the base pixmap that menuIcon draws a ring on, and MenuBarIcon::make builds
 * its icon from image at ratios 1 and 2. Every ProfileDot installs, once per process, an
 * accessibility factory that reports it as invisible and without text.
 */
#include "TwinLanternApp/ui/frame/ProfileLook.h"
#include "TwinLanternApp/ui/frame/Appearance.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QGuiApplication>
#include <QPainter>

namespace twinlantern::ui {

QColor profileColor(ProfileColor color) {
    const RGB c = rgb(color);
    // Each channel is divided by 255: 255 becomes 1.0 and 128 about 0.502; alpha is always opaque.
    return QColor::fromRgbF(float(c.r / 255.0), float(c.g / 255.0), float(c.b / 255.0), 1.0f);
}

namespace DotImage {
QPixmap make(std::optional<ProfileColor> color, double diameter, double ratio) {
    // Zero or a negative ratio means the application's ratio, or 1 when no QApplication exists.
    if (ratio <= 0) {
        ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    }
    // At least one pixel: diameter 10 at ratio 1.5 gives 15 pixels, and diameter 0 gives 1.
    const int pixels = std::max(1, int(std::lround(diameter * ratio)));
    QPixmap pixmap(pixels, pixels);
    // With the ratio set, the painter below works in logical units, so the same diameter fits any
    // ratio.
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Without a colour the dot takes the tertiary label of the application palette at the time it
    // is made; the pixmap keeps that colour afterwards.
    painter.setBrush(color ? profileColor(*color)
                           : appearance::tertiaryLabel(QApplication::palette()));
    // Inset half a pixel each side: diameter 10 gives a circle from 0.5 to 9.5.
    painter.drawEllipse(QRectF(0.5, 0.5, diameter - 1.0, diameter - 1.0));
    return pixmap;
}

void drawRing(QPainter& painter, const QRectF& rect, const QColor& ring) {
    constexpr double width = 1.5;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ring, width));
    // With a 1.5 pen the inset is 0.5 + 0.75 = 1.25, so the stroke's outer edge lies at 0.5, on
    // the dot's own edge.
    const double inset = 0.5 + width / 2;
    painter.drawEllipse(rect.adjusted(inset, inset, -inset, -inset));
    painter.restore();
}

QIcon menuIcon(std::optional<ProfileColor> color, double diameter) {
    QIcon icon;
    // The highlighted-text colour, so the ring stands out on the menu's highlight behind an active
    // or selected item.
    const QColor ring = QApplication::palette().color(QPalette::HighlightedText);
    // Both ratios get a plain pixmap for the Normal mode and a ringed one for the Active and
    // Selected modes.
    for (const double ratio : {1.0, 2.0}) {
        icon.addPixmap(make(color, diameter, ratio), QIcon::Normal);
        QPixmap ringed = make(color, diameter, ratio);
        QPainter painter(&ringed);
        // The rect is in logical units because the ringed pixmap already carries its ratio.
        drawRing(painter, QRectF(0, 0, diameter, diameter), ring);
        painter.end();
        icon.addPixmap(ringed, QIcon::Active);
        icon.addPixmap(ringed, QIcon::Selected);
    }
    return icon;
}
} // namespace DotImage

namespace MenuBarIcon {
QImage image(std::optional<ProfileColor> color, double ratio) {
    // width, height and rimWidth are logical sizes; ratio 2 doubles the pixel count in each
    // direction.
    QImage image(int(std::lround(width * ratio)), int(std::lround(height * ratio)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A mask is tinted by the desktop from its alpha; with a colour the glyph takes the
    // label colour so the dot keeps its own.
    const QColor glyph = color ? appearance::label(QApplication::palette()) : QColor(Qt::black);
    // Linux panels draw the image as it is, on light and dark bars alike: a rim of the
    // opposite lightness keeps the glyph readable on either.
    const QColor rim = glyph.lightness() < 128 ? QColor(Qt::white) : QColor(Qt::black);
    const QSizeF glyphSize = symbols::size(symbols::Symbol::branch, 13);
    // Starting at rimWidth keeps the left part of the rim inside the image; the glyph is centred
    // vertically.
    const QRectF place(QPointF(rimWidth, (height - glyphSize.height()) * 0.5), glyphSize);
    // The glyph is drawn at the eight offsets around its place in the rim colour, building an
    // outline before the glyph itself goes on top.
    for (const double dx : {-rimWidth, 0.0, rimWidth}) {
        for (const double dy : {-rimWidth, 0.0, rimWidth}) {
            if (dx != 0 || dy != 0) {
                symbols::draw(painter, symbols::Symbol::branch, place.translated(dx, dy), rim);
            }
        }
    }
    symbols::draw(painter, symbols::Symbol::branch, place, glyph);
    if (color) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(profileColor(*color));
        // A 7-unit dot in the bottom-right corner, one unit above the bottom edge.
        painter.drawEllipse(QRectF(width - 7, height - 1 - 7, 7, 7));
    }
    return image;
}

QIcon make(std::optional<ProfileColor> color) {
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(image(color, 1)));
    icon.addPixmap(QPixmap::fromImage(image(color, 2)));
    // Only the colourless icon is a mask, matching its black glyph; a coloured one is shown as
    // drawn.
    icon.setIsMask(!color.has_value());
    return icon;
}
} // namespace MenuBarIcon

QIcon symbolIcon(symbols::Symbol symbol, const QColor& color, int size) {
    QIcon icon;
    for (const int ratio : {1, 2}) {
        QPixmap pixmap(size * ratio, size * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        // The symbol's natural size is centred in the size × size square, at both ratios.
        const QSizeF natural = symbols::size(symbol, size);
        symbols::draw(
            painter, symbol,
            QRectF(QPointF((size - natural.width()) / 2, (size - natural.height()) / 2), natural),
            color);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

namespace {

// What a screen reader is told of a dot: nothing; it is invisible to it.
class HiddenDot final : public QAccessibleWidget {
public:
    // NoRole together with the invisible state and empty text keeps the dot out of what a screen
    // reader reads.
    explicit HiddenDot(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
    QString text(QAccessible::Text) const override { return {}; }
};

// Matched by class name; for any other object it returns null, leaving the object to other
// factories.
QAccessibleInterface* dotFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("twinlantern::ui::ProfileDot") && object != nullptr &&
        object->isWidgetType()) {
        return new HiddenDot(static_cast<QWidget*>(object));
    }
    return nullptr;
}

} // namespace

void hideDotsFromAccessibility() {
    // A function-local static runs its initialiser once, so repeated calls install the factory
    // only once.
    static const bool installed = [] {
        QAccessible::installFactory(dotFactory);
        return true;
    }();
    (void)installed;
}

ProfileDot::ProfileDot(std::optional<ProfileColor> color, int size, QWidget* parent)
    : QWidget(parent), color_(color), size_(size) {
    // Every dot calls it; only the first call in the process installs anything.
    hideDotsFromAccessibility();
    setFixedSize(size_, size_);
}

void ProfileDot::setColor(std::optional<ProfileColor> color) {
    // Setting the same colour does not repaint.
    if (color_ != color) {
        color_ = color;
        update();
    }
}

QSize ProfileDot::sizeHint() const {
    return {size_, size_};
}

void ProfileDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    QColor fill;
    if (color_) {
        fill = profileColor(*color_);
    } else {
        // Without a colour, the secondary label at 40% opacity from the widget's own palette,
        // unlike the tertiary label DotImage uses.
        fill = appearance::secondaryLabel(palette());
        fill.setAlphaF(0.4f);
    }
    painter.setBrush(fill);
    // The circle's side is the smaller dimension, centred: a 20 × 12 widget gets a 12-unit circle
    // starting at x 4.
    const double side = std::min(width(), height());
    painter.drawEllipse(QRectF((width() - side) / 2, (height() - side) / 2, side, side));
}

} // namespace twinlantern::ui
