/*
 * Claude Desktop's adapter. A managed profile counts as set up once its data folder has at least
 * one entry, and its status then tells whether an instance is running on it. Removing data first
 * asks the user to quit that instance. Opening makes a missing folder and leaves focusing or
 * launching to DesktopLauncher.
 */
#include "TwinLanternMac/apps/ClaudeDesktopAdapter.h"

#include "core/base/Text.h"
#include "core/base/UniqueFd.h"

#include <dirent.h>

#include <memory>

namespace twinlantern {

namespace {

// A folder that cannot be listed counts as empty.
bool hasEntries(const std::string& folder) {
    // UniqueDir closes the directory stream on every return path.
    UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) {
        return false;
    }
    // readdir returns null both at the end and on an error; either one ends the loop as "empty".
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        // The first entry other than "." and ".." settles it; the rest of the folder is never
        // read.
        if (name != "." && name != "..") {
            return true;
        }
    }
    return false;
}

} // namespace

ToolStatus ClaudeDesktopAdapter::status(const Profile& profile) const {
    if (!isInstalled()) {
        return ToolStatus::notInstalled();
    }
    if (!isManaged(profile)) {
        return ToolStatus::ready("Uses your existing Claude Desktop");
    }
    const auto folder = dataDirectory(profile);
    // A folder that doesn't resolve, or one with nothing in it, counts as not set up.
    if (!folder || !hasEntries(*folder)) {
        return ToolStatus::notSetUp();
    }
    return ToolStatus::ready(runningInstance(profile) ? "Running" : "Not running");
}

void ClaudeDesktopAdapter::removeData(const Profile& profile) const {
    // Linux apps quit from their own window's Quit, or by closing it; there is no Cmd-Q.
    removeDataQuitting(profile, "Claude \u2014 " +
                                    text::shortened(profile.name, text::quotedNameLimit) +
                                    " is still running. Quit it (Quit in its window, or close "
                                    "the window), then try again.");
}

DesktopLauncher::LaunchResult ClaudeDesktopAdapter::open(const Profile& profile) const {
    auto folder = dataDirectory(profile);
    // For a managed profile whose folder doesn't resolve, createDataDirectory runs so that an
    // invalid id's error is thrown before anything starts.
    if (isManaged(profile) && !folder) {
        createDataDirectory(profile); // throws the invalid id's error
    }
    // No extra environment is passed, unlike the ChatGPT adapter.
    return DesktopLauncher::open(workspace(), folder, bundleID(), lockDirectory(), {}, appName);
}

} // namespace twinlantern
