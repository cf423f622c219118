// The menu-bar app: one instance per user and home, a tray where the desktop has one,
// and the windows of the interface.
#include "TwinLanternApp/app/AppCommands.h"
#include "TwinLanternApp/app/AppDelegate.h"
#include "TwinLanternApp/app/DistributionConfig.h"
#include "TwinLanternApp/app/ModelBridge.h"
#include "TwinLanternApp/app/QtScheduler.h"
#include "TwinLanternApp/app/QuitSignals.h"
#include "TwinLanternApp/app/QuitWithoutWaiting.h"
#include "TwinLanternApp/app/SettingsOpener.h"
#include "TwinLanternApp/app/SingleInstance.h"
#include "TwinLanternApp/app/UpdaterService.h"
#include "TwinLanternApp/model/AppModel.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/AppearanceStyle.h"
#include "TwinLanternApp/ui/frame/TrayIcon.h"
#include "TwinLanternApp/ui/windows/InterfaceWindows.h"
#include "TwinLanternApp/ui/windows/SettingsWindow.h"
#include "TwinLanternApp/ui/windows/SnapshotRenderer.h"
#include "TwinLanternMac/signin/SignInRouter.h"
#include "core/base/TwinLanternError.h"
#include "platform/HotKeyService.h"
#include "platform/SchemeHandlers.h"
#include "platform/SystemLog.h"
#include "platform/Workspace.h"

#include <QApplication>
#include <QSessionManager>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace twinlantern;
using namespace twinlantern::app;

namespace {

// Qt's widgets abort without a display; say what is missing instead.
bool canOpenWindows(const Environment& environment, const std::vector<std::string>& arguments) {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (const auto found = environment.find(name);
            found != environment.end() && !found->second.empty()) {
            return true;
        }
    }
    return std::find(arguments.begin(), arguments.end(), "-platform") != arguments.end();
}

// Renders the snapshots and exits: no lock, socket, shared model, tray, watcher or hot
// key, so a running app is never asked to do it.
int renderSnapshots(int argc, char** argv, const std::string& folder, platform::Logger& log) {
    QApplication app(argc, argv);
    return ui::SnapshotRenderer::renderAll(folder, log) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Before any thread exists, so none takes these signals for itself.
    QuitSignals::block();
    const std::vector<std::string> arguments(argv, argv + argc);
    const Environment environment = currentEnvironment();
    const auto systemLog = platform::makeStandardErrorLog();
    platform::Logger log(*systemLog, AppDelegate::logCategory);

    if (const auto folder = AppDelegate::snapshotFolder(arguments)) {
        // Nothing is shown, so no desktop is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        return renderSnapshots(argc, argv, *folder, log);
    }
    if (!canOpenWindows(environment, arguments)) {
        std::fputs("TwinLantern needs a desktop session: neither DISPLAY nor WAYLAND_DISPLAY "
                   "is set.\n",
                   stderr);
        return 1;
    }

    const Paths paths = Paths::forCurrentUser(environment);
    std::string stem;
    try {
        stem = SingleInstance::privateStem(environment, paths.home);
    } catch (const TwinLanternError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    SingleInstance::Lock lock = SingleInstance::acquire(stem + ".lock");
    if (lock.held) {
        if (SingleInstance::forward(stem + ".sock", SingleInstance::messages(arguments))) {
            return 0;
        }
        std::fprintf(stderr, "%s\n", SingleInstance::notAnswering);
        return 1;
    }
    if (!lock.acquired()) {
        // Without it any number of instances would run over one profiles file.
        std::fprintf(stderr, "TwinLantern can't start: Couldn't open %s.lock: %s\n", stem.c_str(),
                     lock.problem.c_str());
        return 1;
    }

    QApplication app(argc, argv);
    // The look's palettes are drawn with the style made for them.
    ui::appearance::installStyle();
    // The desktop's light or dark scheme, at start and whenever it changes.
    ui::AppearanceFollower appearance;
    QObject::connect(&appearance, &ui::AppearanceFollower::lookChanged, &app,
                     [&log](ui::Look look) {
                         log.log(look == ui::Look::dark ? "the desktop asks for the dark look"
                                                        : "the desktop asks for the light look");
                     });
    QObject::connect(&appearance, &ui::AppearanceFollower::unanswered, &app,
                     [&log](const QString& why) {
                         log.log("no colour scheme from the desktop (" + why.toStdString() +
                                 "): the light look");
                     });
    QApplication::setQuitOnLastWindowClosed(false);
    ui::nameApplication();

    // The app's parts, each made once here and handed to those that use it.
    QtScheduler scheduler;
    AppServices services{&scheduler, environment, AppServices::currentExecutable()};
    const std::string bundle = services.bundlePath();
    const auto workspace = platform::makeWorkspace(paths, environment);
    platform::SchemeHandlers handlers(paths.home, environment);
    auto router = std::make_unique<SignInRouter>(SignInRouter::Services{
        .workspace = *workspace,
        .handlers = handlers,
        .loop = scheduler,
        .log = *systemLog,
        .ownBundle = bundle,
        .previousHandlerFile = paths.supportDirectory() + "/claude-handler-before.json"});
    services.signInRouter = router.get();
    auto model = std::make_unique<AppModel>(paths, std::nullopt, true, services);
    auto bridge = std::make_unique<ModelBridge>(*model);
    UpdaterService updater;
    SettingsOpener settingsOpener;
    const auto hotKeys = platform::makeHotKeyService(scheduler, environment);

    // The windows and the commands reach each other and the delegate through these.
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<AppWindows> windows;
    AppCommands commands(
        updater,
        [&windows] {
            if (windows) {
                windows->showHelp();
            }
        },
        DistributionConfig::updatesConfigured());
    const std::function<void()> requestQuit = [&delegate] {
        if (delegate) {
            delegate->requestQuit();
        }
    };
    auto interfaceWindows = std::make_unique<ui::InterfaceWindows>(
        *bridge, commands, settingsOpener, requestQuit, QSystemTrayIcon::isSystemTrayAvailable());
    ui::InterfaceWindows& interface = *interfaceWindows;
    windows = std::move(interfaceWindows);

    delegate = std::make_unique<AppDelegate>(AppDelegate::Services{
        *model, *router, *windows, settingsOpener, scheduler, *hotKeys, *systemLog, arguments, [] {
            QCoreApplication::exit(0);
        }});
    QuitSignals quitSignals([&log, &requestQuit](int signal) {
        log.log(std::string("quit on SIG") + sigabbrev_np(signal));
        requestQuit();
    });
    // The session ending (logout) asks to quit the same way.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app,
                     [&requestQuit](QSessionManager&) { requestQuit(); });

    InstanceServer server(stem + ".sock", [&delegate](const SingleInstance::Command& command) {
        if (!delegate) {
            return;
        }
        if (command.kind == SingleInstance::Command::Kind::reopen) {
            delegate->applicationShouldHandleReopen();
        } else {
            delegate->open({command.link});
        }
    });
    if (const auto problem = server.listen()) {
        log.error("later starts can't reach this one: " + *problem);
    }

    auto tray = std::make_unique<ui::TrayIcon>(*bridge);
    tray->setMenu(windows->trayMenu());

    delegate->applicationDidFinishLaunching();
    const bool inTray = tray->showWhenTrayAppears(
        scheduler,
        [&log, &interface, &tray] {
            interface.trayAppeared();
            tray->setMenu(interface.trayMenu());
            log.log("a system tray came up: the icon is in it");
        },
        [&log, &interface, &tray] {
            interface.trayGone();
            tray->setMenu(interface.trayMenu());
            log.log("the system tray went away; the menu is back in the settings window");
        });
    if (inTray) {
        log.log("in the system tray");
    } else {
        log.log("no system tray here; the settings window is the way in until one comes up");
    }
    delegate->open(SingleInstance::links(arguments));

    const int status = QApplication::exec();

    // Later starts must not find a socket nobody answers while the rest winds down.
    server.close();
    lock.file.close();
    exitUnlessIdle(scheduler, status);
    // Then everything in the order it depends on: the scheduler last.
    tray.reset();
    delegate.reset();
    windows.reset();
    bridge.reset();
    model.reset();
    router.reset();
    scheduler.waitForJobs();
    return status;
}
