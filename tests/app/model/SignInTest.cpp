#include "tests/support/app/AppFixture.h"

#include "TwinLanternMac/apps/ChatGPTAppAdapter.h"
#include "TwinLanternMac/signin/SignInRouter.h"
#include "core/base/ShellQuote.h"
#include "platform/Workspace.h"
#include "platform/test/RecordingLog.h"
#include "tests/support/MachineWideTurn.h"
#include "tests/support/Profiles.h"
#include "tests/support/fakeapp/FakeApp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace twinlantern;
using namespace twinlantern::app;
using namespace std::chrono_literals;
using app::test::AppFixture;
using ::testing::HasSubstr;

namespace {

// A terminal that records each start in a folder of its own (its pid): the arguments and
// the script, then runs the script (by its shebang) there with the output kept. It needs
// no PATH. How it starts the script: at once, only once the test writes "go" into its
// records folder, or never (it closes at once, as a terminal does whose shell is missing).
struct FakeTerminal {
    // atOnce runs the script immediately, onGo waits for the go file, never exits with 127 without
    // running it.
    enum class Runs { atOnce, onGo, never };
    // Each start adds a folder named by the terminal's pid; the test's go file also lands here.
    std::string records;

    FakeTerminal(const AppFixture& f, const std::string& path, Runs runs = Runs::atOnce)
        : records(f.home.home() + "/terminal") {
        tltest::makeDirs(records);
        // Run from inside the pid folder, so ../go is the go file in the records folder; it checks
        // every 0.05 seconds.
        const std::string wait = "while [ ! -e ../go ]; do /bin/sleep 0.05; done\n";
        // The script path is the second argument, after -e. It is copied before it runs because
        // the sign-in script deletes itself, and done receives its exit status.
        tltest::writeFile(path,
                          "#!/bin/sh\n"
                          "d='" +
                              records +
                              "'/$$\n"
                              "/bin/mkdir \"$d\" && cd \"$d\" || exit 1\n"
                              "printf '%s\\n' \"$@\" > argv\n"
                              "/bin/cp \"$2\" script\n" +
                              (runs == Runs::never  ? std::string("echo 127 > done; exit 127\n")
                               : runs == Runs::onGo ? wait
                                                    : std::string()) +
                              "\"$2\" > out 2>&1\n"
                              "echo $? > done\n",
                          0755);
    }
    // Installed as x-terminal-emulator in the fixture's bin, which is on the model's path.
    FakeTerminal(const AppFixture& f, Runs runs)
        : FakeTerminal(f, f.bin + "/x-terminal-emulator", runs) {}
    void go() const { tltest::writeFile(records + "/go", ""); }
    explicit FakeTerminal(const AppFixture& f) : FakeTerminal(f, f.bin + "/x-terminal-emulator") {}

    std::size_t starts() const { return tltest::folderEntries(records).size(); }
    // The first start's files.
    bool finished() const { return starts() > 0 && tltest::exists(folder() + "/done"); }
    std::string file(const std::string& name) const {
        return tltest::readFile(folder() + "/" + name);
    }
    // Throws from at(0) if the terminal has never started.
    std::string folder() const { return records + "/" + tltest::folderEntries(records).at(0); }
};

// `claude auth login` marks the folder signed in; anything else is the fixture's fake.
void writeLoggingInClaude(AppFixture& f) {
    // The fixture's fake tool goes into a subfolder, and the wrapper forwards every other call to
    // it.
    f.writeFakeTool(f.bin + "/real", "claude");
    tltest::writeFile(f.bin + "/claude",
                      "#!/bin/sh\n"
                      "if [ \"$1 $2\" = 'auth login' ]; then\n"
                      "  printf 'me@example.com' > \"$CLAUDE_CONFIG_DIR/signed-in\"; exit 0\n"
                      "fi\n"
                      "exec '" +
                          f.bin + "/real/claude' \"$@\"\n",
                      0755);
}

TEST(TerminalSignIn, TheLoginInATerminalIsSeenByTheFirstPollAtThreeSeconds) {
    AppFixture f;
    f.captureFeedback();
    FakeTerminal terminal(f);
    writeLoggingInClaude(f);
    const Profile work = tltest::profile("work-1", "Work");
    f.writeDocument({1, {work}, {}, {}});
    auto model = f.model(false);
    // The sign-in is keyed by profile id and tool, as the set below shows.
    model->signIn(work, ToolKind::claudeCode);
    EXPECT_FALSE(model->alert());
    EXPECT_EQ(model->signingIn(), std::set<std::string>{"work-1/claude-code"});
    ASSERT_TRUE(f.scheduler.runUntil([&] { return terminal.finished(); }));
    EXPECT_THAT(terminal.file("out"), HasSubstr("Sign Work in to Claude Code"));
    EXPECT_THAT(terminal.file("out"), HasSubstr("\nDone. You can close this window.\n"));
    // The script carries the model's search path, shell-quoted, so it works without the terminal's
    // own PATH.
    EXPECT_THAT(terminal.file("script"),
                HasSubstr("export PATH=" + ShellQuote::quote(f.bin + ":/usr/bin:/bin") + "\n"));
    // The script lay where no terminal splits its path, and deleted itself there.
    EXPECT_THAT(terminal.file("argv"),
                ::testing::StartsWith("-e\n" + f.home.home() + "/.cache/twinlantern/sign-in/"));
    // The script lay in the cache folder and removed itself after it ran.
    EXPECT_EQ(tltest::folderEntries(f.home.home() + "/.cache/twinlantern/sign-in"),
              std::vector<std::string>{});

    // The first poll is due at exactly three seconds, so nothing has run at 2999 ms. The wrapper
    // answered the login itself, so no fake-tool call has been logged.
    f.scheduler.advance(2999ms);
    EXPECT_TRUE(f.calls().empty());
    EXPECT_TRUE(f.posted.empty());
    f.scheduler.advance(1ms);
    // U+2068 and U+2069 isolate the profile name from the text around it.
    EXPECT_EQ(f.posted, std::vector<std::string>{"\u2068Work\u2069 is signed in to Claude Code"});
    EXPECT_TRUE(model->signingIn().empty());
    ASSERT_TRUE(model->status(work, ToolKind::claudeCode));
    EXPECT_EQ(model->status(work, ToolKind::claudeCode)->account.email, "me@example.com");
    // The poll stopped with its first success: its one call logged a start and an end, and 30 more
    // seconds add nothing.
    f.scheduler.advance(30s);
    EXPECT_EQ(f.calls().size(), 2u); // one check: start and end
}

TEST(TerminalSignIn, WithoutALoginThePollGivesUpSilentlyAfterTwoHundredChecks) {
    AppFixture f;
    f.captureFeedback();
    FakeTerminal terminal(f);
    const Profile work = tltest::profile("work-1", "Work");
    f.writeDocument({1, {work}, {}, {}});
    auto model = f.model(false);
    model->signIn(work, ToolKind::claudeCode);
    ASSERT_TRUE(f.scheduler.runUntil([&] { return terminal.finished(); }));
    // At three-second intervals the 200th check falls at 600 seconds, so one second earlier the
    // sign-in is still open.
    f.scheduler.advance(599s);
    EXPECT_TRUE(model->isSigningIn(work, ToolKind::claudeCode));
    f.scheduler.advance(1s);
    EXPECT_TRUE(model->signingIn().empty());
    // The terminal's login, then 200 checks; each call logs a start and an end.
    EXPECT_EQ(f.calls().size(), 402u);
    // The poll has stopped, so no further calls follow.
    f.scheduler.advance(60s);
    EXPECT_EQ(f.calls().size(), 402u);
    EXPECT_TRUE(f.posted.empty());
    EXPECT_FALSE(model->alert());
    ASSERT_TRUE(model->status(work, ToolKind::claudeCode));
    EXPECT_NE(model->status(work, ToolKind::claudeCode)->state, ToolStatus::Case::signedIn);
}

TEST(TerminalSignIn, AHostileNameAndAnOddHomeArePrintedAndNeverRun) {
    AppFixture f;
    f.captureFeedback();
    FakeTerminal terminal(f);
    writeLoggingInClaude(f);
    // A home whose path contains a single quote, double quotes and a space.
    const std::string odd = f.home.home() + "/it's my \"home\"";
    tltest::makeDirs(odd);
    // No path under that home is one a terminal passes on whole: a new folder in TMPDIR.
    f.environment["TMPDIR"] = f.home.home() + "/tmp";
    tltest::makeDirs(f.environment["TMPDIR"]);
    const Paths paths(odd, odd + "/Applications");
    const std::string name = "O'Brien $(touch pwned) \"x\"";
    // Built directly rather than through f.model, so that the model uses the odd home.
    AppModel model(paths, std::nullopt, false, f.services());
    const auto created =
        model.createProfile(name, std::nullopt, {ToolKind::claudeCode}, Profile::Storage::managed);
    ASSERT_TRUE(created) << model.alert().value_or("");
    model.signIn(*created, ToolKind::claudeCode);
    ASSERT_FALSE(model.alert()) << *model.alert();
    ASSERT_TRUE(f.scheduler.runUntil([&] { return terminal.finished(); }));
    EXPECT_THAT(terminal.file("out"), HasSubstr("Sign " + name + " in to Claude Code"));
    EXPECT_THAT(terminal.file("out"), HasSubstr("\nDone. You can close this window.\n"));
    // The script runs in the terminal's record folder, so a substitution that ran would have
    // created the pwned file there.
    EXPECT_FALSE(tltest::exists(terminal.folder() + "/pwned"));
    EXPECT_THAT(terminal.file("argv"),
                ::testing::StartsWith("-e\n" + f.environment["TMPDIR"] + "/twinlantern-sign-in-"));
    // The login wrote into the profile's folder under the odd home.
    const std::string folder = paths.dataDirectory(ToolKind::claudeCode, created->id).value();
    EXPECT_TRUE(tltest::exists(folder + "/signed-in"));
    // The first poll, at three seconds, sees the signed-in file.
    f.scheduler.advance(3s);
    EXPECT_EQ(f.posted,
              std::vector<std::string>{"\u2068" + name + "\u2069 is signed in to Claude Code"});
}

TEST(TerminalSignIn, WithoutATerminalProgramTheAlertAndNoKey) {
    AppFixture f;
    // TERMINAL names a program that doesn't exist, so starting the terminal fails at once.
    f.environment["TERMINAL"] = "no-such-terminal";
    const Profile work = tltest::profile("work-1", "Work");
    f.writeDocument({1, {work}, {}, {}});
    auto model = f.model(false);
    model->signIn(work, ToolKind::claudeCode);
    EXPECT_EQ(model->alert(), "Couldn't open Terminal for sign-in.");
    EXPECT_TRUE(model->signingIn().empty());
    // With no sign-in open, nothing is polled.
    f.scheduler.advance(10s);
    EXPECT_TRUE(f.calls().empty());
}

// A terminal that closes without running the script (its shell is missing, it failed to
// start) leaves the script where it was put: after a bounded wait the sign-in says so,
// stops polling and no longer holds Codex back.
TEST(TerminalSignIn, ATerminalThatNeverRanTheScriptGetsTheAlertInsteadOfTenSilentMinutes) {
    AppFixture f;
    f.captureFeedback();
    FakeTerminal terminal(f, FakeTerminal::Runs::never);
    const Profile work = tltest::profile("work-1", "Work", Profile::Storage::managed,
                                         {ToolKind::claudeCode, ToolKind::codex});
    f.writeDocument({1, {work}, {}, {}});
    auto model = f.model(false);
    model->signIn(work, ToolKind::codex);
    ASSERT_FALSE(model->alert()) << *model->alert();
    ASSERT_TRUE(f.scheduler.runUntil([&] { return terminal.finished(); }));
    const std::string folder = f.home.home() + "/.cache/twinlantern/sign-in";
    // The script stays in the cache folder because it never ran to delete itself.
    ASSERT_EQ(tltest::folderEntries(folder).size(), 1u);

    // The wait lasts fifteen seconds: one millisecond earlier there is no alert and Codex is still
    // held.
    f.scheduler.advance(14999ms);
    EXPECT_FALSE(model->alert());
    EXPECT_TRUE(model->codexSignInRunning());
    f.scheduler.advance(1ms);
    EXPECT_EQ(model->alert(), "Couldn't open Terminal for sign-in.");
    EXPECT_TRUE(model->signingIn().empty());
    // Taken back, so a terminal that comes up late runs nothing.
    EXPECT_EQ(tltest::folderEntries(folder), std::vector<std::string>{});
    const std::size_t calls = f.calls().size();
    f.scheduler.advance(600s);
    // Polling stopped with the alert, so ten more minutes add no calls and post nothing.
    EXPECT_EQ(f.calls().size(), calls);
    EXPECT_TRUE(f.posted.empty());

    // Codex is free again.
    model->setAlert(std::nullopt);
    model->signIn(work, ToolKind::codex);
    EXPECT_FALSE(model->alert());
    EXPECT_TRUE(model->codexSignInRunning());
}

// A slow terminal that runs the script within the wait is no failure.
TEST(TerminalSignIn, ATerminalThatStartsTheScriptLateIsLeftToFinish) {
    AppFixture f;
    f.captureFeedback();
    FakeTerminal terminal(f, FakeTerminal::Runs::onGo);
    writeLoggingInClaude(f);
    const Profile work = tltest::profile("work-1", "Work");
    f.writeDocument({1, {work}, {}, {}});
    auto model = f.model(false);
    model->signIn(work, ToolKind::claudeCode);
    // Ten seconds is still inside the fifteen-second wait, so going now counts as a late start,
    // not a failure.
    f.scheduler.advance(10s);
    terminal.go();
    ASSERT_TRUE(f.scheduler.runUntil([&] { return terminal.finished(); }));
    // Enough time for a three-second poll to see the login the script made.
    f.scheduler.advance(10s);
    EXPECT_FALSE(model->alert());
    EXPECT_EQ(f.posted, std::vector<std::string>{"\u2068Work\u2069 is signed in to Claude Code"});
    EXPECT_TRUE(model->signingIn().empty());
}

TEST(TerminalSignIn, AToolThatIsntThereHasNothingToSignInTo) {
    AppFixture f;
    FakeTerminal terminal(f);
    const Profile work = tltest::profile("work-1", "Work");
    f.writeDocument({1, {work}, {}, {}});
    // The second argument is the search path; here it finds no tool.
    auto model = f.model(false, "/nowhere");
    model->signIn(work, ToolKind::claudeCode);
    EXPECT_EQ(model->alert(), "Claude Code isn't installed, so there's nothing to sign in to yet.");
    EXPECT_TRUE(model->signingIn().empty());
    // The check comes before any terminal is started.
    EXPECT_EQ(terminal.starts(), 0u);
}

TEST(CodexSignIn, OneProfileAtATimeWhileClaudeCodeAndTheAppWatchNeverBlock) {
    AppFixture f;
    FakeTerminal terminal(f);
    // A fake of the ChatGPT app, so that openApp has something to open and watch.
    tltest::FakeApp chatGPT(f.home.paths.applicationsDirectory, "ChatGPT",
                            ChatGPTAppAdapter::appBundleID);
    const Profile a = tltest::profile("a-1", "A", Profile::Storage::managed,
                                      {ToolKind::chatGPTApp, ToolKind::codex});
    const Profile b = tltest::profile("b-1", "B", Profile::Storage::managed,
                                      {ToolKind::claudeCode, ToolKind::codex});
    f.writeDocument({1, {a, b}, {}, {}});
    auto model = f.model(false);

    // A watched ChatGPT sign-in of A doesn't hold back Codex.
    model->openApp(a, ToolKind::chatGPTApp);
    // Settle so the watch of A's app sign-in is in place before Codex is asked.
    f.scheduler.settle();
    ASSERT_TRUE(model->isSigningIn(a, ToolKind::chatGPTApp));
    model->signIn(b, ToolKind::codex);
    EXPECT_FALSE(model->alert());
    EXPECT_TRUE(model->isSigningIn(b, ToolKind::codex));
    EXPECT_TRUE(model->codexSignInRunning());

    // A second Codex sign-in is refused while B's is open, and A is not marked as signing in.
    model->signIn(a, ToolKind::codex);
    EXPECT_EQ(model->alert(), "Finish the Codex sign-in that's already open first. Codex can "
                              "only sign in one profile at a time.");
    EXPECT_FALSE(model->isSigningIn(a, ToolKind::codex));
    model->setAlert(std::nullopt);

    // The Codex limit does not apply to other tools of the same profile.
    model->signIn(b, ToolKind::claudeCode);
    EXPECT_FALSE(model->alert());
    EXPECT_TRUE(model->isSigningIn(b, ToolKind::claudeCode));
    // Two terminals: B's Codex and B's Claude Code.
    ASSERT_TRUE(f.scheduler.runUntil([&] { return terminal.starts() == 2; }));

    // Once B's Codex poll ends, A may go.
    f.signIn(ToolKind::codex, "b-1", "b@example.com");
    f.scheduler.advance(3s);
    EXPECT_FALSE(model->codexSignInRunning());
    model->signIn(a, ToolKind::codex);
    EXPECT_FALSE(model->alert());
    EXPECT_TRUE(model->isSigningIn(a, ToolKind::codex));
    // A's Codex sign-in starts the third terminal.
    ASSERT_TRUE(f.scheduler.runUntil([&] { return terminal.starts() == 3; }));
}

TEST(CodexSignIn, WithAnEmptyPathTheScriptGetsTheFallback) {
    AppFixture f;
    // Only the app's own copy of Codex, and a terminal named by its full path.
    tltest::FakeApp chatGPT(f.home.paths.applicationsDirectory, "ChatGPT",
                            ChatGPTAppAdapter::appBundleID);
    f.writeFakeTool(chatGPT.bundle() + "/Contents/Resources/codex-cli/bin", "codex");
    // With no search path, the terminal can only be reached through TERMINAL holding its full
    // path.
    const std::string program = f.home.home() + "/term/terminal";
    tltest::makeDirs(f.home.home() + "/term");
    FakeTerminal terminal(f, program);
    f.environment["TERMINAL"] = program;
    const Profile work = tltest::profile("work-1", "Work");
    f.writeDocument({1, {work}, {}, {}});
    // An empty search path makes the script fall back to /usr/bin:/bin.
    auto model = f.model(false, "");
    model->signIn(work, ToolKind::codex);
    ASSERT_FALSE(model->alert()) << *model->alert();
    // The record's folder comes before its copy of the script: wait for the end.
    ASSERT_TRUE(f.scheduler.runUntil([&] { return terminal.finished(); }));
    EXPECT_EQ(terminal.starts(), 1U);
    const std::string script = terminal.file("script");
    EXPECT_THAT(script, HasSubstr("export PATH=/usr/bin:/bin\n"));
    // The only Codex is the one inside the app bundle, called by its quoted full path.
    EXPECT_THAT(script, HasSubstr(ShellQuote::quote(chatGPT.bundle() +
                                                    "/Contents/Resources/codex-cli/bin/codex") +
                                  " login"));
    EXPECT_THAT(script, HasSubstr("Sign Work in to Codex"));
}

// ---- Google ----

// A GNOME session's lists, with the router keeping the user's handler where the app has
// it.
struct GoogleFixture {
    AppFixture f;
    std::string config = f.home.home() + "/.config";
    std::string record = f.home.paths.supportDirectory() + "/claude-handler-before.json";
    // The router gets its own environment. The constructor also copies it into the model's
    // environment without replacing keys the fixture has already set.
    Environment routerEnvironment{{"HOME", f.home.home()},
                                  {"PATH", "/usr/bin:/bin"},
                                  {"XDG_CONFIG_HOME", config},
                                  {"XDG_DATA_HOME", f.home.home() + "/.local/share"},
                                  {"XDG_DATA_DIRS", f.home.home() + "/sys"},
                                  {"XDG_CONFIG_DIRS", f.home.home() + "/etc"},
                                  {"XDG_CURRENT_DESKTOP", "GNOME"}};
    tltest::FakeApp own{f.home.home() + "/apps", "TwinLantern",
                        tltest::uniqueBundleID("twinlantern")};
    const std::unique_ptr<platform::Workspace> workspace =
        platform::makeWorkspace(f.home.paths, routerEnvironment);
    platform::SchemeHandlers handlers{f.home.home(), routerEnvironment};
    platform::RecordingLog log;
    // Members are initialized in declaration order, and makeRouter uses workspace, handlers, log,
    // own and record, so those must be declared above this line.
    std::unique_ptr<SignInRouter> router = makeRouter();
    std::unique_ptr<AppModel> model;

    GoogleFixture() {
        for (const auto& [name, value] : routerEnvironment) {
            f.environment.try_emplace(name, value);
        }
    }
    std::unique_ptr<SignInRouter> makeRouter() {
        return std::make_unique<SignInRouter>(
            SignInRouter::Services{*workspace, handlers, f.scheduler, log, own.bundle(),
                                   [this] { return f.scheduler.clock().monotonicNow(); },
                                   DesktopInstall::bundleID, record});
    }
    void makeModel() {
        AppServices services = f.services();
        // The model holds the router's raw pointer, so the router must outlive it.
        services.signInRouter = router.get();
        model = std::make_unique<AppModel>(f.home.paths, std::nullopt, false, services);
    }
    // The run ends as a kill ends it, with no disarm, and the app starts again.
    void restart() {
        // The model goes before the router it points to; the router is dropped without being
        // disarmed.
        model.reset();
        router.reset();
        router = makeRouter();
        makeModel();
        // The new router puts back any handler left in the record.
        router->restoreIfLeftOver();
        f.scheduler.settle();
    }
    ~GoogleFixture() {
        // The model goes first here as well, because it holds the router's pointer.
        model.reset();
        router.reset();
    }
};

TEST(GoogleSignIn, ASystemProfileDoesNothingAtAll) {
    GoogleFixture g;
    const Profile usual =
        tltest::profile("usual-1", "Usual", Profile::Storage::system, {ToolKind::claudeDesktop});
    g.f.writeDocument({1, {usual}, {}, {}});
    g.makeModel();
    bool done = false;
    g.model->signInWithGoogle(usual, [&] { done = true; });
    // A system profile leaves nothing to do: the callback still runs, nothing is logged and
    // nothing is armed.
    g.f.scheduler.advance(1s);
    EXPECT_TRUE(done);
    EXPECT_TRUE(g.log.entries.empty());
    EXPECT_FALSE(g.model->alert());
    EXPECT_FALSE(g.router->armed());
}

TEST(GoogleSignIn, WithoutClaudeTheAlertSaysSoAndNothingIsArmed) {
    GoogleFixture g;
    const Profile work =
        tltest::profile("work-1", "Work", Profile::Storage::managed, {ToolKind::claudeDesktop});
    g.f.writeDocument({1, {work}, {}, {}});
    g.makeModel();
    bool done = false;
    g.model->signInWithGoogle(work, [&] { done = true; });
    // The desktop app isn't installed, so the request is logged and then fails with the alert.
    g.f.scheduler.settle();
    EXPECT_TRUE(done);
    EXPECT_EQ(g.model->alert(), "Couldn't set up Google sign-in: Claude Desktop isn't installed. "
                                "Signing in with your email address always works.");
    EXPECT_FALSE(g.router->armed());
    EXPECT_EQ(g.log.messages(), std::vector<std::string>{"google sign-in requested for work-1"});
    EXPECT_EQ(g.log.entries[0].category, "google-sign-in");
    // A failed attempt shows the alert and no toast.
    EXPECT_FALSE(g.model->toast());
}

TEST(GoogleSignIn, OpensTheProfilesClaudeArmsTheRouterAndSaysWhatToClick) {
    tltest::MachineWideTurn turn; // a fake with Claude's own bundle id
    GoogleFixture g;
    tltest::FakeApp claude(g.f.home.paths.applicationsDirectory, "Claude",
                           DesktopInstall::bundleID);
    const Profile work =
        tltest::profile("work-1", "Work", Profile::Storage::managed, {ToolKind::claudeDesktop});
    g.f.writeDocument({1, {work}, {}, {}});
    g.makeModel();
    bool done = false;
    g.model->signInWithGoogle(work, [&] { done = true; });
    g.f.scheduler.settle();
    ASSERT_TRUE(done);
    EXPECT_FALSE(g.model->alert()) << *g.model->alert();
    const std::string folder =
        g.f.home.paths.dataDirectory(ToolKind::claudeDesktop, work.id).value();
    // Armed with the profile's data folder and name, for 300 seconds from now; settling left the
    // fake clock where it was.
    ASSERT_TRUE(g.router->armed());
    EXPECT_EQ(g.router->armed()->userDataDirectory, folder);
    EXPECT_EQ(g.router->armed()->profileName, "Work");
    EXPECT_EQ(g.router->armed()->until, g.f.scheduler.clock().monotonicNow() + 300s);
    EXPECT_EQ(g.router->currentHandler(), g.own.bundle());
    // Taking over the handler writes the plain list under XDG_CONFIG_HOME.
    EXPECT_TRUE(tltest::exists(g.config + "/mimeapps.list"));
    EXPECT_EQ(g.model->toast(), "Now click \u201c" + std::string("Continue with Google") +
                                    "\u201d in Claude \u2014 \u2068Work\u2069.");
    EXPECT_TRUE(g.model->isRunning(work, ToolKind::claudeDesktop));
    const auto lines = g.log.messages();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "google sign-in requested for work-1");
    EXPECT_EQ(lines[1], "window opened or focused");
    ASSERT_TRUE(g.f.scheduler.runUntil([&] { return claude.runs().size() == 1; }));
    // The desktop app started with this profile's data folder.
    EXPECT_EQ(claude.run(claude.runs()[0])->argv.at(1), "--user-data-dir=" + folder);
    // Disarmed before the fixture and the fake app are torn down.
    g.router->disarm();
}

// ---- Remove everything during a sign-in ----

// The user's own claude:// handler in GNOME's list and the plain one, in their own words;
// a large list can't be written under a file-size limit of 4096 bytes.
struct UsersLists {
    // Both lists name the user's own handler, which the router must give back byte for byte.
    std::string gnome = "[Default Applications]\nx-scheme-handler/claude=my-claude.desktop\n";
    // CRLF, spaces around "=", trailing semicolons and no final newline, so only a byte-exact
    // write-back matches.
    std::string plain = "# mine\r\n[Default Applications]\ntext/html=f.desktop\n"
                        "x-scheme-handler/claude = my-claude.desktop;\n\n[Added Associations]\n"
                        "x-scheme-handler/claude=my-claude.desktop;";

    explicit UsersLists(const GoogleFixture& g, bool largeGnome = false, bool largePlain = false) {
        // Each extra line is about 25 bytes, so 400 of them push a list well past 4096 bytes and
        // make its write-back fail under the limit.
        for (int i = 0; i < 400; ++i) {
            const std::string line = "text/x-other" + std::to_string(i) + "=f.desktop";
            gnome += largeGnome ? line + "\n" : "";
            plain += largePlain ? "\n" + line : "";
        }
        // The desktop entry that the user's handler refers to.
        tltest::writeFile(g.f.home.home() + "/.local/share/applications/my-claude.desktop",
                          "[Desktop Entry]\nType=Application\nName=Mine\nExec=/usr/bin/true %u\n");
        tltest::makeDirs(g.config);
        tltest::writeFile(g.config + "/gnome-mimeapps.list", gnome);
        tltest::writeFile(g.config + "/mimeapps.list", plain);
    }
    void expectBack(const GoogleFixture& g) const {
        EXPECT_EQ(tltest::readFile(g.config + "/gnome-mimeapps.list"), gnome);
        EXPECT_EQ(tltest::readFile(g.config + "/mimeapps.list"), plain);
        // With both lists back, the fixture's app no longer handles the links.
        EXPECT_FALSE(g.router->isHandler());
    }
};

// The profile, shared by the removal tests, whose Google sign-in arms the router.
const Profile signingIn =
    tltest::profile("work-1", "Work", Profile::Storage::managed, {ToolKind::claudeDesktop});

// The model over one profile whose Google sign-in has armed the router.
void signInWithGoogle(GoogleFixture& g) {
    g.f.writeDocument({1, {signingIn}, {}, {}});
    g.makeModel();
    bool done = false;
    g.model->signInWithGoogle(signingIn, [&] { done = true; });
    // ASSERT stops only this helper; callers go on after a failure.
    ASSERT_TRUE(g.f.scheduler.runUntil([&] { return done; }));
    ASSERT_TRUE(g.router->armed());
}

void removeAndWait(GoogleFixture& g) {
    bool done = false;
    g.model->removeEverything([&] { done = true; });
    ASSERT_TRUE(g.f.scheduler.runUntil([&] { return done; }));
}

void removeUnderSizeLimit(GoogleFixture& g) {
    // The limit lasts only for this one removal.
    const tltest::FileSizeLimit small(4096);
    removeAndWait(g);
}

// The router's record of the user's handler lives in the support folder: the handler goes
// back before the folder does, whether the sign-in was armed before the removal or a late
// one armed it while the profiles went.
TEST(RemoveEverything, DuringASignInTheUsersHandlerIsBackBeforeTheFolderGoes) {
    // The same checks for a router armed before the removal and for one armed during it.
    for (const bool midway : {false, true}) {
        SCOPED_TRACE(midway ? "armed midway" : "armed before");
        tltest::MachineWideTurn turn;
        GoogleFixture g;
        tltest::FakeApp claude(g.f.home.paths.applicationsDirectory, "Claude",
                               DesktopInstall::bundleID);
        // A bundle is needed so that installShell succeeds and the removal has a shell step to
        // report.
        g.f.makeBundle();
        const UsersLists mine(g);
        if (midway) {
            g.f.writeDocument({1, {signingIn}, {}, {}});
            g.makeModel();
            // The last step before the folder goes.
            g.f.onReport = [&](const std::string& message) {
                if (message == "Shell integration removed") {
                    g.router->arm(
                        g.f.home.paths.dataDirectory(ToolKind::claudeDesktop, signingIn.id).value(),
                        "Work", 300s);
                }
            };
        } else {
            signInWithGoogle(g);
        }
        g.model->installShell();
        ASSERT_FALSE(g.model->alert()) << *g.model->alert();

        removeAndWait(g);
        EXPECT_FALSE(g.model->alert()) << *g.model->alert();
        EXPECT_FALSE(g.router->armed());
        EXPECT_FALSE(tltest::exists(g.f.home.paths.supportDirectory()));
        // Reset so that reports after the restart don't arm the router again.
        g.f.onReport = nullptr;
        g.restart();
        // After the restart nothing is left to restore: the lists are already back and the record
        // went with the folder.
        mine.expectBack(g);
        EXPECT_FALSE(tltest::exists(g.record));
    }
}

// No list can be written back (the disk is full): the removal stops before anything goes,
// and the record keeps the user's handler for the next start.
TEST(RemoveEverything, AHandlerThatCantGoBackStopsItBeforeAnythingIsRemoved) {
    tltest::MachineWideTurn turn;
    GoogleFixture g;
    tltest::FakeApp claude(g.f.home.paths.applicationsDirectory, "Claude",
                           DesktopInstall::bundleID);
    // Both lists are large, so neither can be written back under the limit.
    const UsersLists mine(g, true, true);
    signInWithGoogle(g);
    // Arming replaced the user's handler in both lists.
    ASSERT_NE(tltest::readFile(g.config + "/gnome-mimeapps.list"), mine.gnome);
    ASSERT_NE(tltest::readFile(g.config + "/mimeapps.list"), mine.plain);
    const std::string folder =
        g.f.home.paths.dataDirectory(ToolKind::claudeDesktop, signingIn.id).value();
    const std::string before = tltest::readFile(g.f.home.paths.profilesFile());
    g.f.captureFeedback();

    removeUnderSizeLimit(g);
    // Since the handler couldn't go back, the removal stops before any profile or folder is
    // touched.
    EXPECT_EQ(g.model->alert(), std::string("Couldn't change the claude:// handler: ") +
                                    std::strerror(EFBIG) + ". Nothing was removed.");
    EXPECT_TRUE(g.f.posted.empty());
    EXPECT_EQ(tltest::readFile(g.f.home.paths.profilesFile()), before);
    EXPECT_TRUE(tltest::exists(folder));
    // The record stays, so that a later start can still give the handler back.
    EXPECT_TRUE(tltest::exists(g.record));

    // Without the limit, the new router restores both lists from the record and then drops it.
    g.restart();
    mine.expectBack(g);
    EXPECT_FALSE(tltest::exists(g.record));
}

// Only GNOME's list went back, so another app opens the links now, but the plain list
// still names this one: trying again puts it back instead of dropping the record with the
// folder.
TEST(RemoveEverything, TryingAgainAfterAHandlerWentBackOnlyInPartFinishesIt) {
    tltest::MachineWideTurn turn;
    GoogleFixture g;
    tltest::FakeApp claude(g.f.home.paths.applicationsDirectory, "Claude",
                           DesktopInstall::bundleID);
    // Only the plain list is large, so GNOME's list goes back and the plain one doesn't.
    const UsersLists mine(g, false, true);
    signInWithGoogle(g);

    removeUnderSizeLimit(g);
    ASSERT_TRUE(g.model->alert());
    ASSERT_EQ(tltest::readFile(g.config + "/gnome-mimeapps.list"), mine.gnome);
    ASSERT_NE(tltest::readFile(g.config + "/mimeapps.list"), mine.plain);
    // GNOME's list decides which handler is used, so the fixture's app no longer handles the links
    // even though the plain list still names it.
    ASSERT_FALSE(g.router->isHandler());
    g.model->setAlert(std::nullopt);

    // Without the limit, a second try writes the plain list back before removing the folder that
    // holds the record.
    removeAndWait(g);
    EXPECT_FALSE(g.model->alert()) << *g.model->alert();
    EXPECT_FALSE(tltest::exists(g.f.home.paths.supportDirectory()));
    g.restart();
    mine.expectBack(g);
}

} // namespace
