// `twinlantern shell install` and `shell uninstall` while file operations fail: a disk that
// fills up at any one step, or stays full from there on, through the install's own undo.
// Whatever fails, every shell file is as it was, given back, or it keeps its backup and its
// record and the message names it; a later removal gives every file back exactly.
#include "tests/cli/CliFixture.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/Strace.h"

#include "core/base/Sha256.h"
#include "core/base/ShellQuote.h"
#include "core/shell/ShellIntegration.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace twinlantern;
using namespace twinlantern::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// What stands before the command under test, and so which command it is.
enum class Start {
    fresh,     // no install yet: install
    reinstall, // installed, then both files edited, so the install writes both again
    installed, // installed: uninstall
};

// One file operation made to fail with ENOSPC: the Nth call only, the Nth and the next
// (the install's failure and its undo's first try), or the Nth and every later one.
enum class Shape { once, twice, fromThen };

struct Row {
    Start start;
    const char* syscall;
};

std::string name(const ::testing::TestParamInfo<Row>& info) {
    const char* start = info.param.start == Start::fresh       ? "Install"
                        : info.param.start == Start::reinstall ? "Reinstall"
                                                               : "Uninstall";
    return std::string(start) + "_" + info.param.syscall;
}

// Shell files relative to the home, with their bytes and mode.
using Files = std::map<std::string, std::string>;

class CliShellUnderFaults : public CliFixture {
protected:
    static constexpr const char* shellFiles[] = {".zshrc", ".bashrc"};

    // The programs as the app bundle carries them, without their debugging data: every
    // install copies all three, and hundreds of installs run here.
    static void SetUpTestSuite() {
        bundle = std::make_unique<TempDir>();
        makeDirs(stripped());
        for (const char* name : {"twinlantern", "twinlantern-resolve", "twinlantern-launcher"}) {
            const RunResult r = runProgram(
                {"/usr/bin/strip", "-o", stripped() + "/" + name, helpers() + "/" + name}, {});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
    }
    static void TearDownTestSuite() { bundle.reset(); }
    static std::string stripped() { return *bundle / "TwinLantern.app/Contents/Helpers"; }
    static std::string cli() { return stripped() + "/twinlantern"; }

    static Environment environment(const TempHome& h, const TempDir& temporary) {
        // LeakSanitizer can't run under ptrace and fails the traced run in the sanitizer build.
        return {{"HOME", h.home()},
                {"PATH", stripped() + ":/usr/bin:/bin"},
                {"TMPDIR", temporary.path()},
                {"ASAN_OPTIONS", "detect_leaks=0"}};
    }

    // The home as this row starts, before the install under test.
    static void prepare(const TempHome& h, const Environment& e, Start start) {
        writeFile(h.dir / ".zshrc", start == Start::fresh ? "export A=1" : "export A=1\n", 0600);
        writeFile(h.dir / ".bashrc", "b\n");
        if (start != Start::fresh) {
            ASSERT_EQ(runProgram(cli(), {"twinlantern", "shell", "install", "--yes"}, e,
                                 {.cwd = h.home()})
                          .exitCode,
                      0);
        }
        if (start == Start::reinstall) {
            // A line below the block, and the block taken out by hand.
            writeFile(h.dir / ".zshrc", readFile(h.dir / ".zshrc") + "export LATER=1\n");
            writeFile(h.dir / ".bashrc", "b\n");
        }
    }

    static Files shellState(const TempHome& h) {
        Files files;
        for (const char* file : shellFiles) {
            const std::string path = h.dir / file;
            files[file] = std::to_string(fileMode(path)) + ":" + readFile(path);
        }
        return files;
    }

    // Every item below the home by its path inside it; a program's bytes by their digest,
    // so that a failure shows what differs.
    static std::map<std::string, std::string> relativeTree(const TempHome& h) {
        std::map<std::string, std::string> tree;
        for (const auto& [path, value] : treeState(h.home())) {
            tree[path.substr(h.home().size())] =
                value.size() > 4096 ? "program " + sha256Hex(value) : value;
        }
        return tree;
    }

    static RunResult uninstall(const TempHome& h, const Environment& e) {
        return runProgram(cli(), {"twinlantern", "shell", "uninstall", "--yes"}, e,
                          {.cwd = h.home()});
    }

    // The command that follows `start`, traced, with the calls `inject` says failing.
    static RunResult traced(const TempHome& h, const Environment& e, const std::string& log,
                            Start start, const std::string& syscall, const std::string& inject) {
        return runProgram(
            Strace::program,
            Strace::argv(
                log, syscall, syscall, inject,
                {cli(), "shell", start == Start::installed ? "uninstall" : "install", "--yes"}),
            e, {.cwd = h.home()});
    }

    static std::unique_ptr<TempDir> bundle;
};

std::unique_ptr<TempDir> CliShellUnderFaults::bundle;

class CliShellFaults : public CliShellUnderFaults, public ::testing::WithParamInterface<Row> {};

// The disk fills up as ~/.bashrc is written and stays full for the undo's first write, as
// ~/.zshrc goes back. The program was started by its path, as a first install is.
TEST_F(CliShellUnderFaults, AFileTheUndoCantPutBackIsNamedWithTheCommandThatDoes) {
    if (const std::string why = Strace::whyNot(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    TempHome h;
    TempDir temporary;
    Environment e = environment(h, temporary);
    e["PATH"] = "/usr/bin:/bin";
    prepare(h, e, Start::fresh);
    const std::string log = temporary.path() + "/strace.log";
    ASSERT_EQ(traced(h, e, log, Start::fresh, "rename", "").exitCode, 0);
    int bashrc = 0;
    for (const std::string& line : lines(readFile(log))) {
        if (line.starts_with("rename(")) {
            ++bashrc;
            if (line.find(", \"" + (h.dir / ".bashrc") + "\")") != std::string::npos) {
                break;
            }
        }
    }
    uninstall(h, e);
    ASSERT_EQ(readFile(h.dir / ".bashrc"), "b\n");

    const RunResult r = traced(h, e, log, Start::fresh, "rename",
                               std::to_string(bashrc) + ".." + std::to_string(bashrc + 1));
    EXPECT_EQ(r.exitCode, 1);
    const std::string full = std::strerror(ENOSPC);
    EXPECT_EQ(r.err, "twinlantern: Couldn't write ~/.bashrc: " + full +
                         ". ~/.zshrc couldn't be put back (" + full + "): `" +
                         ShellQuote::quote(cli()) +
                         " shell uninstall` restores it from its backup.\n");
    EXPECT_EQ(readFile(h.dir / ".bashrc"), "b\n");
    EXPECT_THAT(readFile(h.dir / ".zshrc"), HasSubstr("# >>> twinlantern >>>"));

    // The command as the message gives it, pasted into a shell.
    const std::vector<std::string> commands = backquoted(r.err);
    ASSERT_EQ(commands.size(), 1u) << r.err;
    const RunResult removal =
        runProgram("/bin/sh", {"sh", "-c", commands[0] + " --yes"}, e, {.cwd = h.home()});
    EXPECT_EQ(removal.exitCode, 0) << removal.err;
    EXPECT_EQ(readFile(h.dir / ".zshrc"), "export A=1");
    EXPECT_EQ(fileMode(h.dir / ".zshrc"), 0600u);
    EXPECT_FALSE(exists(h.dir / ".twinlantern"));
}

TEST_P(CliShellFaults, EveryShellFileIsAsItWasOrKeepsItsWayBack) {
    if (const std::string why = Strace::whyNot(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Row row = GetParam();

    // What removal gives back when no install fails.
    std::map<std::string, std::string> expected;
    {
        TempHome h;
        TempDir temporary;
        const Environment e = environment(h, temporary);
        prepare(h, e, row.start);
        ASSERT_EQ(uninstall(h, e).exitCode, 0);
        expected = relativeTree(h);
    }

    // The calls to make fail: from the first made once the program has reached the home
    // or the temporary folder (those before only load it) to the last.
    int first = 0;
    int last = 0;
    {
        TempHome h;
        TempDir temporary;
        const Environment e = environment(h, temporary);
        prepare(h, e, row.start);
        const std::string log = temporary.path() + "/strace.log";
        const std::string syscall = row.syscall;
        ASSERT_EQ(
            traced(h, e, log, row.start, syscall == "openat" ? syscall : syscall + ",openat", "")
                .exitCode,
            0);
        for (const std::string& line : lines(readFile(log))) {
            if (first == 0 && (line.find(h.home()) != std::string::npos ||
                               line.find(temporary.path()) != std::string::npos)) {
                first = last + 1;
            }
            last += line.starts_with(syscall + "(") ? 1 : 0;
        }
    }
    ASSERT_GT(first, 0) << "the program never reached the home";
    ASSERT_LE(first, last) << "no call of " << row.syscall << " after it reached the home";

    const bool renames = std::string(row.syscall) == "rename";
    for (const Shape shape : {Shape::once, Shape::twice, Shape::fromThen}) {
        if (shape == Shape::twice && !renames) {
            continue; // a write that fails and its undo's rewrite failing too
        }
        for (int n = first; n <= last; ++n) {
            const std::string when =
                std::to_string(n) + (shape == Shape::twice      ? ".." + std::to_string(n + 1)
                                     : shape == Shape::fromThen ? "+"
                                                                : "");
            SCOPED_TRACE(std::string(row.syscall) + " fails at call " + when);
            TempHome h;
            TempDir temporary;
            const Environment e = environment(h, temporary);
            prepare(h, e, row.start);
            const auto treeBefore = relativeTree(h);
            const Files before = shellState(h);
            const std::string log = temporary.path() + "/strace.log";
            const RunResult r = traced(h, e, log, row.start, row.syscall, when);
            ASSERT_THAT(readFile(log), HasSubstr("INJECTED"));

            if (r.exitCode != 0) {
                EXPECT_FALSE(r.err.empty()) << "a failure that says nothing";
                const Files after = shellState(h);
                const auto state = ShellIntegration(h.paths, e).loadState();
                for (const char* file : shellFiles) {
                    SCOPED_TRACE(file);
                    const std::string named = std::string("~/") + file + " couldn't be put back";
                    if (after.at(file) == before.at(file)) {
                        EXPECT_THAT(r.err, Not(HasSubstr(named)));
                        continue;
                    }
                    if (row.start == Start::installed) {
                        // A removal cut short: this file is given back already.
                        const std::string relative = std::string("/") + file;
                        EXPECT_EQ(relativeTree(h).at(relative), expected.at(relative));
                        continue;
                    }
                    // Left changed: the way back is kept, and the message says how to take it.
                    EXPECT_THAT(r.err, HasSubstr(named));
                    EXPECT_THAT(r.err, HasSubstr("`twinlantern shell uninstall` "));
                    ASSERT_TRUE(state) << "no install record";
                    const auto record =
                        std::find_if(state->files.begin(), state->files.end(),
                                     [&](const auto& f) { return f.path == h.dir / file; });
                    ASSERT_NE(record, state->files.end()) << "no record of the file";
                    if (record->backupPath) {
                        EXPECT_TRUE(exists(*record->backupPath)) << *record->backupPath;
                    }
                }
                // A single failure is undone whole: nothing at all changed.
                if (shape == Shape::once && row.start != Start::installed) {
                    EXPECT_EQ(relativeTree(h), treeBefore) << r.err;
                }
            }

            const RunResult removal = uninstall(h, e);
            EXPECT_EQ(removal.exitCode, 0) << removal.err;
            EXPECT_EQ(relativeTree(h), expected) << r.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shell, CliShellFaults,
    ::testing::Values(Row{Start::fresh, "rename"}, Row{Start::fresh, "openat"},
                      Row{Start::fresh, "fsync"}, Row{Start::fresh, "fchmod"},
                      Row{Start::fresh, "chmod"}, Row{Start::fresh, "mkdir"},
                      Row{Start::fresh, "symlink"}, Row{Start::fresh, "unlink"},
                      Row{Start::fresh, "unlinkat"}, Row{Start::reinstall, "rename"},
                      Row{Start::reinstall, "openat"}, Row{Start::reinstall, "fsync"},
                      Row{Start::reinstall, "linkat"}, Row{Start::reinstall, "unlink"},
                      Row{Start::reinstall, "unlinkat"}, Row{Start::installed, "rename"},
                      Row{Start::installed, "openat"}, Row{Start::installed, "unlink"},
                      Row{Start::installed, "unlinkat"}),
    name);

} // namespace
