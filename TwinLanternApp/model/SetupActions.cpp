/*
 * Carries out the Advanced tab's setup commands against the model: installing and removing the
 * shell integration, rebuilding Dock launchers from the model's document, and running the doctor
 * in the background. A thrown std::exception becomes the model's alert. The shell commands also
 * report success and reload the model either way. runDoctor hands its checks to the caller's
 * callback rather than to the model.
 */
#include "TwinLanternApp/model/SetupActions.h"

#include "TwinLanternApp/model/ModelState.h"

#include "TwinLanternMac/launchers/LauncherGenerator.h"
#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/ShellQuote.h"
#include "core/doctor/Doctor.h"

namespace twinlantern::app {

namespace {

constexpr const char* launcherHelper = "twinlantern-launcher";

} // namespace

void SetupActions::installShell() {
    const std::string bundle = state_.services().bundlePath();
    // The bundle path is passed on only when it ends in ".app"; otherwise install gets nullopt.
    const std::optional<std::string> appPath =
        bundle.ends_with(".app") ? std::optional(bundle) : std::nullopt;
    try {
        ShellIntegration shell(state_.paths(), state_.context().environment);
        // The bundle's own copy: a failed install may leave none on PATH.
        shell.commandName = ShellQuote::quote(state_.bundledBinary("twinlantern"));
        shell.install(state_.bundledBinary("twinlantern-resolve"),
                      state_.bundledBinary("twinlantern"), state_.bundledBinary(launcherHelper),
                      appPath);
        state_.report("Shell integration installed. Open a new terminal window to use it.");
    } catch (const std::exception& failure) {
        state_.setAlert(std::string(failure.what()));
    }
    // Reloaded after success or failure alike.
    state_.reload();
}

void SetupActions::uninstallShell() {
    try {
        ShellIntegration(state_.paths(), state_.context().environment).uninstall();
        state_.report("Shell integration removed");
    } catch (const std::exception& failure) {
        state_.setAlert(std::string(failure.what()));
    }
    state_.reload();
}

void SetupActions::rebuildLaunchers() {
    const std::string helper = state_.bundledBinary(launcherHelper);
    // Without the helper, no launcher is removed or generated.
    if (!PathUtil::isExecutableFile(helper)) {
        state_.setAlert("This build doesn't include the launcher helper.");
        return;
    }
    const LauncherGenerator generator(state_.paths(), helper, DesktopInstall::bundleID,
                                      state_.context().environment);
    const ProfileDocument& document = state_.document();
    // Launchers whose profile is no longer in the model's document are deleted first.
    for (const auto& installed : generator.installed()) {
        if (!document.profile(installed.profileID)) {
            (void)removeTreeWithoutFollowing(installed.path); // a failure is left as it is
        }
    }
    // Their menu entries went with nothing to open.
    generator.removeStrayEntries();
    // Only profiles using claudeDesktop get a launcher. The first failure alerts and returns, so
    // later profiles are left ungenerated and the folder is not revealed.
    for (const Profile& profile : document.profiles) {
        if (!profile.uses(ToolKind::claudeDesktop)) {
            continue;
        }
        try {
            generator.generate(profile);
        } catch (const std::exception& failure) {
            state_.setAlert(std::string(failure.what()));
            return;
        }
    }
    state_.workspace()->revealFolder(generator.directory()); // nothing to do when it can't
}

void SetupActions::runDoctor(bool deep, Checks done) {
    const std::string helper = state_.bundledBinary(launcherHelper);
    // Stays null without the helper, and the doctor then gets an empty list of launcher checks.
    std::shared_ptr<const LauncherGenerator> generator;
    if (PathUtil::isExecutableFile(helper)) {
        generator = std::make_shared<const LauncherGenerator>(
            state_.paths(), helper, DesktopInstall::bundleID, state_.context().environment);
    }
    // The file as it is now, not the model's copy.
    Doctor doctor{state_.context(), [store = state_.store()] { return store.load(); },
                  state_.desktopInstall(),
                  [generator](const ProfileDocument& document) {
                      return generator ? generator->doctorChecks(document)
                                       : std::vector<DoctorCheck>{};
                  }};
    // The doctor runs off the model and done is called only while the model is alive; a failed job
    // hands done an empty list.
    state_.services().scheduler->background(
        [doctor = std::move(doctor), deep] { return doctor.run(deep); },
        state_.whileAlive([done = std::move(done)](JobResult<std::vector<DoctorCheck>> checks) {
            if (done) {
                done(checks.ok() ? std::move(*checks.value) : std::vector<DoctorCheck>{});
            }
        }));
}

} // namespace twinlantern::app
