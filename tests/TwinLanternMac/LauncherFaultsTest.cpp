// `twinlantern launchers install` while one file operation fails, after a profile was
// renamed or deleted, and the removal of a deleted profile's launchers on its own, as the
// app does it. Whatever fails, every menu entry of ours runs a launcher program and shows
// an icon that are there, a profile that keeps a launcher keeps its entry, and a failure
// says what failed; the next rebuild then ends where one that never failed does.
#include "core/base/PathUtil.h"
#include "core/base/Sha256.h"
#include "core/profiles/ProfileStore.h"
#include "platform/DesktopEntry.h"
#include "tests/TwinLanternMac/LauncherFixture.h"
#include "tests/support/Profiles.h"
#include "tests/support/Programs.h"
#include "tests/support/Strace.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace twinlantern {
namespace {

using namespace twinlantern::testing;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::string entryPrefix = "app.twinlantern.launcher.";
const std::string oldBundle = "Applications/TwinLantern/Claude — Old.app/";

// What changed since the launchers were last built.
enum class Start {
    renamed, // "Work" is now "Job": its bundle gets a new name, its entry keeps its own
    deleted, // "Old" is gone, "Work" stays: Work's bundle is swapped, Old's removed
    removed, // the same, but only Old's launchers are removed, with no rebuild after
};

struct Row {
    Start start;
    const char* syscall;
};

std::string rowName(const Row& row) {
    const char* start = row.start == Start::renamed   ? "Renamed"
                        : row.start == Start::deleted ? "Deleted"
                                                      : "Removed";
    return std::string(start) + "_" + row.syscall;
}
std::string name(const ::testing::TestParamInfo<Row>& info) {
    return rowName(info.param);
}
void PrintTo(const Row& row, std::ostream* out) {
    *out << rowName(row);
}

Profile desktopProfile(const std::string& id, const std::string& name) {
    return profile(id, name, Profile::Storage::managed, {ToolKind::claudeDesktop});
}

class LauncherFaults : public ::testing::TestWithParam<Row> {
protected:
    // The programs without their debugging data: hundreds of builds copy the launcher.
    static void SetUpTestSuite() {
        programs = std::make_unique<TempDir>();
        for (const char* program : {"twinlantern", "twinlantern-launcher", "twinlantern-icons"}) {
            const RunResult r = runProgram({"/usr/bin/strip", "-o", *programs / program,
                                            std::string(TL_HELPERS_DIR) + "/" + program},
                                           {});
            ASSERT_EQ(r.exitCode, 0) << r.err;
        }
    }
    static void TearDownTestSuite() { programs.reset(); }

    // One home, put back to the start before every run, so every tree names the same paths.
    TempDir root;
    std::string home = root / "home";
    std::string saved = root / "start";
    std::string applications = home + "/share/applications";
    // LeakSanitizer can't run under ptrace and fails the traced run in the sanitizer build.
    Environment environment{{"HOME", home},
                            {"PATH", "/usr/bin:/bin"},
                            {"TMPDIR", root.path()},
                            {"XDG_DATA_HOME", home + "/share"},
                            {"ASAN_OPTIONS", "detect_leaks=0"}};

    void store(const std::vector<Profile>& profiles) const {
        ProfileStore(Paths(home, "/Applications")).update([&](ProfileDocument& d) {
            d.profiles = profiles;
        });
    }

    RunResult install() const {
        return runProgram(*programs / "twinlantern", {"twinlantern", "launchers", "install"},
                          environment, {.cwd = home, .timeoutSeconds = 300});
    }

    // The launchers built, then the change made; kept aside to put back.
    void prepare(Start how) {
        makeClaudeBundle(home + "/Applications/Claude.app");
        if (how == Start::renamed) {
            store({desktopProfile("work", "Work")});
        } else {
            store({desktopProfile("work", "Work"), desktopProfile("old", "Old")});
        }
        const RunResult built = install();
        ASSERT_EQ(built.exitCode, 0) << built.err;
        store({desktopProfile("work", how == Start::renamed ? "Job" : "Work")});
        copy(home, saved);
    }
    void restore() const {
        removeTree(home);
        copy(saved, home);
    }
    static void copy(const std::string& from, const std::string& to) {
        const RunResult r = runProgram({"/bin/cp", "-a", from, to}, {});
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // Every item below the home; a program's bytes by their digest.
    std::map<std::string, std::string> tree() const {
        std::map<std::string, std::string> out;
        for (const auto& [path, value] : treeContents(home)) {
            out[path] = value.size() > 65536 ? "large " + sha256Hex(value) : value;
        }
        return out;
    }

    // Our entries by profile id, each with what its Exec runs and its Icon.
    struct Entry {
        std::vector<std::string> command;
        std::string icon;
    };
    std::map<std::string, Entry> entries() const {
        std::map<std::string, Entry> out;
        for (const std::string& file : folderEntries(applications)) {
            if (!file.starts_with(entryPrefix) || !file.ends_with(".desktop")) {
                continue;
            }
            const std::string text = readFile(applications + "/" + file);
            const auto exec = DesktopEntry::value(text, "Exec");
            const auto command = exec ? DesktopEntry::command(*exec) : std::nullopt;
            out[file.substr(entryPrefix.size(), file.size() - entryPrefix.size() - 8)] = {
                command.value_or(std::vector<std::string>{}),
                DesktopEntry::value(text, "Icon").value_or("")};
        }
        return out;
    }

    // The command that follows `start`, traced, with the calls `when` says failing.
    RunResult traced(Start start, const std::string& log, const std::string& syscall,
                     const std::string& when) const {
        const std::vector<std::string> command =
            start == Start::removed
                ? std::vector<std::string>{TL_GENERATE_HELPER, "remove", home, "old"}
                : std::vector<std::string>{*programs / "twinlantern", "launchers", "install"};
        return runProgram(Strace::program, Strace::argv(log, syscall, syscall, when, command),
                          environment, {.cwd = home, .timeoutSeconds = 300});
    }

    static std::unique_ptr<TempDir> programs;
};

std::unique_ptr<TempDir> LauncherFaults::programs;

TEST_P(LauncherFaults, EveryEntryRunsALauncherThatIsThere) {
    if (const std::string why = Strace::whyNot(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const Row row = GetParam();
    prepare(row.start);
    ASSERT_FALSE(HasFailure());
    ASSERT_EQ(entries().count("work"), 1u);

    // Where a rebuild that nothing stops ends; after a removal too.
    const RunResult clean = install();
    ASSERT_EQ(clean.exitCode, 0) << clean.err;
    const auto expected = tree();
    const auto expectedEntries = entries();
    ASSERT_EQ(expectedEntries.size(), 1u);

    // The calls to make fail: from the first made once the program has reached the home
    // (those before only load it) to the last.
    const std::string log = root / "strace.log";
    const std::string syscall = row.syscall;
    int first = 0;
    int last = 0;
    {
        restore();
        const RunResult r =
            traced(row.start, log, syscall == "openat" ? syscall : syscall + ",openat", "");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        for (const std::string& line : lines(readFile(log))) {
            if (first == 0 && line.find(home) != std::string::npos) {
                first = last + 1;
            }
            last += line.starts_with(syscall + "(") ? 1 : 0;
        }
    }
    ASSERT_GT(first, 0) << "the program never reached the home";
    ASSERT_LE(first, last) << "no call of " << syscall << " after it reached the home";

    for (int n = first; n <= last; ++n) {
        SCOPED_TRACE(syscall + " fails at call " + std::to_string(n));
        restore();
        const RunResult r = traced(row.start, log, syscall, std::to_string(n));
        ASSERT_THAT(readFile(log), HasSubstr("INJECTED"));
        if (r.exitCode != 0) {
            // One line with what failed and why; the locator takes a folder it can't read for
            // one without Claude Desktop.
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_THAT(r.err, AnyOf(EndsWith(std::string(": ") + std::strerror(ENOSPC) + "\n"),
                                     Eq("twinlantern: Claude Desktop isn't installed, so there's "
                                        "nothing to make a launcher for.\n")));
            EXPECT_THAT(r.err, StartsWith("twinlantern: "));
        }

        const auto now = entries();
        for (const auto& [id, entry] : now) {
            SCOPED_TRACE("the entry of " + id);
            ASSERT_FALSE(entry.command.empty());
            EXPECT_TRUE(PathUtil::isExecutableFile(entry.command[0])) << entry.command[0] << "\n"
                                                                      << r.err;
            EXPECT_TRUE(exists(entry.icon)) << entry.icon << "\n" << r.err;
        }
        // Work has a launcher throughout, the old or the new one: it never loses its entry.
        EXPECT_EQ(now.count("work"), 1u) << r.err;

        const RunResult again = install();
        EXPECT_EQ(again.exitCode, 0) << again.err;
        auto after = tree();
        if (row.start != Start::renamed &&
            !exists(home + "/" + oldBundle + "Contents/Info.plist")) {
            // What a deletion cut short leaves of a deleted profile's bundle: no entry runs
            // it and nothing lists it, and no build of that profile comes to clear it.
            std::erase_if(after,
                          [](const auto& item) { return item.first.starts_with(oldBundle); });
        }
        EXPECT_EQ(after, expected) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Launchers, LauncherFaults,
    ::testing::Values(Row{Start::renamed, "openat"}, Row{Start::renamed, "read"},
                      Row{Start::renamed, "getdents64"}, Row{Start::renamed, "write"},
                      Row{Start::renamed, "fsync"}, Row{Start::renamed, "fchmod"},
                      Row{Start::renamed, "chmod"}, Row{Start::renamed, "mkdir"},
                      Row{Start::renamed, "rename"}, Row{Start::renamed, "unlink"},
                      Row{Start::renamed, "rmdir"}, Row{Start::deleted, "openat"},
                      Row{Start::deleted, "getdents64"}, Row{Start::deleted, "rename"},
                      Row{Start::deleted, "renameat2"}, Row{Start::deleted, "unlink"},
                      Row{Start::deleted, "rmdir"}, Row{Start::removed, "openat"},
                      Row{Start::removed, "getdents64"}, Row{Start::removed, "unlink"},
                      Row{Start::removed, "rmdir"}),
    name);

} // namespace
} // namespace twinlantern
