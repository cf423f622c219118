/*
 * Runs the app's life cycle over services that main hands in: the start-up sequence, reopens from
 * later starts, links passed to the sign-in router, quitting, the global hot key and a D-Bus
 * listener for sign-in requests. Work that must wait until start-up has returned is posted to the
 * scheduler. Each posted task holds a QPointer, so it does nothing if the delegate is gone by
 * then. The hot key is rebuilt from the stored settings at start-up and on each shortcut change
 * the windows report. A missing backend reaches the model's alert only when the user caused the
 * change.
 */
#include "TwinLanternApp/app/AppDelegate.h"

#include "TwinLanternApp/app/AppSettings.h"
#include "TwinLanternApp/app/AppWindows.h"
#include "TwinLanternApp/app/DistributionConfig.h"
#include "TwinLanternApp/app/SettingsOpener.h"
#include "TwinLanternApp/app/ShortcutSettings.h"
#include "TwinLanternApp/model/AppModel.h"
#include "TwinLanternMac/signin/SignInRouter.h"
#include "platform/LoginItem.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QPointer>

#include <algorithm>

namespace twinlantern::app {

namespace {

// Maps an availability to the wording of the log line. The trailing return covers a value outside
// the enum, since the switch has no default.
const char* unavailableReason(platform::HotKeyService::Availability availability) {
    using Availability = platform::HotKeyService::Availability;
    switch (availability) {
    case Availability::available:
        return "available";
    case Availability::noDisplay:
        return "no X11 display";
    case Availability::wayland:
        return "a Wayland session";
    case Availability::connectionFailed:
        return "the X server could not be reached";
    case Availability::connectionLost:
        return "the X server went away";
    }
    return "unavailable";
}

} // namespace

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), log_(services_.log, logCategory) {}

// The router is held by reference and may outlive the delegate. The change callback installed at
// start-up is cleared so the router stops showing toasts once the delegate is gone.
AppDelegate::~AppDelegate() {
    services_.router.onChange = nullptr;
}

// Example: {"app", "--render-snapshots", "/tmp/s"} gives "/tmp/s", while {"app",
// "--render-snapshots"} gives nothing because the flag is last. Only the first occurrence of the
// flag counts.
std::optional<std::string> AppDelegate::snapshotFolder(const std::vector<std::string>& arguments) {
    const auto flag = std::find(arguments.begin(), arguments.end(), snapshotFlag);
    if (flag == arguments.end() || flag + 1 == arguments.end()) {
        return std::nullopt;
    }
    return *(flag + 1);
}

// Index 0 is the program path and is skipped, so only a real argument can match. The flag may
// stand anywhere after it.
bool AppDelegate::launchedAtLogin(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 &&
           std::find(arguments.begin() + 1, arguments.end(),
                     platform::LoginItem::launchedAtLoginFlag) != arguments.end();
}

void AppDelegate::applicationDidFinishLaunching() {
    // 2.
    launchedAtLogin_ = launchedAtLogin(services_.arguments);
    AppWindows::Hooks hooks;
    hooks.settingsOpened = [this] {
        log_.log("opened the settings window");
    };
    // 6. Each change of the shortcut or its switch registers the hot key again.
    hooks.shortcutChanged = [self = QPointer<AppDelegate>(this)] {
        if (self) {
            self->registerHotKey();
        }
    };
    // The windows are prepared before showMainWindow can run, because the settings opener gets its
    // action from the windows.
    services_.windows.prepare(std::move(hooks));
    // 3.
    services_.model.discoverSearchPath();
    // 4. No updater is built in: the controller stays null.
    if (DistributionConfig::updatesConfigured()) {
        log_.log("updates are off: the bundle names an update feed, but this build has no "
                 "updater");
    } else {
        log_.log("updates are off: the bundle isn't configured for them");
    }
    // 5.
    if (launchedAtLogin_) {
        log_.log("launched at login: no window");
    } else {
        // Posted rather than called, so this method returns before any window opens.
        services_.scheduler.post([self = QPointer<AppDelegate>(this)] {
            if (self) {
                self->showMainWindow();
            }
        });
    }
    // 7.
    registerHotKey(true);
    // 8.
    services_.router.onChange = [&model =
                                     services_.model](const std::optional<std::string>& message) {
        // Only a change carrying a message becomes a toast. A change without one shows nothing.
        if (message) {
            model.showToast(*message);
        }
    };
    // 9.
    listenForGoogleSignIn();
    // 10. After this returns.
    services_.scheduler.post([self = QPointer<AppDelegate>(this)] {
        // Deferred to the event loop, so the restore runs after start-up has returned and after
        // the change callback above is installed.
        if (self) {
            self->services_.router.restoreIfLeftOver();
        }
    });
}

void AppDelegate::open(const std::vector<std::string>& links) {
    for (const auto& link : links) {
        services_.router.handle(link);
    }
}

bool AppDelegate::applicationShouldHandleReopen() {
    log_.log("reopen from a later start");
    showMainWindow();
    return false;
}

// When the router is armed, quitting is deferred. The disarm and terminate run on a later
// scheduler turn, and the caller is told not to quit now.
bool AppDelegate::applicationShouldTerminate() {
    if (!services_.router.armed()) {
        return true;
    }
    log_.log("quitting after giving the claude:// handler back");
    services_.scheduler.post([self = QPointer<AppDelegate>(this)] {
        if (self) {
            self->services_.router.disarm();
            self->services_.terminate();
        }
    });
    return false;
}

void AppDelegate::requestQuit() {
    // quitting_ drops repeated requests from the menu, a signal or the session. This keeps the
    // deferred disarm-and-terminate from being posted twice.
    if (quitting_) {
        return;
    }
    quitting_ = true;
    if (applicationShouldTerminate()) {
        services_.terminate();
    }
}

void AppDelegate::showMainWindow() {
    AppModel& model = services_.model;
    // A profiles file that exists but can't be read is no new user's: first-run setup
    // would only offer to write over it.
    if (!model.document().profiles.empty() || model.loadError()) {
        services_.settingsOpener.open();
        // pending() is true when the windows haven't supplied the opener's action yet. The request
        // then runs once, as soon as they do.
        if (services_.settingsOpener.pending()) {
            log_.log("the settings window opens once it exists");
        }
        // Once the window is up, so the alert shows over it rather than on its own.
        if (model.loadError()) {
            model.setAlert(*model.loadError());
        }
    } else {
        services_.windows.showOnboarding();
        log_.log("opened the onboarding window");
    }
}

void AppDelegate::registerHotKey(bool atStartUp) {
    // Any earlier hot key is released first, so each call leaves at most one registration. A
    // disabled or missing shortcut leaves none.
    if (hotKey_) {
        hotKey_->unregister();
    }
    hotKey_.reset();
    if (!AppSettings::boolValue(AppSettings::cycleShortcutEnabled)) {
        return;
    }
    const auto combo = ShortcutSettings::combo();
    if (!combo) {
        return;
    }
    AppModel& model = services_.model;
    // Without a backend no app can hold the shortcut: say what is missing instead, and
    // only when the user acts.
    const auto availability = services_.hotKeys.availability();
    // atStartUp is true only for the call from applicationDidFinishLaunching. So a missing X11
    // backend is merely logged at launch and alerts only after the user changes the shortcut or
    // its switch.
    if (availability != platform::HotKeyService::Availability::available) {
        log_.log(std::string("no global shortcut: ") + unavailableReason(availability));
        if (!atStartUp) {
            model.setAlert(std::string(shortcutsNeedX11));
        }
        return;
    }
    // The model main handed over outlives the delegate, and so its hot key.
    hotKey_ = HotKey::create(services_.hotKeys, *combo, [&model] { model.cycleTerminalDefault(); });
    // create returns null when the combination can't be taken. Unlike the missing-backend case,
    // this alerts even at start-up.
    if (!hotKey_) {
        log_.log("the global shortcut is held by another client");
        model.setAlert(std::string(shortcutTaken));
    }
}

void AppDelegate::listenForGoogleSignIn() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log_.log("no session bus: Google sign-in requests can't reach the app");
        return;
    }
    // Empty service and path strings match the signal from any sender on any object path; only the
    // interface and member are fixed.
    listensOnBus_ = bus.connect(QString(), QString(), QString::fromLatin1(googleSignInInterface),
                                QString::fromLatin1(googleSignInMember), this,
                                SLOT(googleSignIn(QDBusMessage)));
    if (!listensOnBus_) {
        log_.error("listening for Google sign-in requests failed: " +
                   bus.lastError().message().toStdString());
    }
}

void AppDelegate::googleSignIn(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    // Only a message with exactly one string argument, the profile ID, is accepted. Anything else
    // is dropped without a log line.
    if (arguments.size() != 1 || arguments.front().typeId() != QMetaType::QString) {
        return;
    }
    AppModel& model = services_.model;
    const Profile* profile =
        model.document().profile(ProfileID(arguments.front().toString().toStdString()));
    // An ID that names no profile in the current document is ignored.
    if (profile == nullptr) {
        return;
    }
    // A copy: the sign-in may replace the document.
    const Profile found = *profile;
    model.signInWithGoogle(found);
}

} // namespace twinlantern::app
