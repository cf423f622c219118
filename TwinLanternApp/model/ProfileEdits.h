#pragma once

#include "core/profiles/ProfileDocument.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace twinlantern::app {

class ModelState;

// Every change of the profiles file, and the edits the views make through it: each runs
// on the document loaded under the lock, then the model reloads; a failure becomes the
// model's alert.
class ProfileEdits {
public:
    using Done = std::function<void()>;

    explicit ProfileEdits(ModelState& state) : state_(state) {}
    ProfileEdits(const ProfileEdits&) = delete;
    ProfileEdits& operator=(const ProfileEdits&) = delete;

    bool change(const std::function<void(ProfileDocument&)>& body);
    // The change without the alert: its error's text, or nothing.
    std::optional<std::string> changeReporting(const std::function<void(ProfileDocument&)>& body);

    std::optional<Profile> createProfile(const std::string& name, std::optional<ProfileColor> color,
                                         const std::vector<ToolKind>& tools,
                                         Profile::Storage storage);
    void edit(const ProfileID& id, const std::function<void(Profile&)>& mutation);
    void move(const std::set<std::size_t>& fromOffsets, std::size_t toOffset);
    void setTerminalDefault(const std::optional<ProfileID>& id);
    void cycleTerminalDefault();
    void addRule(const std::string& folder, const ProfileID& profile);
    void removeRule(const FolderRule& rule);
    void deleteProfile(const Profile& profile, Done done);

private:
    struct Deletion;
    void deleteNext(const std::shared_ptr<Deletion>& deletion);
    void finishDeletion(const std::shared_ptr<Deletion>& deletion);

    ModelState& state_;
};

} // namespace twinlantern::app
