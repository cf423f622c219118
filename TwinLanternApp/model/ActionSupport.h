#pragma once

#include "TwinLanternApp/model/ModelState.h"

#include <string>

// What the model's action groups share and nobody else needs.
namespace twinlantern::app::actions {

// "<app> — <name> is still running. …": why a deletion stopped before removing anything.
std::string stillRunning(const ModelState& model, ToolKind app, const std::string& name);

} // namespace twinlantern::app::actions
