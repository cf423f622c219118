#pragma once

#include "TwinLanternApp/app/UpdaterService.h"

#include <QObject>

#include <functional>

class QAction;

namespace twinlantern::app {

// The app's menu commands, as actions the windows place in their menus. Neither has a
// keyboard shortcut.
class AppCommands final : public QObject {
    Q_OBJECT
public:
    // "Check for Updates…" exists only when the bundle is configured for updates now and
    // asks the updater's controller; openHelp opens the help window.
    AppCommands(UpdaterService& updater, std::function<void()> openHelp, bool updatesConfigured,
                QObject* parent = nullptr);

    UpdaterService& updater() const { return updater_; }

    // Null when updates aren't configured; does nothing without an updater.
    QAction* checkForUpdates() const { return checkForUpdates_; }
    // "TwinLantern Help": opens the help window.
    QAction* help() const { return help_; }

private:
    UpdaterService& updater_;
    QAction* checkForUpdates_ = nullptr; // children
    QAction* help_ = nullptr;
};

} // namespace twinlantern::app
