// The shims run by another account with this HOME (`sudo -E codex`, or a second user with
// HOME pointed here): the tools get the profile as always, and nothing in the support
// folder becomes someone else's.
#include "tests/e2e/ShimFixture.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Profiles.h"

#include "core/base/PathUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

struct ResolverShimOtherUser : ShimFixture {
    std::string project;
    void SetUp() override {
        ShimFixture::SetUp();
        project = dir("src/project");
        ProfileDocument document;
        document.profiles = {profile("work", "Work")};
        document.rules = {{"~/src/**", ProfileID("work")}};
        store(document);
    }
    std::string dataFolder(const char* tool) const {
        return home.paths.supportDirectory() + "/" + tool + "/work";
    }
    // Every folder from the home down to `path` (inside it) gets `mode`.
    void chmodDown(const std::string& path, mode_t mode) const {
        for (std::string folder = path;; folder = PathUtil::parent(folder)) {
            ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
            if (folder == home.home()) {
                break;
            }
        }
    }
};

} // namespace

TEST_F(ResolverShimOtherUser, MakesNothingInASupportFolderItDoesNotOwn) {
    const OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    if (other.run([&] { return ::access(PathUtil::parent(home.home()).c_str(), X_OK); }) != 0) {
        GTEST_SKIP() << "the second account can't reach TMPDIR";
    }
    if (const std::string why = other.prepare(shim("claude")); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string support = home.paths.supportDirectory();
    const std::vector<std::string> before = folderEntries(support);

    // A second user with this HOME, where the owner left the support folder open to all:
    // it could make the folders, and must not.
    chmodDown(project, 0755);
    chmodDown(support, 0755);
    ASSERT_EQ(::chmod(support.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(home.paths.profilesFile().c_str(), 0644), 0);
    for (const std::string& tool : {claudeTool, codexTool}) {
        ASSERT_EQ(::chmod((tool + ".fake").c_str(), 0777), 0);
    }
    const auto asOther = [&](const std::string& name, mode_t mask) {
        return other.runProgram(shim(name), {name, "x"}, baseEnv(),
                                {.cwd = project, .umask = mask});
    };
    // Root with a HOME another user owns.
    const auto asRoot = [&](const std::string& name, mode_t mask) {
        return runProgram(shim(name), {name, "x"}, baseEnv(), {.cwd = project, .umask = mask});
    };
    const struct {
        const char* who;
        std::function<RunResult(const std::string&, mode_t)> runShim;
    } runs[] = {{"another user", asOther}, {"root", asRoot}};
    for (const auto& run : runs) {
        if (std::string(run.who) == "root") {
            ASSERT_EQ(::chmod(support.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(home.paths.profilesFile().c_str(), 0600), 0);
            other.giveTree(home.home());
        }
        for (const mode_t mask : {0000, 0002, 0022, 0077}) {
            char octal[8];
            std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mask));
            const std::string where = std::string(run.who) + ", umask " + octal;
            for (const auto& [name, variable, tool, folder] :
                 {std::tuple("claude", "CLAUDE_CONFIG_DIR", claudeTool, "claude-code"),
                  std::tuple("codex", "CODEX_HOME", codexTool, "codex")}) {
                std::remove((tool + ".fake/env").c_str());
                const RunResult r = run.runShim(name, mask);
                EXPECT_EQ(r.exitCode, 0) << where << ": " << r.err;
                const auto got = received(tool);
                ASSERT_TRUE(got) << where << ": " << name << " didn't run";
                EXPECT_EQ(got->argv, (std::vector<std::string>{tool, "x"}));
                EXPECT_EQ(got->env.at(variable), dataFolder(folder)) << where;
                EXPECT_EQ(got->env.at("TWINLANTERN_PROFILE"), "Work") << where;
            }
            EXPECT_EQ(folderEntries(support), before) << where;
            // What an old shim made would shut the owner out: clear it for the next case.
            removeTree(dataFolder("claude-code"));
            removeTree(support + "/claude-code");
            removeTree(support + "/codex");
        }
    }
}
