#include "TwinLanternApp/ui/frame/AlertPresenter.h"
#include "TwinLanternApp/ui/profiles/ProfileDetailView.h"
#include "TwinLanternApp/ui/profiles/ProfilesTab.h"
#include "TwinLanternApp/ui/windows/InterfaceWindows.h"
#include "TwinLanternApp/ui/windows/SettingsWindow.h"

#include "TwinLanternApp/app/AppCommands.h"
#include "TwinLanternApp/app/SettingsOpener.h"
#include "TwinLanternApp/app/UpdaterService.h"
#include "tests/app/ui/ProfilesTabFixture.h"
#include "tests/support/Profiles.h"
#include "tests/support/x11/XClient.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

using namespace twinlantern;
using namespace twinlantern::ui;

namespace {

// Qt's own requests so far are done on the server: what it queued runs, then a round
// trip on its connection.
void flushToServer() {
    QApplication::processEvents();
    xcb_connection_t* connection =
        qApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Whether the server stacks `upper` above `lower` (no window manager: both are the
// root's children).
bool stackedAbove(tltest::XClient& x, const QWidget* upper, const QWidget* lower) {
    flushToServer();
    const auto order = x.stacking();
    const auto at = [&](const QWidget* w) {
        return std::find(order.begin(), order.end(), xcb_window_t(w->winId())) - order.begin();
    };
    return at(upper) < std::ptrdiff_t(order.size()) && at(lower) < std::ptrdiff_t(order.size()) &&
           at(upper) > at(lower);
}

// A rename refused as the window hides raises its alert with no window; when a later
// start brings the window back, the alert must be above it, or the window it blocks
// covers it and every click is lost.
TEST(AlertStackingXcbTest, AnAlertRaisedWhileTheWindowWasHiddenIsAboveItWhenItComesBack) {
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "no X server for this test";
    }
    tltest::XClient x(std::getenv("DISPLAY"));
    ASSERT_TRUE(x.connected());
    ProfileDocument document;
    document.profiles = {tltest::profile("work-1", "Work"), tltest::profile("home-1", "Home")};
    test::ProfileViewsFixture f(false, &document);
    test::PreparedWindows prepared(*f.bridge, true);
    InterfaceWindows& windows = prepared.windows;
    app::SettingsOpener& opener = prepared.opener;
    opener.open();
    SettingsWindow* window = windows.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, tltest::patienceMs));
    // Over the middle of the screen, where the lone alert goes, as a window manager would
    // place it.
    QRect middle(QPoint(), window->frameGeometry().size());
    middle.moveCenter(QGuiApplication::primaryScreen()->availableGeometry().center());
    window->move(middle.topLeft());

    QLineEdit* name = window->findChild<ProfilesTab*>()->detail()->nameField();
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Home"));
    window->close();
    ASSERT_TRUE(f.model->alert());
    QMessageBox* box = window->alerts()->box();
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box, tltest::patienceMs));

    opener.open(); // a later start
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, tltest::patienceMs));
    ASSERT_EQ(window->alerts()->box(), box);
    EXPECT_EQ(box->parentWidget(), window);
    ASSERT_NE(box->windowHandle(), nullptr);
    EXPECT_EQ(box->windowHandle()->transientParent(), window->windowHandle());
    EXPECT_TRUE(stackedAbove(x, box, window));
    // Raising the window raises its alert with it.
    window->raise();
    EXPECT_TRUE(stackedAbove(x, box, window));

    // The alert takes the click a user gives it.
    QAbstractButton* ok = box->buttons().at(0);
    const QPoint at = ok->mapToGlobal(ok->rect().center());
    x.click(at.x(), at.y());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !f.model->alert(); }, tltest::patienceMs));
}

} // namespace
