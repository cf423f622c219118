/*
 * Checks LinuxWorkspace against fake application bundles laid out in a temporary home. The tests
 * cover finding a bundle by its identifier, starting it with exactly the given arguments and
 * environment, listing its running main processes through /proc, signalling them, and telling a
 * live process from a zombie. Each test builds FakeApp bundles under the fixture's applications
 * folder and opens them through the workspace. It then compares what the started child reports
 * through app.run, or what /proc shows, with what the workspace answers. The activation tests
 * start a private X server and watch for an active-window request on a window owned by a given
 * pid.
 */
#include "platform/linux/LinuxWorkspace.h"

#include "core/base/PropertyList.h"
#include "core/base/TwinLanternError.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/TestSupport.h"
#include "tests/support/fakeapp/FakeApp.h"
#include "tests/support/x11/WindowOwner.h"
#include "tests/support/x11/XvfbServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace twinlantern {
namespace {

using platform::LinuxWorkspace;
using platform::RunningApplication;
using testing::FakeApp;
using testing::WindowOwner;

// Members are initialized in declaration order, so home exists before applications and workspace
// read home.paths. The workspace gets a PATH-only environment of its own.
class WorkspaceTest : public ::testing::Test {
protected:
    tltest::TempHome home;
    std::string applications = home.paths.applicationsDirectory;
    LinuxWorkspace workspace{home.paths, {{"PATH", "/usr/bin:/bin"}}};

    // Keeps the order runningApplications gives, so tests can compare against a plain sorted
    // vector.
    std::vector<pid_t> runningPids(const std::string& bundleID) {
        std::vector<pid_t> pids;
        for (const auto& app : workspace.runningApplications(bundleID)) {
            pids.push_back(app.pid);
        }
        return pids;
    }
};

// Both bundles must map back to their own bundle path. The second one is built with extra FakeApp
// options.
TEST_F(WorkspaceTest, LocatesByBundleIdentifierXmlOrBinary) {
    FakeApp xml(applications, "Xml", testing::uniqueBundleID("xml"));
    FakeApp binary(applications, "Binary", testing::uniqueBundleID("bin"), FakeApp::Mode::polite,
                   true);
    EXPECT_EQ(workspace.applicationLocation(xml.bundleID()), xml.bundle());
    EXPECT_EQ(workspace.applicationLocation(binary.bundleID()), binary.bundle());
    // An identifier that no bundle carries gives nullopt rather than an exception.
    EXPECT_EQ(workspace.applicationLocation("test.nothing.here"), std::nullopt);
}

// The empty value and the private PATH show that open hands over env as given, not merged with the
// workspace's own PATH.
TEST_F(WorkspaceTest, OpenStartsExactlyWhatItIsGivenInItsOwnSession) {
    FakeApp app(applications, "Exact", testing::uniqueBundleID("exact"));
    const Environment env{{"A", "1"}, {"EMPTY", ""}, {"PATH", "/nowhere"}};
    // An empty argument and one with a space must arrive unchanged as separate entries, after the
    // bundle's executable as argv[0].
    const pid_t pid = workspace.open(app.bundle(), {"--x", "", "two words"}, env);
    const auto run = app.run(pid);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->argv, (std::vector<std::string>{app.executable(), "--x", "", "two words"}));
    EXPECT_EQ(run->environment, env);
    // A session leader's session id equals its own pid.
    EXPECT_EQ(run->value("sid"), std::to_string(pid)); // a session of its own
    // The child starts in the root directory with only descriptors 0, 1 and 2 open and SIGINT at
    // its default action.
    EXPECT_EQ(run->value("cwd"), "/");
    EXPECT_EQ(run->value("fds"), "0,1,2");
    EXPECT_EQ(run->value("sigint"), "default");
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(testing::waitUntilGone(pid));
}

TEST_F(WorkspaceTest, AnOpenedAppIsListedWithItsArgumentsAsSoonAsOpenReturns) {
    FakeApp app(applications, "Prompt", testing::uniqueBundleID("prompt"));
    // Right after the spawn the kernel may not have laid out the arguments yet; starts
    // in a row meet that window often.
    for (int i = 0; i < 50; ++i) {
        const std::string flag = "--user-data-dir=/p" + std::to_string(i);
        const pid_t pid = workspace.open(app.bundle(), {flag}, {});
        // /proc/<pid>/cmdline holds argv as NUL-terminated strings, so "exe\0flag\0" shows the
        // arguments were in place when open returned.
        const std::string cmdline = tltest::readFile("/proc/" + std::to_string(pid) + "/cmdline");
        // The listing is read at the same moment, so it must already recognise the brand-new
        // process.
        const std::vector<pid_t> listed = runningPids(app.bundleID());
        ::kill(pid, SIGKILL);
        // The kill comes before the assertions, so a failing ASSERT, which leaves the test, does
        // not leave a child running.
        ASSERT_EQ(cmdline, app.executable() + '\0' + flag + '\0') << "start " << i;
        ASSERT_THAT(listed, ::testing::Contains(pid)) << "start " << i;
    }
}

// After the opened child dies, the workspace's own waiter must reap it, and it must not take
// anyone else's child.
TEST_F(WorkspaceTest, OpenedChildrenAreReapedByTheirOwnWaiter) {
    FakeApp app(applications, "Reaped", testing::uniqueBundleID("reaped"));
    const pid_t pid = workspace.open(app.bundle(), {}, {});
    ASSERT_TRUE(app.run(pid));
    ::kill(pid, SIGTERM);
    // Gone from /proc altogether, not left as a zombie.
    EXPECT_TRUE(
        tltest::eventually([&] { return !tltest::exists("/proc/" + std::to_string(pid)); }));
    // The waiter took only its own child: another child of this process is still ours.
    const pid_t other = ::fork();
    if (other == 0) {
        ::_exit(7);
    }
    int status = 0;
    // This waitpid succeeds only if no waiter in the workspace reaped this unrelated child first.
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

// There are three bundles that cannot run: one with the executable removed, one with its execute
// bits cleared, and one whose content has execute bits but is not a runnable program.
TEST_F(WorkspaceTest, OpenRefusesWhatCannotRun) {
    FakeApp missing(applications, "Missing", testing::uniqueBundleID("missing"));
    ::unlink(missing.executable().c_str());
    FakeApp plain(applications, "Plain", testing::uniqueBundleID("plain"));
    ::chmod(plain.executable().c_str(), 0644);
    FakeApp garbage(applications, "Garbage", testing::uniqueBundleID("garbage"));
    tltest::writeFile(garbage.executable(), "\x01\x02garbage", 0755);
    for (const FakeApp* app : {&missing, &plain, &garbage}) {
        // When nothing is thrown, the lambda returns a message that fails StartsWith, so a missing
        // exception shows in the failure text.
        const std::string message = [&] {
            try {
                workspace.open(app->bundle(), {}, {});
            } catch (const TwinLanternError& e) {
                return e.description();
            }
            return std::string("nothing thrown");
        }();
        EXPECT_THAT(message, ::testing::StartsWith("Couldn't start " + app->executable() + ": "));
    }
}

// Each CFBundleExecutable name either climbs out of the bundle or has a path separator; open must
// throw for every one.
TEST_F(WorkspaceTest, OpenRefusesAnExecutableNameThatLeavesTheBundle) {
    FakeApp app(applications, "Escape", testing::uniqueBundleID("escape"));
    for (const char* name : {"../../../bin/true", "..", "a/b"}) {
        tltest::writeFile(app.bundle() + "/Contents/Info.plist",
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
                          "<key>CFBundleIdentifier</key><string>" +
                              app.bundleID() + "</string><key>CFBundleExecutable</key><string>" +
                              name + "</string></dict></plist>");
        EXPECT_THROW(workspace.open(app.bundle(), {}, {}), TwinLanternError) << name;
    }
}

// The first instance runs in renderer mode and reports a child pid. The listing must hold exactly
// the two opened pids and neither that child nor the other bundle's process.
TEST_F(WorkspaceTest, RunningListsMainProcessesOfTheBundleInPidOrder) {
    FakeApp app(applications, "Listed", testing::uniqueBundleID("listed"), FakeApp::Mode::renderer);
    FakeApp other(applications, "Other", testing::uniqueBundleID("other"));
    const pid_t first = workspace.open(app.bundle(), {"--user-data-dir=/a"}, {});
    const pid_t second = workspace.open(app.bundle(), {}, {});
    const pid_t foreign = workspace.open(other.bundle(), {}, {});
    const auto run = app.run(first);
    ASSERT_TRUE(run && app.run(second) && other.run(foreign));
    // The renderer's pid comes from what the first instance reports about itself.
    const pid_t renderer = std::stoi(run->value("renderer"));
    ASSERT_TRUE(tltest::exists("/proc/" + std::to_string(renderer)));

    std::vector<pid_t> expected{first, second};
    // Sorted, because the listing is in pid order whatever the start order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(runningPids(app.bundleID()), expected); // no renderer, no other bundle
    const auto apps = workspace.runningApplications(app.bundleID());
    ASSERT_FALSE(apps.empty());
    EXPECT_EQ(apps.front().bundleID, app.bundleID());
    EXPECT_EQ(apps.front().executable, app.executable());

    // application(pid) names the bundle for a main process and gives nullopt for the renderer and
    // for the test process itself.
    EXPECT_EQ(workspace.application(first)->bundleID, app.bundleID());
    EXPECT_EQ(workspace.application(renderer), std::nullopt);
    EXPECT_EQ(workspace.application(::getpid()), std::nullopt);
}

TEST_F(WorkspaceTest, AnAppReplacedWhileRunningStillCounts) {
    FakeApp app(applications, "Updated", testing::uniqueBundleID("updated"));
    const pid_t pid = workspace.open(app.bundle(), {}, {});
    ASSERT_TRUE(app.run(pid));
    // An update puts a new file in place; the running process's exe reads " (deleted)".
    const std::string copy = app.executable() + ".new";
    // Writing a copy and renaming it over the executable leaves the running process on the old
    // file, while the bundle path now names a new one.
    tltest::writeFile(copy, tltest::readFile(app.executable()), 0755);
    ASSERT_EQ(::rename(copy.c_str(), app.executable().c_str()), 0);
    EXPECT_EQ(runningPids(app.bundleID()), std::vector<pid_t>{pid});
}

// The bundle really lives in home/real, and the applications folder is a symlink to it. A
// process's exe link in /proc always shows the resolved path, so the listing must compare real
// paths.
TEST_F(WorkspaceTest, RunningFollowsRealPathsThroughALinkedApplicationsFolder) {
    tltest::makeDirs(home.dir / "real");
    FakeApp app(home.dir / "real", "Linked", testing::uniqueBundleID("linked"));
    ASSERT_EQ(::symlink((home.dir / "real").c_str(), applications.c_str()), 0);
    const auto location = workspace.applicationLocation(app.bundleID());
    ASSERT_TRUE(location);
    const pid_t pid = workspace.open(*location, {}, {});
    ASSERT_TRUE(app.run(pid));
    EXPECT_EQ(runningPids(app.bundleID()), std::vector<pid_t>{pid});
}

// Each hostile case replaces the bundle's Info.plist. Neither the listing nor the lookup may then
// find the bundle, and both must finish within hostileReadBound.
TEST_F(WorkspaceTest, AHostileInfoPlistNeverBlocksTheScanOrListsTheProcess) {
    FakeApp app(applications, "Hostile", testing::uniqueBundleID("hostile"));
    const pid_t pid = workspace.open(app.bundle(), {}, {});
    ASSERT_TRUE(app.run(pid));
    const std::string plist = app.bundle() + "/Contents/Info.plist";
    const std::string valid = tltest::readFile(plist);
    for (const auto& c : tltest::hostileCases()) {
        // Clears whatever the previous case left at the path, so each case starts from nothing.
        tltest::removeTree(plist);
        // makeHostile gets the parser's size limit and the valid content to build its case from.
        tltest::makeHostile(c.kind, plist, PropertyList::maxFileBytes, valid);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(runningPids(app.bundleID()).empty()) << c.name;
        EXPECT_EQ(workspace.applicationLocation(app.bundleID()), std::nullopt) << c.name;
        // The time bound shows that no case makes the scan hang.
        EXPECT_LT(std::chrono::steady_clock::now() - start, tltest::hostileReadBound) << c.name;
    }
}

TEST_F(WorkspaceTest, TerminateSignalsOnlyTheApplicationItWasGiven) {
    FakeApp app(applications, "Term", testing::uniqueBundleID("term"));
    const pid_t pid = workspace.open(app.bundle(), {}, {});
    ASSERT_TRUE(app.run(pid));
    const auto running = workspace.application(pid);
    ASSERT_TRUE(running);
    // The pid no longer runs what the caller saw: nothing is sent.
    RunningApplication stale = *running;
    stale.executable = "/elsewhere/Other.app/Contents/MacOS/Other";
    EXPECT_FALSE(workspace.terminate(stale));
    EXPECT_TRUE(workspace.isAlive(pid));

    // The unchanged record still matches the process, so terminate signals it and reports true.
    EXPECT_TRUE(workspace.terminate(*running));
    EXPECT_TRUE(testing::waitUntilGone(pid));
    EXPECT_FALSE(workspace.terminate(*running)); // gone: nothing to signal
}

TEST_F(WorkspaceTest, AZombieIsTerminatedAndNotAlive) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::_exit(0);
    }
    // Until it is a zombie, left unreaped.
    siginfo_t info{};
    // WEXITED with WNOWAIT waits for the exit but leaves the child unreaped, so it stays a zombie.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
    // Because a zombie still accepts the null signal, kill(pid, 0) alone cannot tell alive from
    // terminated.
    EXPECT_EQ(::kill(pid, 0), 0); // the null signal still reaches it
    EXPECT_TRUE(workspace.isTerminated(pid));
    EXPECT_FALSE(workspace.isAlive(pid));
    ::waitpid(pid, nullptr, 0);
    // Once the child is reaped, the pid no longer exists, and the answers stay the same.
    EXPECT_TRUE(workspace.isTerminated(pid));
    EXPECT_FALSE(workspace.isAlive(pid));

    EXPECT_FALSE(workspace.isTerminated(::getpid()));
    EXPECT_TRUE(workspace.isAlive(::getpid()));
    EXPECT_TRUE(workspace.isAlive(1)); // init, or the container's first process
}

// The waiter reaps the child while it is asked about: once seen gone (a zombie), it never
// runs again, whichever look of it sees the reaping first.
TEST_F(WorkspaceTest, AProcessReapedWhileAskedNeverRunsAgain) {
    // The race runs once for each question, so isAlive and isTerminated are each checked on their
    // own.
    for (const bool askAlive : {true, false}) {
        const char* question = askAlive ? "isAlive" : "isTerminated";
        const auto gone = [&](pid_t pid) {
            return askAlive ? !workspace.isAlive(pid) : workspace.isTerminated(pid);
        };
        // Enough rounds to meet the race many times, fewer on a loaded machine.
        const auto budget = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        int rounds = 0;
        int runningAgain = 0;
        // At least 100 rounds and at most 1000, with rounds past 100 only while the one-second
        // budget lasts.
        for (; rounds < 1000 && (rounds < 100 || std::chrono::steady_clock::now() < budget);
             ++rounds) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::_exit(0);
            }
            siginfo_t info{};
            // The child is already a zombie before the waiter thread starts.
            ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
            EXPECT_TRUE(gone(pid)) << question << ": a zombie";
            std::atomic<bool> reaped = false;
            // The waiter reaps the child, retrying on EINTR, while this thread keeps asking until
            // reaped is set.
            std::thread waiter([&] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                reaped = true;
            });
            bool again = false;
            do {
                // A single poll that sees the process as not gone marks the whole round.
                again = !gone(pid) || again;
            } while (!reaped);
            waiter.join();
            runningAgain += again ? 1 : 0;
        }
        EXPECT_EQ(runningAgain, 0) << question << ", rounds in all: " << rounds;
    }
}

// WindowOwner makes a window owned by pid 4242, either listed in _NET_CLIENT_LIST or found only
// among the root's children. activate must request that window in both cases.
TEST_F(WorkspaceTest, ActivateAsksForTheWindowOfThePid) {
    testing::XvfbServer server;
    TL_REQUIRE_XVFB(server);
    for (bool listed : {true, false}) {
        WindowOwner owner(server.display(), 4242, listed);
        LinuxWorkspace onDisplay(home.paths, {{"DISPLAY", server.display()}});
        onDisplay.activate({4242, "x", "/x"});
        EXPECT_EQ(owner.activeWindowRequest(tltest::patience), owner.window())
            << (listed ? "from _NET_CLIENT_LIST" : "from the root's children");
    }
}

// Without DISPLAY, with a display no server answers, and with no window for the pid, activate
// returns without throwing.
TEST_F(WorkspaceTest, ActivateWithoutDisplayOrWindowDoesNothing) {
    workspace.activate({::getpid(), "x", "/x"}); // no DISPLAY
    LinuxWorkspace nowhere(home.paths, {{"DISPLAY", ":4093"}});
    nowhere.activate({::getpid(), "x", "/x"}); // no server there
    testing::XvfbServer server;
    TL_REQUIRE_XVFB(server);
    WindowOwner owner(server.display(), 4242, true);
    LinuxWorkspace onDisplay(home.paths, {{"DISPLAY", server.display()}});
    onDisplay.activate({4343, "x", "/x"}); // no window of that pid
    // Within 300 ms, no request may name a window.
    EXPECT_EQ(owner.activeWindowRequest(std::chrono::milliseconds(300)), 0u);
}

} // namespace
} // namespace twinlantern
