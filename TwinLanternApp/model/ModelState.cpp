/*
 * Keeps the model's state and keeps it current: the profiles document, which desktop instances
 * run, each profile's tool statuses, usage totals, the shell integration, the alert and the toast,
 * reporting every change through notices_ by field. Construction reloads once; with watch on it
 * also watches the support folder and starts a five-second tick and a five-minute status refresh.
 * reload re-arms the watcher, reloads the document and the install facts, then refreshRunning.
 * Status and usage checks run on the scheduler's background jobs one at a time, each callback
 * starting the next, and a finished status run is merged with any status stored while it ran.
 */
#include "TwinLanternApp/model/ModelState.h"

#include "TwinLanternMac/apps/DesktopAdapters.h"
#include "TwinLanternMac/apps/DesktopLauncher.h"
#include "TwinLanternMac/apps/DesktopLocator.h"
#include "TwinLanternMac/services/LoginShellEnvironment.h"
#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/shell/ZshFolder.h"
#include "core/tools/ToolRegistry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>

namespace twinlantern::app {

namespace {

constexpr auto runningInterval = std::chrono::seconds(5);
constexpr auto statusInterval = std::chrono::seconds(300);
constexpr auto toastDuration = std::chrono::seconds(4);
constexpr double loginShellTimeout = 5.0;
// Two windows in seconds, five hours and seven days; refreshUsage keeps a tool's totals only when
// both come back.
const std::vector<double> usageWindows = {18000.0, 604800.0};

// The given search path wins, then the process PATH (even when empty), then the fixed fallback.
std::string startPath(const Environment& environment, const std::optional<std::string>& given) {
    if (given) {
        return *given;
    }
    if (auto found = environment.find("PATH"); found != environment.end()) {
        return found->second;
    }
    return "/usr/bin:/bin";
}

// The process environment with HOME forced to the paths' home and PATH chosen by startPath.
ToolContext startContext(const Paths& paths, const Environment& process,
                         const std::optional<std::string>& searchPath) {
    Environment environment = process;
    environment["HOME"] = paths.home;
    environment["PATH"] = startPath(process, searchPath);
    return ToolContext{paths, std::move(environment)};
}

} // namespace

// readlink adds no terminator, so one byte is kept back and the length builds the string; a
// failure gives "", and a longer target comes back cut at 4095 bytes.
std::string AppServices::currentExecutable() {
    std::array<char, 4096> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<std::size_t>(length))
                      : std::string();
}

// Example: "/x/Foo.app/Contents/MacOS/foo" gives "/x/Foo.app", while "/usr/bin/twinlantern" fails
// the layout check and gives "/usr/bin"; an unknown executable gives "/".
std::string AppServices::bundlePath() const {
    if (executablePath.empty()) {
        return "/";
    }
    const std::string folder = PathUtil::parent(executablePath);
    const std::string contents = PathUtil::parent(folder);
    const std::string bundle = PathUtil::parent(contents);
    if (PathUtil::lastComponent(folder) == "MacOS" &&
        PathUtil::lastComponent(contents) == "Contents" && bundle.ends_with(".app")) {
        return bundle;
    }
    return folder;
}

ModelState::ModelState(Paths paths, std::optional<std::string> searchPath, bool watch,
                       AppServices services)
    : paths_(std::move(paths)), store_(paths_), services_(std::move(services)),
      context_(startContext(paths_, services_.environment, searchPath)) {
    // The document is loaded even when nothing will be watched, so a model built with watch off
    // still answers queries.
    reload();
    if (!watch) {
        return;
    }
    Scheduler& scheduler = *services_.scheduler;
    watch_ = true;
    // Made here first so the folder never gets the watcher's default permissions.
    (void)makeDirectories(paths_.supportDirectory(), 0700);
    rewatch();
    // Every five seconds: a rewatch check, then the running instances.
    timer_ = scheduler.repeatEvery(runningInterval, weakly([](ModelState& m) { m.tick(); }));
    // The timer fields change too, so their observers are told.
    notices_.notify(ModelField::timer);
    statusTimer_ =
        scheduler.repeatEvery(statusInterval, weakly([](ModelState& m) { m.refreshStatuses(); }));
    notices_.notify(ModelField::statusTimer);
}

// Drops the pending toast, both timers and the watcher explicitly, before the remaining members
// are destroyed.
ModelState::~ModelState() {
    toastTask_.reset();
    statusTimer_.reset();
    timer_.reset();
    watcher_.reset();
}

// ---- Queries ----

std::unique_ptr<platform::Workspace> ModelState::workspace() const {
    // A new workspace on each call, built from the current environment.
    return platform::makeWorkspace(paths_, context_.environment);
}

std::vector<std::unique_ptr<ToolAdapter>> ModelState::adapters() const {
    return DesktopAdapters::all(context_);
}

std::unique_ptr<ToolAdapter> ModelState::adapter(ToolKind kind) const {
    return DesktopAdapters::adapter(kind, context_);
}

std::string ModelState::appName(ToolKind kind) const {
    return DesktopAdapters::appName(kind, context_);
}

// Answers from the last refreshRunning, not from a fresh look at the processes.
bool ModelState::isRunning(const Profile& profile, ToolKind kind) const {
    const auto found = runningApps_.find(kind);
    return found != runningApps_.end() && found->second.contains(profile.id);
}

// Nullopt until a status run or a new-profile check has stored one for that pair.
std::optional<ToolStatus> ModelState::status(const Profile& profile, ToolKind kind) const {
    const auto entry = statuses_.find(profile.id);
    if (entry == statuses_.end()) {
        return std::nullopt;
    }
    const auto inner = entry->second.find(kind);
    if (inner == entry->second.end()) {
        return std::nullopt;
    }
    return inner->second;
}

std::set<ToolKind> ModelState::installedTools() const {
    std::set<ToolKind> installed;
    for (ToolKind kind : allToolKinds) {
        // Claude Desktop counts from the install found at the last reload; every other kind asks
        // its adapter on each call.
        const bool present = kind == ToolKind::claudeDesktop ? desktopInstall_.has_value()
                                                             : adapter(kind)->isInstalled();
        if (present) {
            installed.insert(kind);
        }
    }
    return installed;
}

std::set<ToolKind> ModelState::installedApps() const {
    std::set<ToolKind> apps;
    for (ToolKind kind : installedTools()) {
        if (toolInfo(kind).isApp) {
            apps.insert(kind);
        }
    }
    return apps;
}

// Keys have the form "<profile id>/<tool raw value>".
std::string ModelState::signInKey(const ProfileID& id, ToolKind kind) {
    return id.rawValue + "/" + toolInfo(kind).rawValue;
}

bool ModelState::isSigningIn(const Profile& profile, ToolKind kind) const {
    return signingIn_.contains(signInKey(profile.id, kind));
}

bool ModelState::codexSignInRunning() const {
    // Any key ending in "/codex" counts, whatever profile precedes it.
    return std::any_of(signingIn_.begin(), signingIn_.end(),
                       [](const std::string& key) { return key.ends_with("/codex"); });
}

// Prefers an executable helper inside the bundle; otherwise the name beside the executable,
// returned whether or not that file exists. Example: "/opt/tl/bin/twinlantern" gives
// "/opt/tl/bin/<name>".
std::string ModelState::bundledBinary(const std::string& name) const {
    const std::string helper = services_.bundlePath() + "/Contents/Helpers/" + name;
    if (PathUtil::isExecutableFile(helper)) {
        return helper;
    }
    const std::string folder =
        services_.executablePath.empty() ? "/" : PathUtil::parent(services_.executablePath);
    return PathUtil::join(folder, name);
}

// Nullopt when no default is set or when it names a profile the document no longer has.
std::optional<Profile> ModelState::terminalDefault() const {
    if (!document_.cliDefault) {
        return std::nullopt;
    }
    if (const Profile* profile = document_.profile(*document_.cliDefault)) {
        return *profile;
    }
    return std::nullopt;
}

// ---- In-place writes ----

void ModelState::storeStatus(const ProfileID& id, ToolKind kind, ToolStatus status) {
    statuses_[id][kind] = std::move(status);
    // A rising stamp per pair, so finishStatuses can tell a status stored after a run began.
    storedAt_[{id, kind}] = ++statusWrites_;
    notices_.notify(ModelField::statuses);
}

void ModelState::setAlert(std::optional<std::string> message) {
    notices_.assign(ModelField::alert, alert_, std::move(message));
}

// Observers are told even when the set didn't change.
void ModelState::setSigningIn(const std::string& key, bool on) {
    if (on) {
        signingIn_.insert(key);
    } else {
        signingIn_.erase(key);
    }
    notices_.notify(ModelField::signingIn);
}

void ModelState::eraseStatuses(const ProfileID& id) {
    // Observers hear only when there was something to erase.
    if (statuses_.erase(id) > 0) {
        notices_.notify(ModelField::statuses);
    }
}

void ModelState::replacePath(const std::string& path) {
    context_.environment["PATH"] = path;
    // A status run records this number at its start and runs again if it has moved by the end.
    ++pathGeneration_;
    notices_.notify(ModelField::context);
}

// ---- Refresh cycle ----

bool ModelState::rewatch() {
    // True only when a new watcher was made; false for no watch, a missing folder or one already
    // watched.
    if (!watch_) {
        return false;
    }
    const std::string support = paths_.supportDirectory();
    struct stat st {};
    // stat follows links, so a linked support folder is watched at its target.
    if (::stat(support.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        // Gone: inotify dropped the watch with it. The folder is never made just to
        // be watched; it is watched again once something makes it.
        if (watcher_) {
            watcher_.reset();
            notices_.notify(ModelField::watcher);
        }
        return false;
    }
    // Same device and inode: the folder watched is still the one there; a replaced folder gets a
    // new watcher.
    if (watcher_ && st.st_dev == watchedDevice_ && st.st_ino == watchedInode_) {
        return false;
    }
    watcher_ = DirectoryWatcher::create(*services_.scheduler, support,
                                        weakly([](ModelState& m) { m.reload(); }));
    watchedDevice_ = st.st_dev;
    watchedInode_ = st.st_ino;
    notices_.notify(ModelField::watcher);
    // A failed create leaves watcher_ null, so the next call tries again.
    return watcher_ != nullptr;
}

void ModelState::tick() {
    // A folder made again while nobody watched may already hold changes.
    if (rewatch()) {
        // reload ends with refreshRunning itself, so returning here avoids doing that twice.
        reload();
        return;
    }
    refreshRunning();
}

void ModelState::reload() {
    rewatch();
    try {
        // A failed load keeps the previous document and only sets the load error; a good load
        // clears it.
        ProfileDocument loaded = store_.load();
        notices_.assign(ModelField::document, document_, std::move(loaded));
        notices_.assign(ModelField::loadError, loadError_, std::nullopt);
    } catch (const std::exception& error) {
        notices_.assign(ModelField::loadError, loadError_, std::string(error.what()));
    }
    // Shell and Desktop install facts are read again on every reload, even after a failed load.
    notices_.assign(ModelField::shellStatus, shellStatus_,
                    ShellIntegration(paths_, context_.environment).status());
    notices_.assign(ModelField::desktopInstall, desktopInstall_,
                    DesktopLocator::locate(*workspace(), DesktopInstall::bundleID));
    refreshRunning();
}

void ModelState::refreshRunning() {
    const auto space = workspace();
    RunningMap next;
    for (const ToolKind kind : allToolKinds) {
        const auto app = DesktopAdapters::app(kind, context_);
        if (!app) {
            continue;
        }
        // Creating the entry here gives every app kind a set in the map, empty when nothing runs.
        std::set<ProfileID>& running = next[app->kind()];
        std::vector<std::optional<std::string>> folders;
        bool listed = false;
        for (const Profile& profile : document_.profiles) {
            if (!profile.uses(app->kind())) {
                continue;
            }
            auto wanted = app->dataDirectory(profile);
            // A managed profile without a folder of its own has no instance; it must
            // never pass for the default one.
            if (!wanted && profile.storage == Profile::Storage::managed) {
                // A managed profile with no data folder is skipped, so its empty value can't match
                // an instance running without one.
                continue;
            }
            // Instances are listed at most once per app, and only when some profile needs the
            // comparison.
            if (!listed) {
                for (const auto& instance :
                     DesktopLauncher::runningInstances(*space, app->bundleID())) {
                    folders.push_back(instance.userDataDirectory
                                          ? std::optional(DesktopLauncher::compareForm(
                                                *instance.userDataDirectory))
                                          : std::nullopt);
                }
                listed = true;
            }
            if (wanted) {
                wanted = DesktopLauncher::compareForm(*wanted);
            }
            // Both sides are in compareForm; a nullopt wanted (a non-managed profile without a
            // folder) matches an instance started without a data folder.
            if (std::find(folders.begin(), folders.end(), wanted) != folders.end()) {
                running.insert(profile.id);
            }
        }
    }
    notices_.assign(ModelField::runningApps, runningApps_, std::move(next));
    // Every refresh ends here, so a rule's folder deleted or made while a window shows
    // it is noticed within one tick.
    std::set<std::string> missing;
    for (const FolderRule& rule : document_.rules) {
        const std::string folder = rule.folderPath();
        // Rules store the folder unexpanded; the check expands a tilde against the model's home,
        // and the unexpanded form goes in the set.
        if (!PathUtil::isDirectory(PathUtil::expandTilde(folder, paths_.home))) {
            missing.insert(folder);
        }
    }
    notices_.assign(ModelField::missingFolders, missingFolders_, std::move(missing));
}

// One status run's cursor and results, shared by its chained callbacks.
struct ModelState::StatusRun {
    std::vector<Profile> profiles;
    std::vector<std::shared_ptr<ToolAdapter>> adapters;
    std::size_t profile = 0;
    std::size_t adapter = 0;
    StatusMap next;
    std::uint64_t startedAt = 0; // statusWrites_ when it began
    std::uint64_t pathGeneration = 0;
    std::vector<Done> done;
};

void ModelState::refreshStatuses(Done done) {
    if (refreshing_) {
        // One refresh at a time: a second call returns at once.
        if (done) {
            services_.scheduler->post(std::move(done));
        }
        return;
    }
    notices_.assign(ModelField::refreshing, refreshing_, true);
    std::vector<Done> dones;
    if (done) {
        dones.push_back(std::move(done));
    }
    startStatusRun(std::move(dones));
}

void ModelState::startStatusRun(std::vector<Done> dones) {
    auto run = std::make_shared<StatusRun>();
    // The profiles and adapters are copied at the start, so later edits don't change which pairs
    // this run asks.
    run->profiles = document_.profiles;
    for (auto& one : adapters()) {
        run->adapters.push_back(std::move(one));
    }
    run->startedAt = statusWrites_;
    run->pathGeneration = pathGeneration_;
    run->done = std::move(dones);
    runNextStatus(run);
}

void ModelState::runNextStatus(const std::shared_ptr<StatusRun>& run) {
    // The next (profile, adapter) pair the profile uses.
    while (run->profile < run->profiles.size()) {
        if (run->adapter >= run->adapters.size()) {
            ++run->profile;
            run->adapter = 0;
            continue;
        }
        const auto& candidate = run->adapters[run->adapter];
        if (run->profiles[run->profile].uses(candidate->kind())) {
            break;
        }
        ++run->adapter;
    }
    if (run->profile >= run->profiles.size()) {
        finishStatuses(run);
        return;
    }
    auto tool = run->adapters[run->adapter];
    const Profile profile = run->profiles[run->profile];
    services_.scheduler->background([tool, profile] { return tool->status(profile); },
                                    weakly([run, id = profile.id, kind = tool->kind()](
                                               ModelState& m, JobResult<ToolStatus> result) {
                                        // A failed job is stored as needsAttention carrying its
                                        // error.
                                        run->next[id][kind] =
                                            result.ok() ? std::move(*result.value)
                                                        : ToolStatus::needsAttention(result.error);
                                        ++run->adapter;
                                        m.runNextStatus(run);
                                    }));
}

// Pending (profile, adapter) pairs for newly added profiles, checked one at a time.
struct ModelState::NewStatuses {
    std::vector<std::pair<Profile, std::shared_ptr<ToolAdapter>>> pending;
    std::size_t next = 0;
};

// IDs the document no longer has are skipped; unlike refreshStatuses this sets no refreshing flag.
void ModelState::checkNewProfiles(const std::vector<ProfileID>& ids) {
    auto run = std::make_shared<NewStatuses>();
    for (const ProfileID& id : ids) {
        const Profile* profile = document_.profile(id);
        if (profile == nullptr) {
            continue;
        }
        for (auto& tool : adapters()) {
            if (profile->uses(tool->kind())) {
                run->pending.emplace_back(*profile, std::move(tool));
            }
        }
    }
    checkNextNew(run);
}

void ModelState::checkNextNew(const std::shared_ptr<NewStatuses>& run) {
    if (run->next >= run->pending.size()) {
        return;
    }
    // Named copies, not a structured binding: lambdas capture them (clang 14 cannot).
    auto profile = run->pending[run->next].first;
    auto tool = run->pending[run->next].second;
    ++run->next;
    services_.scheduler->background(
        [tool, profile] { return tool->status(profile); },
        weakly([run, id = profile.id, kind = tool->kind()](ModelState& m,
                                                           JobResult<ToolStatus> result) {
            // Deleted or changed meanwhile: the entry would be stale or the refresh's.
            if (const Profile* now = m.document_.profile(id); now != nullptr && now->uses(kind)) {
                m.storeStatus(id, kind,
                              result.ok() ? std::move(*result.value)
                                          : ToolStatus::needsAttention(result.error));
            }
            m.checkNextNew(run);
        }));
}

void ModelState::finishStatuses(const std::shared_ptr<StatusRun>& run) {
    // Only the profiles the document has now, each with the tools it uses now; an entry
    // a poll stored after this run began is newer than the run's own.
    StatusMap next;
    // Example: a run begun at stamp 7 and a check storing A/codex at 8 keep the stored status, not
    // the run's older one; profiles or tools removed meanwhile drop out.
    for (const Profile& profile : document_.profiles) {
        for (ToolKind kind : allToolKinds) {
            if (!profile.uses(kind)) {
                continue;
            }
            const auto stored = storedAt_.find({profile.id, kind});
            const auto current = status(profile, kind);
            // The current entry must still exist as well, since eraseStatuses can remove it after
            // its stamp was written.
            if (stored != storedAt_.end() && stored->second > run->startedAt && current) {
                next[profile.id][kind] = *current;
            } else if (auto found = run->next.find(profile.id); found != run->next.end()) {
                if (auto inner = found->second.find(kind); inner != found->second.end()) {
                    next[profile.id][kind] = inner->second;
                }
            }
        }
    }
    notices_.assign(ModelField::statuses, statuses_, std::move(next));
    refreshRunning();
    // refreshing stays true until usage is in, so callers waiting on done see statuses, running
    // apps and usage together.
    refreshUsage(weakly([run](ModelState& m) {
        if (m.pathGeneration_ != run->pathGeneration) {
            // PATH changed while it ran: the tools it asked may now be found elsewhere.
            // One more run, still refreshing, with the same callers waiting.
            m.startStatusRun(std::move(run->done));
            return;
        }
        m.notices_.assign(ModelField::refreshing, m.refreshing_, false);
        // Moved out and the flag cleared first, so a callback may start a new refresh.
        const auto dones = std::move(run->done);
        for (const auto& d : dones) {
            d();
        }
    }));
}

void ModelState::refreshUsage(Done done) {
    auto provider =
        std::make_shared<LocalLogUsageProvider>(paths_, context_.environment, usageCache_);
    // Profiles and the time are taken on the calling side; the background job sees only these
    // copies.
    const std::vector<Profile> profiles = document_.profiles;
    const auto now = services_.scheduler->clock().wallNow();
    services_.scheduler->background(
        [provider, profiles, now] {
            UsageMap totals;
            for (const Profile& profile : profiles) {
                // Usage is read only for Claude Code and Codex.
                for (ToolKind tool : {ToolKind::claudeCode, ToolKind::codex}) {
                    if (!profile.uses(tool)) {
                        continue;
                    }
                    auto summaries = provider->activities(profile, tool, usageWindows, now);
                    if (summaries.size() == 2) {
                        totals[profile.id][tool] = UsageWindows{summaries[0], summaries[1]};
                    }
                }
            }
            return totals;
        },
        weakly([done = std::move(done)](ModelState& m, JobResult<UsageMap> result) {
            if (result.ok()) {
                // assignAlways reports even equal totals; a failed job keeps the previous usage
                // but still runs done.
                m.notices_.assignAlways(ModelField::usage, m.usage_, std::move(*result.value));
            }
            if (done) {
                done();
            }
        }));
}

void ModelState::showToast(const std::string& message) {
    notices_.assign(ModelField::toast, toast_, std::optional(message));
    // The old task goes first, so it can never clear the new message.
    toastTask_ = services_.scheduler->postAfter(toastDuration, weakly([](ModelState& m) {
                                                    m.notices_.assign(ModelField::toast, m.toast_,
                                                                      std::nullopt);
                                                    m.toastTask_ = {};
                                                    m.notices_.notify(ModelField::toastTask);
                                                }));
    notices_.notify(ModelField::toastTask);
}

void ModelState::report(const std::string& message) {
    // The callback hears every report; the toast shows only when the model watches, as the running
    // app's does.
    if (services_.report) {
        services_.report(message);
    }
    if (watch_) {
        showToast(message);
    }
}

void ModelState::discoverSearchPath(Done done) {
    // These steps run synchronously before either background job starts.
    DesktopLocator::recordCodexAppLocation(paths_, *workspace());
    ShellIntegration(paths_, context_.environment)
        .refreshBinariesIfStale(bundledBinary("twinlantern-resolve"), bundledBinary("twinlantern"),
                                bundledBinary("twinlantern-launcher"));
    ShellIntegration(paths_, context_.environment).recordAppLocation(services_.bundlePath());
    // The app has no ZDOTDIR of its own: where a .zshenv sets it, the zsh file to install
    // into and to check is the one zsh reads.
    services_.scheduler->background(
        [environment = context_.environment, home = paths_.home] {
            return ZshFolder::completed(environment, home);
        },
        weakly([](ModelState& m, JobResult<Environment> result) {
            // A ZDOTDIR already in the context is never replaced by the one zsh's files would set.
            if (!result.ok() || !result.value->contains("ZDOTDIR") ||
                m.context_.environment.contains("ZDOTDIR")) {
                return;
            }
            m.context_.environment["ZDOTDIR"] = result.value->at("ZDOTDIR");
            m.notices_.notify(ModelField::context);
            m.notices_.assign(ModelField::shellStatus, m.shellStatus_,
                              ShellIntegration(m.paths_, m.context_.environment).status());
        }));
    // Runs independently of the ZDOTDIR job; the login shell gets the original process
    // environment, not the context's with HOME and PATH replaced.
    services_.scheduler->background(
        [environment = services_.environment, home = paths_.home] {
            return LoginShellEnvironment::path(environment, home, loginShellTimeout);
        },
        weakly([done = std::move(done)](ModelState& m, JobResult<std::string> result) {
            if (result.ok()) {
                m.replacePath(*result.value);
            }
            // A statuses refresh follows even when the login shell gave no PATH, so done is always
            // called.
            m.refreshStatuses(done);
        }));
}

} // namespace twinlantern::app
