#pragma once

#include "core/profiles/Profile.h"
#include "platform/MainLoop.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace twinlantern::app {

class ModelState;

// Opening an app and signing a profile in: the launch, the terminal the sign-in runs in,
// the status polls that follow it and the Google sign-in's link handler.
class OpeningActions {
public:
    using Done = std::function<void()>;

    explicit OpeningActions(ModelState& state) : state_(state) {}
    OpeningActions(const OpeningActions&) = delete;
    OpeningActions& operator=(const OpeningActions&) = delete;

    void openApp(const Profile& profile, ToolKind tool, Done done);
    void signIn(const Profile& profile, ToolKind tool);
    void signInWithGoogle(const Profile& profile, Done done);

private:
    // Runs body on the model `delay` from now, unless the model is gone by then.
    void after(platform::MainLoop::Duration delay, std::function<void()> body);
    struct Poll;
    void pollStep(const std::shared_ptr<Poll>& poll);
    void watchChatGPTSignIn(const Profile& profile);

    ModelState& state_;
    // The waits' timers, dropped when they fire or with the model.
    std::uint64_t nextDelay_ = 0;
    std::map<std::uint64_t, platform::MainLoop::Handle> delays_;
};

} // namespace twinlantern::app
