/*
 * Builds and installs the desktop entry that lists a launcher bundle in menus. The applications
 * folder comes from XDG_DATA_HOME or the home folder, and the entry's file name carries the
 * profile id. Its text is built from escaped values and written atomically, and the menus' cache
 * is refreshed afterwards when a refresh program is installed.
 */
#include "TwinLanternMac/launchers/LauncherDesktopEntry.h"

#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/TwinLanternError.h"
#include "core/tools/ProcessRunner.h"
#include "platform/DesktopEntry.h"

#include <cerrno>

namespace twinlantern::LauncherDesktopEntry {

std::string applicationsDirectory(const Environment& environment, const std::string& home) {
    const auto it = environment.find("XDG_DATA_HOME");
    // An empty or relative XDG_DATA_HOME is ignored, as the XDG base directory rules require. For
    // example, "/data" gives "/data/applications".
    if (it != environment.end() && !it->second.empty() && it->second.front() == '/') {
        return PathUtil::normalize(it->second) + "/applications";
    }
    return PathUtil::normalize(home + "/.local/share/applications");
}

std::string path(const std::string& applicationsDirectory, std::string_view profileID) {
    return applicationsDirectory + "/app.twinlantern.launcher." + std::string(profileID) +
           ".desktop";
}

std::string text(std::string_view name, std::string_view program, std::string_view icon,
                 std::string_view profileID) {
    std::string out = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Version=1.4\n";
    // The Exec value is made first, so a path it can't carry throws before any text is built.
    const auto exec = DesktopEntry::exec(program);
    if (!exec) {
        throw TwinLanternError::io("Couldn't write the launcher's desktop entry: the path " +
                                   std::string(program) + " has a control character.");
    }
    out += "Name=" + DesktopEntry::escaped(name) + "\n";
    out += "Exec=" + *exec + "\n";
    out += "Icon=" + DesktopEntry::escaped(icon) + "\n";
    // Claude Desktop is a chat client of an online service: menus file it under their
    // Internet section with other chat clients, not under "Other".
    out += "Categories=Network;Chat;\n"
           "Terminal=false\n"
           "StartupNotify=false\n";
    out += "X-TwinLantern-Profile=" + DesktopEntry::escaped(profileID) + "\n";
    return out;
}

void write(const std::string& entryPath, const std::string& entryText) {
    // The applications folder may not exist yet for a fresh user, so it is created first.
    if (auto made = makeDirectories(PathUtil::parent(entryPath), 0755); !made) {
        throw TwinLanternError::ioErrno("write " + entryPath, made.error().value());
    }
    if (auto written = writeFileAtomically(entryPath, entryText, 0644); !written) {
        throw TwinLanternError::ioErrno("write " + entryPath, written.error().code.value());
    }
}

void noteChanged(const std::string& applicationsDirectory, const Environment& environment) {
    // Only the first folder holding the program is used, and the program runs once with a limit of
    // 30. Its outcome is not checked.
    for (const char* folder : {"/usr/bin", "/bin", "/usr/local/bin"}) {
        const std::string program = std::string(folder) + "/update-desktop-database";
        if (PathUtil::isExecutableFile(program)) {
            Environment childEnvironment = ProcessRunner::baseEnvironment(environment);
            ProcessRunner::runSync(program, {applicationsDirectory}, childEnvironment, 30);
            return;
        }
    }
}

} // namespace twinlantern::LauncherDesktopEntry
