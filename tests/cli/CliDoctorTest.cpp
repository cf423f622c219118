// `twinlantern doctor` and every fix the system prints, run as written.
#include "tests/cli/CliFixture.h"

#include "core/doctor/Doctor.h"
#include "core/profiles/ProfileStore.h"
#include "core/shell/ShellIntegration.h"
#include "core/tools/DesktopInstall.h"
#include "tests/support/OtherUser.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

using namespace twinlantern;
using namespace twinlantern::testing;
using ::testing::HasSubstr;

namespace {

// Runs the built program's doctor as a child process and parses its JSON output into DoctorCheck
// values. Helpers pick out one check by id and collect the commands its fixes quote.
class CliDoctor : public CliFixture {
protected:
    // Adds `--deep` when asked. Stderr must be empty. Stdout is parsed as it stands, so output
    // that is not JSON throws from the parse.
    std::vector<DoctorCheck> checks(bool deep = false) {
        std::vector<std::string> args{"doctor", "--json"};
        if (deep) {
            args.push_back("--deep");
        }
        const RunResult r = run(args);
        EXPECT_EQ(r.err, "");
        return nlohmann::json::parse(r.out).get<std::vector<DoctorCheck>>();
    }

    // Every `twinlantern …` a fix quotes, in order.
    std::vector<std::string> fixCommands(const std::vector<DoctorCheck>& found) {
        std::vector<std::string> commands;
        for (const DoctorCheck& check : found) {
            for (const std::string& command : backquoted(check.fix.value_or(""))) {
                // Only quoted text that starts with the plain program name and a space is kept. So
                // `sudo chown …` is dropped, and so is a bare `twinlantern`.
                if (command.starts_with("twinlantern ")) {
                    commands.push_back(command);
                }
            }
        }
        return commands;
    }

    std::string zshrc() const { return home.dir / ".zshrc"; }

    // Records a test failure unless exactly one check has this id. With none it returns a default
    // DoctorCheck so the caller can still compare; with several it returns the first.
    static DoctorCheck only(const std::vector<DoctorCheck>& found, const std::string& id) {
        std::vector<DoctorCheck> hits;
        std::copy_if(found.begin(), found.end(), std::back_inserter(hits),
                     [&](const DoctorCheck& check) { return check.id == id; });
        EXPECT_EQ(hits.size(), 1u) << id;
        return hits.empty() ? DoctorCheck{} : hits.front();
    }

    // The support folder as the doctor prints it in a check's detail, with the home written as ~.
    static constexpr const char* support = "~/Library/Application Support/TwinLantern";
    // The expected fix for an ownership failure. The path is quoted so its space survives the
    // shell.
    static constexpr const char* ownershipFix =
        "Fix ownership with `sudo chown -R $USER ~/'Library/Application Support/TwinLantern'`.";
};

TEST_F(CliDoctor, JsonIsTheDoctorsOwnChecks) {
    store({1, {profile("work", "Work")}, {FolderRule("~/gone/**", ProfileID("work"))}, {}});
    writeFile(zshrc(), ShellIntegration::block() + "export LATER=1\n");
    // Builds a Doctor in this process over the same home paths, environment and profiles file the
    // program reads. The JSON from the command must then equal a non-deep run of it.
    const ProfileStore storeForDoctor(home.paths);
    const Doctor doctor{ToolContext{home.paths, env()},
                        [storeForDoctor] { return storeForDoctor.load(); },
                        DesktopInstall::locate(home.paths),
                        {}};
    const RunResult r = run({"doctor", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json(doctor.run(false)));
}

TEST_F(CliDoctor, EachCheckIsOneBlock) {
    store({1, {profile("work", "Work")}, {FolderRule("~/gone/**", ProfileID("work"))}, {}});
    const RunResult r = run({"doctor"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Each level is padded to nine columns, for example "ok" plus seven spaces. Detail and fix
    // lines are indented by nine spaces, and one blank line ends each check.
    EXPECT_THAT(r.out, HasSubstr("ok       Profiles file is readable\n"
                                 "         1 profile, 1 folder rule\n\n"));
    EXPECT_THAT(r.out, HasSubstr("warning  A folder rule points at a missing folder\n"
                                 "         ~/gone/** \u2192 Work. Was it moved or renamed?\n"
                                 "         fix: Update or remove the rule: `twinlantern rule "
                                 "remove '~/gone/**'`.\n"));
    // Three newlines in a row would mean an empty block or a doubled separator between checks.
    EXPECT_EQ(r.out.find("\n\n\n"), std::string::npos);
}

TEST_F(CliDoctor, AFailureExitsOneAndTheFileStaysAsItWas) {
    // Truncated JSON makes the profiles file unreadable. The doctor must report a failure and exit
    // 1 without rewriting the file.
    writeProfiles("{\"version\": 1, \"profiles\": [");
    const std::string before = readFile(home.paths.profilesFile());
    const RunResult r = run({"doctor"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.out, HasSubstr("failure  Profiles file can't be read\n"));
    EXPECT_EQ(readFile(home.paths.profilesFile()), before);
}

// The doctor's fixture homes: each fix runs through `sh -c` and has its effect.
TEST_F(CliDoctor, MissingRuleFolderFixRemovesTheRule) {
    store({1,
           {profile("work", "Work")},
           {FolderRule("~/gone/**", ProfileID("work")), FolderRule("~/kept/**", ProfileID("work"))},
           {}});
    makeDirs(home.dir / "kept");
    const auto commands = fixCommands(checks());
    ASSERT_THAT(commands, ::testing::Contains("twinlantern rule remove '~/gone/**'"));
    // Only the rule for the missing folder goes; the ~/kept rule stays. A second doctor run must
    // then raise no rule.missing.
    const RunResult r = shell("twinlantern rule remove '~/gone/**'");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(load().rules, std::vector<FolderRule>{FolderRule("~/kept/**", ProfileID("work"))});
    for (const DoctorCheck& check : checks()) {
        EXPECT_NE(check.id, "rule.missing");
    }
}

TEST_F(CliDoctor, BlockNoLongerLastFixMovesItToTheEnd) {
    // A PATH change after the block means the block is no longer last. `shell install --yes` must
    // move the block to the end and keep the other lines in their order.
    writeFile(zshrc(), "export A=1\n" + ShellIntegration::block() + "export PATH=/opt/x:$PATH\n");
    const auto commands = fixCommands(checks());
    ASSERT_THAT(commands, ::testing::Contains("twinlantern shell install --yes"));
    const RunResult r = shell("twinlantern shell install --yes");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const auto status = ShellIntegration(home.paths, env()).status();
    ASSERT_EQ(status.blocks.size(), 1u);
    EXPECT_TRUE(status.blocks[0].isLast);
    EXPECT_EQ(readFile(zshrc()),
              "export A=1\nexport PATH=/opt/x:$PATH\n" + ShellIntegration::block());
    for (const DoctorCheck& check : checks()) {
        EXPECT_NE(check.id, "shell.block");
    }
}

TEST_F(CliDoctor, IntegrationNotInstalledFixInstallsItAfterAsking) {
    store({1, {profile("work", "Work")}, {}, {}});
    const auto commands = fixCommands(checks());
    ASSERT_THAT(commands, ::testing::Contains("twinlantern shell install"));
    // As written, in a terminal, the user answering yes.
    const RunResult r = shell("twinlantern shell install", {}, "y\n", true);
    // The question is printed on stdout, so stdout is what explains a failed run.
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("Install the shell integration? [y/N]"));
    EXPECT_TRUE(ShellIntegration(home.paths, env()).status().isInstalled());
    // Installing also puts the program in the shim folder, plus a byte-identical copy under
    // ~/.twinlantern/libexec.
    EXPECT_TRUE(exists(home.paths.shimDirectory() + "/twinlantern"));
    EXPECT_TRUE(
        ShellIntegration::sameContents(program(), home.dir / ".twinlantern/libexec/twinlantern"));
}

// The shims skipped although the block is last: install would change nothing, so the fix
// is what does change it.
TEST_F(CliDoctor, ShimSkippedWithTheBlockLastFixIsANewTerminal) {
    // This installs the block and the shims, but the environment the later runs use keeps its old
    // PATH.
    ASSERT_EQ(run({"shell", "install", "--yes"}).exitCode, 0);
    // This shell started before the install: PATH finds the real tools first.
    const auto found = checks();
    std::vector<std::string> skipped;
    for (const DoctorCheck& check : found) {
        // Every warning shim check must start its fix with opening a new terminal. The count below
        // requires exactly two of them.
        if (check.id.starts_with("shim.") && check.level == DoctorCheck::Level::warning) {
            skipped.push_back(check.id);
            EXPECT_THAT(check.fix.value_or(""), ::testing::StartsWith("Open a new terminal."));
        }
    }
    EXPECT_EQ(skipped.size(), 2u);
    // No fix here may quote `shell install`, because running it again would leave this shell's
    // PATH as it is.
    EXPECT_THAT(fixCommands(found),
                ::testing::Not(::testing::Contains(::testing::HasSubstr("shell install"))));
    // A new terminal sources the block, which puts the shims first.
    const RunResult fresh = runProgram("/bin/sh", {"sh", "-c", ". ./.zshrc; command -v claude"},
                                       env(), {.cwd = home.home()});
    // After sourcing .zshrc, sh finds claude in the shim folder ahead of the fake tools.
    EXPECT_EQ(fresh.out, home.paths.shimDirectory() + "/claude\n");
}

TEST_F(CliDoctor, NeedsSignInFixRunsTheToolsSignInWithTheProfilesFolder) {
    // A hostile name and one that looks like an option: the fix still runs as written.
    const std::vector<std::string> names = {"Work", "x'; touch pwned; echo '", "$(touch pwned2)",
                                            "--help", "-v \"q\""};
    std::vector<Profile> profiles;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string id = "p"; // not `"p" + ...`, which GCC 12 at -O3 takes for an overlap
        id += std::to_string(i);
        profiles.push_back(
            profile(id, names[i], Profile::Storage::managed, {ToolKind::claudeCode}));
        // A managed data folder is made for each profile. Each sign-in fix must later point the
        // tool at exactly that folder.
        makeDirs(home.paths.dataDirectory(ToolKind::claudeCode, profiles.back().id).value());
    }
    store({1, profiles, {}, {}});
    // The fake tool answers the deep status query with text that is not JSON. The check below
    // requires one `twinlantern login …` fix per profile, in profile order.
    claude.answer("not the JSON status\n");
    std::vector<std::string> commands;
    for (const std::string& command : fixCommands(checks(true))) {
        if (command.starts_with("twinlantern login ")) {
            commands.push_back(command);
        }
    }
    ASSERT_EQ(commands.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Clears the fake tool's recorded call, so received() sees only this command's call.
        removeTree(claude.path() + ".fake/argv");
        const RunResult r = shell(commands[i]);
        EXPECT_EQ(r.exitCode, 0) << commands[i] << ": " << r.err;
        const auto call = claude.received();
        ASSERT_TRUE(call) << commands[i];
        // However the name had to be quoted, the pasted command must reach the tool as `auth
        // login`, with CLAUDE_CONFIG_DIR set to that profile's folder.
        EXPECT_EQ(call->argv, (std::vector<std::string>{claude.path(), "auth", "login"}));
        EXPECT_EQ(call->env.at("CLAUDE_CONFIG_DIR"),
                  home.paths.dataDirectory(ToolKind::claudeCode, profiles[i].id).value());
    }
    // The quote and the command substitution in the names must not have run: no marker files may
    // appear in the home.
    EXPECT_FALSE(exists(home.dir / "pwned"));
    EXPECT_FALSE(exists(home.dir / "pwned2"));
}

// What a run as another user with this HOME (`sudo -E codex`) leaves behind shuts the
// owner's tools out, even where the owner could still write to it (as root can).
TEST_F(CliDoctor, DataFoldersAnotherUserOwnsFailWithTheOwnershipFix) {
    // OtherUser provides a second account; where none is available the test is skipped.
    const OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    store({1, {profile("work", "Work")}, {}, {}});
    const std::string folder = home.paths.supportDirectory();
    // The two cases are one profile's data folder and the whole support folder. The detail names
    // each one with ~ for the home.
    const struct {
        std::string made;
        std::string listed;
    } cases[] = {
        {folder + "/codex/work", std::string(support) + "/codex/work"},
        {folder, support},
    };
    // Before anything is handed over the check is ok, so each failure below comes from the
    // ownership change alone.
    EXPECT_EQ(only(checks(), "datadirs").level, DoctorCheck::Level::ok);
    for (const auto& c : cases) {
        makeDirs(c.made);
        other.give(c.made);
        const DoctorCheck check = only(checks(), "datadirs");
        EXPECT_EQ(check,
                  (DoctorCheck{"datadirs", DoctorCheck::Level::failure,
                               "Some data folders aren't writable", c.listed, ownershipFix}));
        // Taking the folder back must clear the failure before the next case starts.
        ASSERT_EQ(::lchown(c.made.c_str(), ::geteuid(), ::getegid()), 0);
        EXPECT_EQ(only(checks(), "datadirs").level, DoctorCheck::Level::ok) << c.made;
    }
}

// The owner's doctor can't even look into a folder another user made 0700: that is the
// same failure, not a folder that isn't there.
TEST_F(CliDoctor, ADataFolderOutOfReachFailsWithTheOwnershipFix) {
    const OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    store({1, {profile("work", "Work")}, {}, {}});
    // The home now belongs to the other account, which runs the doctor below. The test is skipped
    // if that account can't traverse the path to the home.
    other.giveTree(home.home());
    if (other.run([&] { return ::access(home.home().c_str(), X_OK); }) != 0) {
        GTEST_SKIP() << "the second account can't reach TMPDIR";
    }
    // prepare returns a reason to skip, or an empty string when the other account can run the
    // program.
    if (const std::string why = other.prepare(program()); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const std::string made = home.paths.supportDirectory() + "/codex";
    makeDirs(made + "/work");
    // The codex folder, made by this process, is closed to everyone else, so the other account
    // can't look inside it.
    ASSERT_EQ(::chmod(made.c_str(), 0700), 0);

    // The other account's doctor must exit 1 and name the profile folder it can't reach, with the
    // ownership fix. It must not report that folder as missing.
    const RunResult r = other.runProgram(program(), {"twinlantern", "doctor", "--json"}, env());
    ASSERT_EQ(r.exitCode, 1) << r.err;
    const auto found = nlohmann::json::parse(r.out).get<std::vector<DoctorCheck>>();
    EXPECT_EQ(
        only(found, "datadirs"),
        (DoctorCheck{"datadirs", DoctorCheck::Level::failure, "Some data folders aren't writable",
                     std::string(support) + "/codex/work", ownershipFix}));
}

// bash runs `claude` from a PATH entry written "~/bin": the doctor and `which` find it there.
TEST_F(CliDoctor, ATildeOnPathIsTheHomeFolder) {
    store({1, {profile("work", "Work")}, {}, {}});
    // A fake claude in ~/bin. PATH then lists that folder with a literal ~, which the doctor must
    // read as the home folder, as bash does.
    FakeTool own(home.dir / "bin", "claude");
    Environment tilde = env();
    tilde["PATH"] = "~/bin:" + helpers() + ":/usr/bin:/bin";
    RunResult r = run({"doctor", "--json"}, tilde);
    auto found = nlohmann::json::parse(r.out).get<std::vector<DoctorCheck>>();
    EXPECT_EQ(nlohmann::json(only(found, "binary.claude-code")),
              nlohmann::json(DoctorCheck{"binary.claude-code", DoctorCheck::Level::ok,
                                         "Claude Code found", "~/bin/claude", std::nullopt}));

    // The shim folder written the same way still counts as in front.
    ASSERT_EQ(run({"shell", "install", "--yes"}).exitCode, 0);
    // The shim folder, also written with ~, goes in front. The binary check still reports the tool
    // in ~/bin, and the shim check must be ok.
    tilde["PATH"] = "~/.twinlantern/bin:" + tilde["PATH"];
    r = run({"doctor", "--json"}, tilde);
    found = nlohmann::json::parse(r.out).get<std::vector<DoctorCheck>>();
    EXPECT_EQ(only(found, "binary.claude-code").detail, "~/bin/claude");
    EXPECT_EQ(only(found, "shim.claude-code").level, DoctorCheck::Level::ok);
    // `which`, run in the home with the same PATH, must report that claude goes through the shims.
    r = run({"which"}, tilde, home.home());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("`claude` goes through TwinLantern"));
}

TEST_F(CliDoctor, TheResolversAndTheHelpWindowsCommandsRun) {
    // The stored default profile is what `which` must report as the terminal default.
    store({1, {profile("work", "Work")}, {}, ProfileID("work")});
    // "Run `twinlantern doctor`." when a shim keeps finding a shim.
    const RunResult doctor = shell("twinlantern doctor");
    EXPECT_EQ(doctor.exitCode, 0) << doctor.err;
    EXPECT_THAT(doctor.out, HasSubstr("Profiles file is readable"));
    // "Run `twinlantern which` in any folder".
    const RunResult which = shell("twinlantern which", dir("some/folder"));
    EXPECT_EQ(which.exitCode, 0) << which.err;
    EXPECT_THAT(which.out, HasSubstr("claude  Work, the terminal default"));
}

} // namespace
