/*
 * Checks the settings window built over a started UiModel. It covers which tab opens, how tab
 * changes flow into and out of the stored "settingsTab" setting, and whether the advanced tab's
 * footnote fits. It also covers how the window presents the model's toasts and alerts. Each test
 * builds its own UiModel and calls start() before making a window from its bridge. Toasts are
 * timed by the fixture's scheduler, so advancing that scheduler, not waiting, moves them on.
 */
#include "TwinLanternApp/ui/windows/SettingsWindow.h"
#include "TwinLanternApp/ui/advanced/AdvancedTab.h"
#include "TwinLanternApp/ui/frame/AlertPresenter.h"
#include "TwinLanternApp/ui/frame/Footnote.h"
#include "TwinLanternApp/ui/frame/SettingsTab.h"
#include "TwinLanternApp/ui/frame/Toast.h"

#include "TwinLanternApp/app/AppSettings.h"
#include "tests/app/ui/Accessibility.h"
#include "tests/app/ui/UiTest.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace twinlantern;
using namespace twinlantern::ui;
using namespace std::chrono_literals;
using test::UiModel;

namespace {

// Markup and an ampersand: if a label read this as rich text it would not come back character for
// character, so each check of it also checks PlainText.
const std::string hostile = "<b>R&D</b>";

// Only the three exact lower-case names parse; "Profiles" and the empty string both give no tab.
TEST(SettingsTab, RawValuesAreExactAndLowerCase) {
    EXPECT_EQ(settingsTabFromRawValue("profiles"), SettingsTab::profiles);
    EXPECT_EQ(settingsTabFromRawValue("terminal"), SettingsTab::terminal);
    EXPECT_EQ(settingsTabFromRawValue("advanced"), SettingsTab::advanced);
    EXPECT_FALSE(settingsTabFromRawValue("Profiles"));
    EXPECT_FALSE(settingsTabFromRawValue(""));
}

TEST(SettingsWindow, TheTabFollowsTheStoredSettingBothWays) {
    UiModel ui;
    ui.start();
    {
        SettingsWindow window(*ui.bridge); // "settingsTab" absent
        EXPECT_EQ(window.currentTab(), SettingsTab::profiles);
        test::showActive(&window); // sized for its screen, which has room for the whole
        EXPECT_EQ(window.tabs()->size(), QSize(620, 500));
    }
    // A stored value that names no tab falls back to profiles, the same as an absent one.
    app::AppSettings::setSelectedTab(QStringLiteral("nonsense"));
    EXPECT_EQ(SettingsWindow(*ui.bridge).currentTab(), SettingsTab::profiles);
    app::AppSettings::setSelectedTab(QStringLiteral("terminal"));
    SettingsWindow window(*ui.bridge);
    EXPECT_EQ(window.currentTab(), SettingsTab::terminal);
    // Index 2 is the advanced tab; switching to it writes "advanced" back at once.
    window.tabs()->setCurrentIndex(2);
    EXPECT_EQ(app::AppSettings::selectedTab(), QStringLiteral("advanced"));
    // Storing the setting moves a window that is already open, not only the next one made.
    storeSettingsTab(SettingsTab::profiles); // as the menu does
    EXPECT_EQ(window.currentTab(), SettingsTab::profiles);
    test::showActive(&window);
    ui.settle();
    // The accessibility checks run after settle, once the window shows the tab just stored.
    EXPECT_TRUE(test::unnamedControls(&window).empty());
    test::expectTabReachesEveryControl(&window);
}

TEST(SettingsWindow, TheAdvancedTabsFootnoteIsWhollyInSightAtTheWindowsSize) {
    UiModel ui;
    ui.start();
    SettingsWindow window(*ui.bridge);
    window.tabs()->setCurrentIndex(2);
    test::showActive(&window);
    ui.settle();
    auto* tab = qobject_cast<AdvancedTab*>(window.tabs()->currentWidget());
    ASSERT_NE(tab, nullptr);
    Footnote* footnote = tab->footnote();
    ASSERT_TRUE(footnote->isVisible());
    // Both rectangles are in window coordinates, so containment compares like with like.
    const QRect shown(footnote->mapTo(&window, QPoint(0, 0)), footnote->size());
    const QRect page(tab->mapTo(&window, QPoint(0, 0)), tab->size());
    EXPECT_TRUE(page.contains(shown)) << "footnote " << shown.y() << "+" << shown.height()
                                      << " in the page " << page.y() << "+" << page.height();
    EXPECT_TRUE(window.rect().contains(shown));
    // Its whole text: as tall as its lines need at its width.
    EXPECT_GE(footnote->height(), footnote->heightForWidth(footnote->width()));
}

TEST(SettingsWindow, AToastComesAndGoesFourSecondsLater) {
    UiModel ui;
    ui.start();
    SettingsWindow window(*ui.bridge);
    test::showActive(&window);
    ui.model->showToast(hostile);
    EXPECT_TRUE(window.toast()->presenting());
    EXPECT_EQ(window.toast()->text().toStdString(), hostile);
    EXPECT_EQ(window.toast()->textFormat(), Qt::PlainText);
    // presenting() turns true at once, while the widget's visibility is awaited in real time.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.toast()->isVisible(); }, tltest::patienceMs));
    // At 3900 ms the toast is still up; another 200 ms makes 4100, past the four seconds, and it
    // is gone.
    ui.fixture.scheduler.advance(3900ms);
    EXPECT_TRUE(window.toast()->presenting());
    ui.fixture.scheduler.advance(200ms);
    EXPECT_FALSE(window.toast()->presenting());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.toast()->isVisible(); }, tltest::patienceMs));
}

TEST(SettingsWindow, TheAlertIsVerbatimOkClearsItAndTheModelCanCloseIt) {
    UiModel ui;
    ui.start();
    SettingsWindow window(*ui.bridge);
    test::showActive(&window);
    ui.model->setAlert(hostile);
    QMessageBox* box = window.alerts()->box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("TwinLantern"));
    EXPECT_EQ(box->text().toStdString(), hostile);
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().front()->text(), QStringLiteral("OK"));
    // Clicking OK must clear the model's alert, not only close the box.
    QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(ui.model->alert());
    EXPECT_EQ(window.alerts()->box(), nullptr);

    ui.model->setAlert(std::string("second"));
    // A QPointer, since the box may be deleted once the model drops the alert; the last check
    // accepts either deleted or hidden.
    QPointer<QMessageBox> second = window.alerts()->box();
    ASSERT_TRUE(second);
    // Clearing the alert from the model side closes the open box without any click.
    ui.model->setAlert(std::nullopt);
    QApplication::processEvents();
    EXPECT_EQ(window.alerts()->box(), nullptr);
    EXPECT_TRUE(second.isNull() || !second->isVisible());
}

} // namespace
