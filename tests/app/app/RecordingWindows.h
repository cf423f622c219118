#pragma once

#include "TwinLanternApp/app/AppWindows.h"
#include "TwinLanternApp/app/SettingsOpener.h"

#include <string>
#include <vector>

namespace twinlantern::testing {

// The windows as tests see them: each request recorded by name ("settings",
// "onboarding", "help"), nothing drawn. The settings opener is
// supplied at prepare() unless `supplyOnPrepare` is off; then supplyAction() does it.
class RecordingWindows final : public app::AppWindows {
public:
    explicit RecordingWindows(app::SettingsOpener& opener) : opener_(opener) {}

    std::vector<std::string> calls;
    // What prepare() was given.
    Hooks hooks;
    bool supplyOnPrepare = true;

    ~RecordingWindows() override { opener_.setAction({}); }

    void prepare(Hooks given) override {
        hooks = std::move(given);
        calls.emplace_back("prepare");
        if (supplyOnPrepare) {
            supplyAction();
        }
    }
    void supplyAction() {
        opener_.setAction([this] {
            calls.emplace_back("settings");
            if (hooks.settingsOpened) {
                hooks.settingsOpened();
            }
        });
    }
    void showOnboarding() override { calls.emplace_back("onboarding"); }
    void showHelp() override { calls.emplace_back("help"); }

private:
    app::SettingsOpener& opener_;
};

} // namespace twinlantern::testing
