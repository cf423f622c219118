#pragma once

#include "core/doctor/DoctorCheck.h"

#include <functional>
#include <vector>

namespace twinlantern::app {

class ModelState;

// What the Advanced tab sets up: the shell integration, the Dock launchers and the
// doctor's checks.
class SetupActions {
public:
    using Checks = std::function<void(std::vector<DoctorCheck>)>;

    explicit SetupActions(ModelState& state) : state_(state) {}
    SetupActions(const SetupActions&) = delete;
    SetupActions& operator=(const SetupActions&) = delete;

    void installShell();
    void uninstallShell();
    void rebuildLaunchers();
    void runDoctor(bool deep, Checks done);

private:
    ModelState& state_;
};

} // namespace twinlantern::app
