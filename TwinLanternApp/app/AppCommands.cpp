/*
 * Builds the app's menu actions as children of this object, so they are destroyed with it. The
 * update action exists only when updates are configured; the help action calls the given callback.
 */
#include "TwinLanternApp/app/AppCommands.h"

#include <QAction>

namespace twinlantern::app {

AppCommands::AppCommands(UpdaterService& updater, std::function<void()> openHelp,
                         bool updatesConfigured, QObject* parent)
    : QObject(parent), updater_(updater) {
    if (updatesConfigured) {
        checkForUpdates_ = new QAction(QStringLiteral("Check for Updates…"), this);
        checkForUpdates_->setMenuRole(QAction::NoRole);
        connect(checkForUpdates_, &QAction::triggered, this, [this] {
            // The controller is read at each trigger, not at construction, so one set later is
            // used and a null one makes the action do nothing.
            if (auto& controller = updater_.controller) {
                controller->checkForUpdates();
            }
        });
    }
    help_ = new QAction(QStringLiteral("TwinLantern Help"), this);
    help_->setMenuRole(QAction::NoRole);
    connect(help_, &QAction::triggered, this, [openHelp = std::move(openHelp)] { openHelp(); });
}

} // namespace twinlantern::app
