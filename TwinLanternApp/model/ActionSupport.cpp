#include "TwinLanternApp/model/ActionSupport.h"

#include "core/base/Text.h"

namespace twinlantern::app::actions {

std::string stillRunning(const ModelState& model, ToolKind app, const std::string& name) {
    std::string message = model.appName(app);
    message += " \u2014 ";
    message += text::bidiIsolated(text::shortened(name, text::quotedNameLimit));
    // The Linux way: these apps have no system-wide quit shortcut.
    message += " is still running. Quit it (Quit in its window, or close the window), then try "
               "again. Nothing was removed.";
    return message;
}

} // namespace twinlantern::app::actions
