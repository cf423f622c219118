/*
 * Applies every edit to the profiles document through changeReporting, which runs a body inside
 * the store's update, turns a thrown std::exception into its text and reloads the model whether or
 * not the update worked; change adds the model's alert on top of that. Edits read what they need
 * from the model's shown document first, then act by id inside the body, because the stored
 * document may have moved on. Deleting a profile is a chain of background jobs sharing one
 * Deletion record: each managed app instance is quit in turn, then every adapter removes its data,
 * then the launchers, the document entries and the statuses go. Failures from those steps are
 * collected and shown as one alert.
 */
#include "TwinLanternApp/model/ProfileEdits.h"

#include "TwinLanternApp/model/ActionSupport.h"
#include "TwinLanternApp/model/ModelState.h"

#include "TwinLanternMac/apps/DesktopAdapters.h"
#include "TwinLanternMac/launchers/LauncherGenerator.h"
#include "core/base/PathUtil.h"
#include "core/base/Text.h"

#include <algorithm>

namespace twinlantern::app {

namespace {

// The folder a rule stands for, as addRule compares them: "~" expanded, case folded.
std::string folderKey(const FolderRule& rule, const std::string& home) {
    // With home "/Users/a", both "~/Code" and "/users/a/code" give the key "/users/a/code", so
    // they count as the same folder.
    return text::lowercased(PathUtil::expandTilde(rule.folderPath(), home));
}

} // namespace

// ---- The document change ----

std::optional<std::string>
ProfileEdits::changeReporting(const std::function<void(ProfileDocument&)>& body) {
    std::optional<std::string> error;
    try {
        // Whether the body or the store throws, the failure arrives here as text; only
        // std::exception is caught.
        state_.store().update(body);
    } catch (const std::exception& failure) {
        error = failure.what();
    }
    // Runs after a failure too, so the model's copy is refreshed whatever the update did.
    state_.reload();
    return error;
}

bool ProfileEdits::change(const std::function<void(ProfileDocument&)>& body) {
    auto error = changeReporting(body);
    if (error) {
        state_.setAlert(std::move(error));
        return false;
    }
    return true;
}

// ---- Edits ----

std::optional<Profile> ProfileEdits::createProfile(const std::string& name,
                                                   std::optional<ProfileColor> color,
                                                   const std::vector<ToolKind>& tools,
                                                   Profile::Storage storage) {
    // Set inside the body and read only once the change has saved.
    std::optional<Profile> created;
    const bool saved = change([&](ProfileDocument& document) {
        // Ids and colours come from the document under the lock, not from the model's copy, so the
        // new id is unique in the file that is actually written.
        std::set<ProfileID> ids;
        std::set<ProfileColor> used;
        for (const Profile& existing : document.profiles) {
            ids.insert(existing.id);
            used.insert(existing.color);
        }
        const ProfileID id = ProfileID::generate(name, ids);
        // If the caller gives a colour, that colour is used. Otherwise the first entry of
        // allProfileColors that no profile uses is chosen. If every colour is taken, the profile
        // gets graphite.
        ProfileColor chosen = ProfileColor::graphite;
        if (color) {
            chosen = *color;
        } else if (auto free = std::find_if(allProfileColors.begin(), allProfileColors.end(),
                                            [&used](ProfileColor c) { return !used.contains(c); });
                   free != allProfileColors.end()) {
            chosen = *free;
        }
        // The id is generated from the name as given, while the stored name has its spaces and
        // tabs trimmed.
        Profile profile(id, std::string(text::trimSpacesTabs(name)), chosen, std::nullopt, tools,
                        storage);
        document.profiles.push_back(profile);
        created = std::move(profile);
    });
    if (!saved) {
        return std::nullopt;
    }
    // The reloaded copy is returned when present, since it is the profile as the file holds it;
    // the local one serves only if the reload lacks it.
    state_.checkNewProfiles({created->id});
    if (const Profile* stored = state_.document().profile(created->id)) {
        return *stored;
    }
    return created;
}

void ProfileEdits::edit(const ProfileID& id, const std::function<void(Profile&)>& mutation) {
    // If the id has gone from the document, the mutation is skipped, but the write and the reload
    // still happen.
    change([&](ProfileDocument& document) {
        if (Profile* profile = document.profile(id)) {
            mutation(*profile);
        }
    });
}

void ProfileEdits::move(const std::set<std::size_t>& fromOffsets, std::size_t toOffset) {
    // The offsets are the list's, which shows the model's document; the file under the
    // lock may differ by then. So they become ids here and the move goes by id.
    const auto& shown = state_.document().profiles;
    std::set<ProfileID> moving;
    // Offsets past the shown list are dropped; if none are left, nothing is written.
    for (std::size_t offset : fromOffsets) {
        if (offset < shown.size()) {
            moving.insert(shown[offset].id);
        }
    }
    if (moving.empty()) {
        return;
    }
    // They go before the first profile at or after the destination that stays put; the
    // later ones stand in when that one is gone under the lock.
    std::vector<ProfileID> anchors;
    // Example: shown [A,B,C,D], moving {A}, toOffset 3 gives anchors [D]. The result is [B,C,A,D].
    // With toOffset 4, anchors are empty and the result is [B,C,D,A].
    for (std::size_t at = std::min(toOffset, shown.size()); at < shown.size(); ++at) {
        if (!moving.contains(shown[at].id)) {
            anchors.push_back(shown[at].id);
        }
    }
    change([&](ProfileDocument& document) {
        std::vector<Profile> moved;
        std::vector<Profile> staying;
        // Each group keeps its relative order; a moving id that vanished under the lock is simply
        // not found.
        for (Profile& profile : document.profiles) {
            (moving.contains(profile.id) ? moved : staying).push_back(std::move(profile));
        }
        // Starts at the end, so when no anchor survives, the moved profiles go last.
        auto before = staying.end();
        for (const ProfileID& anchor : anchors) {
            before = std::find_if(staying.begin(), staying.end(),
                                  [&anchor](const Profile& p) { return p.id == anchor; });
            if (before != staying.end()) {
                break;
            }
        }
        staying.insert(before, std::make_move_iterator(moved.begin()),
                       std::make_move_iterator(moved.end()));
        document.profiles = std::move(staying);
    });
}

void ProfileEdits::setTerminalDefault(const std::optional<ProfileID>& id) {
    change([&id](ProfileDocument& document) { document.cliDefault = id; });
}

// Steps to the profile after the current default. It wraps to the first profile when there is no
// default, when the default has gone, or when the default is last. Example: [A,B,C] with default C
// gives A.
void ProfileEdits::cycleTerminalDefault() {
    const ProfileDocument& shown = state_.document();
    if (shown.profiles.empty()) {
        return;
    }
    ProfileID next = shown.profiles.front().id;
    if (shown.cliDefault) {
        const auto current =
            std::find_if(shown.profiles.begin(), shown.profiles.end(),
                         [&shown](const Profile& p) { return p.id == *shown.cliDefault; });
        if (current != shown.profiles.end() && std::next(current) != shown.profiles.end()) {
            next = std::next(current)->id;
        }
    }
    // Only a saved default is announced.
    if (!change([&next](ProfileDocument& document) { document.cliDefault = next; })) {
        return;
    }
    // Looked up in the reloaded document; a profile removed under the lock gets no message.
    if (const Profile* chosen = state_.document().profile(next)) {
        std::string message = "Terminal default: ";
        // The name is cut to quotedNameLimit and isolated for bidirectional text, so a
        // right-to-left name can't reorder the message around it.
        message += text::bidiIsolated(text::shortened(chosen->name, text::quotedNameLimit));
        state_.report(message);
    }
}

void ProfileEdits::addRule(const std::string& folder, const ProfileID& profile) {
    const Paths& paths = state_.paths();
    // The folder is stored expanded, normalised and then abbreviated by paths.
    const std::string stored =
        paths.abbreviate(PathUtil::normalize(PathUtil::expandTilde(folder, paths.home)));
    const std::string key = folderKey(FolderRule(stored, profile), paths.home);
    change([&](ProfileDocument& document) {
        for (FolderRule& rule : document.rules) {
            // Matching is case-insensitive and expands each stored rule's "~". A matching rule has
            // its profile replaced rather than gaining a duplicate; if none matches, a rule is
            // appended.
            if (folderKey(rule, paths.home) == key) {
                rule.profileID = profile;
                return;
            }
        }
        document.rules.emplace_back(stored, profile);
    });
}

void ProfileEdits::removeRule(const FolderRule& rule) {
    // Every rule equal to the given one is erased; when none matches, the file is still written
    // and reloaded.
    change([&rule](ProfileDocument& document) { std::erase(document.rules, rule); });
}

// ---- Deleting a profile ----

struct ProfileEdits::Deletion {
    // Held as a copy, so the chain doesn't depend on the caller's Profile outliving the call.
    Profile profile;
    std::vector<ToolKind> toQuit; // apps whose instance must end first
    std::vector<std::shared_ptr<ToolAdapter>> adapters;
    // Phase flag: true while apps are being quit, false while data is being removed. next is reset
    // to 0 when it flips.
    bool quitting = true;
    std::size_t next = 0; // into toQuit, then into adapters
    std::vector<std::string> messages;
    Done done;
};

void ProfileEdits::deleteProfile(const Profile& profile, Done done) {
    // Shared so that each background callback keeps the record alive until done runs.
    auto deletion = std::make_shared<Deletion>();
    deletion->profile = profile;
    deletion->done = std::move(done);
    // The user's ordinary instances, which a system profile uses, are never quit.
    if (profile.storage == Profile::Storage::managed) {
        for (ToolKind app : {ToolKind::claudeDesktop, ToolKind::chatGPTApp}) {
            if (profile.uses(app)) {
                deletion->toQuit.push_back(app);
            }
        }
    }
    for (auto& one : state_.adapters()) {
        deletion->adapters.push_back(std::move(one));
    }
    deleteNext(deletion);
}

void ProfileEdits::deleteNext(const std::shared_ptr<Deletion>& deletion) {
    Scheduler& scheduler = *state_.services().scheduler;
    const Profile& profile = deletion->profile;
    if (deletion->quitting && deletion->next < deletion->toQuit.size()) {
        const ToolKind kind = deletion->toQuit[deletion->next];
        auto app = DesktopAdapters::app(kind, state_.context());
        // quitInstance runs off the model; the result comes back only while the model is alive.
        scheduler.background(
            [app, profile] { return app->quitInstance(profile); },
            state_.whileAlive([this, deletion, kind](JobResult<bool> ended) {
                // A failed job or a false result stops the whole deletion: no data or document
                // entry is removed, the alert names the app, and done still runs.
                if (!ended.ok() || !*ended.value) {
                    state_.setAlert(actions::stillRunning(state_, kind, deletion->profile.name));
                    if (deletion->done) {
                        deletion->done();
                    }
                    return;
                }
                ++deletion->next;
                deleteNext(deletion);
            }));
        return;
    }
    // Quitting is finished, so the same index now walks the adapters.
    if (deletion->quitting) {
        deletion->quitting = false;
        deletion->next = 0;
    }
    if (deletion->next < deletion->adapters.size()) {
        // Every tool's, used or not: a tool the profile left may still hold its data.
        auto tool = deletion->adapters[deletion->next];
        // A removeData failure doesn't stop the chain; its error is kept and the next adapter
        // runs.
        scheduler.background([tool, profile] { tool->removeData(profile); },
                             state_.whileAlive([this, deletion](JobResult<void> removed) {
                                 if (!removed.ok()) {
                                     deletion->messages.push_back(removed.error);
                                 }
                                 ++deletion->next;
                                 deleteNext(deletion);
                             }));
        return;
    }
    finishDeletion(deletion);
}

void ProfileEdits::finishDeletion(const std::shared_ptr<Deletion>& deletion) {
    const ProfileID id = deletion->profile.id;
    const std::string launcher = state_.bundledBinary("twinlantern-launcher");
    // Launchers are removed only when the bundled helper is executable; otherwise this step is
    // silently skipped.
    if (PathUtil::isExecutableFile(launcher)) {
        LauncherGenerator(state_.paths(), launcher, DesktopInstall::bundleID,
                          state_.context().environment)
            .removeLaunchers(id);
    }
    // The document goes last, and its error joins the collected messages instead of being alerted
    // separately.
    auto error = changeReporting([&id](ProfileDocument& document) {
        std::erase_if(document.profiles, [&id](const Profile& p) { return p.id == id; });
        std::erase_if(document.rules, [&id](const FolderRule& r) { return r.profileID == id; });
        if (document.cliDefault == id) {
            document.cliDefault.reset();
        }
    });
    // Statuses are erased even if the document change failed.
    state_.eraseStatuses(id);
    // Each data message, then the document's own error: one failure never hides another.
    std::vector<std::string> lines = std::move(deletion->messages);
    if (error) {
        lines.push_back(std::move(*error));
    }
    if (!lines.empty()) {
        state_.setAlert(text::joined(lines, "\n"));
    }
    // done runs on every path that reaches the end, with or without an alert.
    if (deletion->done) {
        deletion->done();
    }
}

} // namespace twinlantern::app
