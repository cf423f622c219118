#pragma once

#include <functional>
#include <string>

class QMenu;

namespace twinlantern::app {

// The app's windows, as the start-up and the commands reach them. The interface
// library implements it over the real windows; tests use a recording stand-in.
// Main thread only.
class AppWindows {
public:
    // What the app does when the windows report something.
    struct Hooks {
        std::function<void()> settingsOpened{};  // after each opening of the settings window
        std::function<void()> shortcutChanged{}; // the hot key's combination or switch changed
    };

    virtual ~AppWindows() = default;

    // Called once at start-up, before any window is asked for (not in snapshot mode).
    // Makes what must exist early; the settings window's opener goes into the
    // SettingsOpener's setAction here or whenever the window is made, tray or not.
    virtual void prepare(Hooks hooks) = 0;
    // The onboarding window (no profiles yet).
    virtual void showOnboarding() = 0;
    // The single "TwinLantern Help" window.
    virtual void showHelp() = 0;
    // The menu the tray icon opens; null for none (yet). Owned by the windows.
    virtual QMenu* trayMenu() { return nullptr; }
};

} // namespace twinlantern::app
