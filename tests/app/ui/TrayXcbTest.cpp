// The tray icon on a real X server with a real XEmbed tray (trayer, as a session's panel
// would be) that comes up after the app, or goes while it runs.
#include "TwinLanternApp/app/AppCommands.h"
#include "TwinLanternApp/app/SettingsOpener.h"
#include "TwinLanternApp/app/UpdaterService.h"
#include "TwinLanternApp/ui/frame/AppMenu.h"
#include "TwinLanternApp/ui/frame/TrayIcon.h"
#include "TwinLanternApp/ui/windows/InterfaceWindows.h"
#include "TwinLanternApp/ui/windows/SettingsWindow.h"
#include "tests/app/ui/UiTest.h"
#include "tests/support/Programs.h"
#include "tests/support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

using namespace twinlantern;
using namespace twinlantern::ui;
using test::UiModel;

namespace {

constexpr char trayer[] = "/usr/bin/trayer";

// A program on the test's display, ended and reaped when the object goes.
class Background {
public:
    explicit Background(std::vector<std::string> argv) {
        std::vector<char*> raw;
        for (auto& a : argv) {
            raw.push_back(a.data());
        }
        raw.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, raw[0], &actions, nullptr, raw.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// Whether some client owns the XEmbed tray's selection on screen 0.
bool trayOwned() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return false;
    }
    const char name[] = "_NET_SYSTEM_TRAY_S0";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name),
                              nullptr),
        &free);
    bool owned = false;
    if (atom) {
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
            xcb_get_selection_owner_reply(connection,
                                          xcb_get_selection_owner(connection, atom->atom), nullptr),
            &free);
        owned = owner && owner->owner != XCB_NONE;
    }
    xcb_disconnect(connection);
    return owned;
}

// The X window the tray icon is drawn in, once its tray has embedded it (its parent is
// then the tray's window, not the root); 0 before.
QWidget* iconWidget() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QSystemTrayIconSys")) {
            return widget;
        }
    }
    return nullptr;
}

xcb_window_t embeddedIcon() {
    QWidget* icon = iconWidget();
    if (icon == nullptr) {
        return 0;
    }
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    const auto window = xcb_window_t(icon->winId());
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr), &free);
    return tree && tree->parent != tree->root ? window : 0;
}

std::vector<QString> titles(const QList<QAction*>& actions) {
    std::vector<QString> out;
    for (QAction* action : actions) {
        out.push_back(action->text());
    }
    return out;
}

// Started before the panel, as a login start often is: no tray, the menu in the settings
// window's menu bar. The tray comes up; within one look the icon is in it and the menu
// with it, and a left click on the docked icon opens the menu.
TEST(TrayXcbTest, ATrayThatComesUpAfterTheAppGetsTheIconAndTheMenu) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "no X server for this test";
    }
    if (::access(trayer, X_OK) != 0) {
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it)";
    }
    ASSERT_FALSE(trayOwned());
    UiModel ui;
    ui.start();
    test::PreparedWindows prepared(*ui.bridge, QSystemTrayIcon::isSystemTrayAvailable());
    InterfaceWindows& windows = prepared.windows;
    SettingsWindow* settings = windows.settingsWindow();
    ASSERT_NE(settings->menuBar(), nullptr);
    EXPECT_EQ(titles(settings->menuBar()->actions()),
              (std::vector<QString>{"&TwinLantern", "&Help"}));

    TrayIcon tray(*ui.bridge);
    tray.setMenu(windows.trayMenu());
    int appeared = 0;
    EXPECT_FALSE(tray.showWhenTrayAppears(ui.fixture.scheduler, [&] {
        ++appeared;
        windows.trayAppeared();
        tray.setMenu(windows.trayMenu());
    }));
    ui.fixture.scheduler.advance(TrayIcon::trayLookInterval * 3);
    EXPECT_EQ(appeared, 0);
    EXPECT_FALSE(tray.shown());

    const Background panel({trayer, "--edge", "top", "--align", "left", "--widthtype", "request",
                            "--height", "24", "--SetDockType", "true"});
    ASSERT_TRUE(panel.started());
    ASSERT_TRUE(tltest::eventually(trayOwned));

    ui.fixture.scheduler.advance(TrayIcon::trayLookInterval);
    EXPECT_EQ(appeared, 1);
    EXPECT_TRUE(tray.shown());
    EXPECT_EQ(titles(settings->menuBar()->actions()), (std::vector<QString>{"&Help"}));
    QMenu* menu = windows.trayMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(tray.icon()->contextMenu(), menu);
    // It stops looking once the icon is in.
    ui.fixture.scheduler.advance(TrayIcon::trayLookInterval * 3);
    EXPECT_EQ(appeared, 1);

    // Docked: the tray embedded the icon and gave it a place on screen. A left click
    // there, as a user's, opens the menu.
    ASSERT_TRUE(QTest::qWaitFor([] { return embeddedIcon() != 0; }, tltest::patienceMs));
#if defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer Qt never reports the docked icon exposed, though the server
    // shows it; the click is checked in the plain builds.
    GTEST_SKIP() << "the docked icon's click is checked without AddressSanitizer";
#endif
    ASSERT_TRUE(QTest::qWaitForWindowExposed(iconWidget(), tltest::patienceMs));
    QRect place;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            place = tray.icon()->geometry();
            return place.isValid() && place.width() > 0;
        },
        tltest::patienceMs));
    const QPoint inside = place.center();
    QSignalSpy activations(tray.icon(), &QSystemTrayIcon::activated);
    const auto click =
        tltest::runProgram({"/usr/bin/xdotool", "mousemove", "--sync", std::to_string(inside.x()),
                            std::to_string(inside.y()), "click", "1"},
                           {{"DISPLAY", std::getenv("DISPLAY")}});
    ASSERT_EQ(click.exitCode, 0) << click.err;
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, tltest::patienceMs));
    ASSERT_EQ(activations.count(), 1);
    EXPECT_EQ(activations.front().front().value<QSystemTrayIcon::ActivationReason>(),
              QSystemTrayIcon::Trigger);
    menu->hide();
}

// The panel quits while the app runs (a crash, a restart, a session without it): within
// one look the menu is back in the settings window's menu bar, the one way left to it;
// when a tray comes up again the menu goes back to it.
TEST(TrayXcbTest, ATrayThatGoesGivesTheMenuBackToTheSettingsWindow) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "no X server for this test";
    }
    if (::access(trayer, X_OK) != 0) {
        GTEST_SKIP() << "trayer is not installed (scripts/install-deps installs it)";
    }
    ASSERT_FALSE(trayOwned());
    const std::vector<std::string> panelArguments{trayer, "--edge",        "top",     "--align",
                                                  "left", "--widthtype",   "request", "--height",
                                                  "24",   "--SetDockType", "true"};
    auto panel = std::make_unique<Background>(panelArguments);
    ASSERT_TRUE(panel->started());
    ASSERT_TRUE(tltest::eventually(trayOwned));
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                tltest::patienceMs));

    UiModel ui;
    ui.start();
    test::PreparedWindows prepared(*ui.bridge, QSystemTrayIcon::isSystemTrayAvailable());
    InterfaceWindows& windows = prepared.windows;
    SettingsWindow* settings = windows.settingsWindow();
    ASSERT_NE(settings->menuBar(), nullptr);
    EXPECT_EQ(titles(settings->menuBar()->actions()), (std::vector<QString>{"&Help"}));

    TrayIcon tray(*ui.bridge);
    tray.setMenu(windows.trayMenu());
    int appeared = 0;
    int gone = 0;
    EXPECT_TRUE(tray.showWhenTrayAppears(
        ui.fixture.scheduler,
        [&] {
            ++appeared;
            windows.trayAppeared();
            tray.setMenu(windows.trayMenu());
        },
        [&] {
            ++gone;
            windows.trayGone();
            tray.setMenu(windows.trayMenu());
        }));

    panel.reset();
    ASSERT_TRUE(tltest::eventually([] { return !trayOwned(); }));
    ASSERT_TRUE(QTest::qWaitFor([] { return !QSystemTrayIcon::isSystemTrayAvailable(); },
                                tltest::patienceMs));
    ui.fixture.scheduler.advance(TrayIcon::trayLookInterval);
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(windows.trayMenu(), nullptr);
    EXPECT_EQ(titles(settings->menuBar()->actions()),
              (std::vector<QString>{"&TwinLantern", "&Help"}));

    panel = std::make_unique<Background>(panelArguments);
    ASSERT_TRUE(tltest::eventually(trayOwned));
    ASSERT_TRUE(QTest::qWaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                tltest::patienceMs));
    ui.fixture.scheduler.advance(TrayIcon::trayLookInterval);
    EXPECT_EQ(appeared, 1);
    EXPECT_EQ(gone, 1);
    EXPECT_TRUE(tray.shown());
    EXPECT_EQ(titles(settings->menuBar()->actions()), (std::vector<QString>{"&Help"}));
    ASSERT_NE(windows.trayMenu(), nullptr);
    EXPECT_EQ(tray.icon()->contextMenu(), windows.trayMenu());
}

} // namespace
