/*
 * Finds an installed app bundle by its identifier. applicationFolders gives the normalized system
 * and per-user applications folders without duplicates, bundles lists the ".app" directories in
 * each in sorted order, and readBundleInfo reads each Info.plist. locate returns the first bundle
 * whose identifier matches, together with its short version. to_json and from_json store the path
 * and the optional version.
 */
#include "core/tools/DesktopInstall.h"

#include "core/base/JsonDecode.h"
#include "core/base/PathUtil.h"
#include "core/base/PropertyList.h"
#include "core/base/UniqueFd.h"

#include <dirent.h>

#include <algorithm>
#include <memory>

namespace twinlantern {

namespace {

// Bundle names in one folder, sorted so that two runs pick the same copy.
std::vector<std::string> bundlesIn(const std::string& folder) {
    std::vector<std::string> names;
    UniqueDir dir(::opendir(folder.c_str()));
    // A folder that can't be opened contributes no bundles.
    if (!dir) {
        return names;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string_view name(entry->d_name);
        // The length check drops an entry named just ".app".
        if (name.size() > 4 && name.ends_with(".app")) {
            names.emplace_back(name);
        }
    }
    // readdir's order is unspecified, so sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

std::optional<DesktopInstall::BundleInfo>
DesktopInstall::readBundleInfo(const std::string& bundle) {
    const auto info = PropertyList::readDictionary(bundle + "/Contents/Info.plist",
                                                   PropertyList::maxScannedFileBytes);
    if (!info) {
        return std::nullopt;
    }
    return BundleInfo{info->string("CFBundleIdentifier"), info->string("CFBundleExecutable"),
                      info->string("CFBundleShortVersionString")};
}

std::vector<std::string> DesktopInstall::applicationFolders(const Paths& paths) {
    std::vector<std::string> folders;
    // The system folder comes first, so its copy wins over the home one when both carry the
    // identifier.
    for (std::string folder : {paths.applicationsDirectory, paths.home + "/Applications"}) {
        folder = PathUtil::normalize(folder);
        // A folder that normalizes to empty is dropped, and so is the home folder when it is the
        // same as the system one.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) {
            folders.push_back(folder);
        }
    }
    return folders;
}

std::vector<std::string> DesktopInstall::bundles(const Paths& paths) {
    std::vector<std::string> found;
    for (const std::string& folder : applicationFolders(paths)) {
        for (const std::string& name : bundlesIn(folder)) {
            // Under the root folder this gives "/X.app", not "//X.app".
            std::string bundle = (folder == "/" ? "" : folder) + "/" + name;
            // Only entries that are directories are kept, whatever their name ends in.
            if (PathUtil::isDirectory(bundle)) {
                found.push_back(std::move(bundle));
            }
        }
    }
    return found;
}

std::optional<DesktopInstall> DesktopInstall::locate(const Paths& paths,
                                                     std::string_view bundleIdentifier) {
    for (const std::string& bundle : bundles(paths)) {
        auto info = readBundleInfo(bundle);
        // The first match in folder order, then name order, wins; later copies are ignored.
        if (info && info->identifier == bundleIdentifier) {
            return DesktopInstall{bundle, info->shortVersion};
        }
    }
    return std::nullopt;
}

void to_json(nlohmann::json& j, const DesktopInstall& install) {
    j = nlohmann::json::object();
    j["path"] = install.path;
    // Without a version the key is left out rather than written as null.
    if (install.version) {
        j["version"] = *install.version;
    }
}

void from_json(const nlohmann::json& j, DesktopInstall& install) {
    using namespace json_decode;
    DesktopInstall out;
    out.path = string(required(j, "path", "a desktop install"), "a desktop install's \"path\"");
    // A missing or null "version" both give no version; any other non-string throws.
    if (const auto* v = member(j, "version", "a desktop install"); v != nullptr && !v->is_null()) {
        out.version = string(*v, "a desktop install's \"version\"");
    }
    // Assigned only once every field has decoded, so install is unchanged when decoding throws.
    install = std::move(out);
}

} // namespace twinlantern
