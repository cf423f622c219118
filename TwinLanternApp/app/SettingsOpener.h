#pragma once

#include <functional>

namespace twinlantern::app {

// Opens the settings window from code; main makes the app's one and hands it to the
// windows and the delegate. The windows supply the action when they make the settings
// window (tray or not); a request made before that waits and is carried out once, as
// soon as the action comes. Main thread only.
class SettingsOpener {
public:
    // Opens the settings window and brings it to the front.
    using Action = std::function<void()>;

    const Action& action() const { return action_; }
    // Stores it; then carries out a waiting request when it isn't empty. An empty action
    // leaves a waiting request waiting.
    void setAction(Action action);
    // Calls the action now, or waits for it when there is none yet.
    void open();
    bool pending() const { return pending_; }

private:
    void run();

    Action action_;
    bool pending_ = false;
};

} // namespace twinlantern::app
