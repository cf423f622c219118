// `twinlantern shell install` and `shell uninstall`.
#include "tests/cli/CliFixture.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/Strace.h"

#include "core/shell/ShellIntegration.h"

#include <gmock/gmock.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <regex>
#include <unistd.h>

using namespace twinlantern;
using namespace twinlantern::testing;
using ::testing::HasSubstr;

namespace {

// Extends the CLI fixture with two helpers. One builds a ShellIntegration over this home's paths
// with a chosen environment, so a test can read the installed state directly instead of parsing
// the program's output. The other gives the path of this home's .zshrc.
class CliShell : public CliFixture {
protected:
    ShellIntegration integration(const Environment& e) const {
        return ShellIntegration(home.paths, e);
    }
    std::string zshrc() const { return home.dir / ".zshrc"; }
};

// With no terminal and no --yes, install still prints its plan (the diff that adds the begin
// marker), but it exits 1 and the home stays as snapshotted. The second half checks that uninstall
// refuses in the same way once something is installed.
TEST_F(CliShell, WithoutATerminalAndWithoutYesNothingIsWritten) {
    writeFile(zshrc(), "export A=1\n");
    const auto before = treeState(home.home());
    const RunResult r = run({"shell", "install"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.out, HasSubstr("+" + std::string(ShellIntegration::beginMarker)));
    EXPECT_EQ(r.err, "twinlantern: Not asking without a terminal, so nothing was changed. Run "
                     "`twinlantern shell install --yes` to go ahead.\n");
    EXPECT_EQ(treeState(home.home()), before);

    // The .zshrc already holds the block before the --yes install. Uninstall without --yes must
    // then leave that installed tree exactly as it was.
    writeFile(zshrc(), "export A=1\n" + ShellIntegration::block());
    ASSERT_EQ(run({"shell", "install", "--yes"}).exitCode, 0);
    const auto installed = treeState(home.home());
    const RunResult removal = run({"shell", "uninstall"});
    EXPECT_EQ(removal.exitCode, 1);
    EXPECT_THAT(removal.err, HasSubstr("`twinlantern shell uninstall --yes`"));
    EXPECT_EQ(treeState(home.home()), installed);
}

TEST_F(CliShell, InstallShowsThePlanAndInstallsTheCopiesBesideThisProgram) {
    writeFile(zshrc(), "export A=1\n");
    const RunResult r = run({"shell", "install", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("--- ~/.zshrc\n+++ ~/.zshrc\n"));
    EXPECT_THAT(r.out,
                HasSubstr("Shell integration installed. The TwinLantern block is in ~/.zshrc. Open "
                          "a new terminal window to use it.\n"));
    const std::string libexec = home.dir / ".twinlantern/libexec";
    // sameContents compares each copy in ~/.twinlantern/libexec byte for byte with the build's own
    // resolver and program.
    EXPECT_TRUE(ShellIntegration::sameContents(resolver(), libexec + "/twinlantern-resolve"));
    EXPECT_TRUE(ShellIntegration::sameContents(program(), libexec + "/twinlantern"));
    // app-path is TL_HELPERS_DIR with its trailing "/Contents/Helpers" cut off, plus a newline.
    // For example, "/opt/T/Contents/Helpers" gives "/opt/T\n".
    EXPECT_EQ(readFile(home.dir / ".twinlantern/app-path"),
              std::string(TL_HELPERS_DIR)
                      .substr(0, std::string(TL_HELPERS_DIR).size() -
                                     std::string("/Contents/Helpers").size()) +
                  "\n");
    EXPECT_TRUE(integration(env()).status().isInstalled());
    // The installed tool runs through its link.
    const RunResult linked = runProgram(home.paths.shimDirectory() + "/twinlantern",
                                        {"twinlantern", "--version"}, env(), {.cwd = home.home()});
    // The version line must match this build's, which shows the link leads to a working copy of
    // this program.
    EXPECT_EQ(linked.out, std::string("twinlantern ") + TL_VERSION + "\n");
}

// A repeat install reports that nothing changed and exits 0, both with --yes and without it. This
// holds even with no terminal, unlike the refusal in the first test.
TEST_F(CliShell, ASecondRunThatChangesNothingSaysSoAndWritesNothing) {
    ASSERT_EQ(run({"shell", "install", "--yes"}).exitCode, 0);
    const auto before = treeState(home.home());
    // An unchanged inode shows install.json was not replaced, not even by a rename of identical
    // bytes.
    const ino_t record = inode(home.dir / ".twinlantern/install.json");
    for (bool yes : {true, false}) {
        const RunResult again =
            yes ? run({"shell", "install", "--yes"}) : run({"shell", "install"});
        EXPECT_EQ(again.exitCode, 0) << again.err;
        EXPECT_EQ(again.out, "The shell integration is already installed; nothing to change.\n");
    }
    EXPECT_EQ(treeState(home.home()), before);
    EXPECT_EQ(inode(home.dir / ".twinlantern/install.json"), record);

    // So is a folder an older install left open to others.
    ASSERT_EQ(::chmod((home.dir / ".twinlantern/bin").c_str(), 0777), 0);
    EXPECT_THAT(run({"shell", "install", "--yes"}).out, HasSubstr("Shell integration installed."));
    EXPECT_EQ(fileMode(home.dir / ".twinlantern/bin"), 0755u);

    // A stale copy is something to change.
    writeFile(home.dir / ".twinlantern/libexec/twinlantern-resolve", "#!/bin/sh\n", 0755);
    const RunResult refresh = run({"shell", "install", "--yes"});
    EXPECT_THAT(refresh.out, HasSubstr("Shell integration installed."));
    // After the refresh, the rewritten resolver matches the build's one again.
    EXPECT_TRUE(ShellIntegration::sameContents(
        resolver(), home.dir / ".twinlantern/libexec/twinlantern-resolve"));
}

TEST_F(CliShell, OnATerminalItAsksFirst) {
    writeFile(zshrc(), "export A=1\n");
    const auto before = treeState(home.home());
    // No, an empty answer, and end of input (^D).
    for (const char* answer : {"n\n", "\n", "\x04"}) {
        const RunResult no = runInTerminal(program(), {"twinlantern", "shell", "install"}, env(),
                                           home.home(), answer);
        EXPECT_EQ(no.exitCode, 1) << no.out;
        EXPECT_THAT(no.out, HasSubstr("Install the shell integration? [y/N]"));
        EXPECT_THAT(no.out, HasSubstr("twinlantern: Nothing was changed."));
        EXPECT_EQ(treeState(home.home()), before);
    }
    const RunResult yes =
        runInTerminal(program(), {"twinlantern", "shell", "install"}, env(), home.home(), "yes\n");
    EXPECT_EQ(yes.exitCode, 0) << yes.out;
    EXPECT_TRUE(integration(env()).status().isInstalled());

    // An uppercase N is a refusal too; the install must still be in place afterwards.
    const RunResult keep =
        runInTerminal(program(), {"twinlantern", "shell", "uninstall"}, env(), home.home(), "N\n");
    EXPECT_EQ(keep.exitCode, 1);
    EXPECT_TRUE(integration(env()).status().isInstalled());
    const RunResult remove =
        runInTerminal(program(), {"twinlantern", "shell", "uninstall"}, env(), home.home(), "y\n");
    EXPECT_EQ(remove.exitCode, 0) << remove.out;
    EXPECT_THAT(remove.out, HasSubstr("Shell integration removed."));
    EXPECT_EQ(readFile(zshrc()), "export A=1\n");
}

// With nothing to remove, uninstall exits 0 even without --yes and without a terminal, and touches
// nothing.
TEST_F(CliShell, UninstallWithNothingInstalledSaysSo) {
    writeFile(zshrc(), "export A=1\n");
    const auto before = treeState(home.home());
    const RunResult r = run({"shell", "uninstall"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "The shell integration isn't installed; nothing to remove.\n");
    EXPECT_EQ(treeState(home.home()), before);
}

// Installing again from the libexec copy must keep app-path as it was first recorded, not point it
// somewhere else. It must also make the TwinLantern block the last one in .zshrc again.
TEST_F(CliShell, AnInstalledCopyKeepsTheRecordedAppPath) {
    ASSERT_EQ(run({"shell", "install", "--yes"}).exitCode, 0);
    const std::string appPath = readFile(home.dir / ".twinlantern/app-path");
    // A line appended after the block means the block is no longer last, which gives the second
    // install something to change.
    writeFile(zshrc(), readFile(zshrc()) + "export LATER=1\n");
    // The doctor's fix, run from the copy in ~/.twinlantern/libexec.
    const RunResult r =
        runProgram(home.paths.shimDirectory() + "/twinlantern",
                   {"twinlantern", "shell", "install", "--yes"}, env(), {.cwd = home.home()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readFile(home.dir / ".twinlantern/app-path"), appPath);
    EXPECT_TRUE(integration(env()).status().blocks.at(0).isLast);
}

// The shell integration's round-trip cases, through the command line.
TEST_F(CliShell, InstallThenUninstallGivesEveryFileBackByteForByte) {
    // One starting home per row. An empty optional for zshrc means no file at all, while "" means
    // an empty file. mode applies to .zshrc or to its dotfiles target. zdotdir moves .zshrc into
    // ZDOTDIR. The bash fields add files beside it.
    struct Row {
        const char* name;
        std::optional<std::string> zshrc;
        mode_t mode = 0644;
        bool linkedFromDotfiles = false;
        bool zdotdir = false;
        std::optional<std::string> bashrc{};
        std::optional<std::string> bashProfile{};
    };
    // The fields are positional, so "ZDOTDIR set" must spell out 0644 and false to reach zdotdir.
    // "bash files present" leaves its .bash_profile without a final newline. The last row has no
    // .zshrc at all.
    const Row rows[] = {
        {"no file", {}},
        {"empty file", ""},
        {"no final newline", "export A=1"},
        {"CRLF line ends", "export A=1\r\nalias l='ls -l'\r\n"},
        {"link into a dotfiles folder", "source ~/.aliases\n", 0640, true},
        {"mode 0600", "export TOKEN=secret\n", 0600},
        {"ZDOTDIR set", "bindkey -e\n", 0644, false, true},
        {"bash files present", "a\n", 0644, false, false, "bashrc line\n", "bash_profile line"},
        {"only .bash_profile", {}, 0644, false, false, {}, "# profile\n"},
    };
    for (const Row& row : rows) {
        // Each row gets a fresh home and environment, so nothing one row leaves behind can reach
        // the next.
        TempHome h;
        Environment e{{"HOME", h.home()}, {"PATH", tools + ":/usr/bin:/bin"}};
        std::string zsh = h.dir / ".zshrc";
        if (row.zdotdir) {
            makeDirs(h.dir / "zdot");
            // With ZDOTDIR set, zsh reads the .zshrc in that folder, so the row's content goes
            // there.
            e["ZDOTDIR"] = h.dir / "zdot";
            zsh = h.dir / "zdot/.zshrc";
        }
        if (row.zshrc) {
            if (row.linkedFromDotfiles) {
                writeFile(h.dir / "dotfiles/zshrc", *row.zshrc, row.mode);
                // ~/.zshrc becomes an absolute link to dotfiles/zshrc, which has mode 0640. The
                // round trip must leave both the link and its target as they were.
                ASSERT_EQ(::symlink((h.dir / "dotfiles/zshrc").c_str(), zsh.c_str()), 0);
            } else {
                writeFile(zsh, *row.zshrc, row.mode);
            }
        }
        if (row.bashrc) {
            writeFile(h.dir / ".bashrc", *row.bashrc);
        }
        if (row.bashProfile) {
            writeFile(h.dir / ".bash_profile", *row.bashProfile);
        }
        const auto before = treeState(h.home());
        const RunResult install = runProgram(
            program(), {"twinlantern", "shell", "install", "--yes"}, e, {.cwd = h.home()});
        ASSERT_EQ(install.exitCode, 0) << row.name << ": " << install.err;
        EXPECT_TRUE(ShellIntegration(h.paths, e).status().isInstalled()) << row.name;
        const RunResult removal = runProgram(
            program(), {"twinlantern", "shell", "uninstall", "--yes"}, e, {.cwd = h.home()});
        ASSERT_EQ(removal.exitCode, 0) << row.name << ": " << removal.err;
        // After uninstall the tree must equal the snapshot taken before install, including the
        // rows with a missing file, no final newline or CRLF line ends.
        EXPECT_EQ(treeState(h.home()), before) << row.name;
    }
}

// A failed install, through the real program: the message names the link and where it
// points, and every file and folder is as it was.
TEST_F(CliShell, AnInstallThatFailsChangesNothing) {
    struct Case {
        const char* name;
        std::string command;
        std::string error;
    };
    const Case cases[] = {
        {"~/.zshrc a link into a missing folder", "twinlantern shell install --yes",
         "twinlantern: Couldn't write ~/.zshrc (a link to ~/dots/zsh/zshrc): " +
             std::string(std::strerror(ENOENT)) + "\n"},
        // 512-byte blocks: the programs do not fit.
        {"ulimit -f", "ulimit -f 8 && twinlantern shell install --yes",
         "twinlantern: Couldn't install ~/.twinlantern/libexec/twinlantern-resolve: " +
             std::string(std::strerror(EFBIG)) + "\n"},
        {"a file where a folder belongs", "twinlantern shell install --yes",
         "twinlantern: Couldn't create ~/.twinlantern/backups: " +
             std::string(std::strerror(ENOTDIR)) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome h;
        // .bashrc exists in every case, so a partial change to it would show in the snapshot.
        writeFile(h.dir / ".bashrc", "b");
        // A case's name also picks its setup. "~/.zshrc" plants a dangling relative link. "a file"
        // puts a regular file where ~/.twinlantern/backups should be a folder.
        if (std::string_view(c.name).starts_with("~/.zshrc")) {
            // A relative link whose folder dots/zsh does not exist, so writing through it fails
            // with ENOENT. The message names the target in ~ form.
            ASSERT_EQ(::symlink("dots/zsh/zshrc", (h.dir / ".zshrc").c_str()), 0);
        } else {
            writeFile(h.dir / ".zshrc", "export A=1", 0600);
        }
        if (std::string_view(c.name).starts_with("a file")) {
            writeFile(h.dir / ".twinlantern/backups", "mine\n");
        }
        const Environment e{{"HOME", h.home()}, {"PATH", helpers() + ":/usr/bin:/bin"}};
        const auto before = treeState(h.home());
        // Running through /bin/sh confines the ulimit case's limit to that shell and the program
        // it starts. PATH puts helpers() first so that sh finds twinlantern there.
        const RunResult r = runProgram("/bin/sh", {"sh", "-c", c.command}, e, {.cwd = h.home()});
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(treeState(h.home()), before);
    }
}

// An install killed at any one of its renames, then removed: every file as before.
TEST_F(CliShell, AnInstallKilledAtEachRenameIsUndoneExactly) {
    // whyNot gives a reason when strace can't be used here, and the test is then skipped.
    if (const std::string why = Strace::whyNot(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    bool completed = false;
    bool sawLeftover = false;
    // For each n, strace kills the program at its n-th rename, in a fresh home. The loop stops at
    // the first run that exits 0, meaning it had fewer than n renames. For example, an install
    // with 7 renames is killed for n = 1 to 7 and completes at n = 8.
    for (int n = 1; n <= 40 && !completed; ++n) {
        SCOPED_TRACE("killed at rename " + std::to_string(n));
        TempHome h;
        TempDir temporary;
        writeFile(h.dir / ".zshrc", "export A=1", 0600); // no final line feed
        writeFile(h.dir / ".bashrc", "b\n");
        // LeakSanitizer can't run under ptrace and fails the traced run in the sanitizer build.
        const Environment e{{"HOME", h.home()},
                            {"PATH", helpers() + ":/usr/bin:/bin"},
                            {"TMPDIR", temporary.path()},
                            {"ASAN_OPTIONS", "detect_leaks=0"}};
        const auto before = treeState(h.home());
        const RunResult killed =
            runProgram(Strace::program,
                       {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
                        "inject=rename:signal=SIGKILL:when=" + std::to_string(n), program(),
                        "shell", "install", "--yes"},
                       e, {.cwd = h.home()});
        completed = killed.exitCode == 0;
        // A write cut short leaves its temporary file hidden, and named for its file.
        for (const auto& entry : folderEntries(h.home())) {
            // Anything in home besides the two rc files and .twinlantern must be a leftover
            // temporary file. Its name is two dots, zshrc or bashrc, ".twinlantern-tmp." and
            // digits, such as "..zshrc.twinlantern-tmp.4711".
            if (entry != ".zshrc" && entry != ".bashrc" && entry != ".twinlantern") {
                EXPECT_TRUE(std::regex_match(
                    entry, std::regex(R"(\.\.(zshrc|bashrc)\.twinlantern-tmp\.[0-9]+)")))
                    << entry;
                sawLeftover = true;
            }
        }
        // Uninstall follows every run, killed or completed. It must restore the snapshot taken
        // before any temporary existed, so the leftovers must go too.
        const RunResult removal = runProgram(
            program(), {"twinlantern", "shell", "uninstall", "--yes"}, e, {.cwd = h.home()});
        EXPECT_EQ(removal.exitCode, 0) << removal.err;
        EXPECT_EQ(treeState(h.home()), before);
    }
    EXPECT_TRUE(completed) << "the install was still renaming after 40 renames";
    // At least one kill must have cut a write short; otherwise the leftover check above tested
    // nothing.
    EXPECT_TRUE(sawLeftover);
}

// Removal takes every backup with it, also one it could not put back because the file
// was edited since, and says a new window is needed: a running shell keeps looking for
// `claude` where the removed shim was.
TEST_F(CliShell, UninstallLeavesNoBackupAndAsksForANewWindow) {
    // .zshrc starts without a final newline. The edit made after install means the backup no
    // longer matches and can't simply be put back.
    writeFile(zshrc(), "export A=1");
    ASSERT_EQ(run({"shell", "install", "--yes"}).exitCode, 0);
    writeFile(zshrc(), readFile(zshrc()) + "export LATER=1\n");
    const RunResult r = run({"shell", "uninstall", "--yes"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("go too, with the backups.\n"));
    EXPECT_TRUE(r.out.ends_with("Shell integration removed. Open a new terminal window for the "
                                "change to take effect.\n"))
        << r.out;
    // The later line survives the removal, and the first line now ends with a newline.
    EXPECT_EQ(readFile(zshrc()), "export A=1\nexport LATER=1\n");
    // All of ~/.twinlantern is gone, the backups with it.
    EXPECT_FALSE(exists(home.dir / ".twinlantern"));
}

} // namespace
