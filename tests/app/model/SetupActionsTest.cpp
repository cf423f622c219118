/*
 * Tests the model's setup actions (installing and removing the shell integration, rebuilding
 * launchers, running the doctor) against a throwaway home built by AppFixture. Each test lays out
 * files such as a bundle, rc files and a profile document, creates the model with f.model(false),
 * calls one action, then checks the model's alert, the messages gathered by captureFeedback and
 * the files on disk. Work the model hands to the fixture's scheduler, such as the doctor, the
 * search-path probe and revealing a folder, only finishes while the tests drive that scheduler
 * with runUntil.
 */
#include "tests/support/app/AppFixture.h"

#include "TwinLanternMac/launchers/LauncherGenerator.h"
#include "tests/support/Profiles.h"
#include "tests/support/fakeapp/FakeApp.h"

#include "core/base/ShellQuote.h"
#include "core/shell/ShellIntegration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

using namespace twinlantern;
using namespace twinlantern::app;
using app::test::AppFixture;

namespace {

// The search resumes one character past each hit, so overlapping matches count: "aaa" holds "aa"
// twice. Here it counts a marker that must appear once however often the install runs.
std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    // An empty part matches at every position, giving text.size() + 1.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

bool hasLauncherCheck(const std::vector<DoctorCheck>& checks) {
    // rfind with position 0 can only match at the start, so this tests whether the id begins with
    // "launcher.".
    return std::any_of(checks.begin(), checks.end(),
                       [](const DoctorCheck& c) { return c.id.rfind("launcher.", 0) == 0; });
}

// runDoctor answers through a callback, so the optional stays empty until the scheduler has run
// it. A doctor that never answers is recorded as a failure, and an empty list is returned so the
// caller's own checks still run.
std::vector<DoctorCheck> doctor(AppFixture& f, AppModel& model, bool deep = false) {
    std::optional<std::vector<DoctorCheck>> checks;
    model.runDoctor(deep, [&](std::vector<DoctorCheck> got) { checks = std::move(got); });
    EXPECT_TRUE(f.scheduler.runUntil([&] { return checks.has_value(); }));
    return checks.value_or(std::vector<DoctorCheck>{});
}

TEST(InstallShell, WithoutAHelpersFolderTheProgramsBesideTheExecutableAreInstalled) {
    AppFixture f;
    // A plain folder with no .app around it: the helpers come from the built ones, beside a stub
    // command-line tool.
    const std::string folder = f.home.home() + "/app";
    tltest::makeDirs(folder);
    for (const char* built : {"twinlantern-resolve", "twinlantern-launcher"}) {
        tltest::writeFile(folder + "/" + built,
                          tltest::readFile(std::string(TL_HELPERS_DIR "/") + built), 0755);
    }
    tltest::writeFile(folder + "/twinlantern", "#!/bin/sh\nexit 0\n", 0755);
    f.captureFeedback();
    auto model = f.model(false);
    // With no Helpers folder, the model looks for its programs beside the executable.
    EXPECT_EQ(model->bundledBinary("twinlantern"), folder + "/twinlantern");
    model->installShell();
    // The streamed message is evaluated only when the expectation fails, which is when the
    // optional holds a value.
    EXPECT_FALSE(model->alert()) << *model->alert();
    EXPECT_EQ(f.posted, std::vector<std::string>{
                            "Shell integration installed. Open a new terminal window to use it."});
    ASSERT_TRUE(model->shellStatus());
    EXPECT_TRUE(model->shellStatus()->isInstalled());
    EXPECT_EQ(model->shellStatus()->appPath, std::nullopt); // no .app around it
    const ShellIntegration shell(f.home.paths, model->context().environment);
    // The installed resolver must be a copy of the one beside the executable.
    EXPECT_TRUE(ShellIntegration::sameContents(shell.libexec() + "/twinlantern-resolve",
                                               folder + "/twinlantern-resolve"));
}

TEST(InstallShell, TwiceSucceedsTwiceWithOneBlockAndUninstallRemovesIt) {
    AppFixture f;
    const std::string bundle = f.makeBundle();
    // Existing content that uninstalling must leave byte for byte.
    tltest::writeFile(f.home.home() + "/.bashrc", "alias ll='ls -l'\n");
    f.captureFeedback();
    auto model = f.model(false);
    model->installShell();
    model->installShell();
    EXPECT_FALSE(model->alert()) << *model->alert();
    const std::string installed =
        "Shell integration installed. Open a new terminal window to use it.";
    EXPECT_EQ(f.posted, (std::vector<std::string>{installed, installed}));
    // A second install replaces the block instead of appending another one.
    for (const char* file : {"/.zshrc", "/.bashrc"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(
            occurrences(tltest::readFile(f.home.home() + file), ShellIntegration::beginMarker), 1u);
    }
    ASSERT_TRUE(model->shellStatus());
    EXPECT_TRUE(model->shellStatus()->isInstalled());
    EXPECT_EQ(model->shellStatus()->appPath, bundle);

    model->uninstallShell();
    EXPECT_FALSE(model->alert());
    EXPECT_EQ(f.posted.back(), "Shell integration removed");
    EXPECT_FALSE(model->shellStatus()->isInstalled());
    EXPECT_EQ(tltest::readFile(f.home.home() + "/.bashrc"), "alias ll='ls -l'\n");
}

// Started from the desktop, the app has no ZDOTDIR; the .zshenv that sets it decides where
// the block goes, and what the status and the doctor look at.
TEST(InstallShell, GoesToTheZshFileZshReadsWhenZshenvSetsZdotdir) {
    // The probe needs a real zsh to source .zshenv and report ZDOTDIR.
    if (!tltest::exists("/usr/bin/zsh")) {
        GTEST_SKIP() << "zsh is not installed (scripts/install-deps installs it)";
    }
    AppFixture f;
    f.makeBundle();
    const std::string zdot = f.home.home() + "/.config/zsh";
    tltest::makeDirs(zdot);
    tltest::writeFile(f.home.home() + "/.zshenv", "export ZDOTDIR=\"$HOME/.config/zsh\"\n");
    f.environment["SHELL"] = "/usr/bin/zsh";
    auto model = f.model(false);
    bool probed = false;
    model->discoverSearchPath([&] { probed = true; });
    // Both conditions are needed: the callback, and ZDOTDIR having reached the model's
    // environment.
    ASSERT_TRUE(f.scheduler.runUntil(
        [&] { return probed && model->context().environment.contains("ZDOTDIR"); }));
    model->installShell();
    EXPECT_FALSE(model->alert()) << *model->alert();
    // Zsh reads the .zshrc in ZDOTDIR, so the home's .zshrc must not be created; the new file
    // holds nothing but the block.
    EXPECT_FALSE(tltest::exists(f.home.home() + "/.zshrc"));
    EXPECT_EQ(tltest::readFile(zdot + "/.zshrc"), ShellIntegration::block());
    ASSERT_TRUE(model->shellStatus());
    EXPECT_EQ(model->shellStatus()->blocks,
              (std::vector<ShellIntegration::Status::Block>{{zdot + "/.zshrc", true}}));
    // The doctor looks at the same file, so it finds the block and raises no shell.block check.
    for (const DoctorCheck& check : doctor(f, *model)) {
        EXPECT_NE(check.id, "shell.block") << check.title;
    }
}

TEST(InstallShell, ABundleWithoutTheCommandLineToolFailsWithTheCopyMessage) {
    AppFixture f;
    const std::string bundle = f.makeBundle();
    ::unlink((bundle + "/Contents/Helpers/twinlantern").c_str());
    f.captureFeedback();
    auto model = f.model(false);
    model->installShell();
    // The copy into libexec is what fails; the alert names the target with ~ and the errno text.
    EXPECT_EQ(model->alert(), std::string("Couldn't install ~/.twinlantern/libexec/twinlantern: ") +
                                  std::strerror(ENOENT));
    EXPECT_TRUE(f.posted.empty());
    // A failed copy leaves the integration not installed and posts nothing.
    EXPECT_FALSE(model->shellStatus()->isInstalled());
}

// The disk fills up as ~/.bashrc is rewritten and the undo's rewrite of ~/.zshrc, larger
// than what the install wrote, fails too: the alert names the file with the bundle's own
// tool, which a failed install may leave nowhere else, and removal still gives it back.
TEST(InstallShell, AFileTheUndoCantPutBackIsNamedWithTheBundlesTool) {
    AppFixture f;
    const std::string bundle = f.makeBundle(false);
    const std::string helpers = bundle + "/Contents/Helpers";
    for (const char* program : {"twinlantern-resolve", "twinlantern-launcher", "twinlantern"}) {
        tltest::writeFile(helpers + "/" + program, "#!/bin/sh\nexit 0\n", 0755);
    }
    const std::string zshrc = f.home.home() + "/.zshrc";
    const std::string bashrc = f.home.home() + "/.bashrc";
    // The first install succeeds, putting a block into both files.
    tltest::writeFile(zshrc, "export A=1\n");
    tltest::writeFile(bashrc, "b\n");
    auto model = f.model(false);
    model->installShell();
    ASSERT_FALSE(model->alert()) << *model->alert();

    // Lines written into the block, which an install drops, and a .bashrc without it.
    std::string notes;
    std::string aliases;
    // About eleven bytes per note line over 600 lines takes the edited .zshrc well past 4096
    // bytes, and the aliases take .bashrc past it as well.
    for (int i = 0; i < 600; ++i) {
        notes += "# note " + std::to_string(i) + "\n";
        aliases += "alias a" + std::to_string(i) + "=true\n";
    }
    const std::string edited = "export A=1\n" + std::string(ShellIntegration::beginMarker) + "\n" +
                               notes + std::string(ShellIntegration::endMarker) + "\n";
    tltest::writeFile(zshrc, edited);
    // Without a block, the second install must write all of .bashrc and more, so that write
    // exceeds the limit.
    tltest::writeFile(bashrc, aliases);
    ASSERT_GT(edited.size(), 4096u);

    {
        // The limit lasts only for this scope. The rewrite of .zshrc drops the notes and fits, the
        // write of .bashrc fails with EFBIG, and putting the larger edited .zshrc back fails as
        // well.
        const tltest::FileSizeLimit small(4096);
        model->installShell();
    }

    const std::string cause = std::strerror(EFBIG);
    // The tool named is the bundle's own, shell-quoted, because a failed install may leave no copy
    // in libexec.
    EXPECT_EQ(model->alert(), "Couldn't write ~/.bashrc: " + cause +
                                  ". ~/.zshrc couldn't be put back (" + cause + "): `" +
                                  ShellQuote::quote(helpers + "/twinlantern") +
                                  " shell uninstall` restores it from its backup.");
    // The failed write leaves .bashrc as it was.
    EXPECT_EQ(tltest::readFile(bashrc), aliases);
    // Cleared so that the next check sees only what the uninstall reports.
    model->setAlert(std::nullopt);
    model->uninstallShell();
    EXPECT_FALSE(model->alert()) << *model->alert();
    // Removal gives .zshrc its content from before the first install, without the block or the
    // notes.
    EXPECT_EQ(tltest::readFile(zshrc), "export A=1\n");
    EXPECT_EQ(tltest::readFile(bashrc), aliases);
}

TEST(RebuildLaunchers, RemovesOrphansKeepsOtherProfilesLaunchersAndShowsTheFolder) {
    AppFixture f;
    f.makeBundle();
    // A fake desktop app under the bundle id, installed where the launchers' target is looked up.
    tltest::FakeApp claude(f.home.paths.applicationsDirectory, "Claude", DesktopInstall::bundleID);
    const Profile desk =
        tltest::profile("desk-1", "Desk", Profile::Storage::managed, {ToolKind::claudeDesktop});
    const Profile code =
        tltest::profile("code-1", "Code", Profile::Storage::managed, {ToolKind::claudeCode});
    const Profile gone =
        tltest::profile("gone-1", "Gone", Profile::Storage::managed, {ToolKind::claudeDesktop});
    f.writeDocument({1, {desk, code}, {}, {}});
    auto model = f.model(false);
    // Built from the same paths, launcher program, bundle id and environment as the model, so its
    // paths are the ones the model uses.
    const LauncherGenerator generator(f.home.paths, model->bundledBinary("twinlantern-launcher"),
                                      DesktopInstall::bundleID, model->context().environment);
    // Made while Code still used Claude Desktop, and for a profile since deleted.
    Profile codeBefore = code;
    codeBefore.addTool(ToolKind::claudeDesktop);
    const std::string kept = generator.generate(codeBefore);
    const std::string orphan = generator.generate(gone);

    model->rebuildLaunchers();
    EXPECT_FALSE(model->alert()) << *model->alert();
    EXPECT_FALSE(tltest::exists(orphan));
    // The orphan's entry goes with it.
    EXPECT_FALSE(tltest::exists(generator.entryPath(gone.id)));
    // Code's launcher stays because Code is still a profile, though it no longer uses the desktop
    // tool.
    EXPECT_TRUE(tltest::exists(kept));
    std::vector<ProfileID> ids;
    for (const auto& launcher : generator.installed()) {
        ids.push_back(launcher.profileID);
    }
    // Sorted, since the order of installed() is not part of the check.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<ProfileID>{code.id, desk.id}));
    // The folder is revealed through the scheduler, so the test waits for it.
    ASSERT_TRUE(f.scheduler.runUntil([&] { return !f.revealedFolders().empty(); }));
    EXPECT_EQ(f.revealedFolders(),
              std::vector<std::string>{f.home.home() + "/Applications/TwinLantern"});
    // After a rebuild, the doctor finds nothing to say about launchers.
    EXPECT_FALSE(hasLauncherCheck(doctor(f, *model)));
}

// Even with no profile needing a launcher, the rebuild still runs its cleanup and reveals the
// folder.
TEST(RebuildLaunchers, WithNoClaudeDesktopProfileStillTidiesAndShowsTheFolder) {
    AppFixture f;
    f.makeBundle();
    auto model = f.model(false);
    model->rebuildLaunchers();
    EXPECT_FALSE(model->alert());
    ASSERT_TRUE(f.scheduler.runUntil([&] { return !f.revealedFolders().empty(); }));
}

TEST(RebuildLaunchers, WithoutTheLauncherProgramOnlyTheAlertAndNoLauncherChecks) {
    AppFixture f;
    f.makeBundle(false);
    const Profile desk =
        tltest::profile("desk-1", "Desk", Profile::Storage::managed, {ToolKind::claudeDesktop});
    f.writeDocument({1, {desk}, {}, {}});
    auto model = f.model(false);
    // makeBundle(false) leaves the launcher helper out, so the rebuild stops at the alert.
    model->rebuildLaunchers();
    EXPECT_EQ(model->alert(), "This build doesn't include the launcher helper.");
    // No launcher folder is created and none is revealed.
    EXPECT_FALSE(tltest::exists(f.home.home() + "/Applications/TwinLantern"));
    const auto checks = doctor(f, *model);
    // The other checks still run; only the launcher ones are left out.
    EXPECT_FALSE(checks.empty());
    EXPECT_FALSE(hasLauncherCheck(checks));
    EXPECT_TRUE(f.revealedFolders().empty());
}

TEST(RunDoctor, ReadsTheFileAfreshAndAddsTheLauncherChecks) {
    AppFixture f;
    f.makeBundle();
    auto model = f.model(false);
    // Written after the model loaded: only a fresh read sees it.
    f.writeDocument(
        {1,
         {tltest::profile("desk-1", "Desk", Profile::Storage::managed, {ToolKind::claudeDesktop})},
         {},
         {}});
    // The model still holds the document it loaded, which has no profiles.
    EXPECT_TRUE(model->document().profiles.empty());
    const auto checks = doctor(f, *model);
    // Only a fresh read sees the desktop profile, which has no launcher yet, so launcher.missing
    // appears.
    EXPECT_TRUE(std::any_of(checks.begin(), checks.end(),
                            [](const DoctorCheck& c) { return c.id == "launcher.missing"; }));
}

} // namespace
