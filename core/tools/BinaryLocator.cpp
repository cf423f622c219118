/*
 * Resolves a command name to the first executable file under an absolute entry of a
 * colon-separated search path, skipping entries that are an excluded folder or resolve to one
 * through links. The environment constructor takes PATH, excludes the shim folder and sets home so
 * "~" entries expand. find and findIncludingExcluded both go through search, the first with the
 * exclusions and the second without.
 */
#include "core/tools/BinaryLocator.h"

#include "core/base/PathUtil.h"

#include <unistd.h>

#include <algorithm>

namespace twinlantern {

// A PATH that is present but empty is kept as it is, so every lookup then finds nothing; only a
// missing PATH gets the default list.
BinaryLocator::BinaryLocator(const Environment& environment, const Paths& paths)
    : searchPath(environment.contains("PATH") ? environment.at("PATH")
                                              : "/usr/bin:/bin:/usr/sbin:/sbin"),
      excludedDirectories{paths.shimDirectory()}, home(paths.home) {}

std::optional<std::string> BinaryLocator::find(std::string_view name) const {
    return search(name, true);
}

std::optional<std::string> BinaryLocator::findIncludingExcluded(std::string_view name) const {
    return search(name, false);
}

std::optional<std::string> BinaryLocator::search(std::string_view name, bool excluding) const {
    // Each excluded folder is held both normalized and resolved, so a PATH entry matches whether
    // it names the folder itself or its real location.
    std::vector<std::string> excluded;
    if (excluding) {
        for (const auto& folder : excludedDirectories) {
            excluded.push_back(PathUtil::normalize(folder));
            if (auto real = PathUtil::realPath(excluded.back())) {
                excluded.push_back(std::move(*real));
            }
        }
    }
    auto isExcluded = [&](const std::string& folder) {
        return std::find(excluded.begin(), excluded.end(), folder) != excluded.end();
    };
    std::string_view rest = searchPath;
    std::string expanded;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        std::string_view piece = rest.substr(0, colon);
        // Splits one entry off per pass: "/a::/b" gives "/a", "" and "/b", and the empty one is
        // skipped below rather than read as the current folder.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        // bash runs a command from a "~/bin" entry, so it must keep running once we stand in
        // front of it. "~user" and other relative entries, "." included, never count.
        if (!home.empty() && (piece == "~" || piece.starts_with("~/"))) {
            // With home "/home/u", "~/bin" becomes "/home/u/bin". expanded lives outside the loop
            // so that piece, a view into it, stays valid.
            expanded = home;
            expanded += piece.substr(1);
            piece = expanded;
        }
        if (piece.empty() || piece.front() != '/') {
            continue;
        }
        const std::string folder = PathUtil::normalize(piece);
        // With no exclusions, as in findIncludingExcluded, the realPath calls are skipped.
        if (!excluded.empty()) {
            if (isExcluded(folder)) {
                continue;
            }
            // A link to the shim folder is still the shim folder.
            if (auto real = PathUtil::realPath(folder); real && isExcluded(*real)) {
                continue;
            }
        }
        // The root entry gives "/name", not "//name".
        std::string candidate = folder == "/" ? "/" : folder + "/";
        candidate += name;
        if (PathUtil::isExecutableFile(candidate)) {
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace twinlantern
