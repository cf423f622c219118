#include "TwinLanternApp/app/SettingsOpener.h"

namespace twinlantern::app {

void SettingsOpener::run() {
    // A copy: the action may replace itself while it runs.
    const Action action = action_;
    action();
}

void SettingsOpener::setAction(Action action) {
    action_ = std::move(action);
    if (pending_ && action_) {
        pending_ = false;
        run();
    }
}

void SettingsOpener::open() {
    if (!action_) {
        pending_ = true;
        return;
    }
    run();
}

} // namespace twinlantern::app
