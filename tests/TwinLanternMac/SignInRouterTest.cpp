#include "TwinLanternMac/signin/SignInRouter.h"

#include "core/base/TwinLanternError.h"
#include "platform/Workspace.h"
#include "platform/test/RecordingLog.h"
#include "platform/test/VirtualTimeLoop.h"
#include "tests/support/Programs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/fakeapp/FakeApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace twinlantern {
namespace {

using namespace std::chrono_literals;
using platform::RecordingLog;
using platform::SchemeHandlers;
using platform::test::VirtualTimeLoop;
using ::testing::ElementsAre;
using testing::FakeApp;
using ::testing::HasSubstr;

constexpr std::string_view link = "claude://cb/x?code=1#f";

class SignInRouterTest : public ::testing::Test {
protected:
    tltest::TempHome home;
    std::string applications = home.paths.applicationsDirectory;
    std::string config = home.home() + "/.config";
    std::string data = home.home() + "/.local/share";
    Environment environment{{"HOME", home.home()},
                            {"PATH", "/usr/bin:/bin"},
                            {"XDG_CONFIG_HOME", config},
                            {"XDG_DATA_HOME", data},
                            {"XDG_DATA_DIRS", home.home() + "/sys"},
                            {"XDG_CONFIG_DIRS", home.home() + "/etc"}};
    FakeApp own{applications, "TwinLantern", testing::uniqueBundleID("twinlantern")};
    FakeApp claude{applications, "Claude", testing::uniqueBundleID("claude")};
    const std::unique_ptr<platform::Workspace> workspace =
        platform::makeWorkspace(home.paths, environment);
    SchemeHandlers handlers{home.home(), environment};
    VirtualTimeLoop loop;
    RecordingLog log;
    std::vector<std::optional<std::string>> changes;
    std::unique_ptr<SignInRouter> router = makeRouter();
    std::string folder = home.home() + "/support/desktop/work";

    // GNOME's own list comes before the plain one.
    SchemeHandlers gnomeHandlers{home.home(), [this] {
                                     Environment gnome = environment;
                                     gnome["XDG_CURRENT_DESKTOP"] = "GNOME";
                                     return gnome;
                                 }()};

    std::unique_ptr<SignInRouter> makeRouter(const std::string& previousHandlerFile = {}) {
        return makeRouter(handlers, previousHandlerFile);
    }
    std::unique_ptr<SignInRouter> makeRouter(SchemeHandlers& with,
                                             const std::string& previousHandlerFile) {
        auto made = std::make_unique<SignInRouter>(SignInRouter::Services{
            *workspace, with, loop, log, own.bundle(), [this] { return loop.now(); },
            claude.bundleID(), previousHandlerFile});
        made->onChange = [this](const std::optional<std::string>& m) {
            changes.push_back(m);
        };
        return made;
    }

    pid_t startClaude(const std::optional<std::string>& dataFolder) {
        std::vector<std::string> arguments;
        if (dataFolder) {
            arguments.push_back("--user-data-dir=" + *dataFolder);
        }
        const pid_t pid = workspace->open(claude.bundle(), arguments, environment);
        EXPECT_TRUE(claude.run(pid));
        return pid;
    }

    // The runs of Claude other than the given ones, waited for.
    std::vector<std::vector<std::string>> newRuns(std::size_t before) {
        tltest::eventually([&] { return claude.runs().size() > before; });
        std::vector<std::vector<std::string>> argvs;
        const auto runs = claude.runs();
        for (std::size_t i = before; i < runs.size(); ++i) {
            argvs.push_back(claude.run(runs[i])->argv);
        }
        return argvs;
    }

    // The user's own entry for Claude Desktop, the claude:// default; the list's text.
    std::string userHandler() {
        tltest::writeFile(userEntry(), "[Desktop Entry]\nType=Application\nName=Claude\nExec=" +
                                           claude.executable() + " %u\n");
        const std::string text =
            "[Default Applications]\nx-scheme-handler/claude=claude-desktop.desktop\n";
        tltest::makeDirs(config);
        tltest::writeFile(config + "/mimeapps.list", text);
        return text;
    }
    std::string userEntry() const { return data + "/applications/claude-desktop.desktop"; }

    // The user's handler in GNOME's list and in a plain list that only the plain one is
    // too large to write under a 4 KiB file-size limit; the plain list's text.
    std::string userHandlerInTwoLists() {
        const std::string mine = userHandler();
        tltest::writeFile(gnomeList(), mine);
        std::string plain = mine;
        for (int i = 0; i < 400; ++i) {
            plain += "text/x-other" + std::to_string(i) + "=f.desktop\n";
        }
        tltest::writeFile(config + "/mimeapps.list", plain);
        return plain;
    }
    std::string gnomeList() const { return config + "/gnome-mimeapps.list"; }

    std::string claudeEntry() const {
        return data + "/applications/" + claude.bundleID() + ".desktop";
    }

    void TearDown() override {
        claude.killAll();
        own.killAll();
    }
};

TEST_F(SignInRouterTest, ArmingTakesTheSchemeAndTheGuardTakesItBack) {
    router->arm(folder, "Work", 300s);
    ASSERT_TRUE(router->armed());
    EXPECT_EQ(router->armed()->until, loop.now() + 300s);
    EXPECT_EQ(router->currentHandler(), own.bundle());
    EXPECT_EQ(changes, (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(log.entries.back().category, "google-sign-in");
    EXPECT_EQ(log.messages().back(), "armed for Work, handler now " + own.bundle());

    tltest::makeDirs(data + "/applications");
    tltest::writeFile(data + "/applications/other.desktop",
                      "[Desktop Entry]\nType=Application\nName=O\nExec=/usr/bin/true %u\n");
    const auto set = tltest::runProgram(
        {"/usr/bin/xdg-mime", "default", "other.desktop", "x-scheme-handler/claude"}, environment);
    ASSERT_EQ(set.exitCode, 0) << set.err;
    ASSERT_EQ(router->currentHandler(), data + "/applications/other.desktop");
    loop.advance(250ms);
    EXPECT_EQ(router->currentHandler(), own.bundle());
    EXPECT_THAT(log.messages(), ::testing::Contains("handler changed to " + data +
                                                    "/applications/other.desktop; taking it back"));
}

TEST_F(SignInRouterTest, AlreadyTheHandlerArmsWithoutWritingAndASecondArmReplaces) {
    handlers.setHandler("claude", own.bundle(), true);
    const ino_t before = tltest::inode(config + "/mimeapps.list");
    router->arm(folder, "Work", 300s);
    EXPECT_EQ(tltest::inode(config + "/mimeapps.list"), before);
    loop.advance(100s);
    router->arm(folder + "2", "Home", 300s);
    EXPECT_EQ(router->armed(), (SignInRouter::Armed{folder + "2", "Home", loop.now() + 300s}));
    EXPECT_EQ(changes.size(), 2u);
    loop.advance(250s);
    EXPECT_TRUE(router->armed()); // the first guard would have ended it at 300 s
}

TEST_F(SignInRouterTest, TheDeadlineDisarmsAndGivesTheSchemeBack) {
    const std::string before = userHandler();
    router->arm(folder, "Work", 300s);
    loop.advance(299750ms);
    EXPECT_TRUE(router->armed());
    loop.advance(250ms);
    EXPECT_FALSE(router->armed());
    EXPECT_FALSE(loop.hasTimers());
    // The user's own entry, which runs Claude's program, not one of ours.
    EXPECT_EQ(handlers.handlerEntry("claude"), userEntry());
    EXPECT_EQ(tltest::readFile(config + "/mimeapps.list"), before);
    EXPECT_FALSE(tltest::exists(claudeEntry()));
    EXPECT_EQ(changes.back(), std::nullopt);
    EXPECT_EQ(log.messages().back(), "disarmed, handler now " + claude.bundle());
}

// The user's own handler lines come back byte for byte, or no line where there was none,
// whether the disarm comes in this run or from the next start's left-over restore.
TEST_F(SignInRouterTest, TheUsersHandlerComesBackExactly) {
    const std::string list = config + "/mimeapps.list";
    const std::string record = home.home() + "/support/claude-handler-before.json";
    const std::optional<std::string> lists[] = {
        "# mine\r\n[Default Applications]\ntext/html=f.desktop\n"
        "x-scheme-handler/claude = claude-desktop.desktop;\n\n[Added Associations]\n"
        "x-scheme-handler/claude=claude-desktop.desktop;\n",
        "[Default Applications]\ntext/html=f.desktop\n",
        "[Added Associations]\nx-scheme-handler/claude=claude-desktop.desktop;",
        std::nullopt,
    };
    for (const bool leftOver : {false, true}) {
        for (const auto& text : lists) {
            SCOPED_TRACE(std::string(leftOver ? "left over: " : "disarm: ") +
                         text.value_or("none"));
            tltest::removeTree(config);
            userHandler();
            if (text) {
                tltest::writeFile(list, *text);
            } else {
                tltest::removeTree(list);
            }
            auto armed = makeRouter(record);
            armed->arm(folder, "Work", 300s);
            ASSERT_TRUE(armed->isHandler());
            EXPECT_EQ(tltest::fileMode(record), 0600u);
            if (leftOver) {
                armed.reset(); // the run ends armed
                armed = makeRouter(record);
                armed->restoreIfLeftOver();
            } else {
                armed->disarm();
            }
            EXPECT_FALSE(armed->isHandler());
            if (text) {
                EXPECT_EQ(tltest::readFile(list), *text);
            } else {
                EXPECT_FALSE(tltest::exists(list));
            }
            EXPECT_FALSE(tltest::exists(claudeEntry()));
            EXPECT_FALSE(tltest::exists(record));
        }
    }
}

TEST_F(SignInRouterTest, OtherChangesWhileArmedStayAndOnlyOurLineGoes) {
    const std::string list = config + "/mimeapps.list";
    userHandler();
    tltest::writeFile(list,
                      "[Default Applications]\nx-scheme-handler/claude = claude-desktop.desktop\n"
                      "text/html=f.desktop\n");
    router->arm(folder, "Work", 300s);
    // Another program changes its own line meanwhile.
    std::string text = tltest::readFile(list);
    text.replace(text.find("f.desktop"), 9, "g.desktop");
    tltest::writeFile(list, text);
    router->disarm();
    EXPECT_EQ(tltest::readFile(list),
              "[Default Applications]\nx-scheme-handler/claude = claude-desktop.desktop\n"
              "text/html=g.desktop\n");
}

TEST_F(SignInRouterTest, ARecordOutlivedByTheUsersChoiceIsDropped) {
    const std::string record = home.home() + "/support/claude-handler-before.json";
    userHandler();
    makeRouter(record)->arm(folder, "Work", 300s);
    // Between runs the user picks a handler of their own.
    const std::string mine = "[Default Applications]\nx-scheme-handler/claude=other.desktop\n";
    tltest::writeFile(data + "/applications/other.desktop",
                      "[Desktop Entry]\nType=Application\nName=O\nExec=/usr/bin/true %u\n");
    tltest::writeFile(config + "/mimeapps.list", mine);
    makeRouter(record)->restoreIfLeftOver();
    EXPECT_FALSE(tltest::exists(record));
    EXPECT_EQ(tltest::readFile(config + "/mimeapps.list"), mine);
}

TEST_F(SignInRouterTest, DeliveryRestartsTheProfilesInstanceWithTheLink) {
    const pid_t pid = startClaude(folder);
    startClaude(std::nullopt);
    const std::size_t before = claude.runs().size();
    router->arm(folder, "Work", 300s);
    router->handle(link);
    EXPECT_THAT(newRuns(before),
                ElementsAre(ElementsAre(claude.executable(), "--user-data-dir=" + folder, link)));
    EXPECT_EQ(changes.back(), "Passed the sign-in to Claude — Work.");
    EXPECT_EQ(router->armed()->until, loop.now() + 20s);
    EXPECT_THAT(log.messages(),
                ::testing::Contains("forwarded claude://cb/x to pid " + std::to_string(pid)));
    for (const auto& message : log.messages()) {
        EXPECT_THAT(message, ::testing::Not(HasSubstr("code=1")));
    }
    loop.advance(20s);
    EXPECT_FALSE(router->armed());
}

TEST_F(SignInRouterTest, DeliveryCloseToTheDeadlineKeepsIt) {
    startClaude(folder);
    router->arm(folder, "Work", 5s);
    router->handle(link);
    EXPECT_EQ(router->armed()->until, loop.now() + 5s);
}

TEST_F(SignInRouterTest, AnExitedInstanceIsAFailedForward) {
    const pid_t pid = startClaude(folder);
    claude.killAll();
    EXPECT_FALSE(router->forward(std::string(link), {pid, folder}));
    EXPECT_EQ(log.entries.back().level, platform::LogLevel::error);
    EXPECT_EQ(log.messages().back(),
              "forward to pid " + std::to_string(pid) + " failed: " + std::to_string(ESRCH));
}

TEST_F(SignInRouterTest, NoInstanceRunningDisarmsWithTheClosedMessage) {
    router->arm(folder, "Work", 300s);
    router->handle(link);
    EXPECT_EQ(log.messages().back(), "profile window isn't running");
    EXPECT_TRUE(router->armed());
    loop.settle();
    EXPECT_FALSE(router->armed());
    EXPECT_EQ(changes.back(),
              "Claude — Work was closed before sign-in finished. Open it and try again.");
    for (const auto& message : log.messages()) {
        EXPECT_THAT(message, ::testing::Not(HasSubstr("Passed")));
    }
}

TEST_F(SignInRouterTest, IdleLinksGoToTheDefaultInstanceOrStartClaude) {
    router->handle("CLAUDE://cb/idle");
    EXPECT_THAT(newRuns(0), ElementsAre(ElementsAre(claude.executable(), "CLAUDE://cb/idle")));
    loop.settle();
    EXPECT_THAT(log.messages(), ::testing::Contains("received CLAUDE://cb/idle; armed: no"));
    EXPECT_EQ(changes, (std::vector<std::optional<std::string>>{std::nullopt}));
}

TEST_F(SignInRouterTest, PastTheDeadlineBeforeTheGuardNoticesTheDefaultInstanceGetsIt) {
    startClaude(folder);
    const pid_t fallback = startClaude(std::nullopt);
    const std::size_t before = claude.runs().size();
    router->arm(folder, "Work", 900ms);
    loop.advance(950ms); // the guard's next pass is at 1 s
    ASSERT_TRUE(router->armed());
    router->handle(link);
    EXPECT_THAT(newRuns(before), ElementsAre(ElementsAre(claude.executable(), link)));
    EXPECT_THAT(log.messages(),
                ::testing::Contains("forwarded claude://cb/x to pid " + std::to_string(fallback)));
    loop.settle();
    EXPECT_FALSE(router->armed());
    EXPECT_EQ(changes.back(), std::nullopt);
    EXPECT_FALSE(router->isHandler());
}

TEST_F(SignInRouterTest, WithoutClaudeDesktopTheRegistrationStays) {
    handlers.setHandler("claude", own.bundle(), true); // left over: nothing kept to put back
    SignInRouter lonely(SignInRouter::Services{*workspace, handlers, loop, log, own.bundle(),
                                               [this] { return loop.now(); },
                                               testing::uniqueBundleID("absent")});
    lonely.arm(folder, "Work", 300s);
    lonely.handle(link); // idle links would go to Claude; armed, the window isn't there
    loop.settle();
    EXPECT_FALSE(lonely.armed());
    EXPECT_EQ(lonely.currentHandler(), own.bundle());
    lonely.handle(link);
    loop.settle();
    EXPECT_TRUE(claude.runs().empty());
}

TEST_F(SignInRouterTest, OtherTextIsDroppedUnlogged) {
    for (const std::string_view text : {"https://example.com/x", "no scheme", "claude", "",
                                        "claude://a b", "cl aude://x", "claude://%zz"}) {
        router->handle(text);
    }
    loop.settle();
    EXPECT_TRUE(log.entries.empty());
    EXPECT_TRUE(claude.runs().empty());
}

TEST_F(SignInRouterTest, RedactionKeepsSchemeHostAndPathOnly) {
    struct Case {
        std::string_view in;
        std::string out;
    };
    for (const Case& c : {Case{"claude://cb/x?code=1#f", "claude://cb/x"},
                          Case{"claude://user:secret@host:8443/p/q?x#y", "claude://host/p/q"},
                          Case{"claude://[::1]:80/p", "claude://[::1]/p"},
                          Case{"claude:opaque?token", "claude://opaque"},
                          Case{"no-scheme#frag", "?://no-scheme"}}) {
        EXPECT_EQ(SignInRouter::redactedLink(c.in), c.out) << c.in;
    }
}

TEST_F(SignInRouterTest, AFolderInTheListsPlaceFailsArmingAndStaysIdle) {
    tltest::makeDirs(config + "/mimeapps.list");
    EXPECT_THROW(router->arm(folder, "Work", 300s), TwinLanternError);
    EXPECT_FALSE(router->armed());
    EXPECT_FALSE(loop.hasTimers());
    EXPECT_THAT(log.messages().back(), ::testing::StartsWith("arm failed: Couldn't change"));
    EXPECT_TRUE(changes.empty());
}

// GNOME's own list takes the handler, then the plain list can't be written (the disk fills
// up): the user's line comes back in GNOME's list too, not only in the record.
TEST_F(SignInRouterTest, ATakeCutShortGivesBackTheListsItChanged) {
    const auto cutShort = makeRouter(gnomeHandlers, {});
    const std::string plain = userHandlerInTwoLists();
    const std::string mine = tltest::readFile(gnomeList());
    ASSERT_GT(plain.size(), 8192u);

    {
        const tltest::FileSizeLimit small(4096);
        EXPECT_THROW(cutShort->arm(folder, "Work", 300s), TwinLanternError);
    }

    EXPECT_FALSE(cutShort->armed());
    EXPECT_EQ(tltest::readFile(gnomeList()), mine);
    EXPECT_EQ(tltest::readFile(config + "/mimeapps.list"), plain);
    EXPECT_FALSE(cutShort->isHandler());
}

// Giving back stops half way (GNOME's list back, the plain one too large to write), then
// the app ends: the next start gives the user's line back in the list that still names
// us, though GNOME's list already names the user's handler, and only then drops the record.
TEST_F(SignInRouterTest, AStartAfterAGiveBackCutShortFinishesIt) {
    const std::string record = home.home() + "/support/claude-handler-before.json";
    const auto start = [&] {
        return makeRouter(gnomeHandlers, record);
    };
    const std::string plain = userHandlerInTwoLists();
    const std::string mine = tltest::readFile(gnomeList());
    {
        auto first = start();
        first->arm(folder, "Work", 300s);
        ASSERT_TRUE(first->isHandler());
        const tltest::FileSizeLimit small(4096);
        first->disarm();
    }
    ASSERT_EQ(tltest::readFile(gnomeList()), mine);
    ASSERT_NE(tltest::readFile(config + "/mimeapps.list"), plain);
    ASSERT_TRUE(tltest::exists(record));

    start()->restoreIfLeftOver();
    EXPECT_EQ(tltest::readFile(gnomeList()), mine);
    EXPECT_EQ(tltest::readFile(config + "/mimeapps.list"), plain);
    EXPECT_FALSE(tltest::exists(record));
    // A start with nothing left to give back changes nothing.
    start()->restoreIfLeftOver();
    EXPECT_EQ(tltest::readFile(config + "/mimeapps.list"), plain);
}

TEST_F(SignInRouterTest, ALeftOverRegistrationGoesBackToClaude) {
    router->restoreIfLeftOver();
    EXPECT_TRUE(log.entries.empty());
    router->arm(folder, "Work", 300s);
    router->restoreIfLeftOver();
    EXPECT_TRUE(router->armed());
    router.reset();
    EXPECT_FALSE(loop.hasTimers());
    router = makeRouter();
    router->restoreIfLeftOver();
    EXPECT_EQ(router->currentHandler(), claude.bundle());
}

} // namespace
} // namespace twinlantern
