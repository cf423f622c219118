/*
 * Tests how SignInLauncher writes a sign-in script, chooses the folder it goes in and starts a
 * terminal on it. Most tests put a fake x-terminal-emulator first on PATH (writeFakeTerminal). It
 * records its argv and the script's mode and text, runs the script, and writes "done" last, so
 * each test waits for that file before checking anything. The fixture gives each test a temporary
 * home, a scratch folder and an Environment. open() builds a fresh Workspace from `environment` on
 * every call, so a test that changes `environment` or `scratch` between calls changes the next
 * launch. Tests that need a second account, a private mount namespace or an Xvfb server skip when
 * the machine can't provide one.
 */
#include "TwinLanternMac/signin/SignInLauncher.h"
#include "core/base/ShellQuote.h"

#include "core/base/PathUtil.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "platform/Workspace.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/FakeTools.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Programs.h"
#include "tests/support/SessionBus.h"
#include "tests/support/TestSupport.h"
#include "tests/support/x11/Xdotool.h"
#include "tests/support/x11/XvfbServer.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>

namespace twinlantern {
namespace {

// A terminal that records its argv, the script's mode and text, then runs the script
// from its record folder (by its shebang, or by bash when "use-bash" is there).
void writeFakeTerminal(const std::string& path, const std::string& records) {
    // The folder must exist before the fake terminal runs, because the fake terminal writes into
    // it and cd's into it. Its path is pasted between single quotes in the shell text, so it must
    // not contain a quote itself.
    tltest::makeDirs(records);
    // "$2" is the script, since the launcher passes "-e" and then the path. The mode and a copy
    // are taken before the script runs, because the script deletes itself as its first step. done
    // is written last and holds the script's exit status, so once it exists, argv, mode, script
    // and out are all complete.
    tltest::writeFile(path,
                      "#!/bin/sh\n"
                      "d='" +
                          records +
                          "'\n"
                          "printf '%s\\n' \"$@\" > \"$d/argv\"\n"
                          "stat -c %a \"$2\" > \"$d/mode\"\n"
                          "cp \"$2\" \"$d/script\"\n"
                          "cd \"$d\"\n"
                          "if [ -f use-bash ]; then bash \"$2\" > out 2>/dev/null; "
                          "else \"$2\" > out 2>/dev/null; fi\n"
                          "echo $? > done\n",
                      0755);
}

// True once the path appears; false if tltest::eventually gives up first, which lets callers
// ASSERT on it rather than hang.
bool waitFor(const std::string& path) {
    return tltest::eventually([&] { return tltest::exists(path); });
}

// A machine without zsh: a private mount namespace where /usr/bin/zsh (and so /bin/zsh)
// is /dev/null, which no one can run; a user namespace too, unless we are root. The
// shell text that runs "$@" there.
std::string withoutZsh() {
    // The bind mount covers /usr/bin/zsh with /dev/null, so zsh can't be run inside the namespace.
    // A mount namespace needs the privilege that --map-root-user grants through a user namespace
    // when the test is not root. Inside the inner sh, "$0" is the first word passed after the
    // text, and exec runs it with the rest. The text ends in a newline so it can be appended as a
    // wrapper script's last line.
    return std::string("exec /usr/bin/unshare --mount ") +
           (::geteuid() == 0 ? "" : "--map-root-user ") +
           "/bin/sh -c '/usr/bin/mount --bind /dev/null /usr/bin/zsh && exec \"$0\" \"$@\"' "
           "\"$@\"\n";
}

// Why a machine without zsh can't be made here; empty when it can.
std::string whyNoZshlessMachine() {
    // Traced: the outer sh gets $0=sh and $@=/bin/sh -c '[ ... ]'. The inner exec then runs
    // /bin/sh -c '[ ! -x /bin/zsh ] && [ ! -x /usr/bin/zsh ]' inside the namespace. It exits 0
    // only if the mount succeeded and neither zsh path is executable.
    const auto run = tltest::runProgram({"/bin/sh", "-c", withoutZsh(), "sh", "/bin/sh", "-c",
                                         "[ ! -x /bin/zsh ] && [ ! -x /usr/bin/zsh ]"},
                                        {{"PATH", "/usr/bin:/bin"}});
    // An empty string means a zsh-less machine can be made; otherwise the reason carries unshare's
    // or mount's stderr for the skip message.
    return run.exitCode == 0 ? std::string()
                             : "no private mount namespace here (unshare --mount): " + run.err;
}

class SignInLauncherTest : public ::testing::Test {
protected:
    // Members are initialised in declaration order, so home must come before the paths built from
    // home.home() below.
    tltest::TempHome home;
    std::string terminals = home.home() + "/terminals";
    std::string records = home.home() + "/records";
    std::string tools = home.home() + "/tools";
    // SetUp does not create this folder, so openTerminal has to create it. Tests may reassign it
    // before calling open().
    std::string scratch = home.home() + "/support/tmp";
    // The environment holds only HOME and PATH, with no TERMINAL. x-terminal-emulator is therefore
    // found in `terminals`, ahead of any real one in /usr/bin.
    Environment environment{{"HOME", home.home()}, {"PATH", terminals + ":/usr/bin:/bin"}};

    void SetUp() override {
        tltest::makeDirs(terminals);
        tltest::makeDirs(tools);
        writeFakeTerminal(terminals + "/x-terminal-emulator", records);
    }

    // The config folder has a space, to test quoting. ANTHROPIC_API_KEY sits in the last field;
    // the expected script shows it becomes "env -u ANTHROPIC_API_KEY", so the tool runs without
    // it.
    SignInCommand command(const tltest::FakeTool& tool) const {
        return {tool.path(),
                {"auth", "login"},
                {{"CLAUDE_CONFIG_DIR", home.home() + "/c d"}},
                {"ANTHROPIC_API_KEY"}};
    }

    // The default title has a non-ASCII dash that must reach the terminal unchanged. searchPath
    // becomes the script's exported PATH. The return value is the path of the script written under
    // `scratch`.
    std::string open(const SignInCommand& cmd, std::string_view title = "Claude Code — Work",
                     std::string_view searchPath = "/usr/bin:/bin") {
        const std::unique_ptr<platform::Workspace> workspace =
            platform::makeWorkspace(home.paths, environment);
        return SignInLauncher::openTerminal(*workspace, cmd, title, searchPath, scratch);
    }

    // Returns the TwinLanternError text. "no error" makes an unexpected success show up as a plain
    // mismatch in EXPECT_EQ.
    std::string failure(const SignInCommand& cmd) {
        try {
            open(cmd);
        } catch (const TwinLanternError& e) {
            return e.what();
        }
        return "no error";
    }
};

// Runs once with an exit code of 0 and once with 3. Each run checks the whole script text, its
// name and mode, the terminal's argv, the tool's call and environment, the closing line chosen
// from the exit code, and that the script is gone.
TEST_F(SignInLauncherTest, ScriptIsTheThirteenLinesAndReportsTheExitStatus) {
    struct Case {
        int exitCode;
        std::string lastLine;
    };
    for (const Case& c :
         {Case{0, "Done. You can close this window."},
          Case{3, "Sign-in didn't finish (exit 3). Close this window and try again from "
                  "TwinLantern."}}) {
        SCOPED_TRACE(c.exitCode);
        // Clearing records keeps the previous case's done file from satisfying waitFor too early.
        tltest::removeTree(records);
        tltest::makeDirs(records);
        // Each case gets its own tool folder, so calls() holds only this case's "auth login".
        const std::string own = tools + "/" + std::to_string(c.exitCode);
        tltest::makeDirs(own);
        tltest::FakeTool tool(own, "claude");
        tool.answer("signed in\n", "", c.exitCode);
        const std::string path = open(command(tool));

        // Strips scratch and its slash. The name must be "sign-in-" plus eight uppercase hex
        // digits plus ".command".
        const std::string name = path.substr(scratch.size() + 1);
        EXPECT_THAT(name, ::testing::MatchesRegex("sign-in-[0-9A-F]{8}\\.command"));
        ASSERT_TRUE(waitFor(records + "/done"));
        EXPECT_EQ(tltest::readFile(records + "/argv"), "-e\n" + path + "\n");
        // The mode is 700 (only the owner can read, write or run it), recorded by the fake
        // terminal before the script removed itself.
        EXPECT_EQ(tltest::readFile(records + "/mode"), "700\n");
        // The order matters. rm -f -- "$0" comes first so nothing stays behind, and "--" keeps a
        // path that starts with "-" from being read as an option. PATH is pinned next, then the
        // title is printed through printf '%s' so nothing in it is read as a format. The tool runs
        // under env with quoted values, rc keeps its status, and read -r holds the window open
        // until Return.
        const std::string expected =
            "#!/bin/sh\n"
            "# Opened by TwinLantern. Safe to close once you're signed in.\n"
            "/bin/rm -f -- \"$0\"\n"
            "export PATH=/usr/bin:/bin\n"
            "clear\n"
            "printf '\\033[1m%s\\033[0m\\n' 'Claude Code — Work'\n"
            "echo \"Follow the steps below. TwinLantern notices when you're signed in.\"\n"
            "echo\n"
            "env -u ANTHROPIC_API_KEY CLAUDE_CONFIG_DIR=" +
            ShellQuote::quote(home.home() + "/c d") + " " + ShellQuote::quote(tool.path()) +
            " auth login\n"
            "rc=$?\n"
            "echo\n"
            "if [ $rc -eq 0 ]; then echo \"Done. You can close this window.\"; else echo "
            "\"Sign-in didn't finish (exit $rc). Close this window and try again from "
            "TwinLantern.\"; fi\n"
            "read -r reply\n";
        EXPECT_EQ(tltest::readFile(records + "/script"), expected);
        const auto out = tltest::lines(tltest::readFile(records + "/out"));
        ASSERT_FALSE(out.empty());
        // The closing line is picked from rc: for 3 it reads "exit 3", which checks that the
        // status is carried through rather than a fixed message.
        EXPECT_EQ(out.back(), c.lastLine);
        EXPECT_EQ(tool.calls(), std::vector<std::string>{"auth login"});
        EXPECT_EQ(tool.lastEnvironment().at("CLAUDE_CONFIG_DIR"), home.home() + "/c d");
        EXPECT_FALSE(tltest::exists(path));
    }
}

// The title holds a quote, $(...), backticks, a newline, %s, a backslash, ESC and DEL. The search
// path holds $HOME and a space. Each must come out as literal text, both when the terminal runs
// the script by its shebang and when it runs it with bash.
TEST_F(SignInLauncherTest, HostileTitleAndPathStayInertUnderShAndBash) {
    const std::string title = "O'Brien $(touch pwned) \"x\" `id` \nline %s \\ \x1b[31mred\x7f";
    const std::string searchPath = "$HOME/with space/bin:" + tools + ":/usr/bin:/bin";
    // This is what the terminal prints: the newline, ESC and DEL are shown as \x0A, \x1B and \x7F,
    // while the quote, $(...), backticks, %s and the backslash are printed as they are.
    const std::string shown = "O'Brien $(touch pwned) \"x\" `id` \\x0Aline %s \\ \\x1B[31mred\\x7F";
    for (const bool byBash : {false, true}) {
        SCOPED_TRACE(byBash ? "bash" : "sh");
        tltest::removeTree(records);
        tltest::makeDirs(records);
        if (byBash) {
            // The use-bash marker makes the fake terminal run the script with bash instead of its
            // shebang.
            tltest::writeFile(records + "/use-bash", "");
        }
        tltest::FakeTool tool(tools, "codex");
        tool.answer("");
        open(command(tool), title, searchPath);
        ASSERT_TRUE(waitFor(records + "/done"));
        const std::string out = tltest::readFile(records + "/out");
        EXPECT_THAT(out, ::testing::StartsWith("\x1b[1m" + shown + "\x1b[0m\n"));
        // The tool sees PATH byte for byte, so $HOME was not expanded and the space did not split
        // it.
        EXPECT_EQ(tool.lastEnvironment().at("PATH"), searchPath);
        // The script runs with records as its working folder. Had the touch in the title run, an
        // extra entry would appear here.
        EXPECT_EQ(
            tltest::folderEntries(records),
            (byBash ? std::vector<std::string>{"argv", "done", "mode", "out", "script", "use-bash"}
                    : std::vector<std::string>{"argv", "done", "mode", "out", "script"}));
    }
}

// The script starts on a machine that has no zsh (Debian installs none by default).
TEST_F(SignInLauncherTest, TheScriptRunsOnAMachineWithoutZsh) {
    if (const std::string why = whyNoZshlessMachine(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // This wrapper puts the recording terminal in front of the arguments and then runs the
    // zsh-less namespace text. The recording terminal, and so the script, start where zsh can't be
    // run.
    tltest::writeFile(terminals + "/x-terminal-emulator",
                      "#!/bin/sh\nset -- '" + terminals + "/recording' \"$@\"\n" + withoutZsh(),
                      0755);
    writeFakeTerminal(terminals + "/recording", records);
    tltest::FakeTool tool(tools, "claude");
    tool.answer("signed in\n");
    const std::string path = open(command(tool));
    ASSERT_TRUE(waitFor(records + "/done"));
    EXPECT_EQ(tool.calls(), std::vector<std::string>{"auth login"});
    const auto out = tltest::lines(tltest::readFile(records + "/out"));
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "Done. You can close this window.");
    EXPECT_FALSE(tltest::exists(path));
}

// Deleted as its first step: while the sign-in runs there is nothing left in the folder,
// so closing the window then leaves nothing behind.
TEST_F(SignInLauncherTest, TheScriptIsGoneBeforeTheSignInStarts) {
    // The fake tool lists the scratch folder into `seen` at the moment it runs, that is, after the
    // script's first lines.
    const std::string seen = home.home() + "/seen";
    tltest::writeFile(tools + "/claude", "#!/bin/sh\nls -A '" + scratch + "' > '" + seen + "'\n",
                      0755);
    // This command sets and unsets no variables, so the tool is run directly.
    const SignInCommand cmd{tools + "/claude", {"auth", "login"}, {}, {}};
    const std::string path = open(cmd);
    ASSERT_TRUE(waitFor(records + "/done"));
    ASSERT_TRUE(tltest::exists(seen));
    // An empty listing (ls -A shows dotfiles too) proves the script was removed before the tool
    // started.
    EXPECT_EQ(tltest::readFile(seen), "");
    EXPECT_FALSE(tltest::exists(path));
}

// A terminal's window closes when its command ends: on a real terminal the closing line
// stays until the user presses Return.
TEST_F(SignInLauncherTest, TheLastLineStaysUntilReturn) {
    // Runs the script on a pseudo-terminal with no terminal emulator, to see that it waits for
    // input after its last line.
    tltest::FakeTool tool(tools, "claude");
    tool.answer("signed in\n");
    tltest::makeDirs(scratch);
    // scriptText only builds the text, so the test writes the file itself under a fixed name, with
    // mode 0700 so it can be executed.
    const std::string path = scratch + "/sign-in-0000ABCD.command";
    tltest::writeFile(path, SignInLauncher::scriptText(command(tool), "Work", "/usr/bin:/bin"),
                      0700);
    std::string term = "TERM=xterm";
    // The environment passed to the script holds only TERM, which its clear needs. The script sets
    // its own PATH.
    std::vector<char*> envp{term.data(), nullptr};
    int master = -1;
    // forkpty makes the child's stdin and stdout the slave side of a new pseudo-terminal. The
    // parent reads and writes the master side.
    const pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0) << std::strerror(errno);
    // If execle fails, the child leaves with _exit(127), so it never returns into the test runner
    // or runs its exit handlers.
    if (child == 0) {
        ::execle(path.c_str(), path.c_str(), static_cast<char*>(nullptr), envp.data());
        ::_exit(127);
    }
    std::string shown;
    // Waits up to timeoutMs for output and appends at most 512 bytes per call. Silence and read
    // errors just add nothing.
    const auto readSome = [&](int timeoutMs) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, timeoutMs) > 0) {
            char buffer[512];
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0) {
                shown.append(buffer, std::size_t(n));
            }
        }
    };
    int status = 0;
    bool reaped = false;
    // Once the child is reaped, `reaped` short-circuits the check, so waitpid is never called
    // again and `status` keeps the real exit status.
    const auto ended = [&] {
        reaped = reaped || ::waitpid(child, &status, WNOHANG) == child;
        return reaped;
    };
    bool sawLast = false;
    // Reads in 50 ms slices until the closing line shows or tltest::patience runs out.
    for (auto deadline = std::chrono::steady_clock::now() + tltest::patience;
         !sawLast && std::chrono::steady_clock::now() < deadline;) {
        readSome(50);
        sawLast = shown.find("Done. You can close this window.") != std::string::npos;
    }
    ASSERT_TRUE(sawLast) << shown;
    EXPECT_FALSE(tltest::exists(path));
    // Still there a while after its last line: waiting for the user.
    bool endedAlone = false;
    // Ten 50 ms reads give the script about half a second to end on its own. It should still be
    // blocked in read -r.
    for (int i = 0; i < 10 && !endedAlone; ++i) {
        readSome(50);
        endedAlone = ended();
    }
    EXPECT_FALSE(endedAlone) << "the script ended without waiting for Return";
    if (!endedAlone) {
        // Sends Return as a keyboard would, which completes read -r.
        ASSERT_EQ(::write(master, "\r", 1), 1);
        EXPECT_TRUE(tltest::eventually([&] {
            readSome(10);
            return ended();
        }));
        // Exit status 0 is expected because read -r, the last command, succeeded.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    ::close(master);
    // If the child is still running because a check above failed, it is killed and reaped so no
    // process outlives the test.
    if (!ended()) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
}

TEST_F(SignInLauncherTest, InertTitleEscapesControlsAndBrokenBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // The length-7 constructor keeps the embedded NUL, which would otherwise end the literal.
    // "\xC2\x9B" and "31m" are split because a hex escape goes on through hex digits, so "\x9B31m"
    // would read as one escape \x9B31.
    for (const Case& c : {Case{"plain Work", "plain Work"},
                          Case{std::string("a\tb\rc\0d", 7), "a\\x09b\\x0Dc\\x00d"},
                          Case{"\xC2\x9B"
                               "31m",
                               "\\u009B31m"},
                          Case{"\xC2\x85", "\\u0085"}, Case{"\xC2\xA0ü—😀", "\xC2\xA0ü—😀"},
                          Case{"\xFF\xC2", "\\xFF\\xC2"}}) {
        EXPECT_EQ(SignInLauncher::inertTitle(c.in), c.out) << c.in;
    }
}

// First half: a scratch folder whose parents are missing is created with 0700 at every new level.
// Second half: an existing 0755 folder keeps its mode, and the earlier file in it is left
// untouched.
TEST_F(SignInLauncherTest, MissingScratchFolderIsMadePrivateAndAPresentOneKeptAsItIs) {
    tltest::FakeTool tool(tools, "claude");
    tool.answer("");
    // Reassigning scratch takes effect because open() reads the member at call time.
    scratch = home.home() + "/a/b/tmp";
    const std::string path = open(command(tool));
    EXPECT_EQ(tltest::fileMode(home.home() + "/a"), 0700u);
    EXPECT_EQ(tltest::fileMode(home.home() + "/a/b"), 0700u);
    EXPECT_EQ(tltest::fileMode(scratch), 0700u);
    ASSERT_TRUE(waitFor(records + "/done"));

    scratch = home.home() + "/open";
    tltest::makeDirs(scratch);
    ASSERT_EQ(::chmod(scratch.c_str(), 0755), 0);
    // The new script must not overwrite an existing file that follows the sign-in naming pattern.
    // Since the new script deletes itself, only this file remains.
    tltest::writeFile(scratch + "/sign-in-00000000.command", "earlier", 0700);
    tltest::removeTree(records);
    // removeTree deleted the records folder, and writeFakeTerminal makes it again.
    writeFakeTerminal(terminals + "/x-terminal-emulator", records);
    open(command(tool));
    ASSERT_TRUE(waitFor(records + "/done"));
    EXPECT_EQ(tltest::fileMode(scratch), 0755u);
    EXPECT_EQ(tltest::folderEntries(scratch), std::vector<std::string>{"sign-in-00000000.command"});
    EXPECT_EQ(tltest::readFile(scratch + "/sign-in-00000000.command"), "earlier");
}

// A TERMINAL value with spaces and "-x" must name one program, not a program plus an option. That
// holds for the absolute path and for the bare name looked up on PATH, where the /nowhere entry
// has to be skipped over.
TEST_F(SignInLauncherTest, TerminalVariableNamesOneProgramUnsplit) {
    tltest::FakeTool tool(tools, "claude");
    tool.answer("");
    const std::string mine = home.home() + "/my terms";
    tltest::makeDirs(mine);
    writeFakeTerminal(mine + "/my term -x", records);
    for (const std::string& value : {mine + "/my term -x", std::string("my term -x")}) {
        SCOPED_TRACE(value);
        tltest::removeTree(records);
        writeFakeTerminal(mine + "/my term -x", records);
        // The whole environment is replaced, so no HOME is set for these launches.
        environment = {{"TERMINAL", value}, {"PATH", "/nowhere:" + mine + ":/usr/bin:/bin"}};
        open(command(tool));
        ASSERT_TRUE(waitFor(records + "/done"));
    }
}

// Each environment leaves no terminal that can be run: none on PATH, a missing TERMINAL, a bare
// name for a file without execute permission, that file by its path, an executable file with no
// "#!" line, and a directory. Each must fail with the same message and leave its script behind, so
// scratch gains one entry per case.
TEST_F(SignInLauncherTest, NoUsableTerminalFailsAndKeepsTheScript) {
    tltest::FakeTool tool(tools, "claude");
    tool.answer("");
    tltest::writeFile(terminals + "/not-exec", "#!/bin/sh\nexit 0\n", 0644);
    tltest::writeFile(terminals + "/no-shebang", "exit 0\n", 0755);
    const std::vector<Environment> cases{
        {{"PATH", "/nowhere:" + tools}},
        {{"PATH", "/usr/bin:/bin"}, {"TERMINAL", terminals + "/missing"}},
        {{"PATH", terminals}, {"TERMINAL", "not-exec"}},
        {{"PATH", "/usr/bin:/bin"}, {"TERMINAL", terminals + "/not-exec"}},
        {{"PATH", "/usr/bin:/bin"}, {"TERMINAL", terminals + "/no-shebang"}},
        {{"PATH", "/usr/bin:/bin"}, {"TERMINAL", terminals}},
    };
    std::size_t kept = 0;
    for (const auto& env : cases) {
        environment = env;
        EXPECT_EQ(failure(command(tool)), "Couldn't open Terminal for sign-in.");
        EXPECT_EQ(tltest::folderEntries(scratch).size(), ++kept);
    }
    // No argv record proves the fake terminal never ran in any of the cases.
    EXPECT_FALSE(tltest::exists(records + "/argv"));
}

// When the scratch path is a regular file, the error names the path with ENOTDIR's text and the
// file keeps its contents. A path below that file gives the same error with the longer path.
TEST_F(SignInLauncherTest, ScratchFolderThatIsAFileIsAClearError) {
    tltest::FakeTool tool(tools, "claude");
    // The parent is made first so writeFile can put the file where scratch points.
    tltest::makeDirs(home.home() + "/support");
    tltest::writeFile(scratch, "a file");
    EXPECT_EQ(failure(command(tool)), "Couldn't create " + scratch + ": " + std::strerror(ENOTDIR));
    EXPECT_EQ(tltest::readFile(scratch), "a file");
    scratch += "/deeper";
    EXPECT_EQ(failure(command(tool)), "Couldn't create " + scratch + ": " + std::strerror(ENOTDIR));
}

// Where the scripts go: never a path a terminal would split or expand, never a folder
// someone else could reach.
TEST_F(SignInLauncherTest, ScriptFolderIsOneNoTerminalSplits) {
    const std::string runtime = home.home() + "/run";
    const std::string spaced = home.home() + "/run time";
    const std::string open = home.home() + "/open";
    const std::string temporary = home.home() + "/tmp";
    // Only `open` gets 0755. The runtime, spaced and temporary folders are private to the owner.
    for (const std::string& folder : {runtime, spaced, open, temporary}) {
        tltest::makeDirs(folder);
        ASSERT_EQ(::chmod(folder.c_str(), folder == open ? 0755 : 0700), 0);
    }
    const std::string cache = home.home() + "/.cache/twinlantern/sign-in";
    struct Case {
        Environment environment;
        std::string folder;
    };
    // A private runtime folder gives runtime/twinlantern-sign-in. A runtime folder with a space,
    // one open to others, or a relative one falls back to ~/.cache/twinlantern/sign-in. An
    // absolute XDG_CACHE_HOME is used, and a relative one is ignored.
    const Case cases[] = {
        {{{"XDG_RUNTIME_DIR", runtime}}, runtime + "/twinlantern-sign-in"},
        {{{"XDG_RUNTIME_DIR", spaced}}, cache},
        {{{"XDG_RUNTIME_DIR", open}}, cache},
        {{{"XDG_RUNTIME_DIR", "run"}}, cache},
        {{{"XDG_CACHE_HOME", home.home() + "/c"}}, home.home() + "/c/twinlantern/sign-in"},
        {{{"XDG_CACHE_HOME", "relative"}}, cache},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SignInLauncher::scriptDirectory(c.environment, home.home()), c.folder)
            << c.folder;
        // Whichever folder is chosen, it must exist afterwards with mode 0700.
        EXPECT_EQ(tltest::fileMode(c.folder), 0700u) << c.folder;
    }
    // A link planted where the runtime folder's own folder goes is not followed.
    tltest::removeTree(runtime + "/twinlantern-sign-in");
    // A symlink now sits at the runtime subfolder's name, pointing at the 0755 folder.
    // scriptDirectory must not follow it and falls back to the cache.
    ASSERT_EQ(::symlink(open.c_str(), (runtime + "/twinlantern-sign-in").c_str()), 0);
    EXPECT_EQ(SignInLauncher::scriptDirectory({{"XDG_RUNTIME_DIR", runtime}}, home.home()), cache);

    // A home with a space: a new private folder in the temporary folder.
    const std::string spacedHome = home.home() + "/John Smith";
    // With a home containing a space, the cache path would contain one too, so a new folder is
    // made under TMPDIR. When TMPDIR itself has a space ("run time"), the folder goes under /tmp
    // instead. Either way the result must pass isPlainPath.
    for (const std::string& tmpdir : {temporary, spaced}) {
        const std::string folder = SignInLauncher::scriptDirectory(
            {{"XDG_RUNTIME_DIR", spaced}, {"TMPDIR", tmpdir}}, spacedHome);
        EXPECT_TRUE(SignInLauncher::isPlainPath(folder)) << folder;
        EXPECT_EQ(PathUtil::parent(folder), tmpdir == temporary ? temporary : "/tmp");
        EXPECT_THAT(folder, ::testing::HasSubstr("/twinlantern-sign-in-"));
        EXPECT_EQ(tltest::fileMode(folder), 0700u);
        // The one in /tmp is every sign-in's there, tests' running beside this one too.
        if (tmpdir == temporary) {
            // Only the copy under the test's own temporary folder is removed. The /tmp one may be
            // in use by other runs.
            tltest::removeTree(folder);
        }
    }
}

// Without a private runtime or cache folder, sign-ins share one folder in the temporary
// folder instead of leaving one each; a folder by that name that is not ours alone is
// left as it is.
TEST_F(SignInLauncherTest, SignInsInTheTemporaryFolderLeaveOneFolder) {
    const std::string temporary = home.home() + "/tmp";
    tltest::makeDirs(temporary);
    // Mode 01777 makes the folder writable by everyone and sticky, as /tmp is.
    ASSERT_EQ(::chmod(temporary.c_str(), 01777), 0);
    // Made before: open to others, and (where a second account can be had) theirs.
    const std::string open = temporary + "/twinlantern-sign-in-0pen00";
    tltest::makeDirs(open);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    tltest::OtherUser other;
    const std::string theirs = temporary + "/twinlantern-sign-in-the1rs";
    if (other.available()) {
        tltest::makeDirs(theirs);
        ASSERT_EQ(::chmod(theirs.c_str(), 0700), 0);
        other.give(theirs);
    }
    tltest::FakeTool tool(tools, "claude");
    // A home with a space: no folder in it will do.
    const Environment env{{"HOME", home.home() + "/John Smith"}, {"TMPDIR", temporary}};
    // Picks a folder, launches a sign-in in it and waits for done. It then resets records for the
    // next round and returns the folder.
    const auto signIn = [&] {
        const std::string folder = SignInLauncher::scriptDirectory(env, env.at("HOME"));
        const std::unique_ptr<platform::Workspace> workspace =
            platform::makeWorkspace(home.paths, environment);
        const std::string script = SignInLauncher::openTerminal(*workspace, command(tool), "Work",
                                                                "/usr/bin:/bin", folder);
        EXPECT_TRUE(waitFor(records + "/done"));
        tltest::removeTree(records);
        tltest::makeDirs(records);
        EXPECT_FALSE(tltest::exists(script)); // it deleted itself
        return folder;
    };
    const std::string first = signIn();
    EXPECT_NE(first, open);
    EXPECT_NE(first, theirs);
    EXPECT_EQ(tltest::fileMode(first), 0700u);
    // Three more sign-ins must reuse the first folder instead of making a new one each.
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(signIn(), first);
    }
    // Expected entries: `open`, the chosen folder, and `theirs` only when it could be made. That
    // is 3 or 2, so no extra folder was made.
    EXPECT_EQ(tltest::folderEntries(temporary).size(), other.available() ? 3u : 2u);
    // The folder is empty because every script removed itself.
    EXPECT_EQ(tltest::folderEntries(first), std::vector<std::string>{});
    EXPECT_EQ(tltest::fileMode(open), 0755u);
    EXPECT_EQ(tltest::folderEntries(open), std::vector<std::string>{});
    if (other.available()) {
        EXPECT_EQ(tltest::folderEntries(theirs), std::vector<std::string>{});
    }
}

// Without a runtime folder, a ~/.cache that umask 002 left open to the user's group and
// whose ACL lets a second user write is passed over: the script goes to a folder of our
// own in the temporary folder, and nothing is made in the cache.
TEST_F(SignInLauncherTest, ACacheAnAclOpensToAnotherUserKeepsNoScript) {
    tltest::OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    const std::string cache = home.home() + "/.cache";
    const std::string temporary = home.home() + "/tmp";
    tltest::makeDirs(cache);
    tltest::makeDirs(temporary);
    // Mode 0775 leaves the cache writable by the group, as a umask of 002 would.
    ASSERT_EQ(::chmod(cache.c_str(), 0775), 0);
    ASSERT_EQ(::chmod(temporary.c_str(), 01777), 0);
    // The ACL gives the second account rwx on the cache. With that, the cache is passed over even
    // though its owner is us.
    const auto set = tltest::runProgram(
        "/usr/bin/setfacl", {"setfacl", "-m", "u:" + std::to_string(other.uid()) + ":rwx", cache},
        {});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    tltest::FakeTool tool(tools, "claude");
    const std::string folder = SignInLauncher::scriptDirectory(
        {{"HOME", home.home()}, {"TMPDIR", temporary}}, home.home());
    EXPECT_EQ(PathUtil::parent(folder), temporary);
    EXPECT_THAT(folder, ::testing::HasSubstr("/twinlantern-sign-in-"));
    const std::unique_ptr<platform::Workspace> workspace =
        platform::makeWorkspace(home.paths, environment);
    const std::string script =
        SignInLauncher::openTerminal(*workspace, command(tool), "Work", "/usr/bin:/bin", folder);
    EXPECT_EQ(PathUtil::parent(script), folder);
    EXPECT_TRUE(waitFor(records + "/done"));
    // Nothing, not even the twinlantern folder, was made inside the cache.
    EXPECT_EQ(tltest::folderEntries(cache), std::vector<std::string>{});
}

TEST_F(SignInLauncherTest, AnotherUsersRuntimeFolderIsNotUsed) {
    tltest::OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    const std::string runtime = home.home() + "/run";
    tltest::makeDirs(runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    // The runtime folder is private (0700) but belongs to another account, so it must be skipped
    // for the cache.
    other.give(runtime);
    EXPECT_EQ(SignInLauncher::scriptDirectory({{"XDG_RUNTIME_DIR", runtime}}, home.home()),
              home.home() + "/.cache/twinlantern/sign-in");
}

// As the other account: 0 when they can neither add to the script's folder, nor write the
// script, nor move the script or any folder or link on the way to it; else a bit per way in.
int whatTheyCanChange(const tltest::OtherUser& other, const std::string& script) {
    // `way` collects every prefix of the script path and of its resolved real path. For example
    // "/a/b/s" gives "/a", "/a/b" and "/a/b/s": each find moves to the next slash, and the npos
    // case pushes the whole path and stops.
    std::vector<std::string> way;
    for (const std::string& path : {script, PathUtil::realPath(script).value_or(script)}) {
        for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
            way.push_back(path.substr(0, slash));
            if (slash == std::string::npos) {
                break;
            }
        }
    }
    const std::string folder = PathUtil::parent(script);
    // Runs as the other account. Bit 1 means they could create a new file in the folder (O_EXCL,
    // so an existing name doesn't count), bit 2 that they could open the script for writing, and
    // bit 4 that they could rename any step on the way to it.
    return other.run([&] {
        int changed = 0;
        const int added =
            ::open((folder + "/planted").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        const int written = ::open(script.c_str(), O_WRONLY | O_CLOEXEC);
        changed |= (added >= 0 ? 1 : 0) | (written >= 0 ? 2 : 0);
        for (const std::string& step : way) {
            const std::string moved = step + ".moved";
            if (::rename(step.c_str(), moved.c_str()) == 0) {
                // A successful rename is undone at once, so later steps and later checks see the
                // original layout.
                [[maybe_unused]] const int back = ::rename(moved.c_str(), step.c_str());
                changed |= 4;
            }
        }
        return changed;
    });
}

// A second account gets to each place the scripts may go before the app: it makes the
// folder (theirs), or a link there to a folder of theirs, or the folder or its parent
// open to all. Whatever the umask, the place is passed over, the script lands in a folder
// of ours that they can neither write nor swap on its way, and the sign-in still opens.
TEST_F(SignInLauncherTest, WhatAnotherUserPlantsWhereScriptsGoIsPassedOver) {
    tltest::OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    // Mode 0711 lets others pass through the home folder without listing or writing it, so the
    // other account can reach the roots below.
    ASSERT_EQ(::chmod(home.home().c_str(), 0711), 0); // they may pass, as through a home
    // chmod after makeDirs gives the folder its exact mode whatever the current umask is.
    const auto folder = [](const std::string& path, mode_t mode) {
        tltest::makeDirs(path);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
    };
    // The missing folders down to path, ours and closed to others whatever the umask.
    const std::function<void(const std::string&)> ours = [&](const std::string& path) {
        if (!tltest::exists(path)) {
            ours(PathUtil::parent(path));
            folder(path, 0755);
        }
    };
    // A terminal that only records what it was given: the script stays to be looked at.
    tltest::writeFile(terminals + "/recording",
                      "#!/bin/sh\nf='" + records +
                          "/'\"${2##*/}\"\n"
                          "printf '%s\\n' \"$@\" > \"$f.part\" && mv \"$f.part\" \"$f\"\n",
                      0755);
    // The "recording" terminal only writes its arguments to records/<script name>. It writes to a
    // .part file and then moves it, so waitFor never sees half a file, and it doesn't run the
    // script, so the script stays to be inspected.
    tltest::makeDirs(records);
    tltest::FakeTool tool(tools, "claude");

    struct Branch {
        const char* name;
        // Under the case's root: the environment, the place the scripts go, the place an
        // open folder is planted and where the scripts go instead ("…XXXXXX": mkdtemp).
        std::function<Environment(const std::string&)> environment;
        // `place` is where scripts would normally go for this branch. `openPlace` is where the
        // open-to-all folder is planted, either the place itself or its parent. `instead` is the
        // expected fallback; a trailing XXXXXX marks a folder made by mkdtemp.
        std::string place;
        std::string openPlace;
        std::string instead;
    };
    // Each root holds run (private), shared (open to all, sticky, as /tmp) and home.
    const std::vector<Branch> branches = {
        {"runtime",
         [](const std::string& r) -> Environment {
             // The private run folder would normally be chosen. Once it is planted, the fallback
             // is the XDG_CACHE_HOME folder under shared.
             return {{"XDG_RUNTIME_DIR", r + "/run"},
                     {"XDG_CACHE_HOME", r + "/shared/cache"},
                     {"HOME", r + "/home"},
                     {"TMPDIR", r + "/shared"}};
         },
         "run/twinlantern-sign-in", "run/twinlantern-sign-in", "shared/cache/twinlantern/sign-in"},
        {"XDG_CACHE_HOME",
         [](const std::string& r) -> Environment {
             // With no runtime folder, the XDG cache is the normal choice. When it is planted, the
             // fallback is ~/.cache under home.
             return {{"XDG_CACHE_HOME", r + "/shared/cache"},
                     {"HOME", r + "/home"},
                     {"TMPDIR", r + "/shared"}};
         },
         "shared/cache/twinlantern/sign-in", "shared/cache/twinlantern",
         "home/.cache/twinlantern/sign-in"},
        {"~/.cache",
         [](const std::string& r) -> Environment {
             // With only HOME and TMPDIR set, ~/.cache is normal. When it is planted, the fallback
             // is a new folder in TMPDIR.
             return {{"HOME", r + "/home"}, {"TMPDIR", r + "/shared"}};
         },
         "home/.cache/twinlantern/sign-in", "home/.cache/twinlantern",
         "shared/twinlantern-sign-in-XXXXXX"},
        {"TMPDIR",
         [](const std::string& r) -> Environment {
             // A home with a space rules out the cache, so TMPDIR itself is the planted place and
             // the fallback is a new folder in /tmp.
             return {{"HOME", r + "/John Smith"}, {"TMPDIR", r + "/shared/tmp"}};
         },
         "shared/tmp", "shared/tmp", "/tmp/twinlantern-sign-in-XXXXXX"},
    };
    // theirs: a folder at the spot owned by the other account. theirLink: their symlink at the
    // spot, pointing at their folder. openToAll: a 0777 folder at openPlace.
    enum class Plant { theirs, theirLink, openToAll };
    int n = 0;
    // Four umasks, four branches and three plants give 48 cases, each under its own numbered root
    // so no case sees another's leftovers.
    for (const mode_t mask : {0000, 0002, 0022, 0077}) {
        for (const Branch& branch : branches) {
            for (const Plant plant : {Plant::theirs, Plant::theirLink, Plant::openToAll}) {
                const std::string root = home.home() + "/" + std::to_string(++n);
                SCOPED_TRACE(std::string(branch.name) + ", plant " + std::to_string(int(plant)) +
                             ", umask " + std::to_string(mask));
                folder(root, 0711);
                folder(root + "/run", 0700);
                folder(root + "/shared", 01777);
                folder(root + "/home", 0711);
                const std::string place = root + "/" + branch.place;
                const std::string spot =
                    plant == Plant::openToAll ? root + "/" + branch.openPlace : place;
                // Every folder above the spot is ours and closed to writes by others, so only the
                // plant differs from a normal setup.
                ours(PathUtil::parent(spot));
                std::string theirs = spot; // what they hold, to stay as they left it
                if (plant == Plant::theirLink) {
                    theirs = spot + ".theirs";
                    // The link is made before its target exists; folder() below creates the
                    // target, and give() hands both the link and the target to the other account.
                    ASSERT_EQ(::symlink(theirs.c_str(), spot.c_str()), 0);
                    other.give(spot);
                }
                folder(theirs, plant == Plant::openToAll ? 0777 : 0755);
                other.give(theirs);

                Environment env = branch.environment(root);
                // PATH and TERMINAL make the launcher start the recording terminal, whatever the
                // branch's environment holds.
                env["PATH"] = "/usr/bin:/bin";
                env["TERMINAL"] = terminals + "/recording";
                std::string scripts;
                std::string script;
                {
                    // The umask covers only scriptDirectory and openTerminal, so the 0700 modes
                    // checked later come from what that code sets, not from the umask.
                    const tltest::ScopedUmask umask(mask);
                    scripts = SignInLauncher::scriptDirectory(env, env.at("HOME"));
                    const std::unique_ptr<platform::Workspace> workspace =
                        platform::makeWorkspace(home.paths, env);
                    script = SignInLauncher::openTerminal(*workspace, command(tool), "Work",
                                                          "/usr/bin:/bin", scripts);
                    // Asked for the planted place itself, nothing is written there.
                    EXPECT_THAT(tltest::errorOf([&] {
                                    SignInLauncher::openTerminal(*workspace, command(tool), "Work",
                                                                 "/usr/bin:/bin", place);
                                }).description(),
                                ::testing::StartsWith("Couldn't use " + place + ": "));
                }
                // Fallbacks are relative to the root unless they start with '/', as the /tmp one
                // does.
                const std::string instead =
                    branch.instead.starts_with('/') ? branch.instead : root + "/" + branch.instead;
                // A mkdtemp name ends in random characters, so only its parent and the prefix
                // before XXXXXX are compared.
                if (instead.ends_with("XXXXXX")) {
                    EXPECT_EQ(PathUtil::parent(scripts), PathUtil::parent(instead));
                    EXPECT_THAT(scripts, ::testing::StartsWith(instead.substr(
                                             0, instead.size() - std::strlen("XXXXXX"))));
                } else {
                    EXPECT_EQ(scripts, instead);
                }
                EXPECT_EQ(tltest::folderEntries(theirs), std::vector<std::string>{});
                EXPECT_EQ(PathUtil::parent(script), scripts);
                struct stat st {};
                // lstat does not follow links, so the script must really be a regular 0700 file,
                // and its folder a 0700 folder owned by this process's user.
                ASSERT_EQ(::lstat(script.c_str(), &st), 0) << script;
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_mode & 07777, 0700u);
                ASSERT_EQ(::lstat(scripts.c_str(), &st), 0) << scripts;
                EXPECT_EQ(st.st_uid, ::geteuid());
                EXPECT_EQ(st.st_mode & 07777, 0700u);
                EXPECT_EQ(whatTheyCanChange(other, script), 0) << script;
                // The recording terminal names each record after the script's last component, so
                // each case waits for its own file.
                const std::string recorded = records + "/" + PathUtil::lastComponent(script);
                EXPECT_TRUE(waitFor(recorded));
                EXPECT_EQ(tltest::readFile(recorded), "-e\n" + script + "\n");
                // The folder in /tmp is every sign-in's there, tests' beside this one too.
                if (scripts.starts_with("/tmp/")) {
                    ::unlink(script.c_str());
                }
            }
        }
    }
}

// Debian's x-terminal-emulator choices, each started as the alternatives link starts it,
// for a user whose home (and so support folder) has spaces: the script runs, the tool
// signs in and the script is gone.
TEST_F(SignInLauncherTest, EveryDebianTerminalRunsTheScript) {
    tltest::XvfbServer server;
    TL_REQUIRE_XVFB(server);
    const std::string spacedHome = home.home() + "/John Smith";
    const std::string runtime = home.home() + "/run";
    tltest::makeDirs(spacedHome + "/Library/Application Support/TwinLantern");
    tltest::makeDirs(runtime);
    ASSERT_EQ(::chmod(runtime.c_str(), 0700), 0);
    struct Terminal {
        std::string program;
        bool needsSessionBus; // it is a D-Bus service, as on any desktop
    };
    // These four are the terminals tried. Those not installed are skipped and listed at the end.
    const Terminal debian[] = {
        {"/usr/bin/xterm", false},
        {"/usr/bin/xfce4-terminal.wrapper", false},
        {"/usr/bin/gnome-terminal.wrapper", true},
        {"/usr/bin/konsole", false},
    };
    std::vector<std::string> missing;
    int n = 0;
    for (const Terminal& terminal : debian) {
        if (!PathUtil::isExecutableFile(terminal.program)) {
            missing.push_back(terminal.program);
            continue;
        }
        // With a runtime folder the script goes there. Without one, the spaced home rules out the
        // cache and a new folder is made in /tmp.
        for (const bool withRuntime : {true, false}) {
            SCOPED_TRACE(terminal.program + (withRuntime ? " with" : " without") +
                         " a runtime folder");
            const std::string bin = home.home() + "/alternatives-" + std::to_string(++n);
            tltest::makeDirs(bin);
            if (terminal.needsSessionBus) {
                // The bus starts the terminal's server and nothing else the desktop has.
                const std::string services = bin + "/services";
                tltest::makeDirs(services);
                // Only the terminal's own service is put into a private services folder, and the
                // wrapper runs the terminal under dbus-run-session with a config built from that
                // folder.
                ASSERT_EQ(::symlink("/usr/share/dbus-1/services/org.gnome.Terminal.service",
                                    (services + "/org.gnome.Terminal.service").c_str()),
                          0);
                tltest::writeFile(bin + "/x-terminal-emulator",
                                  "#!/bin/sh\nexec /usr/bin/dbus-run-session --config-file=" +
                                      tltest::sessionBusConfig(bin, {services}) + " -- " +
                                      terminal.program + " \"$@\"\n",
                                  0755);
            } else {
                // Otherwise x-terminal-emulator is a plain symlink to the program, as the
                // alternatives system installs it.
                ASSERT_EQ(
                    ::symlink(terminal.program.c_str(), (bin + "/x-terminal-emulator").c_str()), 0);
            }
            // This environment replaces the fixture's. DISPLAY points at the private X server.
            Environment env{{"HOME", spacedHome},
                            {"PATH", bin + ":/usr/bin:/bin"},
                            {"DISPLAY", server.display()},
                            {"LANG", "C.UTF-8"}};
            if (withRuntime) {
                env["XDG_RUNTIME_DIR"] = runtime;
            }
            // A tool folder per run keeps calls() to this terminal's single "auth login".
            const std::string own = tools + "/" + std::to_string(n);
            tltest::makeDirs(own);
            tltest::FakeTool tool(own, "claude");
            tool.answer("signed in\n");
            const std::unique_ptr<platform::Workspace> workspace =
                platform::makeWorkspace(home.paths, env);
            const std::string folder = SignInLauncher::scriptDirectory(env, spacedHome);
            const std::string script = SignInLauncher::openTerminal(
                *workspace, command(tool), "Claude Code — Work", "/usr/bin:/bin", folder);
            bool done = false;
            // Polls up to 6000 times at 10 ms, about 60 seconds, for the tool to have been called
            // and the script to have removed itself.
            for (int i = 0; i < 6000 && !done; ++i) {
                done = !tool.calls().empty() && !tltest::exists(script);
                if (!done) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }
            EXPECT_TRUE(done) << script;
            EXPECT_EQ(tool.calls(), std::vector<std::string>{"auth login"});
            if (!withRuntime) {
                tltest::removeTree(folder); // a new one in /tmp
            }
        }
    }
    // Terminals that aren't installed don't fail the test; they are only printed.
    if (!missing.empty()) {
        std::cout << "not installed here, not tried: " << text::joined(missing, ", ") << "\n";
    }
}

// Debian's xterm on a machine without zsh, on a private X server: the sign-in runs, and
// the window stays with its last line until Return is pressed in it.
TEST_F(SignInLauncherTest, XtermWithoutZshRunsTheSignInAndClosesOnReturn) {
    if (const std::string why = whyNoZshlessMachine(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    // When not root, the namespace is a user namespace, where xterm can't set up its terminal for
    // the user, so the test needs root.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "xterm can't give its terminal to the user inside a user namespace";
    }
    tltest::XvfbServer server;
    TL_REQUIRE_XVFB(server);
    const std::string bin = home.home() + "/xterm-bin";
    tltest::makeDirs(bin);
    // x-terminal-emulator runs xterm through the zsh-less namespace text, with the launcher's
    // arguments after it.
    tltest::writeFile(bin + "/x-terminal-emulator",
                      "#!/bin/sh\nset -- /usr/bin/xterm \"$@\"\n" + withoutZsh(), 0755);
    // PATH holds only bin, so the launcher can find no terminal but this wrapper.
    environment = {
        {"HOME", home.home()}, {"PATH", bin}, {"DISPLAY", server.display()}, {"LANG", "C.UTF-8"}};
    tltest::FakeTool tool(tools, "claude");
    tool.answer("signed in\n");
    const std::string script = open(command(tool));
    EXPECT_TRUE(tltest::eventually([&] { return !tool.calls().empty(); }));
    EXPECT_EQ(tool.calls(), std::vector<std::string>{"auth login"});
    EXPECT_FALSE(tltest::exists(script));

    const Environment x{{"DISPLAY", server.display()}, {"PATH", "/usr/bin:/bin"}};
    // Lists the ids of XTerm-class windows. Empty output means none is left.
    const auto xterms = [&] {
        return tltest::runProgram({"/usr/bin/xdotool", "search", "--class", "XTerm"}, x).out;
    };
    // The window is looked up by the script's file name, the part after scratch and its slash.
    const std::string window = tltest::waitForWindowNamed(script.substr(scratch.size() + 1), x);
    ASSERT_FALSE(window.empty());
    // Its window outlives the sign-in: still there a while after the tool ended.
    EXPECT_FALSE(tltest::eventually([&] { return xterms().empty(); }, std::chrono::seconds(1)));
    // Presses Return in the window until no XTerm window remains; the final check confirms it
    // closed.
    tltest::pressReturnUntil(window, x, [&] { return xterms().empty(); });
    EXPECT_EQ(xterms(), "");
}

} // namespace
} // namespace twinlantern
