#pragma once

#include "TwinLanternApp/app/AppWindows.h"
#include "TwinLanternApp/ui/frame/HelpWindow.h"

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

class QWidget;

namespace twinlantern::app {
class AppCommands;
class ModelBridge;
class SettingsOpener;
} // namespace twinlantern::app

namespace twinlantern::ui {

class AppMenu;
class SettingsWindow;

// The app's windows over the interface: the one settings window, the menu (in the tray,
// or in the settings window's menu bar where there is no tray), the tray's image, the
// onboarding and help windows. Main thread only.
class InterfaceWindows final : public QObject, public app::AppWindows {
    Q_OBJECT
public:
    // `opener` gets the settings window's action at prepare(); `quit` asks the app to
    // quit; `trayAvailable` says whether the menu goes to a tray.
    InterfaceWindows(app::ModelBridge& bridge, app::AppCommands& commands,
                     app::SettingsOpener& opener, std::function<void()> quit,
                     bool trayAvailable = QSystemTrayIcon::isSystemTrayAvailable());
    ~InterfaceWindows() override;

    void prepare(Hooks hooks = {}) override;
    void showOnboarding() override;
    void showHelp() override;
    // The menu when there is a tray; none without (it is in the settings window then).
    QMenu* trayMenu() override;
    // A tray came up after the start: the menu leaves the settings window's menu bar for
    // it (trayMenu() gives it from now on) and onboarding no longer stands in for it.
    void trayAppeared();
    // The tray went (its panel quit): the menu is back in the settings window's menu bar.
    void trayGone();
    bool trayAvailable() const { return trayAvailable_; }

    AppMenu& appMenu() const { return *menu_; }
    // Null until prepare().
    SettingsWindow* settingsWindow() const { return settings_.get(); }

private:
    void openSettings();

    app::ModelBridge& bridge_;
    app::AppCommands& commands_;
    app::SettingsOpener& opener_;
    bool trayAvailable_;
    // Before the windows: the settings window's menu bar may show the menu.
    std::unique_ptr<AppMenu> menu_;
    std::unique_ptr<SettingsWindow> settings_;
    HelpWindow help_;
};

} // namespace twinlantern::ui
