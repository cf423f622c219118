#pragma once

#include <string>

namespace twinlantern::testing {

// An XML Info.plist with this identifier; versionEntry goes into its dictionary as written.
std::string xmlInfoPlist(const std::string& identifier, const std::string& versionEntry);

// The binary form that shipped apps usually carry.
std::string binaryInfoPlist(const std::string& identifier, const std::string& version);

} // namespace twinlantern::testing
