/*
 * Provides the app's light and dark looks: QPalettes built from two fixed colour tables, plus
 * helpers that read named colours from whichever look a palette holds. Fonts for the text styles
 * are scaled from the application font. setTextColor paints a widget's text and, for a named
 * colour, attaches a TextColorKeeper that repaints it in that role when the look changes.
 * AppearanceFollower sets the light palette at once, then reads the desktop portal's colour scheme
 * over the session D-Bus and listens for changes to it. Each answer replaces the application
 * palette and emits lookChanged.
 */
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Owned.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFontDatabase>
#include <QWidget>

#include <algorithm>

namespace twinlantern::ui {
namespace appearance {
namespace {

// The tables below use positional aggregate initialisation, so the order of these fields must
// match the order of their entries.
struct Colors {
    QColor window, base, alternateBase, text, secondary, tertiary, button, mid, dark, light, accent,
        accentText, orange, separator, toast, link, frame;
};

// Dark control frames are at least 3:1 against the window, the usual bar for what marks
// a control; the light look keeps the frames it has always drawn. Dark surfaces stay near the
// window colour: light text on mid-grey reads poorly for people and for OCR alike.
const Colors& colors(Look look) {
    // Each table is a function-local static, built on first use and shared afterwards.
    static const Colors light{
        QColor(0xEC, 0xEC, 0xEC), QColor(0xFF, 0xFF, 0xFF), QColor(0xF5, 0xF5, 0xF5),
        QColor(0x1D, 0x1D, 0x1F), QColor(0x5E, 0x5E, 0x63), QColor(0xB0, 0xB0, 0xB5),
        QColor(0xF6, 0xF6, 0xF6), QColor(0xC8, 0xC8, 0xC8), QColor(0x9A, 0x9A, 0x9A),
        QColor(0xFF, 0xFF, 0xFF), QColor(0x00, 0x7A, 0xFF), QColor(0xFF, 0xFF, 0xFF),
        QColor(0xC9, 0x3C, 0x00), QColor(0xD1, 0xD1, 0xD6), QColor(0xFA, 0xFA, 0xFA),
        QColor(0x00, 0x66, 0xCC), QColor(0xA8, 0xA8, 0xA8)};
    static const Colors dark{
        QColor(0x1E, 0x1E, 0x20), QColor(0x16, 0x16, 0x18), QColor(0x24, 0x24, 0x26),
        QColor(0xF2, 0xF2, 0xF7), QColor(0xA1, 0xA1, 0xA6), QColor(0x63, 0x63, 0x66),
        QColor(0x2A, 0x2A, 0x2D), QColor(0x3A, 0x3A, 0x3C), QColor(0x10, 0x10, 0x12),
        QColor(0x48, 0x48, 0x4A), QColor(0x0A, 0x84, 0xFF), QColor(0xFF, 0xFF, 0xFF),
        QColor(0xFF, 0x9F, 0x0A), QColor(0x38, 0x38, 0x3A), QColor(0x2C, 0x2C, 0x2E),
        QColor(0x4D, 0xA3, 0xFF), QColor(0x72, 0x72, 0x77)};
    // Any look other than dark gets the light table.
    return look == Look::dark ? dark : light;
}

// The table is chosen from the palette's window lightness, so colours a QPalette has no role for,
// such as tertiary, orange, separator, frame and toast, follow the palette passed in.
const Colors& colorsFor(const QPalette& palette) {
    return colors(isDark(palette) ? Look::dark : Look::light);
}

} // namespace

QPalette palette(Look look) {
    const Colors& c = colors(look);
    QPalette p;
    // Active and Inactive get identical colours, so a window looks the same whether or not it has
    // focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.window);
        p.setColor(group, QPalette::WindowText, c.text);
        p.setColor(group, QPalette::Base, c.base);
        p.setColor(group, QPalette::AlternateBase, c.alternateBase);
        p.setColor(group, QPalette::ToolTipBase, c.base);
        p.setColor(group, QPalette::ToolTipText, c.text);
        p.setColor(group, QPalette::PlaceholderText, c.secondary);
        p.setColor(group, QPalette::Text, c.text);
        p.setColor(group, QPalette::Button, c.button);
        p.setColor(group, QPalette::ButtonText, c.text);
        p.setColor(group, QPalette::BrightText, c.orange);
        p.setColor(group, QPalette::Light, c.light);
        // Midlight is derived rather than stored: the button colour at 110% lightness.
        p.setColor(group, QPalette::Midlight, c.button.lighter(110));
        p.setColor(group, QPalette::Mid, c.mid);
        p.setColor(group, QPalette::Dark, c.dark);
        p.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
        p.setColor(group, QPalette::Highlight, c.accent);
        p.setColor(group, QPalette::HighlightedText, c.accentText);
        p.setColor(group, QPalette::Link, c.link);
        p.setColor(group, QPalette::LinkVisited, c.link);
    }
    // Disabled: the same surfaces with the tertiary colour for text.
    p.setColor(QPalette::Disabled, QPalette::Window, c.window);
    // Disabled Base takes the window colour, not base, so a disabled field's background matches
    // the window behind it.
    p.setColor(QPalette::Disabled, QPalette::Base, c.window);
    p.setColor(QPalette::Disabled, QPalette::Button, c.button);
    p.setColor(QPalette::Disabled, QPalette::Light, c.light);
    p.setColor(QPalette::Disabled, QPalette::Mid, c.mid);
    p.setColor(QPalette::Disabled, QPalette::Dark, c.dark);
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::PlaceholderText}) {
        p.setColor(QPalette::Disabled, role, c.tertiary);
    }
    // Disabled selections are drawn in mid with ordinary text.
    p.setColor(QPalette::Disabled, QPalette::Highlight, c.mid);
    p.setColor(QPalette::Disabled, QPalette::HighlightedText, c.text);
    return p;
}

bool isDark(const QPalette& palette) {
    // QColor lightness runs from 0 to 255: a window of lightness 30 counts as dark, and one of 200
    // counts as light.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor label(const QPalette& palette) {
    return palette.color(QPalette::WindowText);
}

QColor secondaryLabel(const QPalette& palette) {
    // palette() fills PlaceholderText with the table's secondary colour, so this reads the
    // secondary label colour.
    return palette.color(QPalette::PlaceholderText);
}

QColor tertiaryLabel(const QPalette& palette) {
    // These four colours have no QPalette role, so they come from the table matching the palette's
    // look.
    return colorsFor(palette).tertiary;
}

QColor orange(const QPalette& palette) {
    return colorsFor(palette).orange;
}

QColor accent(const QPalette& palette) {
    return palette.color(QPalette::Highlight);
}

QColor separator(const QPalette& palette) {
    return colorsFor(palette).separator;
}

QColor controlFrame(const QPalette& palette) {
    return colorsFor(palette).frame;
}

QColor toastBackground(const QPalette& palette) {
    return colorsFor(palette).toast;
}

QFont font(TextStyle style) {
    QFont f = QApplication::font();
    // pointSizeF is not positive when the font was sized in pixels, so 10 points stands in as the
    // base in that case.
    const double base = f.pointSizeF() > 0 ? f.pointSizeF() : 10.0;
    double size = base;
    switch (style) {
    case TextStyle::title:
        // With a base of 10 points, title is 15, callout 9.5, caption and footnote 9, and headline
        // and body stay at 10.
        size = base * 1.5;
        f.setWeight(QFont::DemiBold);
        break;
    case TextStyle::headline:
        f.setWeight(QFont::DemiBold);
        break;
    case TextStyle::body:
        break;
    case TextStyle::callout:
        size = base * 0.95;
        break;
    case TextStyle::caption:
    case TextStyle::footnote:
        size = base * 0.9;
        break;
    }
    // Every style is held at or above smallestPointSize.
    f.setPointSizeF(std::max(size, smallestPointSize));
    return f;
}

QFont monospace() {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A pixel-sized application font gives a negative point size here, and the floor then sets
    // smallestPointSize.
    f.setPointSizeF(std::max(QApplication::font().pointSizeF() * 0.95, smallestPointSize));
    return f;
}

namespace {

// The named text colours, by the role they play in either look.
enum class Named { label, secondary, tertiary, orange, accent };
// Also the order in which nameOf tries the roles.
constexpr Named allNamed[] = {Named::label, Named::secondary, Named::tertiary, Named::orange,
                              Named::accent};

QColor colorOf(Named named, const QPalette& palette) {
    switch (named) {
    case Named::label:
        return label(palette);
    case Named::secondary:
        return secondaryLabel(palette);
    case Named::tertiary:
        return tertiaryLabel(palette);
    case Named::orange:
        return orange(palette);
    case Named::accent:
        return accent(palette);
    }
    // Reached only for a value outside the enum, since the switch covers every Named.
    return label(palette);
}

// A colour is named by an exact rgba match, trying the whole light palette before the dark one.
// The first role that matches wins, and a colour that matches none gets nullopt.
std::optional<Named> nameOf(const QColor& color) {
    for (const Look look : {Look::light, Look::dark}) {
        const QPalette p = palette(look);
        for (const Named named : allNamed) {
            if (colorOf(named, p).rgba() == color.rgba()) {
                return named;
            }
        }
    }
    return std::nullopt;
}

void paintText(QWidget* widget, const QColor& color) {
    QPalette p = widget->palette();
    // Only Active and Inactive are set, so disabled text keeps the palette's tertiary colour.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::WindowText, color);
        p.setColor(group, QPalette::Text, color);
    }
    widget->setPalette(p);
}

// Keeps a widget's text on its named colour when the look changes under it: a palette
// of its own would otherwise hold the old look's colour on the new look's window.
class TextColorKeeper final : public QObject {
public:
    // As a child of the widget, the keeper is deleted with it, and setTextColor can find it with
    // findChild.
    TextColorKeeper(Named named, QWidget* widget) : QObject(widget), named_(named) {
        widget->installEventFilter(this);
    }
    // None: a colour of the caller's own, which it keeps up itself.
    void setNamed(std::optional<Named> named) { named_ = named; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter reacts only to palette changes on its own widget, and only while it still
        // holds a named role.
        if (event->type() == QEvent::PaletteChange && watched == parent() && named_) {
            auto* widget = static_cast<QWidget*>(watched);
            // The wanted colour comes from the parent's palette, or the application's for a
            // top-level widget, because the widget's own palette still holds the old look's
            // colour.
            const QWidget* outer = widget->parentWidget();
            const QColor wanted =
                colorOf(*named_, outer != nullptr ? outer->palette() : QApplication::palette());
            // paintText calls setPalette, which sends another PaletteChange; this comparison stops
            // that second pass from painting again.
            if (widget->palette().color(QPalette::WindowText) != wanted) {
                paintText(widget, wanted);
            }
        }
        // Events are never consumed here.
        return false;
    }

private:
    std::optional<Named> named_;
};

} // namespace

void setTextColor(QWidget* widget, const QColor& color) {
    const auto named = nameOf(color);
    // A widget has at most one keeper, which is reused. An unnamed colour clears its role, so the
    // keeper stops repainting, and no keeper is created for an unnamed colour.
    if (auto* keeper = widget->findChild<TextColorKeeper*>(QString(), Qt::FindDirectChildrenOnly)) {
        keeper->setNamed(named);
    } else if (named) {
        owned<TextColorKeeper>(widget, *named);
    }
    paintText(widget, color);
}

} // namespace appearance

namespace {
const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString schemeKey = QStringLiteral("color-scheme");

// The portal wraps the value in one or two variants, depending on the method.
unsigned int schemeOf(QVariant value) {
    // The loop unwraps each level of wrapping in turn: a QDBusVariant holding a QDBusVariant
    // holding 1 takes two passes and yields 1.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    // A value that cannot be converted gives 0, which apply treats as light.
    return value.toUInt();
}
} // namespace

AppearanceFollower::AppearanceFollower(QObject* parent) : QObject(parent) {
    // The light palette is in place from the start, so the app has a look before the portal
    // answers, and keeps it if the portal never does.
    QApplication::setPalette(appearance::palette(Look::light));
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // The signal is queued, so a receiver connected after construction still gets it.
        QMetaObject::invokeMethod(
            this, [this] { emit unanswered(QStringLiteral("no session bus")); },
            Qt::QueuedConnection);
        return;
    }
    // The slot's QDBusVariant is looked up by name: registered here, not by the bus's
    // own thread at some later moment, or the connection fails now and then.
    qRegisterMetaType<QDBusVariant>();
    // The subscription is made before the Read is sent, so a change that arrives after the read is
    // still heard.
    if (!bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                     this, SLOT(settingChanged(QString, QString, QDBusVariant)))) {
        qWarning("The desktop's colour scheme is read once only: %s",
                 qPrintable(bus.lastError().message()));
    }
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface,
                                                       QStringLiteral("Read"));
    read << appearanceGroup << schemeKey;
    // The call times out after 2000 ms; the watcher is a child of this follower.
    auto* watcher = owned<QDBusPendingCallWatcher>(this, bus.asyncCall(read, 2000));
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this](QDBusPendingCallWatcher* call) {
                const QDBusPendingReply<QVariant> reply = *call;
                if (!reply.isError()) {
                    apply(schemeOf(reply.value()));
                } else if (!look_) {
                    emit unanswered(reply.error().message());
                }
                call->deleteLater();
            });
}

void AppearanceFollower::apply(unsigned int scheme) {
    // A scheme of 1 gives the dark look, and every other value, 0 included, gives light.
    const Look look = scheme == 1 ? Look::dark : Look::light;
    // look_ is set before the signal is emitted, so the read's error branch and any handler see
    // that a look has been applied.
    look_ = look;
    QApplication::setPalette(appearance::palette(look));
    emit lookChanged(look);
}

void AppearanceFollower::settingChanged(const QString& group, const QString& key,
                                        const QDBusVariant& value) {
    // Changes to other portal settings are ignored.
    if (group == appearanceGroup && key == schemeKey) {
        apply(schemeOf(value.variant()));
    }
}

} // namespace twinlantern::ui
