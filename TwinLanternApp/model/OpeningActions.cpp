/*
 * Opens desktop apps for a profile, starts terminal and Google sign-ins, and polls a tool's status
 * until it shows signed in or the poll gives up. Blocking work runs as scheduler background jobs
 * whose results come back wrapped in whileAlive, so they are dropped once the model is gone. Every
 * delayed step goes through `after`, which keeps each pending handle in delays_ until it fires.
 * One Poll object is shared by the repeating status reads and the terminal-start check; whichever
 * marks it over first ends it, and each ending clears the sign-in key in the state.
 */
#include "TwinLanternApp/model/OpeningActions.h"

#include "TwinLanternApp/model/ModelState.h"

#include "TwinLanternMac/apps/DesktopAdapters.h"
#include "TwinLanternMac/signin/SignInLauncher.h"
#include "TwinLanternMac/signin/SignInRouter.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"

namespace twinlantern::app {

using namespace std::chrono_literals;

namespace {

// After an app opens, the running apps are read again this long afterwards, so the launch has time
// to show.
constexpr auto settleWait = 1s;
// With pollChecks below, a poll that never sees a sign-in stops after 200 × 3s = 600s, about ten
// minutes.
constexpr auto pollInterval = 3s;
constexpr int pollChecks = 200;
// A terminal runs the script within a second or two, even on a busy machine: a script
// still there after this never started (the terminal closed at once or never came up).
constexpr auto terminalStartWait = 15s;
// Passed to the router's arm together with the profile's user data folder and name.
constexpr auto googleWindow = 300s;

// Builds "<name> is signed in to <tool>", with the name shortened to the quoted-name limit and
// isolated for bidirectional text.
std::string signedInMessage(const std::string& name, const std::string& tool) {
    std::string message = text::bidiIsolated(text::shortened(name, text::quotedNameLimit));
    message += " is signed in to ";
    message += tool;
    return message;
}

// The failure's own text goes in the middle, followed by the email fallback hint.
std::string googleFailure(const std::string& why) {
    std::string message = "Couldn't set up Google sign-in: ";
    message += why;
    message += " Signing in with your email address always works.";
    return message;
}

} // namespace

// Ids are pre-incremented, so the first is 1 and none repeats; each handle stays in delays_ until
// its body runs, and it erases its own entry before calling body.
void OpeningActions::after(platform::MainLoop::Duration delay, std::function<void()> body) {
    const std::uint64_t id = ++nextDelay_;
    delays_[id] = state_.services().scheduler->postAfter(
        delay, state_.whileAlive([this, id, body = std::move(body)]() {
            delays_.erase(id);
            body();
        }));
}

// ---- Opening an app ----

void OpeningActions::openApp(const Profile& profile, ToolKind tool, Done done) {
    // The adapter is built here on the main thread from the context; only open runs on the
    // background job.
    auto app = DesktopAdapters::app(tool, state_.context());
    state_.services().scheduler->background(
        [app, profile] { app->open(profile); },
        state_.whileAlive([this, profile, tool, done = std::move(done)](JobResult<void> opened) {
            // A failed open alerts and calls done at once, with no running-apps refresh and no
            // sign-in watch.
            if (!opened.ok()) {
                state_.setAlert(opened.error);
                if (done) {
                    done();
                }
                return;
            }
            // Only a managed ChatGPT app profile gets a sign-in watch after opening.
            if (tool == ToolKind::chatGPTApp && profile.storage == Profile::Storage::managed) {
                watchChatGPTSignIn(profile);
            }
            // done is called only after refreshRunning, so its caller sees the running apps as
            // they are after the settle wait.
            after(settleWait, [this, done]() {
                state_.refreshRunning();
                if (done) {
                    done();
                }
            });
        }));
}

// ---- Sign-in polls ----

struct OpeningActions::Poll {
    Profile profile;
    ToolKind tool;
    std::string key;
    // Counts the status reads stored so far; the poll stops when this reaches pollChecks.
    int checks = 0; // done so far
    // Set by whichever path ends the poll; every pending step and every late read checks it and
    // does nothing once it is set.
    bool over = false;
};

void OpeningActions::pollStep(const std::shared_ptr<Poll>& poll) {
    after(pollInterval, [this, poll]() {
        // Checked again after the read below, since the terminal-start check can end the poll
        // while a read is in flight.
        if (poll->over) {
            return;
        }
        std::shared_ptr<ToolAdapter> tool = state_.adapter(poll->tool);
        const Profile profile = poll->profile;
        state_.services().scheduler->background(
            [tool, profile] { return tool->status(profile); },
            state_.whileAlive([this, poll](JobResult<ToolStatus> read) {
                if (poll->over) {
                    return;
                }
                // A failed read is stored as needsAttention carrying the error, so the status
                // shown follows each read.
                ToolStatus status =
                    read.ok() ? std::move(*read.value) : ToolStatus::needsAttention(read.error);
                const bool signedIn = status.state == ToolStatus::Case::signedIn;
                state_.storeStatus(poll->profile.id, poll->tool, std::move(status));
                ++poll->checks;
                if (!signedIn) {
                    // On the 200th read that still isn't signed in, the poll ends without an alert
                    // or report.
                    if (poll->checks >= pollChecks) {
                        poll->over = true;
                        state_.setSigningIn(poll->key, false); // gives up silently
                    } else {
                        pollStep(poll);
                    }
                    return;
                }
                poll->over = true;
                // Tools other than the ChatGPT app finish here with their success report.
                if (poll->tool != ToolKind::chatGPTApp) {
                    state_.setSigningIn(poll->key, false);
                    state_.report(
                        signedInMessage(poll->profile.name, toolInfo(poll->tool).displayName));
                    return;
                }
                // The app signs in the profile's Codex folder, which Codex shares.
                std::shared_ptr<ToolAdapter> codex = state_.adapter(ToolKind::codex);
                // The Codex status is read and stored before the key is cleared, so the Codex
                // entry is current when the signing-in mark goes away.
                const Profile same = poll->profile;
                state_.services().scheduler->background(
                    [codex, same] { return codex->status(same); },
                    state_.whileAlive([this, poll](JobResult<ToolStatus> codexRead) {
                        state_.storeStatus(poll->profile.id, ToolKind::codex,
                                           codexRead.ok()
                                               ? std::move(*codexRead.value)
                                               : ToolStatus::needsAttention(codexRead.error));
                        state_.setSigningIn(poll->key, false);
                        state_.report(signedInMessage(poll->profile.name,
                                                      state_.appName(ToolKind::chatGPTApp)));
                    }));
            }));
    });
}

// Starts nothing when the stored status is already signed in or this key is already being polled,
// so opening the app again does not start a second poll.
void OpeningActions::watchChatGPTSignIn(const Profile& profile) {
    const std::string key = ModelState::signInKey(profile.id, ToolKind::chatGPTApp);
    const auto stored = state_.status(profile, ToolKind::chatGPTApp);
    if ((stored && stored->state == ToolStatus::Case::signedIn) ||
        state_.signingIn().contains(key)) {
        return;
    }
    state_.setSigningIn(key, true);
    pollStep(std::make_shared<Poll>(Poll{profile, ToolKind::chatGPTApp, key}));
}

void OpeningActions::signIn(const Profile& profile, ToolKind tool) {
    // Apps sign in by being opened; openApp then starts any watch itself.
    if (toolInfo(tool).isApp) {
        openApp(profile, tool, {});
        return;
    }
    if (tool == ToolKind::codex && state_.codexSignInRunning()) {
        state_.setAlert("Finish the Codex sign-in that's already open first. Codex can only sign "
                        "in one profile at a time.");
        return;
    }
    const std::string displayName = toolInfo(tool).displayName;
    std::optional<SignInCommand> command;
    try {
        // setUp can throw, which becomes an alert; an empty result means the tool isn't installed.
        command = state_.adapter(tool)->setUp(profile);
    } catch (const std::exception& failure) {
        state_.setAlert(std::string(failure.what()));
        return;
    }
    if (!command) {
        std::string message = displayName;
        message += " isn't installed, so there's nothing to sign in to yet.";
        state_.setAlert(std::move(message));
        return;
    }
    std::string title = "Sign ";
    title += profile.name;
    title += " in to ";
    title += displayName;
    const Environment& environment = state_.context().environment;
    // Falls back to /usr/bin:/bin when PATH is missing or empty.
    const auto path = environment.find("PATH");
    // An empty PATH finds nothing either.
    const std::string searchPath = path != environment.end() && !path->second.empty()
                                       ? path->second
                                       : std::string("/usr/bin:/bin");
    std::string script;
    try {
        // Returns the script's path, which is later handed to withdrawUnstarted.
        script = SignInLauncher::openTerminal(
            *state_.workspace(), *command, title, searchPath,
            SignInLauncher::scriptDirectory(environment, state_.paths().home));
    } catch (const std::exception& failure) {
        state_.setAlert(std::string(failure.what()));
        return;
    }
    const std::string key = ModelState::signInKey(profile.id, tool);
    state_.setSigningIn(key, true);
    auto poll = std::make_shared<Poll>(Poll{profile, tool, key});
    pollStep(poll);
    // A terminal that started was given the script, which deletes itself first; one that
    // never ran it must not leave the user waiting on a poll.
    after(terminalStartWait, [this, poll, script = std::move(script)]() {
        // Does nothing when the poll already ended or withdrawUnstarted returns false; otherwise
        // marking it over makes any pending read ignored.
        if (poll->over || !SignInLauncher::withdrawUnstarted(script)) {
            return;
        }
        poll->over = true;
        state_.setSigningIn(poll->key, false);
        state_.setAlert(std::string(SignInLauncher::terminalRefused));
    });
}

// ---- Google sign-in ----

void OpeningActions::signInWithGoogle(const Profile& profile, Done done) {
    // Each exit path below calls finish exactly once, so done always runs.
    auto finish = [done] {
        if (done) {
            done();
        }
    };
    // Only managed profiles go on; any other storage finishes without an alert.
    if (profile.storage != Profile::Storage::managed) {
        finish();
        return;
    }
    if (SignInRouter* router = state_.services().signInRouter) {
        std::string line = "google sign-in requested for ";
        line += profile.id.rawValue;
        router->routerLog().log(line);
    }
    auto app = DesktopAdapters::app(ToolKind::claudeDesktop, state_.context());
    state_.services().scheduler->background(
        [app, profile] { app->open(profile); },
        state_.whileAlive([this, app, profile, finish](JobResult<void> opened) {
            if (!opened.ok()) {
                state_.setAlert(googleFailure(opened.error));
                finish();
                return;
            }
            SignInRouter* router = state_.services().signInRouter;
            if (router) {
                router->routerLog().log("window opened or focused");
            }
            // Without a user data folder the sign-in finishes quietly, with no alert and nothing
            // armed.
            const auto folder = app->userDataDirectory(profile);
            if (!folder) {
                finish();
                return;
            }
            try {
                // A missing router is turned into an exception so it takes the same alert path as
                // a failed arm.
                if (!router) {
                    throw TwinLanternError::unsupported("The link handler isn't running.");
                }
                router->arm(*folder, profile.name, googleWindow);
            } catch (const std::exception& failure) {
                state_.setAlert(googleFailure(failure.what()));
                finish();
                return;
            }
            // Only after arming does it refresh the running apps and prompt the user with a toast.
            state_.refreshRunning();
            std::string message = "Now click \u201cContinue with Google\u201d in Claude \u2014 ";
            message += text::bidiIsolated(text::shortened(profile.name, text::quotedNameLimit));
            message += ".";
            state_.showToast(message);
            finish();
        }));
}

} // namespace twinlantern::app
