/*
 * Locates the running executable's bundle and reads its Info.plist as a dictionary. info gives
 * nothing when that file can't be read as one.
 */
#include "TwinLanternApp/app/MainBundle.h"

#include "TwinLanternApp/model/ModelState.h"

namespace twinlantern::app::MainBundle {

std::string infoPlistPath() {
    AppServices services;
    services.executablePath = AppServices::currentExecutable();
    return services.bundlePath() + "/Contents/Info.plist";
}

std::optional<PropertyList> info() {
    ErrorOr<PropertyList> info = PropertyList::readDictionary(infoPlistPath());
    if (!info) {
        return std::nullopt;
    }
    return std::move(*info);
}

} // namespace twinlantern::app::MainBundle
