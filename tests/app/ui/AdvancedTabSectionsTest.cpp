/*
 * Tests the Advanced tab's sections: Updates with and without an updater controller, Open at login
 * against a login item rooted in the fixture's home, and the shortcut recorder inside the settings
 * window. Each test builds the tab through open() or a SettingsWindow with services(). It clicks
 * the widgets, then checks both the widgets and the files or controller calls behind them.
 * RecordingController keeps every call the tab makes, so a test can tell a real change from a
 * write made on showing.
 */
#include "TwinLanternApp/ui/advanced/AdvancedTabSections.h"
#include "TwinLanternApp/ui/advanced/AdvancedTab.h"

#include "TwinLanternApp/ui/advanced/ShortcutRecorder.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Footnote.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/windows/SettingsWindow.h"
#include "tests/app/ui/Accessibility.h"
#include "tests/app/ui/UiTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace twinlantern;
using namespace twinlantern::ui;

namespace {

// An updater that records what the tab asked of it.
struct RecordingController final : app::UpdaterController {
    // Starts true, so the automatic switch is expected to start checked.
    bool automatic = true;
    // Every value the tab sets, in call order.
    std::vector<bool> written;
    int checks = 0;

    void checkForUpdates() override { ++checks; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    // Appends on each call, even when `on` equals the current value, so a redundant write shows up
    // in `written`.
    void setAutomaticallyChecksForUpdates(bool on) override {
        automatic = on;
        written.push_back(on);
    }
};

class AdvancedTabSectionsTest : public ::testing::Test {
protected:
    test::UiModel ui;
    app::UpdaterService updater; // no controller unless a test gives one
    std::string executable;
    std::unique_ptr<QWidget> window;
    AdvancedTab* tab = nullptr;

    // `executable` depends on the fixture's home, so loginItem() and services() are only
    // meaningful after this has run.
    void SetUp() override {
        ui.start();
        executable = ui.fixture.home.home() + "/TwinLantern.app/Contents/MacOS/TwinLantern";
    }

    // Built anew on each call from the same home and executable. The test and the tab therefore
    // agree on the entry path and on what counts as our entry.
    platform::LoginItem loginItem() const {
        return platform::LoginItem(ui.fixture.home.home(), {}, executable);
    }
    // Points at the fixture's `updater`, so a controller moved into it before open() is the one
    // the tab sees.
    AdvancedTabServices services() { return {.updater = &updater, .loginItem = loginItem()}; }
    std::string autostart() const { return ui.fixture.home.home() + "/.config/autostart"; }

    // Anything the tab reads when built, such as a controller or a file at the autostart path,
    // must be in place before this call. The window is shown and made active so isVisible() checks
    // mean something.
    void open() {
        window = std::make_unique<QWidget>();
        auto* column = owned<QVBoxLayout>(window.get());
        tab = owned<AdvancedTab>(window.get(), *ui.model, services());
        column->addWidget(tab);
        window->resize(620, 500);
        test::showActive(window.get());
    }
    QCheckBox* loginSwitch() const { return tab->openAtLogin()->toggle(); }
    QLabel* loginError() const { return tab->openAtLogin()->error(); }
};

// With no controller, the automatic switch and the check button are null and absent from the
// accessibility tree. Only the version and the updates-off note remain.
TEST_F(AdvancedTabSectionsTest, WithoutAnUpdaterOnlyTheVersionAndTheNoteShow) {
    open();
    UpdatesSection* updates = tab->updates();
    EXPECT_EQ(updates->title(), QStringLiteral("Updates"));
    EXPECT_EQ(updates->version()->text(), qs(app::UpdaterService::currentVersion()));
    EXPECT_EQ(updates->version()->textFormat(), Qt::PlainText);
    EXPECT_EQ(updates->automatic(), nullptr);
    EXPECT_EQ(updates->checkNow(), nullptr);
    ASSERT_NE(updates->updatesOff(), nullptr);
    EXPECT_TRUE(updates->updatesOff()->isVisible());
    EXPECT_TRUE(updates->updatesOff()->text().contains(
        QStringLiteral("Updates are off in this build. Download the latest version from "
                       "twinlantern.app.")));
    EXPECT_FALSE(test::hasNode(window.get(), QAccessible::CheckBox,
                               QStringLiteral("Check for updates automatically")));
    EXPECT_FALSE(
        test::hasNode(window.get(), QAccessible::Button, QStringLiteral("Check for Updates…")));
}

TEST_F(AdvancedTabSectionsTest, WithAnUpdaterTheSwitchStartsFromItAndWritesOnlyChanges) {
    auto made = std::make_unique<RecordingController>();
    RecordingController& controller = *made;
    updater.controller = std::move(made);
    open();
    UpdatesSection* updates = tab->updates();
    EXPECT_EQ(updates->updatesOff(), nullptr);
    ASSERT_NE(updates->automatic(), nullptr);
    ASSERT_NE(updates->checkNow(), nullptr);
    EXPECT_EQ(updates->automatic()->text(), QStringLiteral("Check for updates automatically"));
    EXPECT_EQ(updates->checkNow()->text(), QStringLiteral("Check for Updates…"));
    EXPECT_TRUE(updates->automatic()->isChecked());
    EXPECT_TRUE(controller.written.empty()); // showing it writes nothing

    // The switch starts checked, so the first click writes false and the second writes true: two
    // writes, one per real change.
    updates->automatic()->click();
    updates->automatic()->click();
    EXPECT_EQ(controller.written, (std::vector<bool>{false, true}));
    updates->checkNow()->click();
    EXPECT_EQ(controller.checks, 1);
}

// Covers a failed enable, a repeated failure, a success that hides the error, and disabling, which
// removes the entry.
TEST_F(AdvancedTabSectionsTest, OpenAtLoginShowsTheEntryAndAFailureInlineUntilTheNextSuccess) {
    // An autostart "folder" that is a file: turning on fails and says why.
    tltest::makeDirs(ui.fixture.home.home() + "/.config");
    // A plain file where the autostart directory should be makes writing the entry fail with
    // ENOTDIR.
    tltest::writeFile(autostart(), "a file");
    open();
    EXPECT_EQ(loginSwitch()->text(), QStringLiteral("Open at login"));
    EXPECT_FALSE(loginSwitch()->isChecked());
    EXPECT_FALSE(loginError()->isVisible());

    loginSwitch()->click();
    // The expected error text is "Couldn't write <entry path>: <strerror(ENOTDIR)>", built the
    // same way the tab is expected to build it.
    std::string expected = "Couldn't write ";
    expected += loginItem().entryPath();
    expected += ": ";
    expected += std::strerror(ENOTDIR);
    EXPECT_FALSE(loginSwitch()->isChecked());
    EXPECT_TRUE(loginError()->isVisible());
    EXPECT_EQ(loginError()->text().toStdString(), expected);
    EXPECT_EQ(loginError()->textFormat(), Qt::PlainText);
    EXPECT_EQ(loginError()->palette().color(QPalette::WindowText),
              appearance::orange(tab->openAtLogin()->palette()));
    // The failed attempt must leave the blocking file untouched.
    EXPECT_EQ(tltest::readFile(autostart()), "a file");
    // Still failing: still shown.
    loginSwitch()->click();
    EXPECT_FALSE(loginSwitch()->isChecked());
    EXPECT_TRUE(loginError()->isVisible());

    // With the file gone, the next click can create the directory and entry, and the error row
    // hides.
    tltest::removeTree(autostart());
    loginSwitch()->click();
    EXPECT_TRUE(loginSwitch()->isChecked());
    EXPECT_FALSE(loginError()->isVisible());
    EXPECT_TRUE(loginItem().enabled());

    loginSwitch()->click();
    EXPECT_FALSE(loginSwitch()->isChecked());
    EXPECT_FALSE(tltest::exists(loginItem().entryPath()));
    // No note about system login-item permissions is shown on this platform.
    EXPECT_FALSE(test::hasNode(window.get(), QAccessible::StaticText,
                               QStringLiteral("Allow it in System Settings → General → Login "
                                              "Items.")));
}

// The switch state comes from the entry on disk each time the window is shown, not from the state
// at construction.
TEST_F(AdvancedTabSectionsTest, OpenAtLoginReadsTheEntryWhenShownAgain) {
    loginItem().registerItem();
    open();
    EXPECT_TRUE(loginSwitch()->isChecked());
    // Another program's entry is not ours.
    tltest::writeFile(loginItem().entryPath(),
                      "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
    window->hide();
    window->show();
    // Lets the show handling run before the switch is checked.
    QApplication::processEvents();
    EXPECT_FALSE(loginSwitch()->isChecked());
}

// In the settings window: the recorder ends when its tab goes away, the window is hidden
// or closed; the tab's controls are named and reached by Tab with every row showing.
TEST_F(AdvancedTabSectionsTest, RecordingStopsWithAnotherTabOrTheWindowGone) {
    // Makes the login click below fail, so the inline error row is showing during the
    // accessibility and Tab-order checks.
    tltest::makeDirs(ui.fixture.home.home() + "/.config");
    tltest::writeFile(autostart(), "a file");
    SettingsWindow settings(*ui.bridge, services());
    // Index 2 is taken to be the Advanced tab; the cast and assertion below confirm it.
    settings.tabs()->setCurrentIndex(2);
    test::showActive(&settings);
    auto* advanced = qobject_cast<AdvancedTab*>(settings.tabs()->currentWidget());
    ASSERT_NE(advanced, nullptr);
    ShortcutSection* shortcut = advanced->shortcut();
    shortcut->enabledSwitch()->click();
    advanced->openAtLogin()->toggle()->click(); // the inline error shows

    EXPECT_TRUE(test::unnamedControls(&settings).empty());
    test::expectTabReachesEveryControl(&settings);

    // Each way the recorder should stop: switching tabs, hiding the window, closing it.
    const std::function<void()> stops[] = {
        [&] { settings.tabs()->setCurrentIndex(0); },
        [&] { settings.hide(); },
        [&] { settings.close(); },
    };
    for (const auto& stop : stops) {
        // Reselect the tab and reshow, since the previous stop may have left the tab away or the
        // window hidden.
        settings.tabs()->setCurrentIndex(2);
        test::showActive(&settings);
        shortcut->recordButton()->click();
        ASSERT_TRUE(shortcut->recording());
        EXPECT_EQ(shortcut->recordButton()->text(), QStringLiteral("Press keys…"));
        stop();
        QApplication::processEvents();
        EXPECT_FALSE(shortcut->recording());
        EXPECT_EQ(shortcut->recordButton()->text(), QStringLiteral("Record"));
    }
}

} // namespace
