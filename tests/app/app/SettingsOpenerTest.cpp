/*
 * Tests SettingsOpener's queue of one request: an open() that comes before any action is kept and
 * carried out once, when a real action is set.
 */
#include "TwinLanternApp/app/SettingsOpener.h"

#include <gtest/gtest.h>

using twinlantern::app::SettingsOpener;

namespace {

class SettingsOpenerTest : public ::testing::Test {
protected:
    SettingsOpener opener;
};

TEST_F(SettingsOpenerTest, ARequestBeforeTheActionIsCarriedOutOnceWhenItComes) {
    int opened = 0;
    // Two opens before any action collapse into one pending request, so the later action runs
    // once.
    opener.open();
    opener.open();
    EXPECT_TRUE(opener.pending());
    opener.setAction({}); // no action yet: still waiting
    EXPECT_TRUE(opener.pending());
    opener.setAction([&] { ++opened; });
    EXPECT_EQ(opened, 1);
    EXPECT_FALSE(opener.pending());
    opener.setAction([&] { ++opened; }); // a new action doesn't repeat it
    EXPECT_EQ(opened, 1);
    opener.open();
    EXPECT_EQ(opened, 2);
}

// The running action replaces itself: the first call counts 1, and the next open runs the new
// action, adding 10.
TEST_F(SettingsOpenerTest, AnActionThatReplacesItselfWhileRunningIsSafe) {
    int opened = 0;
    opener.open();
    opener.setAction([&] {
        ++opened;
        opener.setAction([&] { opened += 10; });
    });
    EXPECT_EQ(opened, 1);
    opener.open();
    EXPECT_EQ(opened, 11);
}

} // namespace
