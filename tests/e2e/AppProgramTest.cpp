// The built TwinLantern program, offscreen in a private HOME, runtime folder and session
// bus, against the fake Claude Desktop.
#include "core/base/Json.h"
#include "core/base/Sha256.h"
#include "core/profiles/ProfileDocument.h"
#include "core/profiles/ProfileStore.h"
#include "core/tools/DesktopInstall.h"
#include "platform/SchemeHandlers.h"
#include "platform/Workspace.h"
#include "tests/e2e/AppInstance.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/MachineWideTurn.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Profiles.h"
#include "tests/support/Programs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnixSocket.h"
#include "tests/support/fakeapp/FakeApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <csignal>
#include <cstring>
#include <sstream>
#include <thread>

namespace twinlantern {
namespace {

using namespace std::chrono_literals;
using testing::AppInstance;
using ::testing::HasSubstr;
using ::testing::Not;

class AppProgram : public ::testing::Test {
protected:
    // Supplies the temporary home: home() is its path and paths gives the app's folders under it
    // (support, profiles file, applications, data folders).
    testing::TempHome home;
    testing::TempDir scratch;
    // The private XDG_RUNTIME_DIR for every start; makeEnvironment creates it, so members must
    // keep this order: runtime above environment, or makeEnvironment would read an empty string.
    std::string runtime = scratch / "run";
    Environment environment = makeEnvironment();
    // Where the instance is expected to keep its lock and socket: the runtime folder, then
    // "twinlantern-" and the first 16 hex digits of the SHA-256 of the home path; tests append
    // ".sock". A test that moves the app to another folder must reassign it, as
    // ARuntimeFolderAnotherUserTookFirstLeavesOneInstance does.
    std::string stem = runtime + "/twinlantern-" + sha256Hex(home.home()).substr(0, 16);
    // Counts starts so each AppInstance gets its own output folder, start-1, start-2 and so on,
    // and no two starts share an output file.
    int starts = 0;

    // The complete environment every start sees; nothing is inherited from the test process, so a
    // variable absent here is absent for the app.
    Environment makeEnvironment() {
        // Made and narrowed to 0700 before any start, so the runtime folder is owner-only from the
        // first use.
        testing::makeDirs(runtime);
        ::chmod(runtime.c_str(), 0700);
        // SHELL points at a script that only prints a PATH between two marker strings, so the
        // app's lookup of the login shell's PATH finishes at once with /usr/bin:/bin.
        const std::string shell = scratch / "login-shell";
        testing::writeFile(
            shell, "#!/bin/sh\nprintf '__TWINLANTERN_PATH__/usr/bin:/bin__TWINLANTERN_PATH__'\n",
            0755);
        // Every XDG folder lies inside the temporary home, so the app neither reads nor writes the
        // real user's files; QT_QPA_PLATFORM=offscreen lets it run without a display, and
        // WithoutADisplayItSaysSo removes it.
        return {{"HOME", home.home()},
                {"PATH", "/usr/bin:/bin"},
                {"SHELL", shell},
                {"XDG_CONFIG_HOME", home.home() + "/.config"},
                {"XDG_DATA_HOME", home.home() + "/.local/share"},
                {"XDG_CACHE_HOME", home.home() + "/.cache"},
                {"XDG_DATA_DIRS", home.home() + "/sys"},
                {"XDG_CONFIG_DIRS", home.home() + "/etc"},
                {"XDG_RUNTIME_DIR", runtime},
                {"QT_QPA_PLATFORM", "offscreen"}};
    }

    // One profile, work-1, saved with mode 0600; with a profile on disk the app opens the settings
    // window, without one the onboarding window, which is what the tests below expect.
    void writeProfiles() const {
        ProfileDocument document = ProfileDocument::empty();
        document.profiles = {testing::profile("work-1")};
        testing::makeDirs(home.paths.supportDirectory());
        testing::writeFile(home.paths.profilesFile(), nlohmann::json(document).dump(), 0600);
    }

    // Starts the app in the background and returns it owned, so the process is killed when the
    // test's pointer goes out of scope, at the latest at the end of the test.
    std::unique_ptr<AppInstance> start(std::vector<std::string> arguments = {}, bool bus = true,
                                       const std::vector<std::string>& wrapper = {}) {
        return std::make_unique<AppInstance>(scratch / ("start-" + std::to_string(++starts)),
                                             arguments, environment, bus, wrapper);
    }

    // A later start, run to its end.
    testing::RunResult later(std::vector<std::string> arguments = {}) const {
        // argv[0] is the program path; runProgram blocks until the program exits, so a later start
        // that hangs holds up the test until it ends.
        arguments.insert(arguments.begin(), AppInstance::program());
        return testing::runProgram(AppInstance::program(), arguments, environment);
    }

    // Raw bytes to the instance's socket; what it answers within 300 ms.
    std::string sendRaw(const std::string& bytes) const {
        return testing::exchangeOverUnixSocket(stem + ".sock", bytes);
    }
};

// The first start owns the socket; a plain later start must reach it, make it reopen its window,
// exit 0 and print nothing on either stream.
TEST_F(AppProgram, OffscreenWithoutATrayTheSettingsWindowOpensAndASecondStartReopens) {
    writeProfiles();
    const auto first = start();
    ASSERT_TRUE(first->waitForOutput("opened the settings window")) << first->output();
    EXPECT_THAT(first->output(), HasSubstr("no system tray here"));
    EXPECT_THAT(first->output(), HasSubstr("updates are off"));
    EXPECT_TRUE(testing::exists(stem + ".sock"));

    // Measured from before the second start, so the bound covers the whole connect, request and
    // exit of the later start.
    const auto began = std::chrono::steady_clock::now();
    const auto second = later();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    // Served at once: far less than a wait for some timeout, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
    EXPECT_TRUE(first->waitForOutput("reopen from a later start")) << first->output();
    EXPECT_EQ(second.out + second.err, "");
}

// No XDG_RUNTIME_DIR, and the cache folder and the folders in TMPDIR made first by
// another user: the app stays one instance in a private folder of its own, or says why it
// can't start.
TEST_F(AppProgram, ARuntimeFolderAnotherUserTookFirstLeavesOneInstance) {
    // A second local account; without one the test is skipped rather than failed.
    testing::OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    const std::string tmp = scratch / "tmp";
    // Our own user name and effective uid build the folder names the test plants for the other
    // account.
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    testing::makeDirs(tmp);
    // 01777 is sticky and world-writable, like /tmp, so another account may create folders in it.
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    // Where Qt falls back when XDG_RUNTIME_DIR is unset: the temporary folder plus "runtime-" and
    // the user name.
    const std::string qtRuntime = tmp + "/runtime-" + me->pw_name;
    // The app's own fallback folder in TMPDIR, named after the effective uid.
    const std::string fallback = tmp + "/twinlantern-" + std::to_string(::geteuid());
    const std::string cache = home.home() + "/.cache/twinlantern";
    // All three folders are created first, then handed to the other account, so each already
    // exists and belongs to them when the app starts.
    for (const std::string& theirs : {qtRuntime, fallback, cache}) {
        testing::makeDirs(theirs);
        other.give(theirs);
    }
    // Without XDG_RUNTIME_DIR the app has to pick one of the planted folders or refuse.
    environment.erase("XDG_RUNTIME_DIR");
    environment["TMPDIR"] = tmp;

    // Their folders wherever ours belongs: a clear error, and nothing made in them.
    const auto refused = later();
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "TwinLantern can't start without a private folder for its lock and "
                           "socket. Couldn't use " +
                               fallback + ": it belongs to another user.\n");
    // The temporary folder is ours, so despite the sticky bit we may remove the other account's
    // empty folder and let the app create its own.
    ASSERT_EQ(::rmdir(fallback.c_str()), 0);

    // The lock and socket now live in the fallback folder the app recreates; qtRuntime and the
    // cache still belong to the other account.
    stem = fallback + "/twinlantern-" + sha256Hex(home.home()).substr(0, 16);
    const auto first = start();
    ASSERT_TRUE(first->waitForOutput("opened the onboarding window")) << first->output();
    EXPECT_TRUE(testing::exists(stem + ".sock"));
    // The app created the fallback folder owner-only, 0700.
    EXPECT_EQ(testing::fileMode(fallback), 0700u);
    const auto second = later();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(first->waitForOutput("reopen from a later start")) << first->output();
    // The cache folder owned by the other account is left empty: the app made nothing in it.
    EXPECT_TRUE(testing::folderEntries(cache).empty());
}

// A user of their own group with umask 002 and no XDG_RUNTIME_DIR (ssh -X, su -, startx):
// a cache folder only that group may write is theirs alone and holds the lock and socket;
// one a group with anyone else in it, or an ACL entry for a second user, lets write is
// passed over, nothing is made in it, and the app starts in a folder of the user's own in
// the temporary folder.
TEST_F(AppProgram, WithoutARuntimeFolderTheAppStartsWhateverGroupMayWriteTheCache) {
    // A test user with several groups; skipped when the machine lacks them.
    const testing::UserAndGroups accounts;
    if (const std::string why = accounts.skipReason(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const testing::OtherUser& user = accounts.user();
    // The second account must be able to pass through scratch to reach TMPDIR; access is checked
    // while running as that user.
    ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
    if (user.run([&] { return ::access(scratch.path().c_str(), X_OK); }) != 0) {
        GTEST_SKIP() << "the second account can't reach TMPDIR";
    }
    // prepare returns a reason to skip when the user can't run the built program.
    if (const std::string why = user.prepare(AppInstance::program()); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // Owned by the test user so makeHome can create each case's home inside it as that user.
    const std::string homes = scratch / "homes";
    const std::string tmp = scratch / "tmp";
    testing::makeDirs(homes);
    user.give(homes);
    testing::makeDirs(tmp);
    ASSERT_EQ(::chmod(tmp.c_str(), 01777), 0);
    // The fallback for the test user's uid; every case that passes over the cache expects this
    // folder.
    const std::string fallback = tmp + "/twinlantern-" + std::to_string(user.uid());
    struct Case {
        std::string what;
        gid_t gid;
        bool alone;       // no one but the user is in the group
        bool acl = false; // the cache's ACL lets a second user write
    };
    // One case per group of the test user, plus an ACL case on the user's own group whose acl flag
    // alone makes the cache count as shared.
    std::vector<Case> cases;
    for (const auto& group : accounts.groups()) {
        cases.push_back({group.what, group.gid, group.alone});
    }
    cases.push_back({"the user's own group, and an ACL entry for a second user",
                     accounts.user().gid(), false, true});
    // Numbers the homes so every case and umask gets a fresh home and cache.
    int n = 0;
    // Umask 0002 leaves the cache group-writable, 0022 doesn't; every group case runs under both.
    for (const mode_t mask : {0002, 0022}) {
        for (const Case& group : cases) {
            SCOPED_TRACE(group.what + ", umask " + std::to_string(mask));
            const std::string userHome = homes + "/" + std::to_string(++n);
            const std::string cache = userHome + "/.cache";
            accounts.makeHome(userHome, mask, group.gid);
            if (group.acl) {
                // Grants the second account rwx on the cache, so the cache is shared whatever the
                // umask.
                const auto set = testing::runProgram(
                    "/usr/bin/setfacl",
                    {"setfacl", "-m", "u:" + std::to_string(accounts.second().uid()) + ":rwx",
                     cache},
                    {});
                ASSERT_EQ(set.exitCode, 0) << set.err;
            }
            // A copy per case: HOME is the case's home and the XDG folder variables are dropped,
            // so the app derives its folders from HOME alone.
            Environment env = environment;
            env.erase("XDG_RUNTIME_DIR");
            env["TMPDIR"] = tmp;
            env["HOME"] = userHome;
            for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                     "XDG_DATA_DIRS", "XDG_CONFIG_DIRS"}) {
                env.erase(name);
            }
            // Example: 0002 & S_IWGRP (020) is 0, so the group may write; 0022 & 020 is 020, so it
            // may not.
            const bool groupMayWrite = (mask & S_IWGRP) == 0;
            // Shared means passed over: an ACL entry, or a group-writable cache whose group has
            // another member. Umask 0022 without ACL keeps the cache private for any group.
            const bool shared = group.acl || (groupMayWrite && !group.alone);
            const std::string folder = shared ? fallback : cache + "/twinlantern";
            const std::string userStem =
                folder + "/twinlantern-" + sha256Hex(userHome).substr(0, 16);

            // Started as the test user under its own bus; destroyed at the end of each pass, so
            // the next pass, which may reuse the same fallback folder, starts a fresh single
            // instance.
            const AppInstance first(scratch / ("start-" + std::to_string(++starts)), {}, env, true,
                                    {}, &user);
            ASSERT_TRUE(first.waitForOutput("opened the onboarding window")) << first.output();
            // lstat, so a link in place of the socket would fail the owner check instead of being
            // followed.
            struct stat socket {};
            ASSERT_EQ(::lstat((userStem + ".sock").c_str(), &socket), 0) << first.output();
            EXPECT_EQ(socket.st_uid, user.uid());
            EXPECT_EQ(testing::fileMode(folder), 0700u);
            if (folder == fallback) {
                // When the cache is passed over, nothing at all is created in it.
                EXPECT_EQ(testing::folderEntries(cache), std::vector<std::string>{});
            }
            // The later start runs as the same user with the same umask and must reach the first
            // instance.
            const auto again = user.runProgram(AppInstance::program(), {AppInstance::program()},
                                               env, {.cwd = {}, .umask = mask});
            EXPECT_EQ(again.exitCode, 0) << again.err;
            EXPECT_TRUE(first.waitForOutput("reopen from a later start")) << first.output();
        }
    }
}

// A truncated document, an unknown version and an empty object: none can be read, so the app opens
// settings rather than onboarding and doesn't rewrite the file.
TEST_F(AppProgram, AProfilesFileThatCantBeReadOpensTheSettingsWindowNotOnboarding) {
    for (const std::string bytes : {"{\"version\": 1, \"profiles\": [", "{\"version\": 2}", "{}"}) {
        SCOPED_TRACE(bytes);
        testing::makeDirs(home.paths.supportDirectory());
        testing::writeFile(home.paths.profilesFile(), bytes, 0600);
        const auto first = start();
        ASSERT_TRUE(first->waitForOutput("opened the settings window")) << first->output();
        EXPECT_THAT(first->output(), Not(HasSubstr("onboarding")));
        // SIGTERM ends the instance with exit status 0; each pass starts a new one.
        first->signal(SIGTERM);
        EXPECT_EQ(first->waitForExit(5s), 0) << first->output();
        // Byte-for-byte the same as written: the unreadable file is left alone.
        EXPECT_EQ(testing::readFile(home.paths.profilesFile()), bytes);
    }
}

// A profiles file exactly ProfileStore::maxFileBytes long; the test waits only for "updates are
// off", then checks a later start is answered.
TEST_F(AppProgram, OverAProfilesFileAtTheStoresLimitALaterStartIsAnswered) {
    testing::makeDirs(home.paths.supportDirectory());
    testing::writeFile(
        home.paths.profilesFile(),
        jsonText(nlohmann::json(testing::documentOfSize(ProfileStore::maxFileBytes, 20000))), 0600);
    const auto first = start();
    // Listening, with the windows still to be made.
    ASSERT_TRUE(first->waitForOutput("updates are off")) << first->output();
    const auto second = later();
    EXPECT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(first->waitForOutput("reopen from a later start")) << first->output();
}

TEST_F(AppProgram, ALinkFromALaterStartReachesTheRunningClaudeAndNoLogHoldsItsSecret) {
    // Held for the whole test, around the fake app and the link handling.
    testing::MachineWideTurn turn;
    testing::FakeApp claude(home.paths.applicationsDirectory, "Claude", DesktopInstall::bundleID);
    const std::unique_ptr<platform::Workspace> workspace =
        platform::makeWorkspace(home.paths, environment);
    // The fake app is started first through the workspace, so a run of it already exists before
    // the link arrives.
    const pid_t running = workspace->open(claude.bundle(), {}, environment);
    ASSERT_TRUE(claude.run(running));

    const auto first = start();
    ASSERT_TRUE(first->waitForOutput("opened the onboarding window")) << first->output();
    const std::string link = "claude://x/cb?code=secret";
    // A link with a code query, given to a later start, is passed on to the running instance.
    const auto second = later({link});
    EXPECT_EQ(second.exitCode, 0) << second.err;

    std::optional<testing::FakeApp::Run> relaunch;
    // Polls until a run other than the first is recorded, keeping the last such run found.
    testing::eventually([&] {
        for (const pid_t pid : claude.runs()) {
            if (pid != running) {
                relaunch = claude.run(pid);
            }
        }
        return relaunch.has_value();
    });
    ASSERT_TRUE(relaunch) << first->output();
    // The link reaches the new run unchanged as its last argument.
    EXPECT_EQ(relaunch->argv.back(), link);
    EXPECT_TRUE(first->waitForOutput("forwarded claude://x/cb to pid")) << first->output();
    // The log names only the link without its query; "secret" appears in neither program's output.
    EXPECT_THAT(first->output(), Not(HasSubstr("secret")));
    EXPECT_THAT(second.out + second.err, Not(HasSubstr("secret")));
    // Ends every recorded run so no fake process outlives the test.
    claude.killAll();
}

TEST_F(AppProgram, ADeeplyNestedInfoPlistInTheApplicationsFolderIsSkipped) {
    // Two passes, XML and binary, each overwriting the same 200000-level Info.plist; the app must
    // still reach onboarding and exit 0 on SIGTERM.
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        testing::writeFile(home.paths.applicationsDirectory + "/Deep.app/Contents/Info.plist",
                           testing::deepPropertyList(200000, binary, DesktopInstall::bundleID));
        const auto first = start();
        ASSERT_TRUE(first->waitForOutput("opened the onboarding window")) << first->output();
        first->signal(SIGTERM);
        EXPECT_EQ(first->waitForExit(10s), 0) << first->output();
    }
}

TEST_F(AppProgram, GarbageOnTheSocketChangesNothing) {
    const auto first = start();
    ASSERT_TRUE(first->waitForOutput("opened the onboarding window")) << first->output();
    // The output so far; only what comes after it is checked, so earlier lines can't match.
    const std::string before = first->output();
    // An empty answer means the instance answered nothing in the exchange window: unknown
    // commands, a bad byte sequence, a 20000-byte unterminated line, and a command without a line
    // feed.
    EXPECT_EQ(sendRaw("quit\nopen\nshow settings\n\xff\xfe\n"), "");
    EXPECT_EQ(sendRaw(std::string(20000, 'x')), "");
    EXPECT_EQ(sendRaw("open claude://x/y?code=1"), ""); // no line feed: never a command
    // A later start still gets through, and once it has, none of the garbage did anything.
    EXPECT_EQ(later().exitCode, 0);
    ASSERT_TRUE(first->waitForOutput("reopen from a later start")) << first->output();
    // Everything logged since the garbage, including the later start's reopen.
    const std::string after = first->output().substr(before.size());
    EXPECT_THAT(after, Not(HasSubstr("opened the settings window")));
    EXPECT_THAT(after, Not(HasSubstr("claude://")));
    EXPECT_THAT(after, Not(HasSubstr("quit")));
    // A zero timeout only asks whether it has exited; nullopt means it still runs.
    EXPECT_EQ(first->waitForExit(0ms), std::nullopt);
}

TEST_F(AppProgram, SigtermEndsAnIdleInstanceAtOnceAndFreesItsSocket) {
    // Each signal gets a fresh instance; each must exit 0 within 20 s, log its quit and remove its
    // socket.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        const auto first = start();
        ASSERT_TRUE(first->waitForOutput("opened the onboarding window")) << first->output();
        const auto began = std::chrono::steady_clock::now();
        first->signal(signal);
        EXPECT_EQ(first->waitForExit(), 0) << first->output();
        EXPECT_LT(std::chrono::steady_clock::now() - began, 20s);
        EXPECT_THAT(first->output(), HasSubstr("quit on SIG"));
        EXPECT_FALSE(testing::exists(stem + ".sock"));
    }
}

bool running(pid_t pid) {
    return testing::processRuns(pid);
}

// A program that notes its pid and its child's, then waits on the child for ten minutes.
std::string hangingScript(const std::string& pids) {
    // Appends the script's own pid and then the pid of its sleep child to the pids file, so a
    // hanging run leaves exactly two lines.
    return "#!/bin/sh\necho $$ >> '" + pids + "'\nsleep 600 &\necho $! >> '" + pids + "'\nwait\n";
}

// Two background jobs hang: the login shell itself, or the claude program the shell's PATH leads
// to; SIGTERM must still end the app within a second and kill both children.
TEST_F(AppProgram, SigtermDuringABackgroundJobExitsAtOnceAndLeavesNoChild) {
    struct Case {
        const char* job;
        bool hangingShell; // else a hanging `claude auth status`
    } cases[] = {{"the login shell's PATH", true}, {"a sign-in status", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.job);
        // A separate pids file per case, so pids from the first case are never counted in the
        // second.
        const std::string pids = scratch / (std::string("pids-") + (c.hangingShell ? "s" : "c"));
        const std::string bin = scratch / "bin";
        testing::makeDirs(bin);
        testing::writeFile(bin + "/claude", hangingScript(pids), 0755);
        const std::string shell = scratch / "login-shell";
        // In the second case the shell prints bin first in the PATH, so the claude the app finds
        // is the hanging script.
        testing::writeFile(shell,
                           c.hangingShell ? hangingScript(pids)
                                          : "#!/bin/sh\nprintf '__TWINLANTERN_PATH__" + bin +
                                                ":/usr/bin:/bin__TWINLANTERN_PATH__'\n",
                           0755);
        // A managed profile with the claudeCode tool and its data folder makes the app start a
        // sign-in status job.
        ProfileDocument document = ProfileDocument::empty();
        document.profiles = {
            testing::profile("work-1", "Work", Profile::Storage::managed, {ToolKind::claudeCode})};
        testing::makeDirs(
            home.paths.dataDirectory(ToolKind::claudeCode, ProfileID("work-1")).value());
        testing::writeFile(home.paths.profilesFile(), nlohmann::json(document).dump(), 0600);

        const auto first = start();
        ASSERT_TRUE(first->waitForOutput("opened the settings window")) << first->output();
        std::vector<pid_t> children;
        const auto deadline = std::chrono::steady_clock::now() + testing::patience;
        // Re-reads the whole file every 20 ms until two pids are in it or the patience runs out.
        while (children.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            children.clear();
            std::istringstream lines(testing::exists(pids) ? testing::readFile(pids) : "");
            for (pid_t pid = 0; lines >> pid;) {
                children.push_back(pid);
            }
        }
        ASSERT_EQ(children.size(), 2u) << first->output();

        const auto began = std::chrono::steady_clock::now();
        first->signal(SIGTERM);
        EXPECT_EQ(first->waitForExit(10s), 0) << first->output();
        // At most one second from SIGTERM to exit, though each child still sleeps for ten minutes.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 1s);
        EXPECT_FALSE(testing::exists(stem + ".sock"));
        // Each was sent SIGKILL before the exit; on a busy machine it takes a moment to die.
        for (const pid_t pid : children) {
            // Each child must disappear within the polling time; the existing note explains why
            // not at once.
            EXPECT_TRUE(testing::eventually([&] { return !running(pid); })) << pid;
        }
    }
}

// The user's own claude:// handler comes back exactly: at a SIGTERM while armed, and
// from the next start after a run killed while armed.
TEST_F(AppProgram, SigtermWhileArmedGivesClaudeItsLinksBackBeforeExit) {
    testing::MachineWideTurn turn;
    testing::FakeApp claude(home.paths.applicationsDirectory, "Claude", DesktopInstall::bundleID);
    ProfileDocument document = ProfileDocument::empty();
    document.profiles = {
        testing::profile("work-1", "Work", Profile::Storage::managed, {ToolKind::claudeDesktop})};
    testing::makeDirs(home.paths.supportDirectory());
    testing::writeFile(home.paths.profilesFile(), nlohmann::json(document).dump(), 0600);
    // A user desktop entry for the fake app whose Exec takes the link as %u.
    testing::writeFile(
        home.home() + "/.local/share/applications/claude-desktop.desktop",
        "[Desktop Entry]\nType=Application\nName=Claude\nExec=" + claude.executable() + " %u\n");
    // The list keeps a comment, another handler and spaces around "="; the exact bytes are
    // compared later, so every byte has to come back.
    const std::string list = home.home() + "/.config/mimeapps.list";
    const std::string before = "# mine\n[Default Applications]\ntext/html=f.desktop\n"
                               "x-scheme-handler/claude = claude-desktop.desktop;\n";
    testing::writeFile(list, before);
    const platform::SchemeHandlers handlers(home.home(), environment);

    // SIGTERM gives the app a chance to disarm itself; SIGKILL doesn't, so the next start has to
    // do it.
    for (const int signal : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(signal);
        const auto first = start();
        ASSERT_TRUE(first->waitForOutput("opened the settings window")) << first->output();
        const auto sent =
            testing::runProgram("/usr/bin/dbus-send",
                                {"dbus-send", "--bus=" + first->busAddress(), "--type=signal",
                                 "/elsewhere", "app.twinlantern.googleSignIn", "string:work-1"},
                                environment);
        ASSERT_EQ(sent.exitCode, 0) << sent.err;
        ASSERT_TRUE(first->waitForOutput("armed for Work")) << first->output();
        EXPECT_NE(handlers.currentHandler("claude"), claude.bundle());

        first->signal(signal);
        if (signal == SIGTERM) {
            EXPECT_EQ(first->waitForExit(), 0) << first->output();
            EXPECT_THAT(first->output(), HasSubstr("disarmed"));
        } else {
            // The status isn't checked: a killed run reports 128 + signal.
            first->waitForExit();
            // Killed while armed, the list is still changed until the next start.
            EXPECT_NE(testing::readFile(list), before);
            const auto next = start();
            ASSERT_TRUE(next->waitForOutput("disarmed")) << next->output();
            next->signal(SIGTERM);
            EXPECT_EQ(next->waitForExit(), 0) << next->output();
        }
        EXPECT_EQ(testing::readFile(list), before);
        EXPECT_EQ(handlers.currentHandler("claude"), claude.bundle());
        // The app's own desktop entry, named after the bundle ID, is gone as well.
        EXPECT_FALSE(testing::exists(home.home() + "/.local/share/applications/" +
                                     std::string(DesktopInstall::bundleID) + ".desktop"));
    }
    claude.killAll();
}

TEST_F(AppProgram, ALaterStartThatGetsNoAnswerSaysSoAndFails) {
    const auto first = start();
    ASSERT_TRUE(first->waitForOutput("opened the onboarding window")) << first->output();
    // Stopped, the instance keeps its socket but never answers, so the later start waits its full
    // time and fails.
    first->signal(SIGSTOP);
    const auto began = std::chrono::steady_clock::now();
    const auto second = later({"claude://x/cb"});
    const auto took = std::chrono::steady_clock::now() - began;
    // Resumed after the timing, so the instance isn't left stopped.
    first->signal(SIGCONT);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_EQ(second.err, "TwinLantern is already running but doesn't answer.\n");
    EXPECT_GE(took, 9900ms); // the whole wait for an answer
    EXPECT_LT(took, 30s);
}

// Given an output folder, snapshot mode writes there and exits; the runtime folder stays empty, so
// no lock or socket was made.
TEST_F(AppProgram, SnapshotModeExitsWithNoWindowSocketOrHotKey) {
    const std::string shots = scratch / "shots";
    const auto run = later({"--render-snapshots", shots});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(testing::exists(shots));
    EXPECT_THAT(run.err, Not(HasSubstr("opened")));
    EXPECT_THAT(run.err, Not(HasSubstr("shortcut")));
    EXPECT_TRUE(testing::folderEntries(runtime).empty());
}

// Without a folder after it the flag doesn't select snapshot mode, and the app starts and listens
// as usual.
TEST_F(AppProgram, TheSnapshotFlagLastStartsNormally) {
    const auto first = start({"--render-snapshots"});
    ASSERT_TRUE(first->waitForOutput("opened the onboarding window")) << first->output();
    EXPECT_TRUE(testing::exists(stem + ".sock"));
}

TEST_F(AppProgram, WithoutASessionBusItStillStarts) {
    // The bus address names a socket that doesn't exist, and bus=false skips dbus-run-session, so
    // the app finds no session bus.
    environment["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + scratch / "no-bus";
    const auto first = start({}, false);
    ASSERT_TRUE(first->waitForOutput("opened the onboarding window")) << first->output();
    EXPECT_THAT(first->output(), HasSubstr("no session bus"));
}

// With a profile on disk a login start shows nothing until a plain later start asks for the
// window.
TEST_F(AppProgram, ALoginStartOpensNoWindowUntilAPlainStart) {
    writeProfiles();
    const auto first = start({"--launched-at-login"});
    ASSERT_TRUE(first->waitForOutput("launched at login: no window")) << first->output();
    EXPECT_EQ(later().exitCode, 0);
    ASSERT_TRUE(first->waitForOutput("opened the settings window")) << first->output();
}

TEST_F(AppProgram, WithoutADisplayItSaysSo) {
    // Without the offscreen platform and with no DISPLAY set, the app has no display and exits 1.
    environment.erase("QT_QPA_PLATFORM");
    const auto run = later();
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("TwinLantern needs a desktop session"));
}

// The desktop's settings portal on the app's bus says dark (color-scheme 1), then light,
// then dark again: the app takes each look as it comes.
TEST_F(AppProgram, TheLookFollowsTheDesktopsColourSchemeAtStartAndWhenItChanges) {
    writeProfiles();
    // The fake portal runs first inside the bus with this file's path and starts the app;
    // rewriting the file changes the scheme it reports, 1 dark and 2 light.
    const std::string scheme = scratch / "color-scheme";
    testing::writeFile(scheme, "1\n");
    const auto first = start({}, true, {TL_FAKE_PORTAL, scheme});
    ASSERT_TRUE(first->waitForOutput("the desktop asks for the dark look")) << first->output();
    ASSERT_TRUE(first->waitForOutput("opened the settings window")) << first->output();
    EXPECT_THAT(first->output(), Not(HasSubstr("the light look")));

    testing::writeFile(scheme, "2\n");
    ASSERT_TRUE(first->waitForOutput("the desktop asks for the light look")) << first->output();
    testing::writeFile(scheme, "1\n");
    // The second dark line is searched for from just after the first.
    ASSERT_TRUE(testing::eventually([&] {
        const std::string out = first->output();
        const auto dark = out.find("the desktop asks for the dark look");
        return out.find("the desktop asks for the dark look", dark + 1) != std::string::npos;
    })) << first->output();
}

// With no portal on the bus the app reports no colour scheme and takes the light look.
TEST_F(AppProgram, WithoutAPortalTheLookIsLight) {
    const auto first = start();
    ASSERT_TRUE(first->waitForOutput("no colour scheme from the desktop")) << first->output();
    EXPECT_THAT(first->output(), HasSubstr("the light look"));
    EXPECT_THAT(first->output(), Not(HasSubstr("dark look")));
}

} // namespace
} // namespace twinlantern
