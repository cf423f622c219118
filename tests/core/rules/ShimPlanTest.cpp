/*
 * Tests ShimPlan, which turns a tool command, the current environment, a working folder and the
 * profile document into a Changes value: variables to set, names to unset, the profile name, and
 * an optional profile to prepare. The fixture holds three profiles, and each plan call rebuilds
 * the rules so that at most one rule maps the work folder to a profile. Most tests compare that
 * result with an expected Changes built by the changes helper. Changes::applied merges a plan into
 * an environment, and ShimPlan::prepare sets up the tool's data folder through the tool's adapter.
 */
#include "core/rules/ShimPlan.h"

#include "core/tools/ToolRegistry.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

// Each test gets a fresh temporary home and the same three profiles: "work" is managed storage for
// claudeCode and codex, "mine" uses system storage, and "apps" covers only claudeDesktop.
struct ShimPlanTest : ::testing::Test {
    TempHome home;
    ProfileDocument document;
    std::string work;

    void SetUp() override {
        document.profiles = {
            Profile(ProfileID("work"), "Work", ProfileColor::blue, std::nullopt,
                    {ToolKind::claudeCode, ToolKind::codex}, Profile::Storage::managed),
            Profile(ProfileID("mine"), "Mine", ProfileColor::green, std::nullopt,
                    {ToolKind::claudeCode, ToolKind::codex}, Profile::Storage::system),
            Profile(ProfileID("apps"), "Apps", ProfileColor::pink, std::nullopt,
                    {ToolKind::claudeDesktop}, Profile::Storage::managed),
        };
        // The work folder is created on disk so that the rule's path names a folder that exists.
        work = home.dir / "work";
        makeDirs(work);
    }
    // Expected managed data folder of the "work" profile for a tool, for example
    // <support>/claude-code/work.
    std::string folder(const char* tool) const {
        return home.paths.supportDirectory() + "/" + tool + "/work";
    }
    // Rules are cleared on every call, so a null profileID means no rule covers the work folder;
    // otherwise exactly one rule maps it to that id.
    ShimPlan::Changes plan(const char* tool, const Environment& env, const char* profileID) {
        document.rules = {};
        if (profileID != nullptr) {
            document.rules = {{work, ProfileID(profileID)}};
        }
        return ShimPlan::changes(tool, env, work, document, home.paths);
    }
};

// Expected value with prepare left empty; tests that expect a preparation set that field
// afterwards.
ShimPlan::Changes changes(Environment set, std::vector<std::string> unset,
                          std::optional<std::string> profile = std::nullopt) {
    ShimPlan::Changes c{std::move(set), std::move(unset), std::move(profile), std::nullopt};
    return c;
}

} // namespace

TEST_F(ShimPlanTest, NoProfile) {
    // The user's own CLAUDE_CONFIG_DIR is not listed in TWINLANTERN_MANAGED_VARS, so it is kept;
    // in the next case, everything an outer shim listed is unset along with both marker variables.
    EXPECT_EQ(plan("claude", {{"CLAUDE_CONFIG_DIR", "/mine"}}, nullptr), changes({}, {}));
    EXPECT_EQ(
        plan("claude",
             {{"CLAUDE_CONFIG_DIR", "/old"},
              {"TWINLANTERN_PROFILE", "Old"},
              {"TWINLANTERN_MANAGED_VARS", "CLAUDE_CONFIG_DIR"}},
             nullptr),
        changes({}, {"CLAUDE_CONFIG_DIR", "TWINLANTERN_MANAGED_VARS", "TWINLANTERN_PROFILE"}));
    // The profile's tools leave this one out: treated as no profile.
    EXPECT_EQ(plan("claude", {}, "apps"), changes({}, {}));
    // An unknown command gets no changes, even with a matching rule and a stale profile variable.
    EXPECT_EQ(plan("foo", {{"TWINLANTERN_PROFILE", "x"}}, "work"), changes({}, {}));
}

TEST_F(ShimPlanTest, ManagedProfileApplies) {
    // A managed profile points the tool's variable at its own folder, exports the display name,
    // records the variable as managed, and carries the profile so that prepare can set up its
    // folder.
    auto c = plan("claude", {}, "work");
    auto expected = changes({{"CLAUDE_CONFIG_DIR", folder("claude-code")},
                             {"TWINLANTERN_PROFILE", "Work"},
                             {"TWINLANTERN_MANAGED_VARS", "CLAUDE_CONFIG_DIR"}},
                            {}, "Work");
    expected.prepare = document.profiles[0];
    EXPECT_EQ(c, expected);

    // An outer shim's value is replaced.
    EXPECT_EQ(
        plan("claude",
             {{"CLAUDE_CONFIG_DIR", "/outer"}, {"TWINLANTERN_MANAGED_VARS", "CLAUDE_CONFIG_DIR"}},
             "work")
            .set.at("CLAUDE_CONFIG_DIR"),
        folder("claude-code"));

    // Another tool's managed variable stays listed.
    EXPECT_EQ(plan("claude", {{"CODEX_HOME", "/c"}, {"TWINLANTERN_MANAGED_VARS", ",,CODEX_HOME,"}},
                   "work")
                  .set.at("TWINLANTERN_MANAGED_VARS"),
              "CLAUDE_CONFIG_DIR,CODEX_HOME");
}

// CLAUDE_CONFIG_DIR is not in the managed list, so it counts as the user's own export and is kept;
// only the stale profile name is removed.
TEST_F(ShimPlanTest, UserExportWins) {
    EXPECT_EQ(
        plan("claude", {{"CLAUDE_CONFIG_DIR", "/mine"}, {"TWINLANTERN_PROFILE", "Stale"}}, "work"),
        changes({}, {"TWINLANTERN_PROFILE"}));
}

// A system-storage profile sets no config folder, so the CODEX_HOME that an outer shim set is
// unset rather than passed through.
TEST_F(ShimPlanTest, SystemProfileRemovesOuterValue) {
    EXPECT_EQ(plan("codex", {{"CODEX_HOME", "/outer"}, {"TWINLANTERN_MANAGED_VARS", "CODEX_HOME"}},
                   "mine"),
              changes({{"TWINLANTERN_PROFILE", "Mine"}}, {"CODEX_HOME", "TWINLANTERN_MANAGED_VARS"},
                      "Mine"));
}

TEST_F(ShimPlanTest, InvalidIdAppliesNothing) {
    // With this id the data folder would be <support>/claude-code/../../escape, outside the
    // support directory; the plan sets nothing but still clears what an outer shim had set.
    document.profiles[0].id = ProfileID("../../escape");
    EXPECT_EQ(plan("claude", {}, "../../escape"), changes({}, {}));
    EXPECT_EQ(
        plan("claude",
             {{"CLAUDE_CONFIG_DIR", "/outer"}, {"TWINLANTERN_MANAGED_VARS", "CLAUDE_CONFIG_DIR"}},
             "../../escape"),
        changes({}, {"CLAUDE_CONFIG_DIR", "TWINLANTERN_MANAGED_VARS"}));
}

TEST_F(ShimPlanTest, AppliedAndPrepare) {
    // Unset names are dropped and set values win: A becomes "new", C goes, Z is absent and
    // ignored, D is untouched and B is added.
    auto c = changes({{"A", "new"}, {"B", "b"}}, {"A", "C", "Z"});
    EXPECT_EQ(c.applied({{"A", "old"}, {"C", "c"}, {"D", "d"}}),
              (Environment{{"A", "new"}, {"B", "b"}, {"D", "d"}}));

    auto codex = plan("codex", {}, "work");
    const std::string config = folder("codex") + "/config.toml";
    makeDirs(folder("codex"));
    // The codex folder already exists but holds no config.toml; prepare still writes one, and a
    // second prepare keeps the user's existing contents.
    ShimPlan::prepare(codex, "codex", home.paths, {});
    EXPECT_TRUE(exists(config)); // folder present but no config.toml
    writeFile(config, "mine");
    ShimPlan::prepare(codex, "codex", home.paths, {});
    EXPECT_EQ(readFile(config), "mine");

    // A failing preparation is dropped: the shim still runs the tool.
    const std::string blocker = home.paths.supportDirectory() + "/claude-code";
    // A regular file where the claude-code folder belongs makes preparation fail; prepare must
    // swallow that failure and leave the file as it was.
    writeFile(blocker, "not a folder");
    EXPECT_NO_THROW(ShimPlan::prepare(plan("claude", {}, "work"), "claude", home.paths, {}));
    EXPECT_EQ(readFile(blocker), "not a folder");
    // A tool without an adapter prepares nothing.
    const auto before = folderEntries(home.paths.supportDirectory());
    // The support directory's entries are compared before and after to show that nothing was
    // created for the unknown tool.
    EXPECT_NO_THROW(ShimPlan::prepare(plan("claude", {}, "work"), "foo", home.paths, {}));
    EXPECT_EQ(folderEntries(home.paths.supportDirectory()), before);
}

// Each terminal tool's shim points that tool, and only it, at its own folder, and prepares
// that folder with the tool's own adapter.
TEST_F(ShimPlanTest, EachTerminalToolUsesItsOwnAdapter) {
    // Each check compares the planner against the tool's registry row: its command, its config
    // variable and its data folder name.
    for (ToolKind kind : terminalTools) {
        const ToolInfo& row = toolInfo(kind);
        SCOPED_TRACE(row.command);
        const std::string mine = folder(row.dataFolderName);
        const ShimPlan::Changes c = plan(row.command, {}, "work");
        EXPECT_EQ(ShimPlan::tool(row.command), kind);
        EXPECT_EQ(ShimPlan::variables(kind), std::vector<std::string>{row.configVariable});
        EXPECT_EQ(c.set.at(row.configVariable), mine);
        for (ToolKind other : terminalTools) {
            if (other != kind) {
                EXPECT_FALSE(c.set.contains(toolInfo(other).configVariable));
            }
        }

        // The support folder holds the profiles file any applied profile came from.
        makeDirs(home.paths.supportDirectory());
        // After preparing, only this tool's folder may exist; removeTree at the end of each pass
        // keeps one tool's folder from spoiling the next pass's check.
        ShimPlan::prepare(c, row.command, home.paths, {});
        const auto adapter = ToolRegistry::adapter(kind, ToolContext{home.paths, {}});
        EXPECT_TRUE(adapter->isPrepared(mine));
        for (ToolKind other : allToolKinds) {
            if (other != kind) {
                EXPECT_FALSE(exists(folder(dataFolderName(other)))) << rawValue(other);
            }
        }
        removeTree(home.paths.supportDirectory());
    }
}
