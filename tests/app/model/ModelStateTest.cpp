/*
 * Tests how AppModel sets up, reloads, notifies and times its state, and how AppServices derives a
 * bundle path from an executable path. ModelHarness builds each model over a temporary home with a
 * VirtualScheduler, so timers, watcher polls and toasts move only when a test calls advance or
 * settle. Recorder subscribes to the model's notices and keeps every ModelField it receives, so
 * tests can count notices per field. Files written straight to disk, or by a separate
 * ProfileStore, show what the model reads on construction, on reload or through its watcher.
 */
#include "TwinLanternApp/model/AppModel.h"
#include "tests/support/app/VirtualScheduler.h"

#include "tests/support/Profiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>

using namespace twinlantern;
using namespace twinlantern::app;
using namespace std::chrono_literals;
using app::test::VirtualScheduler;

namespace {

// One temporary home, scheduler and environment per test, so no state carries over between tests
// or cases.
struct ModelHarness {
    tltest::TempHome home;
    VirtualScheduler scheduler;
    // PATH and HOME hold values the temporary home doesn't use, so ThePathAndHomeOfTheContext can
    // tell whether the context kept or replaced each one.
    Environment environment{{"PATH", "/nowhere"}, {"HOME", "/elsewhere"}, {"LANG", "C"}};

    AppServices services() {
        // The executable sits in the home's bin folder, which is where bundledBinary looks when
        // there is no app bundle.
        return AppServices{&scheduler, environment, home.home() + "/bin/TwinLantern"};
    }
    // watch decides whether the model gets a watcher and timers; searchPath, when set, is the PATH
    // the context uses.
    std::unique_ptr<AppModel> model(bool watch, std::optional<std::string> searchPath = {}) {
        return std::make_unique<AppModel>(home.paths, std::move(searchPath), watch, services());
    }
    // Straight to the file, past the store's checks.
    void writeDocument(const ProfileDocument& document) {
        // The support folder must exist before the write; the file gets mode 0600.
        tltest::makeDirs(home.paths.supportDirectory());
        tltest::writeFile(home.paths.profilesFile(), nlohmann::json(document).dump(), 0600);
    }
};

// Counts notices per field; the subscription lives as long as the Recorder, and the lambda
// captures this, so seen is the vector of the Recorder that was constructed.
struct Recorder {
    std::vector<ModelField> seen;
    ModelNotices::Subscription subscription;
    explicit Recorder(AppModel& model)
        : subscription(model.observe([this](ModelField field) { seen.push_back(field); })) {}
    std::size_t count(ModelField field) const {
        return static_cast<std::size_t>(std::count(seen.begin(), seen.end(), field));
    }
};

// Without watching, the model creates no support folder, and a report shows no toast.
TEST(ModelState, AnUnwatchedModelHasNoWatcherNorTimersAndShowsNoReport) {
    ModelHarness h;
    auto model = h.model(false);
    EXPECT_FALSE(model->watching());
    EXPECT_FALSE(model->hasTimer());
    EXPECT_FALSE(model->hasStatusTimer());
    EXPECT_FALSE(tltest::exists(h.home.paths.supportDirectory()));
    model->report("x");
    EXPECT_EQ(model->toast(), std::nullopt);
}

// The watcher picks up a file written by another store exactly 150 ms after the write, not 1 ms
// earlier.
TEST(ModelState, AWatchingModelMakesItsFolderPrivateAndLoadsAFileWrittenByAnotherStore) {
    ModelHarness h;
    auto model = h.model(true);
    EXPECT_TRUE(model->watching());
    EXPECT_TRUE(model->hasTimer());
    EXPECT_TRUE(model->hasStatusTimer());
    // The watching model creates the support folder with mode 0700.
    EXPECT_EQ(tltest::fileMode(h.home.paths.supportDirectory()), 0700u);

    ProfileDocument written;
    written.profiles.push_back(tltest::profile("work-1", "Work"));
    // A separate ProfileStore writes, so the model can only see the change through its watcher.
    ProfileStore(h.home.paths).update([&](ProfileDocument& d) { d = written; });
    h.scheduler.advance(149ms);
    EXPECT_TRUE(model->document().profiles.empty());
    h.scheduler.advance(1ms);
    EXPECT_EQ(model->document(), written);

    // A report shows as its toast.
    model->report("Saved");
    EXPECT_EQ(model->toast(), "Saved");
}

TEST(ModelState, ThePathAndHomeOfTheContext) {
    struct Case {
        std::optional<std::string> searchPath;
        std::optional<std::string> processPath;
        std::string expected;
    };
    // A given search path beats the process PATH; with neither, the context falls back to
    // "/usr/bin:/bin".
    const std::vector<Case> cases = {
        {"/given/bin", "/process/bin", "/given/bin"},
        {std::nullopt, "/process/bin", "/process/bin"},
        {std::nullopt, std::nullopt, "/usr/bin:/bin"},
    };
    for (const auto& c : cases) {
        ModelHarness h;
        // Erased first, so the third case has no PATH at all.
        h.environment.erase("PATH");
        if (c.processPath) {
            h.environment["PATH"] = *c.processPath;
        }
        auto model = h.model(false, c.searchPath);
        EXPECT_EQ(model->context().environment.at("PATH"), c.expected);
        // HOME is always the temporary home, never the environment's value, while LANG passes
        // through unchanged.
        EXPECT_EQ(model->context().environment.at("HOME"), h.home.home());
        EXPECT_EQ(model->context().environment.at("LANG"), "C");
    }
}

TEST(ModelState, ReloadKeepsTheDocumentOnAFailureAndClearsTheErrorOnSuccess) {
    ModelHarness h;
    ProfileDocument good;
    good.profiles.push_back(tltest::profile("work-1", "Work"));
    h.writeDocument(good);
    auto model = h.model(false);
    ASSERT_EQ(model->document(), good);
    EXPECT_FALSE(model->loadError());

    // Format 2 is newer than the model reads, so reload sets a load error and keeps the last good
    // document.
    nlohmann::json newer = good;
    newer["version"] = 2;
    tltest::writeFile(h.home.paths.profilesFile(), newer.dump());
    model->reload();
    EXPECT_EQ(model->loadError(),
              "Your profiles were saved by a newer version of TwinLantern (format 2). "
              "Update TwinLantern to change them.");
    EXPECT_EQ(model->document(), good);

    // Unparsable text gives an error starting with the file path; the document stays as before.
    tltest::writeFile(h.home.paths.profilesFile(), "{ not json");
    model->reload();
    ASSERT_TRUE(model->loadError());
    EXPECT_TRUE(
        model->loadError()->starts_with("Couldn't read " + h.home.paths.profilesFile() + ": "))
        << *model->loadError();
    EXPECT_EQ(model->document(), good);

    h.writeDocument(good);
    model->reload();
    EXPECT_FALSE(model->loadError());

    ::unlink(h.home.paths.profilesFile().c_str());
    model->reload();
    EXPECT_FALSE(model->loadError());
    EXPECT_EQ(model->document(), ProfileDocument::empty());
}

TEST(ModelState, AnEqualWriteNotifiesNobodyWhileUsageAndInPlaceStoresAlwaysDo) {
    ModelHarness h;
    ProfileDocument good;
    good.profiles.push_back(tltest::profile("work-1", "Work"));
    h.writeDocument(good);
    auto model = h.model(false);
    Recorder recorder(*model);
    // Reloading the same content notifies nobody.
    model->reload();
    EXPECT_TRUE(recorder.seen.empty());

    // Each usage refresh notifies, even with no change; settle lets the scheduled work finish
    // first.
    model->refreshUsage();
    h.scheduler.settle();
    model->refreshUsage();
    h.scheduler.settle();
    EXPECT_EQ(recorder.count(ModelField::usage), 2u);

    const ToolStatus ready = ToolStatus::ready("ok");
    // Storing an equal status twice notifies twice.
    model->storeStatus(ProfileID("work-1"), ToolKind::codex, ready);
    model->storeStatus(ProfileID("work-1"), ToolKind::codex, ready);
    EXPECT_EQ(recorder.count(ModelField::statuses), 2u);
    EXPECT_EQ(model->status(good.profiles[0], ToolKind::codex), ready);
    EXPECT_EQ(model->status(good.profiles[0], ToolKind::claudeCode), std::nullopt);

    // An equal alert notifies only once.
    model->setAlert("Oops");
    model->setAlert("Oops");
    EXPECT_EQ(recorder.count(ModelField::alert), 1u);
}

// The second toast, shown at 2 s, restarts the 4 s timer, so it lasts until 6 s and then the toast
// task is gone.
TEST(ModelState, ANewerToastStaysItsFullFourSeconds) {
    ModelHarness h;
    auto model = h.model(false);
    model->showToast("First");
    h.scheduler.advance(2s);
    model->showToast("Second");
    h.scheduler.advance(3999ms);
    EXPECT_EQ(model->toast(), "Second");
    h.scheduler.advance(1ms);
    EXPECT_EQ(h.scheduler.elapsed(), 6s);
    EXPECT_EQ(model->toast(), std::nullopt);
    EXPECT_FALSE(model->hasToastTask());
}

TEST(ModelState, TheDestructorCancelsTheToastAndTheTimers) {
    ModelHarness h;
    // A watching model, so there are timers to cancel as well as the toast.
    auto model = h.model(true);
    model->showToast("Bye");
    model.reset();
    // 600 s is long enough for any of them to fire if it were still scheduled.
    h.scheduler.advance(600s);
    EXPECT_FALSE(h.scheduler.jobsRunning());
}

TEST(ModelState, QueriesOverTheDocument) {
    ModelHarness h;
    ProfileDocument doc;
    doc.profiles.push_back(tltest::profile("work-1", "Work"));
    // The CLI default names a profile that doesn't exist, so terminalDefault is empty until it
    // points at one.
    doc.cliDefault = ProfileID("gone");
    h.writeDocument(doc);
    auto model = h.model(false);
    EXPECT_EQ(model->terminalDefault(), std::nullopt);
    EXPECT_FALSE(model->isRunning(doc.profiles[0], ToolKind::claudeCode));
    EXPECT_EQ(AppModel::signInKey(ProfileID("work-1"), ToolKind::codex), "work-1/codex");
    EXPECT_FALSE(model->codexSignInRunning());
    EXPECT_EQ(model->appName(ToolKind::claudeDesktop), "Claude");
    EXPECT_EQ(model->appName(ToolKind::chatGPTApp), "ChatGPT");
    EXPECT_FALSE(model->installedTools().contains(ToolKind::claudeDesktop));
    // The bundle has no helper here: the executable's folder, unchecked.
    EXPECT_EQ(model->bundledBinary("twinlantern"), h.home.home() + "/bin/twinlantern");
    // Both app keys are always there after a refresh.
    EXPECT_EQ(model->runningApps().size(), 2u);

    // The unwatched model only sees the rewritten file after an explicit reload.
    doc.cliDefault = ProfileID("work-1");
    h.writeDocument(doc);
    model->reload();
    EXPECT_EQ(model->terminalDefault(), doc.profiles[0]);
}

TEST(AppServices, TheBundleOfTheExecutable) {
    struct Case {
        std::string executable;
        std::string bundle;
    };
    // Inside X.app/Contents/MacOS the bundle is the .app folder; otherwise it is the executable's
    // folder, even a Contents/MacOS folder with no .app above it; an empty path gives "/".
    const std::vector<Case> cases = {
        {"/opt/TwinLantern.app/Contents/MacOS/TwinLantern", "/opt/TwinLantern.app"},
        {"/usr/local/bin/twinlantern-app", "/usr/local/bin"},
        {"/opt/Contents/MacOS/TwinLantern", "/opt/Contents/MacOS"},
        {"", "/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ((AppServices{nullptr, {}, c.executable}.bundlePath()), c.bundle) << c.executable;
    }
    EXPECT_FALSE(AppServices::currentExecutable().empty());
}

} // namespace
