/*
 * Tests AppModel::openApp and signIn against fake app bundles installed in the fixture's
 * applications folder. AppFixture supplies the virtual scheduler, a log of tool commands such as
 * "start codex work-1", and posted messages, with f.onReport as a hook at posting time. A FakeApp
 * records each launch on its own in real time, so tests wait for it with runUntil while every
 * model timer waits for advance. The tests cover a missing app, marking a new instance running one
 * second after launch, the sign-in watch that polls every 3 s for a managed ChatGPT profile, the
 * cases that start no watch, and signIn for an app kind.
 */
#include "tests/support/app/AppFixture.h"

#include "TwinLanternMac/apps/ChatGPTAppAdapter.h"
#include "platform/Workspace.h"
#include "tests/support/Profiles.h"
#include "tests/support/fakeapp/FakeApp.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace twinlantern;
using namespace twinlantern::app;
using namespace std::chrono_literals;
using app::test::AppFixture;

namespace {

// Counts exact matches of one command in the fixture's call log.
std::size_t callsOf(const AppFixture& f, const std::string& call) {
    const auto calls = f.calls();
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

TEST(OpenApp, WithoutTheAppTheAlertIsTheLaunchersAndNothingIsRefreshed) {
    AppFixture f;
    tltest::FakeApp chatGPT(f.home.paths.applicationsDirectory, "ChatGPT",
                            ChatGPTAppAdapter::appBundleID);
    const Profile work = tltest::profile("work-1", "Work", Profile::Storage::managed,
                                         {ToolKind::claudeDesktop, ToolKind::chatGPTApp});
    f.writeDocument({1, {work}, {}, {}});
    auto model = f.model(false);
    // An instance the model hasn't seen yet: a refresh would mark it.
    const std::string folder = f.home.paths.dataDirectory(ToolKind::chatGPTApp, work.id).value();
    tltest::makeDirs(folder);
    const std::unique_ptr<platform::Workspace> workspace =
        platform::makeWorkspace(f.home.paths, f.environment);
    ASSERT_TRUE(chatGPT.run(workspace->open(chatGPT.bundle(), {"--user-data-dir=" + folder}, {})));

    bool done = false;
    // Opening an uninstalled app still calls done; after 2 s the alert is the launcher's and no
    // running refresh has happened.
    model->openApp(work, ToolKind::claudeDesktop, [&] { done = true; });
    f.scheduler.advance(2s);
    EXPECT_TRUE(done);
    EXPECT_EQ(model->alert(), "Claude Desktop isn't installed.");
    EXPECT_FALSE(model->isRunning(work, ToolKind::chatGPTApp));
    // The explicit refresh proves the instance was there to find all along.
    model->refreshRunning();
    EXPECT_TRUE(model->isRunning(work, ToolKind::chatGPTApp));
}

TEST(OpenApp, TheNewInstanceIsMarkedRunningOneSecondLater) {
    AppFixture f;
    tltest::FakeApp claude(f.home.paths.applicationsDirectory, "Claude", DesktopInstall::bundleID);
    const Profile work =
        tltest::profile("work-1", "Work", Profile::Storage::managed, {ToolKind::claudeDesktop});
    f.writeDocument({1, {work}, {}, {}});
    auto model = f.model(false);
    bool done = false;
    model->openApp(work, ToolKind::claudeDesktop, [&] { done = true; });
    // At 999 ms the app has started but the model has not yet marked it running.
    f.scheduler.advance(999ms);
    // The fake records its start by itself, in real time.
    ASSERT_TRUE(f.scheduler.runUntil([&] { return claude.runs().size() == 1; }));
    const auto run = claude.run(claude.runs()[0]);
    ASSERT_TRUE(run);
    // The launch passes the profile's data folder as its first argument.
    EXPECT_EQ(run->argv.at(1),
              "--user-data-dir=" +
                  f.home.paths.dataDirectory(ToolKind::claudeDesktop, work.id).value());
    EXPECT_FALSE(done);
    EXPECT_FALSE(model->isRunning(work, ToolKind::claudeDesktop));
    // At exactly 1 s the completion runs and the instance is marked running, with no alert and no
    // sign-in watch.
    f.scheduler.advance(1ms);
    EXPECT_TRUE(done);
    EXPECT_TRUE(model->isRunning(work, ToolKind::claudeDesktop));
    EXPECT_FALSE(model->alert());
    EXPECT_TRUE(model->signingIn().empty());

    // A second open focuses the running one.
    model->openApp(work, ToolKind::claudeDesktop);
    f.scheduler.advance(1s);
    EXPECT_EQ(claude.runs().size(), 1u);
}

TEST(OpenApp, AWatchedChatGPTSignInRefreshesTheAppAndCodexBeforeItsMessage) {
    AppFixture f;
    tltest::FakeApp chatGPT(f.home.paths.applicationsDirectory, "ChatGPT",
                            ChatGPTAppAdapter::appBundleID);
    const Profile work = tltest::profile("work-1", "Work", Profile::Storage::managed,
                                         {ToolKind::chatGPTApp, ToolKind::codex});
    f.writeDocument({1, {work}, {}, {}});
    auto model = f.model(false);
    std::vector<std::optional<ToolStatus>> atMessage;
    // Records both statuses as the message is posted, to prove the app and Codex were refreshed
    // before it.
    f.onReport = [&](const std::string& message) {
        f.posted.push_back(message);
        atMessage = {model->status(work, ToolKind::chatGPTApp),
                     model->status(work, ToolKind::codex)};
    };
    // A managed profile whose app isn't signed in gets a sign-in watch under the key
    // "work-1/chatgpt-app".
    model->openApp(work, ToolKind::chatGPTApp);
    f.scheduler.settle();
    EXPECT_EQ(model->signingIn(), std::set<std::string>{"work-1/chatgpt-app"});
    EXPECT_TRUE(model->isSigningIn(work, ToolKind::chatGPTApp));
    EXPECT_FALSE(model->codexSignInRunning());

    // The first poll at 3 s runs one Codex check; still not signed in, so nothing is posted.
    f.scheduler.advance(3s);
    EXPECT_EQ(callsOf(f, "start codex work-1"), 1u);
    ASSERT_TRUE(model->status(work, ToolKind::chatGPTApp));
    EXPECT_NE(model->status(work, ToolKind::chatGPTApp)->state, ToolStatus::Case::signedIn);
    EXPECT_TRUE(f.posted.empty());

    // After the Codex account signs in, the poll at 6 s finds it and posts the message with the
    // name between isolate marks.
    f.signIn(ToolKind::codex, "work-1", "me@example.com");
    f.scheduler.advance(3s);
    EXPECT_EQ(f.posted, std::vector<std::string>{"\u2068Work\u2069 is signed in to ChatGPT"});
    ASSERT_EQ(atMessage.size(), 2u);
    for (const auto& status : atMessage) {
        ASSERT_TRUE(status);
        EXPECT_EQ(status->state, ToolStatus::Case::signedIn);
    }
    // The app's check, then Codex's own.
    EXPECT_EQ(callsOf(f, "start codex work-1"), 3u);
    EXPECT_TRUE(model->signingIn().empty());
}

TEST(OpenApp, NoWatchForASystemProfileASignedInOneOrASecondOpen) {
    AppFixture f;
    tltest::FakeApp chatGPT(f.home.paths.applicationsDirectory, "ChatGPT",
                            ChatGPTAppAdapter::appBundleID);
    const Profile usual =
        tltest::profile("usual-1", "Usual", Profile::Storage::system, {ToolKind::chatGPTApp});
    const Profile signedIn =
        tltest::profile("done-1", "Done", Profile::Storage::managed, {ToolKind::chatGPTApp});
    const Profile work =
        tltest::profile("work-1", "Work", Profile::Storage::managed, {ToolKind::chatGPTApp});
    f.writeDocument({1, {usual, signedIn, work}, {}, {}});
    auto model = f.model(false);
    // A stored signed-in status is enough to skip the watch.
    model->storeStatus(signedIn.id, ToolKind::chatGPTApp, ToolStatus::signedIn({}));

    // A system profile and a signed-in one both open without a watch.
    model->openApp(usual, ToolKind::chatGPTApp);
    model->openApp(signedIn, ToolKind::chatGPTApp);
    f.scheduler.advance(1s);
    EXPECT_TRUE(model->signingIn().empty());

    int notices = 0;
    // Counts only signingIn notices, to show the second open adds none.
    auto subscription = model->observe(
        [&](ModelField field) { notices += field == ModelField::signingIn ? 1 : 0; });
    model->openApp(work, ToolKind::chatGPTApp);
    f.scheduler.advance(1s);
    // The second open of Work, 1 s later, keeps the one watch and its timing.
    model->openApp(work, ToolKind::chatGPTApp);
    f.scheduler.advance(1s);
    EXPECT_EQ(model->signingIn(), std::set<std::string>{"work-1/chatgpt-app"});
    EXPECT_EQ(notices, 1);
    f.scheduler.advance(1s); // 3 s after the first open: one poll only
    EXPECT_EQ(callsOf(f, "start codex work-1"), 1u);
    // Usual, Done and Work, each once.
    ASSERT_TRUE(f.scheduler.runUntil([&] { return chatGPT.runs().size() == 3; }));
    f.scheduler.advance(1s);
    EXPECT_EQ(chatGPT.runs().size(), 3u);
}

// signIn for an app kind just opens the app: no key is made, and the instance is marked running
// after 1 s.
TEST(SignIn, AnAppKindOpensTheAppAndMakesNoKey) {
    AppFixture f;
    tltest::FakeApp claude(f.home.paths.applicationsDirectory, "Claude", DesktopInstall::bundleID);
    const Profile work =
        tltest::profile("work-1", "Work", Profile::Storage::managed, {ToolKind::claudeDesktop});
    f.writeDocument({1, {work}, {}, {}});
    auto model = f.model(false);
    model->signIn(work, ToolKind::claudeDesktop);
    EXPECT_TRUE(model->signingIn().empty());
    f.scheduler.advance(1s);
    EXPECT_TRUE(model->isRunning(work, ToolKind::claudeDesktop));
    ASSERT_TRUE(f.scheduler.runUntil([&] { return claude.runs().size() == 1; }));
}

} // namespace
