#include "TwinLanternApp/ui/windows/InterfaceWindows.h"
#include "TwinLanternApp/ui/frame/AppMenu.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/onboarding/OnboardingWindow.h"
#include "TwinLanternApp/ui/windows/SettingsWindow.h"

#include "TwinLanternApp/app/AppCommands.h"
#include "TwinLanternApp/app/ModelBridge.h"
#include "TwinLanternApp/app/SettingsOpener.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>

namespace twinlantern::ui {
namespace {

// Out of the Dock or another app's way: shown, unminimised, on top and focused.
void bringForward(QWidget& window) {
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

InterfaceWindows::InterfaceWindows(app::ModelBridge& bridge, app::AppCommands& commands,
                                   app::SettingsOpener& opener, std::function<void()> quit,
                                   bool trayAvailable)
    : bridge_(bridge), commands_(commands), opener_(opener), trayAvailable_(trayAvailable) {
    // The tray takes the menu before start-up prepares the windows.
    menu_ = std::make_unique<AppMenu>(
        bridge_, AppMenu::Handlers{[this] { opener_.open(); }, [this] { showOnboarding(); },
                                   std::move(quit), &commands_.updater()});
}

InterfaceWindows::~InterfaceWindows() {
    opener_.setAction({});
    // The first-run window deletes itself on close; it must not outlive the bridge.
    if (QWidget* onboarding = OnboardingWindow::window()) {
        onboarding->close();
        QCoreApplication::sendPostedEvents(onboarding, QEvent::DeferredDelete);
    }
}

void InterfaceWindows::prepare(Hooks hooks) {
    // Made now, hidden, so the model's alert shows even before the window is opened (a
    // failed choice in the tray menu) and the menu bar holds the menu without a tray.
    AdvancedTabServices advanced;
    advanced.updater = &commands_.updater();
    advanced.openHelp = [this] {
        showHelp();
    };
    advanced.shortcutChanged = std::move(hooks.shortcutChanged);
    settings_ = std::make_unique<SettingsWindow>(bridge_, std::move(advanced));
    if (!trayAvailable_) {
        settings_->setAppMenu(menu_->menu());
    }
    QMenu* help = owned<QMenu>(settings_.get(), QStringLiteral("Help"));
    if (QAction* updates = commands_.checkForUpdates()) {
        help->addAction(updates);
    }
    help->addAction(commands_.help());
    settings_->addMenu(help);
    opener_.setAction([this, opened = std::move(hooks.settingsOpened)] {
        openSettings();
        if (opened) {
            opened();
        }
    });
}

void InterfaceWindows::openSettings() {
    if (settings_) {
        bringForward(*settings_);
    }
}

QMenu* InterfaceWindows::trayMenu() {
    return trayAvailable_ ? menu_->menu() : nullptr;
}

void InterfaceWindows::trayAppeared() {
    if (trayAvailable_) {
        return;
    }
    trayAvailable_ = true;
    if (settings_ && settings_->menuBar() != nullptr) {
        settings_->menuBar()->removeAction(menu_->menu()->menuAction());
    }
}

void InterfaceWindows::trayGone() {
    if (!trayAvailable_) {
        return;
    }
    trayAvailable_ = false;
    if (settings_) {
        settings_->setAppMenu(menu_->menu());
    }
}

void InterfaceWindows::showOnboarding() {
    if (trayAvailable_) {
        OnboardingWindow::show(bridge_, Tray::available);
        return;
    }
    // Without a tray nothing else would be left on screen to come back to.
    OnboardingWindow::show(bridge_, Tray::none, [this] { opener_.open(); });
}

void InterfaceWindows::showHelp() {
    help_.show();
}

} // namespace twinlantern::ui
