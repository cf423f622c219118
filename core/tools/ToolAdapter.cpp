/*
 * Shared behaviour of tool adapters. The default launch refuses, and the default prepared check
 * only asks that the data folder exists. A profile's data folder comes from paths by tool kind and
 * profile id; it is created with mode 0700 and deleted only when it lies inside the support
 * folder. System-storage profiles have no data folder: dataDirectory and createDataDirectory give
 * none, and deleteDataDirectory does nothing.
 */
#include "core/tools/ToolAdapter.h"

#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"

#include <cerrno>
#include <cstring>

namespace twinlantern {

void ToolAdapter::launch(const Profile&) const {
    // Every call throws; adapters for tools that can be launched override it.
    throw TwinLanternError::unsupported(std::string(displayName(kind_)) +
                                        " runs in your terminal; there's nothing to launch.");
}

bool ToolAdapter::isPrepared(const std::string& dataDirectory) const {
    return PathUtil::isDirectory(dataDirectory);
}

std::optional<std::string> ToolAdapter::dataDirectory(const Profile& profile) const {
    if (profile.storage == Profile::Storage::system) {
        return std::nullopt;
    }
    // paths.dataDirectory can give none for an id it can't turn into a folder; the callers below
    // treat that as an invalid id.
    return context_.paths.dataDirectory(kind_, profile.id);
}

std::optional<std::string> ToolAdapter::createDataDirectory(const Profile& profile) const {
    if (profile.storage == Profile::Storage::system) {
        return std::nullopt;
    }
    auto folder = dataDirectory(profile);
    if (!folder) {
        // The id is shortened to quotedNameLimit so a long one can't swamp the message.
        throw TwinLanternError::invalidProfile(
            "“" + text::shortened(profile.id.rawValue, text::quotedNameLimit) +
            "” isn't a valid profile id.");
    }
    // Intermediate folders are created as well, each with mode 0700; a failure throws with the
    // errno text.
    if (auto made = makeDirectories(*folder, 0700); !made) {
        throw TwinLanternError::io("Couldn't create " + *folder + ": " +
                                   std::strerror(made.error().value()));
    }
    return folder;
}

void ToolAdapter::deleteDataDirectory(const Profile& profile) const {
    if (profile.storage == Profile::Storage::system) {
        return;
    }
    const auto folder = dataDirectory(profile);
    // Both a missing folder and one outside the support folder throw before anything is removed.
    if (!folder || !context_.paths.isInsideSupportDirectory(*folder)) {
        // The id as it would read below the support folder; it never becomes a path.
        throw TwinLanternError::unsafeDeletion(folder.value_or(context_.paths.supportDirectory() +
                                                               "/" + dataFolderName(kind_) + "/" +
                                                               profile.id.rawValue));
    }
    const std::string& path = *folder;
    // A failure part way through throws with the errno text, and whatever was already removed
    // stays removed.
    if (auto removed = removeTreeWithoutFollowing(path); !removed) {
        throw TwinLanternError::io("Couldn't delete " + path + ": " +
                                   std::strerror(removed.error().value()));
    }
}

} // namespace twinlantern
