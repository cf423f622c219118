// The terminal road in the shells users run: what `shell install` and the doctor say, run
// inside real zsh, bash, fish and sh started the way a terminal starts them, and what the
// user then does by hand.
#include "tests/cli/CliFixture.h"
#include "tests/support/ShellFixtures.h"

#include "core/doctor/DoctorCheck.h"
#include "core/shell/ShellIntegration.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <chrono>

using namespace twinlantern;
using namespace twinlantern::testing;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class CliRealShells : public CliFixture {
protected:
    void SetUp() override {
        CliFixture::SetUp();
        for (const char* shell : {"/usr/bin/zsh", "/usr/bin/bash", "/usr/bin/fish"}) {
            if (!exists(shell)) {
                GTEST_SKIP() << shell << " is not installed (scripts/install-deps installs it)";
            }
        }
    }

    // HOME, SHELL and a PATH with the fake tools and the built programs, as a terminal
    // inherits them.
    Environment shellEnv(const TempHome& h, const std::string& shell) const {
        return {{"HOME", h.home()},
                {"SHELL", shell},
                {"PATH", tools + ":" + helpers() + ":/usr/bin:/bin"}};
    }

    // `command` in the shell started as `start` (its terminal's way, before "-c"), in a
    // session of its own so an interactive shell can't reach the test's terminal.
    static RunResult inShell(const TempHome& h, const Environment& e,
                             const std::vector<std::string>& start, const std::string& command) {
        std::vector<std::string> argv{"setsid", "-w"};
        argv.insert(argv.end(), start.begin(), start.end());
        argv.push_back("-c");
        argv.push_back(command);
        return runProgram("/usr/bin/setsid", argv, e, {.cwd = h.home()});
    }

    static std::optional<DoctorCheck> check(const RunResult& doctor, const std::string& id) {
        const auto start = doctor.out.find('[');
        if (start == std::string::npos) {
            ADD_FAILURE() << "no JSON from the doctor: " << doctor.out << doctor.err;
            return std::nullopt;
        }
        for (const DoctorCheck& c :
             nlohmann::json::parse(doctor.out.substr(start)).get<std::vector<DoctorCheck>>()) {
            if (c.id == id) {
                return c;
            }
        }
        return std::nullopt;
    }

    RunResult install(const TempHome& h, const Environment& e) const {
        return runProgram(program(), {"twinlantern", "shell", "install", "--yes"}, e,
                          {.cwd = h.home()});
    }
};

// Each shell, as its terminal starts it: the shells that read a file with the block run the
// shim; the message and the doctor tell the others that they don't, and what they say to
// do by hand makes them run it too.
TEST_F(CliRealShells, EachShellIsToldTheTruthAndTheByHandStepWorks) {
    struct Row {
        const char* name;
        std::string shell;
        std::vector<std::string> start;
        std::vector<std::pair<std::string, std::string>> files;
        std::string blockFiles;
        bool covered;
    };
    // A login shell's /etc/profile sets PATH anew; the user's .profile adds their folders.
    const std::string userPath = "PATH=\"" + tools + ":" + helpers() + ":$PATH\"\n";
    const Row rows[] = {
        {"zsh", "/usr/bin/zsh", {"zsh", "-i"}, {}, "~/.zshrc", true},
        {"bash with .bashrc",
         "/usr/bin/bash",
         {"bash", "-i"},
         {{".bashrc", "alias ll='ls -l'\n"}},
         "~/.zshrc and ~/.bashrc",
         true},
        {"bash with only .profile",
         "/usr/bin/bash",
         {"bash", "-l"},
         {{".profile", userPath}},
         "~/.zshrc",
         false},
        {"bash with .bash_login",
         "/usr/bin/bash",
         {"bash", "-l"},
         {{".bash_login", userPath}, {".profile", "# not read while .bash_login is there\n"}},
         "~/.zshrc",
         false},
        {"fish", "/usr/bin/fish", {"fish"}, {}, "~/.zshrc", false},
        {"sh", "/bin/sh", {"sh", "-l"}, {{".profile", userPath}}, "~/.zshrc", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome h;
        for (const auto& [name, text] : row.files) {
            writeFile(h.dir / name, text);
        }
        const Environment e = shellEnv(h, row.shell);
        const RunResult installed = install(h, e);
        ASSERT_EQ(installed.exitCode, 0) << installed.err;
        const std::string shim = h.paths.shimDirectory() + "/claude\n";
        const RunResult doctor = inShell(h, e, row.start, "twinlantern doctor --json");
        const std::optional<DoctorCheck> shimCheck = check(doctor, "shim.claude-code");
        ASSERT_TRUE(shimCheck) << doctor.out << doctor.err;
        if (row.covered) {
            EXPECT_THAT(installed.out,
                        HasSubstr("Shell integration installed. The TwinLantern "
                                  "block is in " +
                                  row.blockFiles + ". Open a new terminal window to use it.\n"));
            EXPECT_EQ(inShell(h, e, row.start, "command -v claude").out, shim);
            EXPECT_EQ(shimCheck->level, DoctorCheck::Level::ok);
            continue;
        }
        const std::string name = row.name == std::string("fish") ? "fish"
                                 : row.name == std::string("sh") ? "sh"
                                                                 : "bash";
        EXPECT_THAT(installed.out,
                    HasSubstr("Shell integration installed. The TwinLantern block is in " +
                              row.blockFiles + ", but your shell, " + name +
                              ", doesn't read it: `claude` and `codex` there still run the real "
                              "tools.\nPut ~/.twinlantern/bin first on its PATH by hand: add `"));
        EXPECT_EQ(inShell(h, e, row.start, "command -v claude").out, claude.path() + "\n");

        // The doctor, in that shell, says the same and never sends it to `shell install`.
        EXPECT_EQ(shimCheck->level, DoctorCheck::Level::warning);
        EXPECT_THAT(shimCheck->detail.value_or(""),
                    HasSubstr("Your shell, " + name +
                              ", reads none of the files that hold the TwinLantern block."));
        const std::string fix = shimCheck->fix.value_or("");
        EXPECT_THAT(fix, Not(HasSubstr("shell install")));
        EXPECT_THAT(installed.out, HasSubstr(fix.substr(0, fix.find(", then"))));
        // Asked again, install has nothing to change, and says why the shell still skips it.
        const RunResult again = install(h, e);
        EXPECT_THAT(again.out, HasSubstr("already installed; nothing to change.\nThe "
                                         "TwinLantern block is in " +
                                         row.blockFiles + ", but your shell"));
        EXPECT_THAT(again.out, HasSubstr(fix.substr(0, fix.find(", then"))));

        // Done as written: "add `<line>` at the end of <file>".
        const std::vector<std::string> quoted = backquoted(fix);
        ASSERT_EQ(quoted.size(), 1u) << fix;
        const std::string at = " at the end of ~/";
        const auto file = fix.find(at);
        ASSERT_NE(file, std::string::npos) << fix;
        const std::string path =
            h.dir / fix.substr(file + at.size(), fix.find(", then") - file - at.size());
        makeDirs(path.substr(0, path.rfind('/')));
        writeFile(path, (exists(path) ? readFile(path) : std::string()) + quoted[0] + "\n");
        EXPECT_EQ(inShell(h, e, row.start, "command -v claude").out, shim);
        const std::optional<DoctorCheck> after =
            check(inShell(h, e, row.start, "twinlantern doctor --json"), "shim.claude-code");
        ASSERT_TRUE(after);
        EXPECT_EQ(after->level, DoctorCheck::Level::ok) << after->fix.value_or("");
        // Asked again from that shell, install has nothing left to tell it.
        EXPECT_EQ(inShell(h, e, row.start, "twinlantern shell install --yes").out,
                  "The shell integration is already installed; nothing to change.\n");
    }
}

// `nvm use` in a running shell puts another `claude` first. The block is already last, so
// running install again would change nothing: the doctor says what happened instead.
TEST_F(CliRealShells, APathChangedAfterStartIsNotSentToInstall) {
    struct Row {
        const char* name;
        std::string shell;
        std::vector<std::string> start;
        std::string rcFile;
    };
    const Row rows[] = {
        {"zsh", "/usr/bin/zsh", {"zsh", "-i"}, ".zshrc"},
        {"bash", "/usr/bin/bash", {"bash", "-i"}, ".bashrc"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome h;
        writeFile(h.dir / row.rcFile, "export EDITOR=vi\n");
        const Environment e = shellEnv(h, row.shell);
        ASSERT_EQ(install(h, e).exitCode, 0);
        FakeTool nvm(h.dir / ".nvm/versions/node/v20/bin", "claude");
        const std::string nvmUse = "PATH=\"$HOME/.nvm/versions/node/v20/bin:$PATH\"; ";
        const std::optional<DoctorCheck> skipped = check(
            inShell(h, e, row.start, nvmUse + "twinlantern doctor --json"), "shim.claude-code");
        ASSERT_TRUE(skipped);
        EXPECT_EQ(skipped->level, DoctorCheck::Level::warning);
        EXPECT_EQ(skipped->detail,
                  "PATH finds ~/.nvm/versions/node/v20/bin/claude before ~/.twinlantern/bin. The "
                  "TwinLantern block is last in your shell files, so this shell's PATH changed "
                  "after it started (as `nvm use` does), or it started before the install.");
        EXPECT_EQ(skipped->fix, "Open a new terminal. To keep a PATH change, make it in your "
                                "shell file before the TwinLantern block.");
        // Install has nothing to do here, which is why the fix doesn't name it.
        EXPECT_THAT(install(h, e).out, HasSubstr("already installed; nothing to change"));

        // The two ways out: a new terminal, or the change made before the block.
        EXPECT_EQ(
            check(inShell(h, e, row.start, "twinlantern doctor --json"), "shim.claude-code")->level,
            DoctorCheck::Level::ok);
        const std::string rc = h.dir / row.rcFile;
        writeFile(rc, nvmUse + readFile(rc));
        EXPECT_EQ(inShell(h, e, row.start, "command -v claude").out,
                  h.paths.shimDirectory() + "/claude\n");
    }
}

// Debian's own start-up files: a login bash (ssh, tmux) reads ~/.profile, which reads
// ~/.bashrc and its block, then puts ~/.local/bin, where Claude Code installs itself, first.
// A new terminal changes nothing, so the fix says what does.
TEST_F(CliRealShells, ALoginBashWhoseProfileChangesPathAfterTheBlockIsToldWhatToAdd) {
    TempHome h;
    writeFile(h.dir / ".profile",
              "if [ -n \"$BASH_VERSION\" ]; then\n"
              "    if [ -f \"$HOME/.bashrc\" ]; then\n\t. \"$HOME/.bashrc\"\n    fi\nfi\n"
              "if [ -d \"$HOME/.local/bin\" ] ; then\n    PATH=\"$HOME/.local/bin:$PATH\"\nfi\n");
    writeFile(h.dir / ".bashrc", "alias ll='ls -l'\n");
    FakeTool local(h.dir / ".local/bin", "claude");
    const Environment e = shellEnv(h, "/usr/bin/bash");
    ASSERT_EQ(install(h, e).exitCode, 0);
    const std::vector<std::string> login{"bash", "-l"};
    EXPECT_EQ(inShell(h, e, login, "command -v claude").out, local.path() + "\n");

    const std::optional<DoctorCheck> skipped =
        check(inShell(h, e, login, "twinlantern doctor --json"), "shim.claude-code");
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->level, DoctorCheck::Level::warning);
    EXPECT_EQ(skipped->detail,
              "PATH finds ~/.local/bin/claude before ~/.twinlantern/bin. The TwinLantern block is "
              "last in your shell files, so this shell's PATH changed after it started (as `nvm "
              "use` does), or it started before the install, or, as a login shell, it read "
              "~/.profile after the block.");
    const std::string fix = skipped->fix.value_or("");
    EXPECT_EQ(fix, "Open a new terminal. To keep a PATH change, make it in your shell file before "
                   "the TwinLantern block. A login shell reads ~/.profile after the block: add "
                   "`export "
                   "PATH=\"$HOME/.twinlantern/bin:$PATH\"` at the end of ~/.profile.");

    // Done as written, a login bash and one that isn't both go through the shim.
    const std::vector<std::string> quoted = backquoted(fix);
    ASSERT_EQ(quoted.size(), 1u);
    writeFile(h.dir / ".profile", readFile(h.dir / ".profile") + quoted[0] + "\n");
    for (const std::vector<std::string>& start : {login, std::vector<std::string>{"bash", "-i"}}) {
        SCOPED_TRACE(start[1]);
        EXPECT_EQ(inShell(h, e, start, "command -v claude").out,
                  h.paths.shimDirectory() + "/claude\n");
        EXPECT_EQ(
            check(inShell(h, e, start, "twinlantern doctor --json"), "shim.claude-code")->level,
            DoctorCheck::Level::ok);
    }
}

// ZDOTDIR set in ~/.zshenv: install from bash, or anywhere without ZDOTDIR, puts the block
// in the .zshrc zsh reads, and the doctor in zsh and in bash agrees.
TEST_F(CliRealShells, ZdotdirFromZshenvIsWhereTheBlockGoes) {
    TempHome h;
    makeDirs(h.dir / ".config/zsh");
    // Start-up files may print; a line of their own must not become the folder.
    writeFile(h.dir / ".zshenv", "echo welcome\nexport ZDOTDIR=\"$HOME/.config/zsh\"\n"
                                 "touch \"$HOME/zsh-ran\"\n");
    writeFile(h.dir / ".config/zsh/.zshrc", "setopt autocd\n");
    const Environment e = shellEnv(h, "/usr/bin/zsh");
    const auto before = treeState(h.home());

    const RunResult installed = inShell(h, e, {"bash"}, "twinlantern shell install --yes");
    ASSERT_EQ(installed.exitCode, 0) << installed.err;
    EXPECT_THAT(installed.out, HasSubstr("The TwinLantern block is in ~/.config/zsh/.zshrc. Open "
                                         "a new terminal window to use it."));
    EXPECT_FALSE(exists(h.dir / ".zshrc"));
    EXPECT_EQ(readFile(h.dir / ".config/zsh/.zshrc"),
              "setopt autocd\n" + ShellIntegration::block());
    EXPECT_THAT(inShell(h, e, {"zsh", "-i"}, "command -v claude").out,
                EndsWith("welcome\n" + h.paths.shimDirectory() + "/claude\n"));

    // The doctor agrees from zsh and from bash: nothing to move, the shim goes first.
    for (const std::vector<std::string>& start :
         {std::vector<std::string>{"zsh", "-i"}, std::vector<std::string>{"bash"}}) {
        SCOPED_TRACE(start[0]);
        const RunResult doctor =
            inShell(h, e, start,
                    start[0] == "bash" ? "PATH=\"$HOME/.twinlantern/bin:$PATH\" "
                                         "twinlantern doctor --json"
                                       : "twinlantern doctor --json");
        EXPECT_FALSE(check(doctor, "shell.block")) << doctor.out;
        const std::optional<DoctorCheck> shim = check(doctor, "shim.claude-code");
        ASSERT_TRUE(shim);
        EXPECT_EQ(shim->level, DoctorCheck::Level::ok) << shim->fix.value_or("");
    }

    // The shim never asks zsh anything: it stays as fast as it is.
    removeTree(h.dir / "zsh-ran");
    const RunResult shimRun = runProgram(h.paths.shimDirectory() + "/claude",
                                         {"claude", "--version"}, e, {.cwd = h.home()});
    EXPECT_EQ(shimRun.exitCode, 0) << shimRun.err;
    EXPECT_FALSE(exists(h.dir / "zsh-ran"));

    // Removal from bash finds the same file and gives everything back.
    const RunResult removed = inShell(h, e, {"bash"}, "twinlantern shell uninstall --yes");
    ASSERT_EQ(removed.exitCode, 0) << removed.err;
    removeTree(h.dir / "zsh-ran");
    EXPECT_EQ(treeState(h.home()), before);
}

// An install made before zsh was asked left the block in the ~/.zshrc zsh doesn't read: the
// doctor in zsh says to add it where zsh reads, not to move one that isn't there.
TEST_F(CliRealShells, ABlockInTheZshrcZshDoesntReadIsAddedWhereItReads) {
    TempHome h;
    makeDirs(h.dir / ".config/zsh");
    writeFile(h.dir / ".zshenv", "export ZDOTDIR=\"$HOME/.config/zsh\"\n");
    // As an install from bash did before.
    ASSERT_EQ(install(h, shellEnv(h, "/usr/bin/bash")).exitCode, 0);
    ASSERT_TRUE(exists(h.dir / ".zshrc"));
    const Environment e = shellEnv(h, "/usr/bin/zsh");
    const std::optional<DoctorCheck> shim =
        check(inShell(h, e, {"zsh", "-i"}, "twinlantern doctor --json"), "shim.claude-code");
    ASSERT_TRUE(shim);
    EXPECT_EQ(shim->fix, "Add the TwinLantern block to the end of ~/.config/zsh/.zshrc "
                         "(`twinlantern shell install` does this), then open a new terminal.");
    const RunResult fixed = inShell(h, e, {"zsh", "-i"}, "twinlantern shell install --yes");
    EXPECT_EQ(fixed.exitCode, 0) << fixed.err;
    EXPECT_EQ(
        check(inShell(h, e, {"zsh", "-i"}, "twinlantern doctor --json"), "shim.claude-code")->level,
        DoctorCheck::Level::ok);
}

// Asking zsh is bounded: a .zshenv that hangs, a zsh that isn't there, and a login shell
// that isn't zsh leave the block in ~/.zshrc, soon; what a .zshenv said before leaving a
// child behind counts.
TEST_F(CliRealShells, AskingZshNeverHoldsTheInstall) {
    struct Row {
        const char* name;
        std::string shell;
        std::string zshenv;
    };
    const Row rows[] = {
        {"a .zshenv that hangs", "/usr/bin/zsh", "sleep 600\nexport ZDOTDIR=\"$HOME/z\"\n"},
        {"no zsh installed", "/nonexistent/zsh", "export ZDOTDIR=\"$HOME/z\"\n"},
        {"a .zshenv that leaves a child holding its output", "/usr/bin/zsh",
         "export ZDOTDIR=\"$HOME/z\"\nsleep 600 &\n"},
        {"bash as the login shell", "/usr/bin/bash", "export ZDOTDIR=\"$HOME/z\"\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempHome h;
        makeDirs(h.dir / "z");
        writeFile(h.dir / ".zshenv", row.zshenv);
        const auto start = std::chrono::steady_clock::now();
        const RunResult installed = install(h, shellEnv(h, row.shell));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        ASSERT_EQ(installed.exitCode, 0) << installed.err;
        const bool asked = std::string_view(row.name).starts_with("a .zshenv that leaves");
        EXPECT_THAT(installed.out, HasSubstr(asked ? "The TwinLantern block is in ~/z/.zshrc"
                                                   : "The TwinLantern block is in ~/.zshrc"));
        EXPECT_EQ(exists(h.dir / "z/.zshrc"), asked);
    }
}

} // namespace
