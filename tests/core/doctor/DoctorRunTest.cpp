/*
 * Tests the doctor report end to end through DoctorSetup. Each test arranges a temporary home,
 * environment, profiles file and fake tools, calls run with or without the deep flag, and compares
 * the returned DoctorCheck values field by field: id, level, title, detail and fix. The checks
 * come back as one ordered list, and the helpers ids, only and all pick entries out of it by id. A
 * run reads the profiles document once. When that read fails, the profiles check reports the
 * loader's message and the remaining checks still run as if no profile used anything.
 */
#include "tests/core/doctor/DoctorFixture.h"

#include "core/base/TwinLanternError.h"
#include "core/shell/ShellIntegration.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace twinlantern;
using namespace twinlantern::testing;
using Level = DoctorCheck::Level;

// With every check's input present, a shallow run yields these fourteen checks in this order. A
// deep run appends the two status checks for the one launcher profile at the end.
TEST(DoctorRun, ChecksComeInTheFixedOrder) {
    DoctorSetup s;
    s.addEveryCheck();
    const std::vector<std::string> shallow{"profiles",
                                           "binary.claude-code",
                                           "shim.claude-code",
                                           "binary.codex",
                                           "shim.codex",
                                           "desktop",
                                           "datadirs",
                                           "env.CODEX_HOME",
                                           "env.ANTHROPIC_API_KEY",
                                           "rule.missing",
                                           "shell.block",
                                           "launcher.work",
                                           "conflicts",
                                           "aliases"};
    const auto checks = s.run(false);
    EXPECT_EQ(ids(checks), shallow);
    EXPECT_EQ(only(checks, "launcher.work").title, "1"); // got the loaded document

    auto deep = shallow;
    deep.insert(deep.end(), {"status.work.claude-code", "status.work.codex"});
    const auto deepChecks = s.run(true);
    EXPECT_EQ(ids(deepChecks), deep);
    // Whole DoctorCheck values are compared here, so the deep flag must not change the title,
    // detail or fix of any check the shallow run already produced.
    EXPECT_EQ(std::vector(deepChecks.begin(), deepChecks.begin() + shallow.size()), checks);
}

TEST(DoctorRun, CorruptProfilesFileIsAFailureAndTheRestStillRuns) {
    // Three unreadable files: a truncated JSON object, a top-level array, and bytes that aren't
    // UTF-8 text. The expected detail is whatever ProfileStore::load itself throws, so the doctor
    // must pass the loader's message through unchanged.
    for (const std::string& bytes : {std::string("{\"version\": 1, \"prof"), std::string("[]"),
                                     std::string("\0\xff\xfe", 3)}) {
        DoctorSetup s;
        s.writeProfiles(bytes);
        std::string message;
        try {
            ProfileStore(s.h.paths).load();
        } catch (const TwinLanternError& e) {
            message = e.what();
        }
        ASSERT_FALSE(message.empty());
        const auto checks = s.run(false);
        EXPECT_EQ(checks.front(),
                  (DoctorCheck{"profiles", Level::failure, "Profiles file can't be read", message,
                               "Restore ~/Library/Application Support/TwinLantern/profiles.json "
                               "from a backup, or delete it to start over."}));
        // With the document unreadable, only these eight checks appear.
        EXPECT_EQ(ids(checks),
                  (std::vector<std::string>{"profiles", "binary.claude-code", "shim.claude-code",
                                            "binary.codex", "shim.codex", "desktop", "datadirs",
                                            "conflicts"}));
        // The empty document: nothing counts as used.
        EXPECT_EQ(only(checks, "binary.codex").level, Level::info);
    }
}

// A version above what this build reads, plus an unknown key, fails as storeTooNew. It gets its
// own fix, which says to keep the file and update the app rather than the generic
// restore-or-delete advice.
TEST(DoctorRun, ProfilesFileFromANewerVersionIsToBeKeptAndTheAppUpdated) {
    DoctorSetup s;
    s.writeProfiles(R"({"version": 7, "profiles": [], "rules": [], "future": {"x": 1}})");
    const DoctorCheck check = s.run(false).front();
    EXPECT_EQ(check, (DoctorCheck{"profiles", Level::failure, "Profiles file can't be read",
                                  TwinLanternError::storeTooNew(7).what(),
                                  "Update TwinLantern to read it, and keep "
                                  "~/Library/Application Support/TwinLantern/profiles.json as "
                                  "it is: it holds what the newer version saved."}));
    // fix is an optional string here. Searching its value proves the advice never mentions
    // deleting a file that holds data this build can't read.
    EXPECT_EQ(check.fix->find("delete"), std::string::npos);
}

// Covers two failure shapes besides bad JSON: a folder where the file should be, and a loader that
// throws something other than TwinLanternError.
TEST(DoctorRun, ProfilesFileThatIsAFolderOrLoaderThatThrowsAnythingIsReported) {
    DoctorSetup s;
    makeDirs(s.h.paths.profilesFile());
    EXPECT_EQ(s.run(false).front().level, Level::failure);

    Doctor doctor = s.doctor();
    int calls = 0;
    // Doctor exposes loadDocument as a replaceable function. The counter shows that even a deep
    // run calls it exactly once, and the runtime_error's what() text becomes the detail.
    doctor.loadDocument = [&calls]() -> ProfileDocument {
        ++calls;
        throw std::runtime_error("disk on fire");
    };
    const auto checks = doctor.run(true);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(checks.front().detail, "disk on fire");
    // Without a document, even the deep run ends at conflicts, so no status checks are added.
    EXPECT_EQ(ids(checks).back(), "conflicts");
}

// Counts are pluralised separately for profiles and rules: 0 profiles, 1 profile, 2 profiles, but
// 1 folder rule.
TEST(DoctorRun, ProfilesCheckCountsProfilesAndRules) {
    DoctorSetup s;
    EXPECT_EQ(
        only(s.run(), "profiles"),
        (DoctorCheck{
            "profiles", Level::ok, "Profiles file is readable", "0 profiles, 0 folder rules", {}}));
    s.writeProfiles(profilesJson({{"a", "A", {"codex"}}}));
    EXPECT_EQ(only(s.run(), "profiles").detail, "1 profile, 0 folder rules");
    makeDirs(s.home() + "/x");
    s.writeProfiles(profilesJson({{"a", "A", {"codex"}}, {"b", "B", {"codex"}}}, {{"~/x", "a"}}));
    EXPECT_EQ(only(s.run(), "profiles").detail, "2 profiles, 1 folder rule");
}

// PATH lists the shim folder first, yet binary.claude-code reports the fake tool in ~/bin, so the
// lookup skips the shim folder. Paths under the home are shown with ~.
TEST(DoctorRun, BinaryChecksFindTheRealToolOutsideTheShimFolder) {
    DoctorSetup s;
    s.installShims();
    s.env["PATH"] = s.h.paths.shimDirectory() + ":" + s.bin;
    s.fakeTool(s.bin, "claude");
    auto checks = s.run();
    EXPECT_EQ(
        only(checks, "binary.claude-code"),
        (DoctorCheck{"binary.claude-code", Level::ok, "Claude Code found", "~/bin/claude", {}}));
    // A missing tool that no profile uses is only info, with no fix.
    EXPECT_EQ(only(checks, "binary.codex"),
              (DoctorCheck{"binary.codex",
                           Level::info,
                           "Codex isn't installed",
                           "No `codex` on PATH outside ~/.twinlantern/bin.",
                           {}}));

    // A system profile counts as using Codex too.
    s.writeProfiles(profilesJson({{"me", "Me", {"codex"}, "system"}}));
    // Once a profile uses the tool, the same missing binary becomes a warning with an
    // install-or-turn-off fix.
    EXPECT_EQ(only(s.run(), "binary.codex"),
              (DoctorCheck{"binary.codex", Level::warning, "Codex isn't installed",
                           "No `codex` on PATH outside ~/.twinlantern/bin.",
                           "Install Codex, or turn it off for your profiles."}));

    // The copy inside the ChatGPT app counts when PATH has none.
    writeFile(s.home() + "/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex",
              "#!/bin/sh\n", 0755);
    // With nothing on PATH, the detail is the app-bundle path, abbreviated with ~.
    EXPECT_EQ(only(s.run(), "binary.codex").detail,
              "~/Applications/ChatGPT.app/Contents/Resources/codex-cli/bin/codex");
}

TEST(DoctorRun, ShimChecksTellWhetherPathReachesTheShimFirst) {
    DoctorSetup s;
    const std::string shims = s.h.paths.shimDirectory();
    // With no shims installed at all, each shim check is info. Its fix points at the setting or at
    // `twinlantern shell install`.
    EXPECT_EQ(
        only(s.run(), "shim.codex"),
        (DoctorCheck{"shim.codex", Level::info, "Shell integration for `codex` isn't installed",
                     "Folder rules only apply once it is.",
                     "Turn on Settings → Terminal → Use profiles in the terminal, or run "
                     "`twinlantern shell install`."}));

    s.installShims();
    writeFile(shims + "/codex", "#!/bin/sh\n", 0644); // not executable: not installed
    const std::string local = s.home() + "/usr/local/bin";
    s.fakeTool(local, "claude");
    // PATH puts a real tool folder ahead of the shim folder, so the shim check warns and names the
    // path that wins.
    s.env["PATH"] = local + ":" + shims;
    auto checks = s.run();
    EXPECT_EQ(
        only(checks, "shim.claude-code"),
        (DoctorCheck{"shim.claude-code", Level::warning, "`claude` skips TwinLantern in this shell",
                     "PATH finds ~/usr/local/bin/claude before ~/.twinlantern/bin.",
                     "Add the TwinLantern block to the end of ~/.zshrc (`twinlantern shell "
                     "install` does this), then open a new terminal."}));
    // The codex shim file isn't executable, so it counts as not installed and stays info even
    // though its folder is on PATH.
    EXPECT_EQ(only(checks, "shim.codex").level, Level::info);

    // The fix follows what the shell's files hold: a block with lines after it is moved; a
    // block already last means this shell's PATH changed since it started.
    struct Case {
        const char* name;
        std::string zshrc;
        std::string fix;
    };
    // In the first file an export follows the block. In the second only a comment follows it,
    // which counts as the block being last, so the fix says to open a new terminal instead of
    // moving the block.
    const Case cases[] = {
        {"block not last", ShellIntegration::block() + "export PATH=/opt/x:$PATH\n",
         "Move the TwinLantern block to the end of your shell file (`twinlantern shell install` "
         "does this), then open a new terminal."},
        {"block last", "export A=1\n" + ShellIntegration::block() + "# mine\n",
         "Open a new terminal. To keep a PATH change, make it in your shell file before the "
         "TwinLantern block."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(s.home() + "/.zshrc", c.zshrc);
        EXPECT_EQ(only(s.run(), "shim.claude-code").fix, c.fix);
    }
    ::unlink((s.home() + "/.zshrc").c_str());

    // With a PATH holding no shim folder and no earlier tool, the warning's detail says nothing
    // comes before the shim folder.
    s.env["PATH"] = s.bin;
    EXPECT_EQ(only(s.run(), "shim.claude-code").detail,
              "PATH finds nothing before ~/.twinlantern/bin.");

    // A trailing slash on the shim entry still counts as the shim folder. The check is then ok and
    // carries neither detail nor fix.
    s.env["PATH"] = shims + "/:" + local;
    EXPECT_EQ(
        only(s.run(), "shim.claude-code"),
        (DoctorCheck{"shim.claude-code", Level::ok, "`claude` goes through TwinLantern", {}, {}}));

    // A symlink to the shim folder on PATH also counts as the shim folder.
    ASSERT_EQ(::symlink(shims.c_str(), (s.home() + "/linked").c_str()), 0);
    s.env["PATH"] = s.home() + "/linked:" + local;
    EXPECT_EQ(only(s.run(), "shim.claude-code").level, Level::ok);
}

TEST(DoctorRun, DesktopCheckShowsTheInstallOrWhatToDo) {
    DoctorSetup s;
    // When the desktop tool is neither installed nor used, the check is info with no detail or
    // fix. Once a profile uses that tool, the same state becomes a warning with an install fix.
    EXPECT_EQ(only(s.run(), "desktop"),
              (DoctorCheck{"desktop", Level::info, "Claude Desktop isn't installed", {}, {}}));
    s.writeProfiles(profilesJson({{"a", "A", {"claude-desktop"}}}));
    EXPECT_EQ(only(s.run(), "desktop"),
              (DoctorCheck{"desktop",
                           Level::warning,
                           "Claude Desktop isn't installed",
                           {},
                           "Install Claude Desktop from https://claude.ai/download, or turn it "
                           "off for your profiles."}));
    // s.desktop injects the detected install. The version is optional and is appended after a
    // comma only when present.
    s.desktop = DesktopInstall{s.home() + "/Applications/Claude.app", std::nullopt};
    EXPECT_EQ(only(s.run(), "desktop"),
              (DoctorCheck{
                  "desktop", Level::ok, "Claude Desktop found", "~/Applications/Claude.app", {}}));
    s.desktop = DesktopInstall{"/Applications/Claude.app", "0.14.1"};
    EXPECT_EQ(only(s.run(), "desktop").detail, "/Applications/Claude.app, version 0.14.1");
}

TEST(DoctorRun, MissingRuleFoldersAreReportedInRuleOrder) {
    DoctorSetup s;
    makeDirs(s.home() + "/code");
    makeDirs(s.home() + "/here");
    s.writeProfiles(profilesJson({{"work", "Work", {"codex"}}}, {{"~/code/**", "work"},
                                                                 {s.home() + "/gone it's", "work"},
                                                                 {"~/here", "ghost"},
                                                                 {"~/moved", "ghost"}}));
    EXPECT_TRUE(all(s.run(), "rule.missing").size() == 2);
    removeTree(s.home() + "/code");
    const auto checks = all(s.run(), "rule.missing");
    ASSERT_EQ(checks.size(), 3u);
    EXPECT_EQ(checks[0], (DoctorCheck{"rule.missing", Level::warning,
                                      "A folder rule points at a missing folder",
                                      "~/code/** → Work. Was it moved or renamed?",
                                      "Update or remove the rule: `twinlantern rule remove "
                                      "'~/code/**'`."}));
    EXPECT_EQ(checks[1].detail, s.home() + "/gone it's → Work. Was it moved or renamed?");
    // The apostrophe becomes '\'' so the quoted argument stays one shell word: "gone it's" is
    // written as 'gone it'\''s'.
    EXPECT_EQ(checks[1].fix, "Update or remove the rule: `twinlantern rule remove '" + s.home() +
                                 "/gone it'\\''s'`.");
    // A rule whose profile doesn't exist shows ? in place of the profile name.
    EXPECT_EQ(checks[2].detail, "~/moved → ?. Was it moved or renamed?");
}

TEST(DoctorRun, ShellFilesWithSomethingAfterTheBlockAreReported) {
    DoctorSetup s;
    // Only ~/.zshrc is reported. The comment and blank lines after the block in ~/.bashrc don't
    // count, and ~/.bash_profile has no block at all. Each offending file gets its own check,
    // named in the title.
    writeFile(s.home() + "/.bashrc", ShellIntegration::block() + "# only a comment\n\n");
    writeFile(s.home() + "/.zshrc", ShellIntegration::block() + "export PATH=/opt/bin:$PATH\n");
    writeFile(s.home() + "/.bash_profile", "no block here\n");
    EXPECT_EQ(all(s.run(), "shell.block"),
              (std::vector<DoctorCheck>{
                  {"shell.block", Level::warning,
                   "Something in ~/.zshrc comes after the TwinLantern block",
                   "Lines after it can put another `claude` or `codex` ahead of the shim in new "
                   "terminals.",
                   "Run `twinlantern shell install --yes` to move the block to the end."}}));
}

TEST(DoctorRun, APromptSnippetAfterTheBlockIsNoProblem) {
    // Where the zsh snippet says it goes: after the theme, so after our block.
    DoctorSetup s;
    // An ordinary source line after the block still warns.
    writeFile(s.home() + "/.zshrc", "ZSH_THEME=robbyrussell\n" + ShellIntegration::block() +
                                        "source $ZSH/oh-my-zsh.sh\n");
    EXPECT_EQ(all(s.run(), "shell.block").size(), 1u);
    // The shell's own prompt snippet is allowed after the block, for zsh and for bash, with or
    // without a blank line before it.
    writeFile(s.home() + "/.zshrc", "ZSH_THEME=robbyrussell\n" + ShellIntegration::block() + "\n" +
                                        *ShellIntegration::promptSnippet("zsh") + "\n");
    writeFile(s.home() + "/.bashrc",
              ShellIntegration::block() + *ShellIntegration::promptSnippet("bash") + "\n");
    EXPECT_EQ(all(s.run(), "shell.block"), std::vector<DoctorCheck>{});
}

// s.calls() records the processes started. An empty result means the shallow run started none,
// even with a codex binary present to probe.
TEST(DoctorRun, ShallowRunStartsNoProcessAndExtraChecksRunOnce) {
    DoctorSetup s;
    s.addEveryCheck();
    s.fakeTool(s.bin, "codex");
    int extraCalls = 0;
    auto extra = s.extra;
    // This wrapper counts calls to the fixture's extra-check hook while still returning that
    // hook's checks.
    s.extra = [&](const ProfileDocument& d) {
        ++extraCalls;
        return extra(d);
    };
    s.run(false);
    EXPECT_EQ(extraCalls, 1);
    EXPECT_EQ(s.calls(), "");
}
