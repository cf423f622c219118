/*
 * Tests the resolver shim end to end. Each case writes a profiles document through the fixture,
 * runs the shim under a tool's name from a chosen working folder with a controlled environment,
 * then checks the argv and environment the fake tool recorded, read back through received(). A
 * profile comes from a path rule, a `.twinlantern` file in the folder or above it, or the CLI
 * default. The chosen profile sets the tool's config variable, TWINLANTERN_PROFILE and a depth
 * counter. Bad setups end with exit codes 127 or 126 and a fixed message, and hostile files must
 * neither hang nor change the environment.
 */
#include "tests/e2e/ShimFixture.h"
#include "tests/support/Profiles.h"

#include "core/base/Json.h"
#include "core/base/PathUtil.h"
#include "core/base/TwinLanternError.h"
#include "core/profiles/ProfileStore.h"
#include "tests/support/DeepFolders.h"
#include "tests/support/HostileFiles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include <nlohmann/json.hpp>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

// Every test starts with three profiles, one rule sending anything under ~/src to `work`, and
// `home` as the CLI default; `project` sits under ~/src, so the rule covers it unless a dotfile or
// variable overrides it.
struct ResolverShimTest : ShimFixture {
    std::string project;
    void SetUp() override {
        ShimFixture::SetUp();
        project = dir("src/project");
        ProfileDocument document;
        // `mine` uses system storage, so choosing it clears the tool's config variable instead of
        // pointing it at a managed folder.
        document.profiles = {profile("work", "Work"), profile("home", "Home"),
                             profile("mine", "Mine", Profile::Storage::system)};
        document.rules = {{"~/src/**", ProfileID("work")}};
        // The fallback when neither a rule nor a dotfile matches, as for the home folder in the
        // first test.
        document.cliDefault = ProfileID("home");
        store(document);
    }
    // The folder the shim is expected to export: the support directory, then the data folder name,
    // then the profile id. For example ("claude-code", "work") gives <support>/claude-code/work,
    // which differs from the command name `claude`.
    std::string dataFolder(const char* tool, const char* id) const {
        return home.paths.supportDirectory() + "/" + tool + "/" + id;
    }
    // Copies baseEnv and lets `extra` replace or add keys, so each test states only the variables
    // it cares about.
    Environment envWith(const Environment& extra) const {
        Environment env = baseEnv();
        for (const auto& [k, v] : extra) {
            env[k] = v;
        }
        return env;
    }
};

} // namespace

TEST_F(ResolverShimTest, ProfileByRuleDotfileDefaultOrNone) {
    dir("src/project/personal");
    writeFile(home.dir / "src/project/personal/.twinlantern", "# mine\nhome\n");
    struct Case {
        std::string cwd;
        std::string profileName, configDir;
    };
    // One case for each source of a profile: the rule, the dotfile, and the CLI default for a
    // folder outside ~/src.
    const Case cases[] = {
        {project, "Work", dataFolder("claude-code", "work")},
        {home.dir / "src/project/personal", "Home", dataFolder("claude-code", "home")},
        {home.home(), "Home", dataFolder("claude-code", "home")}, // terminal default
    };
    for (const auto& c : cases) {
        RunResult r = runShim("claude", {"-p", "hi"}, baseEnv(), c.cwd);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        auto got = received(claudeTool);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->argv, (std::vector<std::string>{claudeTool, "-p", "hi"}));
        EXPECT_EQ(got->env.at("TWINLANTERN_PROFILE"), c.profileName) << c.cwd;
        EXPECT_EQ(got->env.at("CLAUDE_CONFIG_DIR"), c.configDir) << c.cwd;
        EXPECT_EQ(got->env.at("TWINLANTERN_MANAGED_VARS"), "CLAUDE_CONFIG_DIR");
        EXPECT_EQ(got->env.at("TWINLANTERN_SHIM_DEPTH"), "1");
        // The shim must create the config folder before it execs the tool, not leave that to the
        // tool.
        EXPECT_TRUE(PathUtil::isDirectory(c.configDir)) << "prepared before the tool runs";
    }

    // With no rules and no default, nothing resolves, and the tool sees the caller's environment
    // with only the depth added.
    ProfileDocument none;
    none.profiles = {profile("work", "Work")};
    store(none);
    ASSERT_EQ(runShim("claude", {}, baseEnv(), project).exitCode, 0);
    auto expected = baseEnv();
    expected["TWINLANTERN_SHIM_DEPTH"] = "1";
    EXPECT_EQ(received(claudeTool)->env, expected);
}

// A CLAUDE_CONFIG_DIR the user exported is kept as is, and no profile is named.
TEST_F(ResolverShimTest, ExportedVariableLeftAloneSystemProfileRemovesOuterValue) {
    ASSERT_EQ(runShim("claude", {}, envWith({{"CLAUDE_CONFIG_DIR", "/mine"}}), project).exitCode,
              0);
    auto got = received(claudeTool);
    EXPECT_EQ(got->env.at("CLAUDE_CONFIG_DIR"), "/mine");
    EXPECT_FALSE(got->env.contains("TWINLANTERN_PROFILE"));

    // The dotfile picks the system-storage profile by its name.
    writeFile(project + "/.twinlantern", "Mine");
    // This environment looks like one left by an outer shim. CODEX_HOME is listed in
    // TWINLANTERN_MANAGED_VARS, so it counts as the shim's own value. The system profile then
    // removes both it and the list, and replaces the outer profile name.
    const Environment outer = envWith({{"CODEX_HOME", "/outer"},
                                       {"TWINLANTERN_MANAGED_VARS", "CODEX_HOME"},
                                       {"TWINLANTERN_PROFILE", "Work"}});
    ASSERT_EQ(runShim("codex", {}, outer, project).exitCode, 0);
    got = received(codexTool);
    EXPECT_FALSE(got->env.contains("CODEX_HOME"));
    EXPECT_FALSE(got->env.contains("TWINLANTERN_MANAGED_VARS"));
    EXPECT_EQ(got->env.at("TWINLANTERN_PROFILE"), "Mine");
}

// The child depth is the parent's plus one. "x3" does not parse and counts as zero, so it gives 1;
// signed values are read, so "-2" gives -1 and "+1" gives 2. A depth of 3 still runs, and a depth
// of 4 is refused.
TEST_F(ResolverShimTest, DepthGuard) {
    const std::pair<std::string, std::string> runs[] = {
        {"3", "4"}, {"x3", "1"}, {"-2", "-1"}, {"+1", "2"}};
    for (const auto& [depth, child] : runs) {
        ASSERT_EQ(
            runShim("claude", {}, envWith({{"TWINLANTERN_SHIM_DEPTH", depth}}), project).exitCode,
            0);
        EXPECT_EQ(received(claudeTool)->env.at("TWINLANTERN_SHIM_DEPTH"), child) << depth;
    }
    ::unlink((claudeTool + ".fake/argv").c_str()); // forget the runs above
    RunResult r = runShim("claude", {}, envWith({{"TWINLANTERN_SHIM_DEPTH", "4"}}), project);
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_EQ(r.err,
              "twinlantern: `claude` keeps resolving to a shim. Run `twinlantern doctor`.\n");
    EXPECT_FALSE(received(claudeTool));
}

// PATH reaches the shim folder directly, through a symlink, and through a folder whose `claude`
// links to the resolver. All three must be skipped so the real tool in `tools` runs instead of
// looping.
TEST_F(ResolverShimTest, OwnFoldersAreSkipped) {
    ASSERT_EQ(::symlink(home.paths.shimDirectory().c_str(), (home.dir / "shimlink").c_str()), 0);
    const std::string other = dir("otherbin");
    ASSERT_EQ(::symlink(resolver().c_str(), (other + "/claude").c_str()), 0);
    const std::string path = home.paths.shimDirectory() + ":" + home.dir / "shimlink" + ":" +
                             other + ":" + std::string(TL_HELPERS_DIR) + ":" + tools;
    RunResult r =
        run(other + "/claude", {other + "/claude", "x"}, envWith({{"PATH", path}}), project);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(received(claudeTool)->argv, (std::vector<std::string>{claudeTool, "x"}));
}

// A tool missing from PATH gives 127; a file that exists but can't be executed gives 126 and the
// ENOEXEC text.
TEST_F(ResolverShimTest, MissingToolAndBadExecutable) {
    const Environment noTools = envWith({{"PATH", home.paths.shimDirectory() + ":/nonexistent"}});
    RunResult r = runShim("claude", {}, noTools, project);
    EXPECT_EQ(r.exitCode, 127);
    EXPECT_EQ(r.err,
              "twinlantern: couldn't find the real `claude` on your PATH. Is it installed?\n");

    const std::string junk = dir("junk") + "/claude";
    writeFile(junk, "\x01\x02 not a program", 0755);
    r = runShim("claude", {}, envWith({{"PATH", home.dir / "junk"}}), project);
    EXPECT_EQ(r.exitCode, 126);
    EXPECT_EQ(r.err, "twinlantern: couldn't run " + junk + ": " + std::strerror(ENOEXEC) + "\n");
}

// A folder on PATH may hold bidirectional controls; the shim's message shows them escaped.
TEST_F(ResolverShimTest, MessagesShowBidiControlsEscaped) {
    const std::string folder = dir("junk\u202Etxt.exe");
    writeFile(folder + "/claude", "\x01\x02 not a program", 0755);
    const RunResult r = runShim("claude", {}, envWith({{"PATH", folder}}), project);
    EXPECT_EQ(r.exitCode, 126);
    EXPECT_EQ(r.err, "twinlantern: couldn't run " +
                         home.dir / "junk\\u202Etxt.exe/claude: " + std::strerror(ENOEXEC) + "\n");
}

// A folder on PATH may be thousands of characters long; the message quotes it by its ends.
TEST_F(ResolverShimTest, MessagesQuoteALongFolderByItsEnds) {
    // Twelve 200-character parts make the path more than 2,400 characters long. The message must
    // stay under 400 bytes, keep both ends, and join them with an ellipsis (U+2026) between the
    // d's.
    std::string relative = "junk\u202Etxt.exe";
    for (int i = 0; i < 12; ++i) {
        relative += "/" + std::string(200, 'd');
    }
    const std::string folder = dir(relative);
    writeFile(folder + "/claude", "\x01\x02 not a program", 0755);
    const RunResult r = runShim("claude", {}, envWith({{"PATH", folder}}), project);
    EXPECT_EQ(r.exitCode, 126);
    const std::string start = "twinlantern: couldn't run " + home.dir / "junk\\u202Etxt.exe/ddd";
    const std::string end = "ddd/claude: " + std::string(std::strerror(ENOEXEC)) + "\n";
    EXPECT_TRUE(r.err.starts_with(start)) << r.err;
    EXPECT_TRUE(r.err.ends_with(end)) << r.err;
    EXPECT_NE(r.err.find("d\u2026d"), std::string::npos) << r.err;
    EXPECT_LT(r.err.size(), 400u) << r.err;
}

// Only the exact value "1" disables; --prompt then prints nothing. An app-path naming an app that
// isn't there also leaves the environment alone, apart from the depth. An app-path holding only
// whitespace does not, and profiles apply again.
TEST_F(ResolverShimTest, DisabledOrRemovedAppChangesOnlyTheDepth) {
    auto unchanged = baseEnv();
    unchanged["TWINLANTERN_SHIM_DEPTH"] = "1";
    ASSERT_EQ(runShim("claude", {}, envWith({{"TWINLANTERN_DISABLE", "1"}}), project).exitCode, 0);
    auto expected = unchanged;
    expected["TWINLANTERN_DISABLE"] = "1";
    EXPECT_EQ(received(claudeTool)->env, expected);
    EXPECT_EQ(run(resolver(), {"twinlantern-resolve", "--prompt"},
                  envWith({{"TWINLANTERN_DISABLE", "1"}}), project)
                  .out,
              "");
    // Any other value does not disable.
    ASSERT_EQ(runShim("claude", {}, envWith({{"TWINLANTERN_DISABLE", "true"}}), project).exitCode,
              0);
    EXPECT_EQ(received(claudeTool)->env.at("TWINLANTERN_PROFILE"), "Work");

    writeFile(home.dir / ".twinlantern/app-path", "  " + home.dir / "Applications/Gone.app\n");
    ASSERT_EQ(runShim("claude", {}, baseEnv(), project).exitCode, 0);
    EXPECT_EQ(received(claudeTool)->env, unchanged);
    writeFile(home.dir / ".twinlantern/app-path", " \n");
    ASSERT_EQ(runShim("claude", {}, baseEnv(), project).exitCode, 0);
    EXPECT_EQ(received(claudeTool)->env.at("TWINLANTERN_PROFILE"), "Work");

    // Another name passes through with only the depth added.
    writeFile(home.dir / ".twinlantern/app-path", "");
    // A name the shim has no tool entry for gets no profile handling, so a caller's
    // TWINLANTERN_PROFILE passes through untouched.
    ASSERT_EQ(runShim("foo", {"a"}, envWith({{"TWINLANTERN_PROFILE", "x"}}), project).exitCode, 0);
    expected = unchanged;
    expected["TWINLANTERN_PROFILE"] = "x";
    EXPECT_EQ(received(fooTool)->env, expected);
}

// With the PATH copy of codex gone, the shim runs the copy bundled in the app under the home's
// Applications folder. It still sets CODEX_HOME and writes config.toml there first.
TEST_F(ResolverShimTest, CodexFallsBackToTheAppsCopy) {
    ::unlink(codexTool.c_str());
    const std::string bundled =
        fakeTool(home.dir / "Applications/ChatGPT.app/Contents/Resources/codex-cli/bin", "codex");
    ASSERT_EQ(runShim("codex", {"login"}, baseEnv(), project).exitCode, 0);
    auto got = received(bundled);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->argv, (std::vector<std::string>{bundled, "login"}));
    EXPECT_EQ(got->env.at("CODEX_HOME"), dataFolder("codex", "work"));
    EXPECT_TRUE(exists(dataFolder("codex", "work") + "/config.toml"));

    ::unlink(claudeTool.c_str()); // no such fallback for claude
    EXPECT_EQ(runShim("claude", {}, baseEnv(), project).exitCode, 127);
}

// The working folder is reached through a symlink. When PWD names that same folder, the logical
// path under ~/src is used and the rule applies. When PWD names a different folder, it is ignored,
// the physical path under `elsewhere` is used, and the CLI default Home results.
TEST_F(ResolverShimTest, LinkedWorkingFolderUsesTheLogicalPath) {
    const std::string elsewhere = dir("elsewhere/repo");
    ASSERT_EQ(::symlink(elsewhere.c_str(), (project + "/linked").c_str()), 0);
    const std::string logical = project + "/linked";
    ASSERT_EQ(runShim("claude", {}, envWith({{"PWD", logical}}), logical).exitCode, 0);
    EXPECT_EQ(received(claudeTool)->env.at("TWINLANTERN_PROFILE"), "Work");
    // A PWD naming another folder is not believed.
    ASSERT_EQ(runShim("claude", {}, envWith({{"PWD", project}}), logical).exitCode, 0);
    EXPECT_EQ(received(claudeTool)->env.at("TWINLANTERN_PROFILE"), "Home");
}

// Adds 60-character parts until the path is at least 1,600 characters, to check that rule matching
// still works on a long working folder.
TEST_F(ResolverShimTest, DeepWorkingFolderResolves) {
    std::string deep = project;
    while (deep.size() < 1600) {
        deep += "/" + std::string(60, 'd');
    }
    makeDirs(deep);
    ASSERT_EQ(runShim("claude", {}, baseEnv(), deep).exitCode, 0);
    EXPECT_EQ(received(claudeTool)->env.at("TWINLANTERN_PROFILE"), "Work");
}

// The dotfile is written above a further 2,000 levels of folders. Both the shim and --prompt must
// find it by walking up from the working folder, whose full path is too long to name. The empty
// cwd makes the run inherit the folder that Inside moved into.
TEST_F(ResolverShimTest, DotfileDeeperThanPathMaxIsFound) {
    DeepFolder deep(project, 5000);
    deep.writeFile(".twinlantern", "Home\n");
    deep.deepen(2000);
    const DeepFolder::Inside inside(deep); // no path reaches it: the run starts here
    ASSERT_EQ(run(shim("claude"), {"claude"}, baseEnv(), "").exitCode, 0);
    EXPECT_EQ(received(claudeTool)->env.at("TWINLANTERN_PROFILE"), "Home");
    EXPECT_EQ(run(resolver(), {"twinlantern-resolve", "--prompt"}, baseEnv(), "").out, "Home\n");
}

// Covers empty, padded and multi-line arguments, invalid UTF-8, an argument that looks like the
// shim's own option, shell quoting and a glob. Each must reach the tool unchanged.
TEST_F(ResolverShimTest, ArgumentsPassByteForByte) {
    const std::vector<std::string> args = {
        "", " spaced  out ", "line\nbreak", "\xff\xfe", "--prompt", "'$HOME'", "*"};
    ASSERT_EQ(runShim("claude", args, baseEnv(), project).exitCode, 0);
    std::vector<std::string> expected{claudeTool};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(received(claudeTool)->argv, expected);
}

// Run under its own name, the resolver prints the profile for --prompt and ignores extra
// arguments. The dotfile names a profile that doesn't exist, so the rule decides, and no warning
// is printed.
TEST_F(ResolverShimTest, DirectMode) {
    const std::string self = "twinlantern-resolve";
    dir("src/project/sub");
    writeFile(home.dir / "src/project/sub/.twinlantern", "Nobody");
    RunResult r =
        run(resolver(), {self, "--prompt", "extra"}, baseEnv(), home.dir / "src/project/sub");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Work\n");
    EXPECT_EQ(r.err, ""); // warnings are not shown

    r = run(resolver(), {self, "--version"}, baseEnv(), project);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "twinlantern-resolve 0.1.0\n");

    const std::string usage = "twinlantern: this is TwinLantern's shim. Run it as `claude` or "
                              "`codex` (via ~/.twinlantern/bin), or with --prompt.\n";
    // Usage errors give exit 2: no option, --prompt in the wrong case, or an unknown word after a
    // full path. The last one shows that only the final path part counts as the program's name.
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {self}, {self, "--PROMPT"}, {"/some/where/" + self, "help"}}) {
        r = run(resolver(), argv, baseEnv(), project);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, usage);
    }
    // The final `true` starts the run with an empty argv, which must also give the usage message.
    r = run(resolver(), {}, baseEnv(), project, true);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err, usage);
}

// Walking up from the leaf, the shim meets a FIFO, a folder, a dangling symlink, a file over 4,096
// bytes, invalid UTF-8 and a file with only comments. It must skip each one without blocking on
// the FIFO and fall back to the rule.
TEST_F(ResolverShimTest, HostileDotfilesNeverHang) {
    const std::string leaf = dir("src/project/a/b/c/d");
    ASSERT_EQ(::mkfifo((project + "/a/b/c/d/.twinlantern").c_str(), 0644), 0);
    makeDirs(project + "/a/b/c/.twinlantern");
    ASSERT_EQ(::symlink("missing", (project + "/a/b/.twinlantern").c_str()), 0);
    writeFile(project + "/a/.twinlantern", std::string(4097, 'x'));
    writeFile(project + "/.twinlantern", "\xC3\x28 Home");
    writeFile(home.dir / "src/.twinlantern", "# only\n# comments\n");
    RunResult r = run(resolver(), {"twinlantern-resolve", "--prompt"}, baseEnv(), leaf);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Work\n");
    ASSERT_EQ(runShim("claude", {}, baseEnv(), leaf).exitCode, 0);
    EXPECT_EQ(received(claudeTool)->env.at("TWINLANTERN_PROFILE"), "Work");
}

// Non-ASCII names and folders through the built resolver, whose ICU data is cut to what
// it uses: badges made from whole characters on reading, names in `.twinlantern` files
// matched by full case folding, rules on accented folders.
TEST_F(ResolverShimTest, NonAsciiNamesAndFolders) {
    // A ZWJ family emoji counts as one character when making a badge, so it can't be split
    // mid-sequence.
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";
    auto profileJson = [](const std::string& id, const std::string& name) {
        return R"({"id": ")" + id + R"(", "name": ")" + name +
               R"(", "color": "blue", "tools": ["claude-code"], "storage": "managed"})";
    };
    const std::string school = "\u00C9cole"; // École
    // The file is written as raw JSON with mode 0600, so the accented names and the accented rule
    // path reach the resolver exactly as bytes.
    makeDirs(home.paths.supportDirectory());
    writeFile(home.paths.profilesFile(),
              R"({"version": 1, "profiles": [)" + profileJson("street", "Stra\u00DFe") + "," +
                  profileJson("school", school) + "," + profileJson("family", family + " team") +
                  R"(], "rules": [{"path": "~/src/)" + school + R"(/**", "profileID": "school"}]})",
              0600);
    const std::string inRule = dir("src/" + school + "/caf\u00E9");
    const std::string street = dir("src/" + school + "/rue");
    const std::string together = dir("src/ensemble");
    // "STRASSE" must match "Straße" only through full case folding (ß folds to ss); simple
    // lowercasing would miss it.
    writeFile(street + "/.twinlantern", "STRASSE\n");
    writeFile(together + "/.twinlantern", family + " TEAM\n");
    struct Case {
        std::string cwd, name, id;
    };
    const Case cases[] = {
        {inRule, school, "school"},
        {street, "Stra\u00DFe", "street"},
        {together, family + " team", "family"},
    };
    for (const auto& c : cases) {
        RunResult r = run(resolver(), {"twinlantern-resolve", "--prompt"}, baseEnv(), c.cwd);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.out, c.name + "\n") << c.cwd;
        ASSERT_EQ(runShim("claude", {}, baseEnv(), c.cwd).exitCode, 0);
        auto got = received(claudeTool);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->env.at("TWINLANTERN_PROFILE"), c.name);
        EXPECT_EQ(got->env.at("CLAUDE_CONFIG_DIR"), dataFolder("claude-code", c.id.c_str()));
    }
}

// Removing a fixture never reaches through its links: the shims link to the built
// resolver, and shell tests link to /dev/null.
TEST(TempHomeRemoval, LeavesLinkTargetsAlone) {
    // The link's target lies outside the temporary home. Removing the home must leave the target's
    // mode and the outside folder's contents as they were.
    TempDir outside;
    const std::string target = outside / "target";
    writeFile(target, "x", 0644);
    {
        TempHome home;
        makeDirs(home.dir / "sub");
        ASSERT_EQ(::symlink(target.c_str(), (home.dir / "sub/link").c_str()), 0);
    }
    EXPECT_EQ(fileMode(target), 0644u);
    EXPECT_EQ(folderEntries(outside.path()), std::vector<std::string>{"target"});
}

// For every hostile kind of profiles file, the shim runs the tool with only the depth added, and
// --prompt prints nothing. Both runs together must finish within hostileReadBound.
TEST_F(ResolverShimTest, HostileProfilesFileRunsTheToolUnchangedAtOnce) {
    auto unchanged = baseEnv();
    unchanged["TWINLANTERN_SHIM_DEPTH"] = "1";
    ProfileDocument document;
    document.profiles = {profile("work", "Work")};
    document.rules = {{"~/src/**", ProfileID("work")}};
    const std::string validDocument = jsonText(nlohmann::json(document));
    for (const auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = home.paths.profilesFile();
        removeTree(file);
        // Builds the hostile file from a valid document and the store's read limit, so the
        // size-based cases sit at that limit.
        makeHostile(c.kind, file, ProfileStore::maxFileBytes, validDocument);
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(runShim("claude", {}, baseEnv(), project).exitCode, 0);
        EXPECT_EQ(received(claudeTool)->env, unchanged);
        const RunResult prompt =
            run(resolver(), {"twinlantern-resolve", "--prompt"}, baseEnv(), project);
        EXPECT_LT(std::chrono::steady_clock::now() - started, hostileReadBound);
        EXPECT_EQ(prompt.exitCode, 0);
        EXPECT_EQ(prompt.out, "");
    }
}

// A hostile app-path counts as unreadable rather than as a removed app, so the shim is not
// disabled and the rule's profile still applies.
TEST_F(ResolverShimTest, HostileAppPathCountsAsUnreadableAndProfilesApply) {
    makeDirs(home.dir / ".twinlantern");
    for (const auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        const std::string file = home.dir / ".twinlantern/app-path";
        removeTree(file);
        makeHostile(c.kind, file, 64 * 1024, home.dir / "Applications/Gone.app");
        const auto started = std::chrono::steady_clock::now();
        ASSERT_EQ(runShim("claude", {}, baseEnv(), project).exitCode, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - started, hostileReadBound);
        EXPECT_EQ(received(claudeTool)->env.at("TWINLANTERN_PROFILE"), "Work");
    }
}

// An update that would make the file larger than maxFileBytes must throw before writing, leaving
// the old bytes. The shim then still reads the old document and picks `work`.
TEST_F(ResolverShimTest, AWriteThatWouldPassTheReadLimitLeavesTheShimOnTheOldFile) {
    const std::string before = readFile(home.paths.profilesFile());
    ProfileStore writer(home.paths);
    EXPECT_THROW(writer.update([](ProfileDocument& d) {
        d.rules.push_back(
            {"/big" + std::string(ProfileStore::maxFileBytes, 'x'), ProfileID("home")});
    }),
                 TwinLanternError);
    EXPECT_EQ(readFile(home.paths.profilesFile()), before);
    ASSERT_EQ(runShim("claude", {}, baseEnv(), project).exitCode, 0);
    EXPECT_EQ(received(claudeTool)->env.at("CLAUDE_CONFIG_DIR"), dataFolder("claude-code", "work"));
}
