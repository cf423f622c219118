/*
 * Reads the session bus configuration template and adds one <servicedir> line per service folder
 * just before its last </busconfig>. It writes the result into folder and returns its path,
 * throwing when the closing tag is missing.
 */
#include "tests/support/SessionBus.h"

#include "tests/support/TestSupport.h"

#include <stdexcept>

namespace twinlantern::testing {

std::string sessionBusConfig(const std::string& folder,
                             const std::vector<std::string>& serviceFolders) {
    std::string text = readFile(TL_SESSION_BUS_CONF);
    // rfind finds the root element's closing tag, so the added lines land inside the element.
    const std::size_t end = text.rfind("</busconfig>");
    if (end == std::string::npos) {
        throw std::runtime_error(std::string(TL_SESSION_BUS_CONF) + " has no </busconfig>");
    }
    std::string services;
    for (const std::string& service : serviceFolders) {
        services += "  <servicedir>" + service + "</servicedir>\n";
    }
    text.insert(end, services);
    const std::string path = folder + "/session-bus.conf";
    writeFile(path, text, 0644);
    return path;
}

} // namespace twinlantern::testing
