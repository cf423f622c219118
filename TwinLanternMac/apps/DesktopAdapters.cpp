/*
 * Builds the adapter for each ToolKind. The two desktop apps get the adapters defined beside this
 * file, while claudeCode and codex come from ToolRegistry. `all` makes one entry per kind, `app`
 * returns shared desktop adapters only, and `appName` picks each kind's name for messages.
 */
#include "TwinLanternMac/apps/DesktopAdapters.h"

#include "TwinLanternMac/apps/ChatGPTAppAdapter.h"
#include "TwinLanternMac/apps/ClaudeDesktopAdapter.h"
#include "core/tools/ToolRegistry.h"

namespace twinlantern::DesktopAdapters {

std::unique_ptr<ToolAdapter> adapter(ToolKind kind, ToolContext context) {
    switch (kind) {
    case ToolKind::claudeDesktop:
        return std::make_unique<ClaudeDesktopAdapter>(std::move(context));
    case ToolKind::chatGPTApp:
        return std::make_unique<ChatGPTAppAdapter>(std::move(context));
    case ToolKind::claudeCode:
    case ToolKind::codex:
        return ToolRegistry::adapter(kind, std::move(context));
    }
    // Reached only for a value outside the enum's named kinds, such as a cast integer; the caller
    // then gets nullptr.
    return nullptr;
}

std::vector<std::unique_ptr<ToolAdapter>> all(const ToolContext& context) {
    std::vector<std::unique_ptr<ToolAdapter>> adapters;
    for (ToolKind kind : allToolKinds) {
        // Whatever adapter returns is pushed, nullptr included, so the vector holds exactly one
        // entry per kind.
        adapters.push_back(adapter(kind, context));
    }
    return adapters;
}

std::shared_ptr<DesktopAppAdapter> app(ToolKind kind, ToolContext context) {
    switch (kind) {
    case ToolKind::claudeDesktop:
        return std::make_shared<ClaudeDesktopAdapter>(std::move(context));
    case ToolKind::chatGPTApp:
        return std::make_shared<ChatGPTAppAdapter>(std::move(context));
    case ToolKind::claudeCode:
    case ToolKind::codex:
        return nullptr;
    }
    return nullptr;
}

std::string appName(ToolKind kind, const ToolContext& context) {
    switch (kind) {
    case ToolKind::claudeDesktop:
        return "Claude";
    case ToolKind::chatGPTApp:
        // A temporary adapter reads the installed bundle's own name, so a renamed app is named as
        // it is installed.
        return ChatGPTAppAdapter(context).appName();
    case ToolKind::claudeCode:
    case ToolKind::codex:
        return toolInfo(kind).displayName;
    }
    // An empty name for a kind outside the enum.
    return {};
}

} // namespace twinlantern::DesktopAdapters
