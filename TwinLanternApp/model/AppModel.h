#pragma once

#include "TwinLanternApp/model/DataActions.h"
#include "TwinLanternApp/model/ModelState.h"
#include "TwinLanternApp/model/OpeningActions.h"
#include "TwinLanternApp/model/ProfileEdits.h"
#include "TwinLanternApp/model/SetupActions.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace twinlantern::app {

// The app's one model, the views' one face: the state and its queries, and every action,
// each handed to its group.
class AppModel final : public ModelState {
public:
    using Checks = SetupActions::Checks;

    AppModel(Paths paths, std::optional<std::string> searchPath, bool watch, AppServices services)
        : ModelState(std::move(paths), std::move(searchPath), watch, std::move(services)) {}

    // Every change of the profiles file: the body runs on the document loaded under the
    // lock, then the model reloads. A failure becomes the alert; false then.
    bool change(const std::function<void(ProfileDocument&)>& body) { return edits_.change(body); }

    // Profile edits.
    std::optional<Profile> createProfile(const std::string& name, std::optional<ProfileColor> color,
                                         const std::vector<ToolKind>& tools,
                                         Profile::Storage storage) {
        return edits_.createProfile(name, color, tools, storage);
    }
    void edit(const ProfileID& id, const std::function<void(Profile&)>& mutation) {
        edits_.edit(id, mutation);
    }
    // Offsets into the model's profiles, as the list shows them.
    void move(const std::set<std::size_t>& fromOffsets, std::size_t toOffset) {
        edits_.move(fromOffsets, toOffset);
    }
    void setTerminalDefault(const std::optional<ProfileID>& id) { edits_.setTerminalDefault(id); }
    void cycleTerminalDefault() { edits_.cycleTerminalDefault(); }
    void addRule(const std::string& folder, const ProfileID& profile) {
        edits_.addRule(folder, profile);
    }
    void removeRule(const FolderRule& rule) { edits_.removeRule(rule); }
    // Quits the profile's instances, removes its data and launchers, then the profile.
    void deleteProfile(const Profile& profile, Done done = {}) {
        edits_.deleteProfile(profile, std::move(done));
    }

    // Opening apps and sign-in.
    void openApp(const Profile& profile, ToolKind tool, Done done = {}) {
        opening_.openApp(profile, tool, std::move(done));
    }
    void signIn(const Profile& profile, ToolKind tool) { opening_.signIn(profile, tool); }
    void signInWithGoogle(const Profile& profile, Done done = {}) {
        opening_.signInWithGoogle(profile, std::move(done));
    }

    // Setup.
    void installShell() { setup_.installShell(); }
    void uninstallShell() { setup_.uninstallShell(); }
    void rebuildLaunchers() { setup_.rebuildLaunchers(); }
    void runDoctor(bool deep, Checks done) { setup_.runDoctor(deep, std::move(done)); }

    // Import, export, remove everything.
    std::string exportData() const { return data_.exportData(); }
    // The export written atomically at path (through a link); throws TwinLanternError.
    void exportTo(const std::string& path) const { data_.exportTo(path); }
    // The success message, or "" after a failure (which set the alert).
    std::string importData(std::string_view bytes) { return data_.importData(bytes); }
    void removeEverything(Done done = {}) { data_.removeEverything(std::move(done)); }

private:
    // Gone before the state, so the opening group's timers never outlive it.
    ProfileEdits edits_{*this};
    OpeningActions opening_{*this};
    SetupActions setup_{*this};
    DataActions data_{*this, edits_, setup_};
};

} // namespace twinlantern::app
