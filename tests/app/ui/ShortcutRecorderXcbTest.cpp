/*
 * Runs the shortcut recorder against a real X server started by main. Keys are typed through a
 * separate X client, so they pass through the window system, Qt's shortcut map and the hot key
 * service as a user's keys would. The section's changed hook drops any registered hot key. When a
 * combination is stored and the switch is on, the hook then registers that combination with a
 * service built on a PollMainLoop. Settings are cleared in SetUp and live under a temporary config
 * folder set in main; without a server, every test skips in SetUp.
 */
#include "TwinLanternApp/app/AppSettings.h"
#include "TwinLanternApp/app/ShortcutSettings.h"
#include "TwinLanternApp/ui/advanced/ShortcutRecorder.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternMac/services/HotKey.h"
#include "platform/HotKeyService.h"
#include "platform/test/PollMainLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/x11/XClient.h"
#include "tests/support/x11/XvfbServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

using namespace twinlantern;
using namespace twinlantern::ui;
using namespace std::chrono_literals;
using tltest::XClient;

namespace {

// Set by main before the application starts.
tltest::XvfbServer* server = nullptr;

// The X keycode of Q, as the typist sends it.
constexpr std::uint8_t xQ = 24;

// The recorder in a window that has the X input focus, a Ctrl+Q shortcut that counts,
// and each change doing what the app's delegate does: register the stored combination.
class ShortcutRecorderXcbTest : public ::testing::Test {
protected:
    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
    ShortcutSection* section = nullptr;
    int quits = 0;
    int changes = 0;
    int actions = 0;
    // The hot key service is built on this loop, and the hot key's action is awaited by running it
    // with runUntil.
    platform::PollMainLoop loop;
    std::unique_ptr<platform::HotKeyService> service;
    std::unique_ptr<HotKey> hotKey;
    std::unique_ptr<XClient> typist;

    void SetUp() override {
        // Skipping first, before any Qt or X call, since main makes no QApplication when the
        // server is down.
        if (!server->running()) {
            GTEST_SKIP() << "no X server for this test: " << server->problem();
        }
        app::AppSettings::open()->clear();
        service = platform::makeHotKeyService(loop, {{"DISPLAY", server->display()}});
        typist = std::make_unique<XClient>(server->display());
        ASSERT_TRUE(typist->connected());

        window = std::make_unique<QWidget>();
        auto* column = owned<QVBoxLayout>(window.get());
        window->setLayout(column);
        field = owned<QLineEdit>(window.get());
        field->setAccessibleName(QStringLiteral("Field"));
        column->addWidget(field);
        section = owned<ShortcutSection>(
            window.get(), ShortcutSection::Services{.changed = [this] {
                ++changes;
                // The old registration goes first, so a change that turns the shortcut off or
                // replaces it leaves none of the old one registered.
                hotKey.reset();
                const auto combo = app::ShortcutSettings::combo();
                if (combo && app::AppSettings::boolValue(app::AppSettings::cycleShortcutEnabled)) {
                    hotKey = HotKey::create(*service, *combo, [this] { ++actions; });
                }
            }});
        column->addWidget(section);
        auto* quit = owned<QShortcut>(window.get(), QKeySequence(QStringLiteral("Ctrl+Q")));
        QObject::connect(quit, &QShortcut::activated, [this] { ++quits; });
        window->show();
        window->activateWindow();
        // The typist's keys go to the focused X window, so the window must be active before any
        // tap.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get(), tltest::patienceMs));
        field->setFocus();
        // Turning the switch on runs changed once with no combination stored, so no hot key exists
        // yet.
        section->enabledSwitch()->click();
    }
    void TearDown() override {
        // The hot key goes before the window, and well before the service it was created from.
        hotKey.reset();
        window.reset();
    }

    bool waitForCombo(const KeyCombo& expected) {
        return QTest::qWaitFor([&] { return app::ShortcutSettings::combo() == expected; },
                               tltest::patienceMs);
    }
    // Flushes the typist's requests, then gives 200 ms for any late event, such as a Ctrl+Q
    // reaching the shortcut, to arrive before the checks.
    void settle() {
        typist->sync();
        QTest::qWait(200);
    }
};

TEST_F(ShortcutRecorderXcbTest, ControlQWhileRecordingIsStoredAndQuitsNothing) {
    // Outside recording the shortcut works: the test would show nothing otherwise.
    typist->tap({XClient::controlKey, xQ});
    ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, tltest::patienceMs));

    section->recordButton()->click();
    ASSERT_TRUE(section->recording());
    typist->tap({XClient::controlKey, xQ});
    // Polled, because the keys arrive asynchronously over another X connection.
    ASSERT_TRUE(waitForCombo(KeyCombo{12, 4096}));
    settle();
    // Still 1: the recorded Ctrl+Q did not also fire the shortcut.
    EXPECT_EQ(quits, 1);
    EXPECT_FALSE(section->recording());
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(ShortcutRecorderXcbTest, ControlOptionKIsStoredRegisteredAndRuns) {
    // Clears the one change made by the switch click in SetUp.
    changes = 0;
    section->recordButton()->click();
    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    // 6144 is 4096, the Ctrl seen in Ctrl+Q, plus 2048 for the Alt that was also held.
    ASSERT_TRUE(waitForCombo(KeyCombo{40, 6144}));
    EXPECT_EQ(app::AppSettings::open()
                  ->value(QString::fromLatin1(app::AppSettings::cycleShortcut))
                  .toByteArray(),
              QByteArray(R"({"keyCode":40,"modifiers":6144})"));
    EXPECT_EQ(changes, 1);
    // The hook registered the new combination, because the switch is on.
    ASSERT_NE(hotKey, nullptr);
    settle();

    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    // The same keys, now outside recording, fire the registered hot key.
    EXPECT_TRUE(loop.runUntil([&] { return actions == 1; }, tltest::patience));
    EXPECT_TRUE(field->text().isEmpty());
}

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    tltest::XvfbServer xvfb;
    server = &xvfb;
    tltest::TempDir config;
    // XDG_CONFIG_HOME and QSettings both point at a temporary folder, so every settings read and
    // write in these tests stays inside it.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(config.path()));
    // Without a server the tests run with no QApplication; each one skips in SetUp before touching
    // Qt.
    if (!xvfb.running()) {
        // Every test skips, saying why; no application without a display.
        return RUN_ALL_TESTS();
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    // Static, because QApplication keeps referring to argc and argv for as long as it lives.
    static int qtArgc = 1;
    static char name[] = "test_ui_xcb";
    static char* qtArgv[] = {name, nullptr};
    int result = 0;
    {
        // The application has its own scope, so it is torn down before main returns the result.
        QApplication app(qtArgc, qtArgv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
