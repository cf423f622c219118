/*
 * Reads the version from a bundle property list, with "?" for a missing list or key.
 */
#include "TwinLanternApp/app/UpdaterService.h"

#include "TwinLanternApp/app/MainBundle.h"

namespace twinlantern::app {

std::string UpdaterService::currentVersion(const PropertyList* info) {
    if (info == nullptr) {
        return "?";
    }
    return info->string("CFBundleShortVersionString").value_or("?");
}

std::string UpdaterService::currentVersion() {
    const auto info = MainBundle::info();
    // Null when the main bundle's info couldn't be read.
    return currentVersion(info ? &*info : nullptr);
}

} // namespace twinlantern::app
