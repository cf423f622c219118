// The 5-second tick's work on main: which of 20 profiles' instances run, with 20
// instances of each desktop app (the bar: 5 ms median). And importing a large export
// on main, from the file's bytes to the reloaded model (the bar: 0.5 s).
#include "TwinLanternApp/model/AppModel.h"
#include "TwinLanternApp/model/SystemClock.h"

#include "TwinLanternMac/apps/ChatGPTAppAdapter.h"
#include "core/base/FileUtil.h"
#include "core/profiles/ProfileStore.h"
#include "platform/Workspace.h"
#include "platform/test/PollMainLoop.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace twinlantern;

// Each of the 20 profiles gets one Claude Desktop and one ChatGPT instance in main, so
// refreshRunning has 40 fake processes to find.
constexpr int profileCount = 20;

// refreshRunning is synchronous; this only has to exist.
class BenchScheduler final : public app::Scheduler {
public:
    // Posted callbacks go to the poll loop, which never runs here; that is why refreshRunning has
    // to be synchronous.
    void post(Callback callback) override { loop_.post(std::move(callback)); }
    Handle postAfter(Duration delay, Callback callback) override {
        return loop_.postAfter(delay, std::move(callback));
    }
    Handle watchReadable(int fd, Callback callback) override {
        return loop_.watchReadable(fd, std::move(callback));
    }
    bool onLoopThread() const override { return loop_.onLoopThread(); }
    const app::Clock& clock() const override { return clock_; }

protected:
    // Each piece of work gets its own detached thread, so nothing waits for it.
    void runOnWorker(std::function<void()> work) override { std::thread(std::move(work)).detach(); }

private:
    platform::PollMainLoop loop_;
    app::SystemClock clock_;
};

// Set by main to its temporary folder before any benchmark runs; main removes the whole tree at
// the end.
std::string home;
// Built in main after the instances start and reset before they are killed, so BM_RefreshRunning
// sees all 40 running.
std::unique_ptr<app::AppModel> model;

// Lays out a minimal .app: Contents/MacOS/Fake copied from TL_FAKE_APP, and an Info.plist holding
// only the bundle ID and the executable name. mkdir results are ignored, so an existing folder is
// no error.
void makeBundle(const std::string& bundle, const std::string& bundleID) {
    for (const std::string& dir : {bundle, bundle + "/Contents", bundle + "/Contents/MacOS"}) {
        ::mkdir(dir.c_str(), 0755);
    }
    {
        // The inner block closes both streams before chmod, so the copied program is whole on disk
        // when it is made executable and later started.
        std::ifstream in(TL_FAKE_APP, std::ios::binary);
        std::ofstream out(bundle + "/Contents/MacOS/Fake", std::ios::binary);
        out << in.rdbuf();
    }
    ::chmod((bundle + "/Contents/MacOS/Fake").c_str(), 0755);
    std::ofstream(bundle + "/Contents/Info.plist")
        << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
           "<key>CFBundleIdentifier</key><string>"
        << bundleID << "</string><key>CFBundleExecutable</key><string>Fake</string></dict></plist>";
}

// Each iteration is timed by hand and reported in seconds (ms / 1000), because the benchmark uses
// manual time. The median is samples[size / 2] of the sorted list: for 5 samples that is index 2,
// and for 4 samples it is index 2, the upper of the two middle ones.
void BM_RefreshRunning(benchmark::State& state) {
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        model->refreshRunning();
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        samples.push_back(took.count());
        state.SetIterationTime(took.count() / 1000);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples.empty() ? 0 : samples[samples.size() / 2];
    std::size_t running = 0;
    // Counts the instances found across both app kinds after the last refresh; 40 means every
    // started process was seen.
    for (const auto& [kind, ids] : model->runningApps()) {
        running += ids.size();
    }
    state.counters["running"] = static_cast<double>(running);
}
BENCHMARK(BM_RefreshRunning)->UseManualTime()->Unit(benchmark::kMillisecond);

// An export with `profiles` new profiles (each using Claude Code) and `rules` rules
// spread over them, imported over a profiles file holding two profiles.
void BM_Import(benchmark::State& state) {
    // The two Args values: state.range(0) is the profile count and state.range(1) is the rule
    // count.
    const auto profiles = static_cast<std::size_t>(state.range(0));
    const auto rules = static_cast<std::size_t>(state.range(1));
    ProfileDocument file;
    for (std::size_t i = 0; i < profiles; ++i) {
        const std::string n = std::to_string(i);
        file.profiles.emplace_back(ProfileID("imported-" + n), "Imported " + n, ProfileColor::green,
                                   std::nullopt, std::vector<ToolKind>{ToolKind::claudeCode},
                                   Profile::Storage::managed);
    }
    for (std::size_t i = 0; i < rules; ++i) {
        // Rule i goes to profile i % profiles. With 1000 profiles and 40000 rules, each profile
        // gets 40 rules, and rule 1001 lands on profile 1.
        file.rules.emplace_back("~/src/project-" + std::to_string(i) + "/**",
                                file.profiles[i % profiles].id);
    }
    // The export is serialized once, outside the timed loop, so only the import itself is
    // measured.
    const std::string bytes = nlohmann::json(file).dump(2);

    // The import gets its own temporary home, so it never touches the 20-profile file main built.
    char pattern[] = "/tmp/tl-bench-import.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string importHome = pattern;
    const Paths paths(importHome, importHome + "/Applications");
    ProfileDocument existing;
    for (const char* id : {"work", "home"}) {
        existing.profiles.emplace_back(ProfileID(id), id, ProfileColor::blue, std::nullopt,
                                       std::vector<ToolKind>{ToolKind::claudeCode},
                                       Profile::Storage::managed);
    }
    // The import uses a separate scheduler and model, kept apart from the global one that
    // BM_RefreshRunning uses.
    BenchScheduler scheduler;
    app::AppModel importer(paths, std::nullopt, false,
                           app::AppServices{&scheduler, {{"PATH", "/usr/bin:/bin"}}, ""});
    std::size_t savedBytes = 0;
    bool saved = false;
    std::vector<double> samples;
    for (auto _ : state) {
        // Before each import, the file is reset to the two existing profiles, the model is
        // reloaded and the alert is cleared, so every iteration starts from the same state.
        state.PauseTiming();
        ProfileStore(paths).update([&](ProfileDocument& d) { d = existing; });
        importer.reload();
        importer.setAlert(std::nullopt);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        // Only importData falls inside the manual timing; the read-back below does not.
        const std::string message = importer.importData(bytes);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        samples.push_back(took.count());
        state.SetIterationTime(took.count() / 1000);
        // A non-empty message counts as saved.
        saved = !message.empty();
        // The saved file is read back with no size limit to report its size. A failed read reports
        // 0.
        const ErrorOr<std::string> savedFile = readWholeFile(paths.profilesFile(), SIZE_MAX);
        savedBytes = savedFile ? savedFile->size() : 0;
    }
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples.empty() ? 0 : samples[samples.size() / 2];
    state.counters["max_ms"] = samples.empty() ? 0 : samples.back();
    state.counters["saved"] = saved ? 1 : 0; // 0: past the store's limit, refused
    state.counters["file_MB"] = static_cast<double>(savedBytes) / 1e6;
    (void)removeTreeWithoutFollowing(importHome);
}
// Three cases: 1000 profiles with 40000 rules, 25000 profiles with none, and 25000 profiles with
// 40000 rules.
BENCHMARK(BM_Import)
    ->Args({1000, 40000})
    ->Args({25000, 0})
    ->Args({25000, 40000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

// Builds a temporary home with fake Claude and ChatGPT bundles and a profiles file of 20 profiles
// using both apps. It starts one instance per app per profile, then builds the model and runs the
// benchmarks. Afterwards it kills the instances and deletes the tree.
int main(int argc, char** argv) {
    char pattern[] = "/tmp/tl-bench-appmodel.XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
        return 1;
    }
    home = pattern;
    const Paths paths(home, home + "/Applications");
    ::mkdir(paths.applicationsDirectory.c_str(), 0755);
    const std::vector<std::pair<ToolKind, std::string>> apps = {
        {ToolKind::claudeDesktop, DesktopInstall::bundleID},
        {ToolKind::chatGPTApp, ChatGPTAppAdapter::appBundleID}};
    makeBundle(paths.applicationsDirectory + "/Claude.app", apps[0].second);
    makeBundle(paths.applicationsDirectory + "/ChatGPT.app", apps[1].second);

    ProfileDocument document;
    for (int i = 0; i < profileCount; ++i) {
        const std::string id = "bench-" + std::to_string(i);
        document.profiles.emplace_back(
            ProfileID(id), "Bench " + std::to_string(i), ProfileColor::blue, std::nullopt,
            std::vector<ToolKind>{ToolKind::claudeDesktop, ToolKind::chatGPTApp},
            Profile::Storage::managed);
    }
    (void)makeDirectories(paths.supportDirectory(), 0700);
    // The profiles file is written directly as compact JSON, into the support folder made 0700
    // just before.
    std::ofstream(paths.profilesFile()) << nlohmann::json(document).dump();

    const std::unique_ptr<platform::Workspace> workspace = platform::makeWorkspace(paths, {});
    std::vector<pid_t> instances;
    for (const auto& [kind, bundleID] : apps) {
        const std::string bundle =
            paths.applicationsDirectory +
            (kind == ToolKind::claudeDesktop ? "/Claude.app" : "/ChatGPT.app");
        for (const auto& profile : document.profiles) {
            // Each instance is started with its profile's data folder as --user-data-dir, so every
            // process belongs to exactly one profile.
            const std::string folder = paths.dataDirectory(kind, profile.id).value();
            (void)makeDirectories(folder, 0700);
            instances.push_back(workspace->open(bundle, {"--user-data-dir=" + folder}, {}));
        }
    }
    // Waiting lets every spawned process exec the fake program before the model first looks for
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // every exec done

    BenchScheduler scheduler;
    model = std::make_unique<app::AppModel>(
        paths, std::nullopt, false, app::AppServices{&scheduler, {{"PATH", "/usr/bin:/bin"}}, ""});

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // The model goes first, before the processes it tracks are killed.
    model.reset();
    for (pid_t pid : instances) {
        ::kill(pid, SIGKILL);
    }
    // The pause gives the killed processes time to exit before their folders are removed.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    (void)removeTreeWithoutFollowing(home);
    return 0;
}
