#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace twinlantern::app {

class ModelState;
class ProfileEdits;
class SetupActions;

// The profiles' data as a whole: export, import, and removing everything TwinLantern
// added.
class DataActions {
public:
    using Done = std::function<void()>;

    // A removal deletes each profile as an edit does and takes the shell integration off.
    DataActions(ModelState& state, ProfileEdits& edits, SetupActions& setup)
        : state_(state), edits_(edits), setup_(setup) {}
    DataActions(const DataActions&) = delete;
    DataActions& operator=(const DataActions&) = delete;

    std::string exportData() const;
    void exportTo(const std::string& path) const;
    std::string importData(std::string_view bytes);
    void removeEverything(Done done);

private:
    struct Removal;
    void quitNext(const std::shared_ptr<Removal>& removal);
    void removeNext(const std::shared_ptr<Removal>& removal);
    void finishRemoval(const std::shared_ptr<Removal>& removal);
    // The user's claude:// handler back from the sign-in router's record, which lives in
    // the support folder; false (with the alert) when it couldn't be.
    bool handBackLinks(bool nothingRemoved);

    ModelState& state_;
    ProfileEdits& edits_;
    SetupActions& setup_;
};

} // namespace twinlantern::app
