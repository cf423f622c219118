/*
 * Builds Info.plist contents for fake bundles. The XML form holds the bundle identifier, with a
 * caller-written version entry spliced into the dictionary as given. The binary form is made
 * through libplist and holds the identifier and a short version string.
 */
#include "tests/support/InfoPlists.h"

#include <plist/plist.h>

#include <cstdint>

namespace twinlantern::testing {

std::string xmlInfoPlist(const std::string& identifier, const std::string& versionEntry) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\"><dict>\n"
           "<key>CFBundleIdentifier</key><string>" +
           identifier + "</string>\n" + versionEntry + "</dict></plist>\n";
}

std::string binaryInfoPlist(const std::string& identifier, const std::string& version) {
    plist_t dict = plist_new_dict();
    plist_dict_set_item(dict, "CFBundleIdentifier", plist_new_string(identifier.c_str()));
    plist_dict_set_item(dict, "CFBundleShortVersionString", plist_new_string(version.c_str()));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    // The dictionary owns the strings set into it, so freeing it frees them too. The serialised
    // bytes are copied into out before their buffer is released.
    plist_to_bin(dict, &bytes, &length);
    std::string out(bytes, length);
    plist_to_bin_free(bytes);
    plist_free(dict);
    return out;
}

} // namespace twinlantern::testing
