#pragma once

#include <string>
#include <vector>

namespace twinlantern::testing {

// The configuration of a test's private session bus (tests/support/session-bus.conf),
// written into folder as "session-bus.conf" for dbus-run-session's --config-file: the
// bus starts only the services whose .service files lie in serviceFolders, never those
// the machine's desktop installed. Its path.
std::string sessionBusConfig(const std::string& folder,
                             const std::vector<std::string>& serviceFolders = {});

} // namespace twinlantern::testing
