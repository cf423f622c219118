/*
 * Keeps an XDG autostart desktop entry that starts the given executable with launchedAtLoginFlag
 * at login. The constructor fixes the entry's path under the config home. status reads that file
 * back and counts it only when it isn't hidden and its command starts with this executable.
 * registerItem writes the entry atomically after creating the autostart folder, and unregister
 * deletes it, treating a file that is already gone as done.
 */
#include "platform/LoginItem.h"

#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/TwinLanternError.h"
#include "platform/DesktopEntry.h"

#include <unistd.h>

#include <cerrno>

namespace twinlantern::platform {

namespace {

// An autostart entry is a few hundred bytes; a larger file there is not ours.
constexpr std::size_t maxEntryBytes = 64 * 1024;

// A relative or empty XDG_CONFIG_HOME is ignored: "cfg" or "" both give home + "/.config".
std::string configHome(const std::string& home, const Environment& environment) {
    if (const auto found = environment.find("XDG_CONFIG_HOME");
        found != environment.end() && found->second.starts_with('/')) {
        return found->second;
    }
    return home + "/.config";
}

} // namespace

LoginItem::LoginItem(const std::string& home, const Environment& environment,
                     std::string executable)
    : executable_(std::move(executable)) {
    entryPath_ = configHome(home, environment);
    entryPath_ += "/autostart/";
    entryPath_ += entryName;
}

// entryText runs DesktopEntry::exec with launchedAtLoginFlag as the only argument. When exec gives
// nothing for the path, this throws, and nothing is written.
std::string LoginItem::entryText(const std::string& executable) {
    const auto exec = DesktopEntry::exec(executable, {std::string(launchedAtLoginFlag)});
    if (!exec) {
        throw TwinLanternError::io(
            "Couldn't turn on opening at login: the app's path has a control character.");
    }
    std::string text = "[Desktop Entry]\nType=Application\nName=TwinLantern\nExec=";
    text += *exec;
    text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    return text;
}

// Only the first word of Exec is compared, so an entry that starts another copy of the app reads
// as off. A Hidden=true entry is off whatever it runs.
bool LoginItem::isEnabledEntry(std::string_view text, const std::string& executable) {
    const auto hidden = DesktopEntry::value(text, "Hidden");
    if (hidden && *hidden == "true") {
        return false;
    }
    const auto exec = DesktopEntry::value(text, "Exec");
    if (!exec) {
        return false;
    }
    const auto arguments = DesktopEntry::command(*exec);
    return arguments && !arguments->empty() && arguments->front() == executable;
}

// A missing, unreadable or oversized file reads as notRegistered, the same as an entry for another
// executable.
LoginItem::Status LoginItem::status() const {
    const ErrorOr<std::string> read = readWholeFile(entryPath_, maxEntryBytes);
    if (read && isEnabledEntry(*read, executable_)) {
        return Status::enabled;
    }
    return Status::notRegistered;
}

// The text is built first, so a bad path throws before any folder is made.
void LoginItem::registerItem() const {
    const std::string text = entryText(executable_);
    if (auto made = makeDirectories(PathUtil::parent(entryPath_), 0755); !made) {
        throw TwinLanternError::ioErrno("write " + entryPath_, made.error().value());
    }
    if (auto written = writeFileAtomically(entryPath_, text, 0644); !written) {
        throw TwinLanternError::ioErrno("write " + entryPath_, written.error().code.value());
    }
}

// ENOTDIR means a file stands where a folder of the path should be, so no entry can exist there
// either.
void LoginItem::unregister() const {
    if (::unlink(entryPath_.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        throw TwinLanternError::ioErrno("remove " + entryPath_, errno);
    }
}

} // namespace twinlantern::platform
