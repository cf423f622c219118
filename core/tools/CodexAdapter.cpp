/*
 * Finds the tool's executable, first on the search path through the context's locator, which skips
 * shims, and then inside app bundles in the applications folders. It also keeps a profile's data
 * folder holding a config.toml. binaryPath, isInstalled and usesBundledCodex share that search
 * order; environment points configVariable at the data folder, and prepare creates the folder and
 * writes configText only when no file is there yet.
 */
#include "core/tools/CodexAdapter.h"

#include "core/base/FileUtil.h"
#include "core/base/PathHint.h"
#include "core/base/PathUtil.h"
#include "core/base/TwinLanternError.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace twinlantern {

bool CodexAdapter::isInstalled() const {
    return binaryPath().has_value();
}

std::optional<std::string> CodexAdapter::binaryPath() const {
    // A copy on the search path wins over any bundled one.
    if (auto found = context().locator().find(binaryName)) {
        return found;
    }
    return bundledCodex(context().paths);
}

std::optional<std::string> CodexAdapter::bundledBinary() const {
    return bundledCodex(context().paths);
}

// Prepared needs both the folder and a regular config.toml inside it.
bool CodexAdapter::isPrepared(const std::string& dataDirectory) const {
    return PathUtil::isDirectory(dataDirectory) &&
           PathUtil::isRegularFile(dataDirectory + "/config.toml");
}

bool CodexAdapter::usesBundledCodex() const {
    // True only when the search path has no copy and a bundle has one; both are searched again on
    // every call.
    return !context().locator().find(binaryName) && bundledCodex(context().paths);
}

Environment CodexAdapter::environment(const Profile& profile) const {
    if (auto folder = dataDirectory(profile)) {
        // When dataDirectory gives no folder, the environment is empty, so the tool's own default
        // location is left in force.
        return {{configVariable, *folder}};
    }
    return {};
}

std::string CodexAdapter::bundledHintFile(const Paths& paths) {
    return paths.supportDirectory() + "/codex-app-path";
}

std::vector<std::string> CodexAdapter::bundledCandidates(const Paths& paths) {
    std::vector<std::string> apps;
    // A hint is used only if it ends in ".app". It comes first, then the system applications
    // folder and then the home one, each with its two bundle names.
    if (std::optional<std::string> hint = readPathHint(bundledHintFile(paths));
        hint && hint->ends_with(".app")) {
        apps.push_back(std::move(*hint));
    }
    apps.push_back(paths.applicationsDirectory + "/ChatGPT.app");
    apps.push_back(paths.applicationsDirectory + "/Codex.app");
    apps.push_back(paths.home + "/Applications/ChatGPT.app");
    apps.push_back(paths.home + "/Applications/Codex.app");
    for (auto& app : apps) {
        // Turns each bundle path into the path of the executable inside it.
        app += "/Contents/Resources/codex-cli/bin/codex";
    }
    return apps;
}

std::optional<std::string> CodexAdapter::bundledCodex(const Paths& paths) {
    // The first executable candidate in that order is returned.
    for (auto& candidate : bundledCandidates(paths)) {
        if (PathUtil::isExecutableFile(candidate)) {
            return std::move(candidate);
        }
    }
    return std::nullopt;
}

void CodexAdapter::prepare(const Profile& profile) const {
    auto folder = createDataDirectory(profile);
    // No folder (a system-storage profile in ToolAdapter's version) means there is nothing to
    // write.
    if (!folder) {
        return;
    }
    const std::string file = *folder + "/config.toml";
    struct stat st {};
    // lstat counts anything at that name, a dangling link included, as present, so an existing
    // file is never overwritten.
    if (::lstat(file.c_str(), &st) == 0) {
        return; // the user's settings stay
    }
    // Written atomically with mode 0600; a failure is reported with the error's strerror text.
    if (auto written = writeFileAtomically(file, configText, 0600); !written) {
        throw TwinLanternError::io("Couldn't write " + file + ": " +
                                   std::strerror(written.error().code.value()));
    }
}

} // namespace twinlantern
