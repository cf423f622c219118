#include "TwinLanternApp/model/DataActions.h"

#include "TwinLanternApp/model/ActionSupport.h"
#include "TwinLanternApp/model/ModelState.h"
#include "TwinLanternApp/model/ProfileEdits.h"
#include "TwinLanternApp/model/SetupActions.h"

#include "TwinLanternMac/apps/DesktopAdapters.h"
#include "TwinLanternMac/launchers/LauncherGenerator.h"
#include "TwinLanternMac/signin/SignInRouter.h"
#include "core/base/FileUtil.h"
#include "core/base/Json.h"
#include "core/base/PathUtil.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "core/profiles/ProfileDocumentReader.h"
#include "core/profiles/ProfileFileSize.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace twinlantern::app {

std::string DataActions::exportData() const {
    return jsonText(nlohmann::json(state_.document()));
}

void DataActions::exportTo(const std::string& path) const {
    const std::string text = exportData();
    // Atomic, so a failed write leaves the old export whole; a link stays a link.
    if (auto written = writeFileThroughLinks(path, text, 0644); !written) {
        std::string what = "write ";
        what += state_.paths().abbreviate(path);
        throw TwinLanternError::ioErrno(what, written.error().value());
    }
}

namespace {

// What an import takes from a file: duplicates are found by lookup, so a large file
// costs in proportion to its size, not to its size times the document's.
class ImportMerge {
public:
    explicit ImportMerge(const ProfileDocument& document) {
        for (const Profile& p : document.profiles) {
            note(p);
        }
        for (const FolderRule& r : document.rules) {
            folders_.insert(r.id());
        }
    }

    // ProfileDocument::profile(id), then profileNamed, then the one system profile.
    bool takes(const Profile& profile) const {
        if (ids_.contains(profile.id.rawValue)) {
            return false;
        }
        const std::string name = text::caseFolded(text::trimSpacesTabs(profile.name));
        if (names_.contains(name) || caselessIds_.contains(name)) {
            return false;
        }
        return !(profile.storage == Profile::Storage::system && hasSystem_);
    }
    void note(const Profile& profile) {
        ids_.insert(profile.id.rawValue);
        names_.insert(text::caseFolded(profile.name));
        caselessIds_.insert(text::caseFolded(profile.id.rawValue));
        hasSystem_ = hasSystem_ || profile.storage == Profile::Storage::system;
    }
    // A rule needs its profile, and a folder no rule has yet.
    bool takes(const FolderRule& rule) {
        return ids_.contains(rule.profileID.rawValue) && folders_.insert(rule.id()).second;
    }

private:
    std::unordered_set<std::string> ids_;
    std::unordered_set<std::string> names_;
    std::unordered_set<std::string> caselessIds_;
    std::unordered_set<std::string> folders_;
    bool hasSystem_ = false;
};

// How many of the added profiles, taken in order with their rules, fit in the file.
std::size_t profilesThatFit(const ProfileDocument& before, const std::vector<Profile>& profiles,
                            const std::vector<FolderRule>& rules) {
    std::unordered_set<std::string> there;
    for (const Profile& profile : before.profiles) {
        there.insert(profile.id.rawValue);
    }
    std::unordered_map<std::string, std::vector<const FolderRule*>> rulesOf;
    ProfileFileSize size(before);
    for (const FolderRule& rule : rules) {
        if (there.contains(rule.profileID.rawValue)) {
            size.add(rule);
        } else {
            rulesOf[rule.profileID.rawValue].push_back(&rule);
        }
    }
    std::size_t fit = 0;
    for (const Profile& profile : profiles) {
        size.add(profile);
        for (const FolderRule* rule : rulesOf[profile.id.rawValue]) {
            size.add(*rule);
        }
        if (size.bytes() > ProfileStore::maxFileBytes) {
            break;
        }
        ++fit;
    }
    return fit;
}

} // namespace

std::string DataActions::importData(std::string_view bytes) {
    ProfileDocument imported;
    try {
        // The document alone: an export's version and default are not ours to take.
        imported = ProfileDocumentReader::decodeDocument(bytes);
    } catch (...) {
        state_.setAlert("That file isn't a TwinLantern profiles export.");
        return {};
    }
    ProfileDocument before;
    std::vector<Profile> addedProfiles;
    std::vector<FolderRule> addedRules;
    auto merge = [&](ProfileDocument& document) {
        before = document;
        addedProfiles.clear();
        addedRules.clear();
        ImportMerge lookup(document);
        for (const Profile& profile : imported.profiles) {
            if (lookup.takes(profile)) {
                lookup.note(profile);
                addedProfiles.push_back(profile);
            }
        }
        for (const FolderRule& rule : imported.rules) {
            if (lookup.takes(rule)) {
                addedRules.push_back(rule);
            }
        }
        document.profiles.insert(document.profiles.end(), addedProfiles.begin(),
                                 addedProfiles.end());
        document.rules.insert(document.rules.end(), addedRules.begin(), addedRules.end());
    };
    std::optional<std::string> error;
    try {
        state_.store().update(merge);
    } catch (const TwinLanternError& failure) {
        error = failure.what();
        if (failure == ProfileStore::tooLargeToSave()) {
            // Nothing was written; say how far a smaller file would get.
            *error += ". ";
            if (!addedProfiles.empty()) {
                *error += "Only " +
                          std::to_string(profilesThatFit(before, addedProfiles, addedRules)) +
                          " of the " + std::to_string(addedProfiles.size()) + " new profiles fit. ";
            }
            *error += "Nothing was imported.";
        }
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    state_.reload();
    if (error) {
        state_.setAlert(std::move(error));
        return {};
    }
    std::vector<ProfileID> addedIds;
    for (const Profile& profile : addedProfiles) {
        addedIds.push_back(profile.id);
    }
    state_.checkNewProfiles(addedIds);
    const std::size_t added = addedProfiles.size();
    std::string message = "Imported ";
    message += std::to_string(added);
    message += added == 1 ? " profile" : " profiles";
    message += ". Sign each one in to use it.";
    return message;
}

// ---- Remove everything ----

struct DataActions::Removal {
    std::vector<Profile> profiles;
    // Every managed profile's apps, all quit before anything is removed.
    std::vector<std::pair<Profile, ToolKind>> toQuit;
    std::size_t nextQuit = 0;
    std::size_t next = 0;
    Done done;
};

void DataActions::removeEverything(Done done) {
    auto removal = std::make_shared<Removal>();
    removal->profiles = state_.document().profiles;
    removal->done = std::move(done);
    for (const Profile& profile : removal->profiles) {
        if (profile.storage != Profile::Storage::managed) {
            continue; // the user's ordinary instances are never quit
        }
        for (ToolKind app : {ToolKind::claudeDesktop, ToolKind::chatGPTApp}) {
            if (profile.uses(app)) {
                removal->toQuit.emplace_back(profile, app);
            }
        }
    }
    quitNext(removal);
}

bool DataActions::handBackLinks(bool nothingRemoved) {
    SignInRouter* router = state_.services().signInRouter;
    if (!router) {
        return true;
    }
    try {
        router->handBack();
    } catch (const TwinLanternError& failure) {
        std::string message = failure.what();
        if (nothingRemoved) {
            message += ". Nothing was removed.";
        }
        state_.setAlert(std::move(message));
        return false;
    }
    return true;
}

void DataActions::quitNext(const std::shared_ptr<Removal>& removal) {
    if (removal->nextQuit == removal->toQuit.size()) {
        // Before anything goes: the folder holds the only copy of the user's handler.
        if (!handBackLinks(true)) {
            if (removal->done) {
                removal->done();
            }
            return;
        }
        removeNext(removal);
        return;
    }
    // Named, not a structured binding: lambdas capture them (clang 14 cannot).
    const auto& profile = removal->toQuit[removal->nextQuit].first;
    const auto kind = removal->toQuit[removal->nextQuit].second;
    ++removal->nextQuit;
    auto app = DesktopAdapters::app(kind, state_.context());
    state_.services().scheduler->background(
        [app, profile] { return app->quitInstance(profile); },
        state_.whileAlive([this, removal, name = profile.name, kind](JobResult<bool> ended) {
            if (!ended.ok() || !*ended.value) {
                // Nothing is gone yet, so the message is true.
                state_.setAlert(actions::stillRunning(state_, kind, name));
                if (removal->done) {
                    removal->done();
                }
                return;
            }
            quitNext(removal);
        }));
}

void DataActions::removeNext(const std::shared_ptr<Removal>& removal) {
    // One deletion at a time; system profiles only go with the file.
    while (removal->next < removal->profiles.size()) {
        const Profile& profile = removal->profiles[removal->next++];
        if (profile.storage == Profile::Storage::managed) {
            edits_.deleteProfile(profile,
                                 state_.whileAlive([this, removal, before = state_.alert()]() {
                                     if (state_.alert() && state_.alert() != before) {
                                         finishRemoval(removal); // that deletion failed: stop here
                                         return;
                                     }
                                     removeNext(removal);
                                 }));
            return;
        }
    }
    finishRemoval(removal);
}

void DataActions::finishRemoval(const std::shared_ptr<Removal>& removal) {
    auto finish = [&removal] {
        if (removal->done) {
            removal->done();
        }
    };
    if (state_.alert()) {
        finish(); // a deletion refused, or an alert was already up
        return;
    }
    const Paths& paths = state_.paths();
    const std::string launcher = state_.bundledBinary("twinlantern-launcher");
    if (PathUtil::isExecutableFile(launcher)) {
        LauncherGenerator(paths, launcher, DesktopInstall::bundleID, state_.context().environment)
            .removeAll();
    }
    const auto& shell = state_.shellStatus();
    if (shell && (shell->binariesInstalled || !shell->blocks.empty())) {
        setup_.uninstallShell();
        if (state_.alert()) {
            finish(); // the shell files still point at what the folder holds
            return;
        }
    }
    // Again: a sign-in may have armed the router while the profiles went.
    if (!handBackLinks(false)) {
        finish();
        return;
    }
    const std::string support = paths.supportDirectory();
    const ErrorOr<void> removed = removeTreeWithoutFollowing(support);
    state_.reload();
    if (!removed) {
        std::string message = "Couldn't remove ";
        message += paths.abbreviate(support);
        message += ": ";
        message += std::strerror(removed.error().value());
        state_.setAlert(std::move(message));
    } else {
        state_.report("Everything TwinLantern added has been removed");
    }
    finish();
}

} // namespace twinlantern::app
