/*
 * The ChatGPT desktop app's adapter: it reports a profile's status, prepares its data, removes it
 * and opens the app for it. A profile that isn't managed just uses the usual app. A managed one
 * relies on a CodexAdapter built from the same context and command timeout: its Codex status
 * becomes the app's status, its preparation runs after the data folder is made, and the launch
 * points CODEX_HOME at the profile's Codex data folder.
 */
#include "TwinLanternMac/apps/ChatGPTAppAdapter.h"

#include "core/base/PathUtil.h"
#include "core/base/Text.h"

namespace twinlantern {

// A fresh CodexAdapter on each call, built on this adapter's context and carrying commandTimeout_,
// so Codex checks run under the same limit.
CodexAdapter ChatGPTAppAdapter::codex() const {
    CodexAdapter adapter(context());
    adapter.setCommandTimeout(commandTimeout_);
    return adapter;
}

// Takes the name from the installed bundle's last path component, less ".app":
// "/Applications/ChatGPT Beta.app" gives "ChatGPT Beta". It falls back to "ChatGPT" when the app
// can't be found.
std::string ChatGPTAppAdapter::appName() const {
    const auto location = workspace().applicationLocation(bundleID());
    if (!location) {
        return "ChatGPT";
    }
    std::string name = PathUtil::lastComponent(*location);
    if (name.ends_with(".app")) {
        name.resize(name.size() - 4);
    }
    return name;
}

ToolStatus ChatGPTAppAdapter::status(const Profile& profile) const {
    if (!isInstalled()) {
        return ToolStatus::notInstalled();
    }
    if (!isManaged(profile)) {
        return ToolStatus::ready("Uses your usual " + appName() + " app");
    }
    ToolStatus status = codex().status(profile);
    // Codex's needsAttention is shown as notSetUp for the app; every other state passes through
    // unchanged.
    if (status.state == ToolStatus::Case::needsAttention) {
        return ToolStatus::notSetUp();
    }
    return status;
}

void ChatGPTAppAdapter::prepare(const Profile& profile) const {
    if (!isManaged(profile)) {
        return;
    }
    createDataDirectory(profile);
    codex().prepare(profile);
}

void ChatGPTAppAdapter::removeData(const Profile& profile) const {
    // The message names the app and the profile, with the profile's name shortened to
    // text::quotedNameLimit.
    removeDataQuitting(profile, appName() + " \u2014 " +
                                    text::shortened(profile.name, text::quotedNameLimit) +
                                    " is still running. Quit it, then try again.");
}

DesktopLauncher::LaunchResult ChatGPTAppAdapter::open(const Profile& profile) const {
    Environment extra;
    if (isManaged(profile)) {
        prepare(profile); // throws the invalid id's error before anything starts
        // CODEX_HOME is set only when the Codex data folder resolves; otherwise the app starts
        // without it.
        if (auto codexHome = context().paths.dataDirectory(ToolKind::codex, profile.id)) {
            extra["CODEX_HOME"] = *codexHome;
        }
    }
    return DesktopLauncher::open(workspace(), dataDirectory(profile), bundleID(), lockDirectory(),
                                 extra, appName());
}

} // namespace twinlantern
