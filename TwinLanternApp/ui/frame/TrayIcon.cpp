/*
 * Keeps a tray icon and its tooltip in step with the model's terminal default, and opens the
 * interface's menu on a click. The constructor routes document changes and application palette
 * changes to update(), which rebuilds the icon from the default's colour and the tooltip from
 * labelText. showWhenTrayAppears polls through the scheduler and keeps inTray_ as the last seen
 * state, so its callbacks run only when the tray's presence changes. The icon object is owned
 * here; the menu it opens is not.
 */
#include "TwinLanternApp/ui/frame/TrayIcon.h"

#include "TwinLanternApp/app/ModelBridge.h"
#include "TwinLanternApp/ui/frame/ProfileLook.h"
#include "core/base/Text.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QSystemTrayIcon>

namespace twinlantern::ui {

TrayIcon::TrayIcon(app::ModelBridge& bridge, QObject* parent)
    : QObject(parent), bridge_(bridge), icon_(std::make_unique<QSystemTrayIcon>()) {
    // Only document changes refresh the icon; other fields leave the default's colour and name as
    // they were.
    connect(&bridge_, &app::ModelBridge::changed, this, [this](app::ModelField field) {
        if (field == app::ModelField::document) {
            update();
        }
    });
    // Linux trays hand a left click to the app as an activation and open nothing
    // themselves: it opens the same menu as a right click.
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only the primary click is handled here; other activation reasons open nothing
                // from this handler.
                if (reason == QSystemTrayIcon::Trigger) {
                    openMenu();
                }
            });
    // A coloured icon's glyph takes the look's label colour.
    QCoreApplication::instance()->installEventFilter(this);
    // Gives the icon its first image and tooltip before any change arrives, so it has an image
    // whenever it is first shown.
    update();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == QCoreApplication::instance() &&
        event->type() == QEvent::ApplicationPaletteChange) {
        update();
    }
    // The base filter returns false, so every event still goes on to its target.
    return QObject::eventFilter(watched, event);
}

// With a default named "Work" this gives "TwinLantern, terminal default " followed by the name as
// text::bidiIsolated returns it; without a default it ends in "none".
std::string TrayIcon::labelText(const app::AppModel& model) {
    std::string text = "TwinLantern, terminal default ";
    const auto terminalDefault = model.terminalDefault();
    text += terminalDefault ? text::bidiIsolated(terminalDefault->name) : std::string("none");
    return text;
}

bool TrayIcon::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    icon_->show();
    return true;
}

bool TrayIcon::showWhenTrayAppears(app::Scheduler& scheduler, std::function<void()> appeared,
                                   std::function<void()> gone) {
    // The first state comes from an attempt now, so a tray present at once gives true here and no
    // `appeared` call; the poll reacts only to later changes.
    inTray_ = show();
    // Qt docks a shown icon again in a tray that comes back; the menu is ours to move.
    looking_ = scheduler.repeatEvery(
        trayLookInterval, [this, appeared = std::move(appeared), gone = std::move(gone)] {
            // While presence matches the last seen state, nothing happens.
            if (QSystemTrayIcon::isSystemTrayAvailable() == inTray_) {
                return;
            }
            inTray_ = !inTray_;
            if (inTray_) {
                icon_->show();
                appeared();
            } else if (gone) {
                gone();
            }
        });
    return inTray_;
}

void TrayIcon::openMenu() {
    QMenu* menu = icon_->contextMenu();
    // Without a menu there is nothing to open, and a click while the menu is open does not reopen
    // it.
    if (menu == nullptr || menu->isVisible()) {
        return;
    }
    const QRect place = icon_->geometry();
    // Where the tray reports no geometry for the icon, the menu opens at the cursor instead.
    menu->popup(place.isValid() ? place.bottomLeft() : QCursor::pos());
}

bool TrayIcon::shown() const {
    return icon_->isVisible();
}

void TrayIcon::setMenu(QMenu* menu) {
    icon_->setContextMenu(menu);
}

void TrayIcon::update() {
    const app::AppModel& model = bridge_.model();
    const auto terminalDefault = model.terminalDefault();
    // With no terminal default the icon gets no colour, which makes MenuBarIcon give the tinted
    // mask.
    icon_->setIcon(
        MenuBarIcon::make(terminalDefault ? std::optional(terminalDefault->color) : std::nullopt));
    icon_->setToolTip(QString::fromStdString(labelText(model)));
}

} // namespace twinlantern::ui
