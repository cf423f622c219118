#include "TwinLanternMac/signin/SignInLauncher.h"

#include "core/base/FileUtil.h"
#include "core/base/PrivateFolder.h"
#include "core/base/Random.h"
#include "core/base/ShellQuote.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace twinlantern::SignInLauncher {

namespace {

std::string scriptName() {
    char name[9];
    std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(secureRandomU32()));
    return "sign-in-" + std::string(name) + ".command";
}

std::string variable(const Environment& environment, const char* name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

// The user's own folder that no one else may enter, not reached through a link.
bool isPrivateFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// Made in the folder that was checked, never by its path: 0700 under a name of its own
// before a byte is in it, then renamed, so the script is never there with another mode
// or in part. Throws "Couldn't write <shown>: <cause>".
void writeScript(int folder, const std::string& name, std::string_view text,
                 const std::string& shown) {
    const std::string temporary = "." + name + ".part";
    UniqueFd fd(::openat(folder, temporary.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
    if (!fd) {
        throw TwinLanternError::ioErrno("write " + shown, errno);
    }
    int error = 0;
    if (::fchmod(fd.get(), 0700) != 0) {
        error = errno;
    } else if (auto written = writeAll(fd.get(), text); !written) {
        error = written.error().value();
    } else if (::fsync(fd.get()) != 0 || fd.close() != 0 ||
               ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::unlinkat(folder, temporary.c_str(), 0);
        throw TwinLanternError::ioErrno("write " + shown, error);
    }
}

constexpr std::string_view temporaryPrefix = "twinlantern-sign-in-";

// A folder an earlier sign-in made in parent that is still this user's alone: every
// sign-in uses it, so there is one such folder, not one per sign-in.
std::optional<std::string> keptFolderIn(const std::string& parent) {
    const UniqueDir dir(::opendir(parent.c_str()));
    if (!dir) {
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        // mkdtemp's six characters after the prefix.
        if (!name.starts_with(temporaryPrefix) || name.size() != temporaryPrefix.size() + 6) {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
            continue;
        }
        const std::string folder = parent + "/" + std::string(name);
        try {
            (void)openPrivateFolder(folder);
            return folder;
        } catch (const TwinLanternError&) {
        }
    }
    return std::nullopt;
}

} // namespace

bool isPlainPath(std::string_view path) {
    if (!path.starts_with('/') || path.find("/../") != path.npos || path.ends_with("/..")) {
        return false;
    }
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-' ||
                           c == '+' || c == ',' || c == '@';
        if (!plain) {
            return false;
        }
    }
    return true;
}

std::string scriptDirectory(const Environment& environment, const std::string& home) {
    std::optional<TwinLanternError> last;
    // Made 0700 when missing; one that is not ours alone, or on a way someone else could
    // change, is left for the next.
    const auto usable = [&last](const std::string& folder) {
        try {
            (void)openPrivateFolder(folder);
            return true;
        } catch (const TwinLanternError& error) {
            last = error;
            return false;
        }
    };
    const std::string runtime = variable(environment, "XDG_RUNTIME_DIR");
    if (isPlainPath(runtime) && isPrivateFolder(runtime) &&
        usable(runtime + "/twinlantern-sign-in")) {
        return runtime + "/twinlantern-sign-in";
    }
    const std::string cache = variable(environment, "XDG_CACHE_HOME");
    if (isPlainPath(cache) && usable(cache + "/twinlantern/sign-in")) {
        return cache + "/twinlantern/sign-in";
    }
    if (isPlainPath(home + "/.cache") && usable(home + "/.cache/twinlantern/sign-in")) {
        return home + "/.cache/twinlantern/sign-in";
    }
    for (const std::string& temporary : {variable(environment, "TMPDIR"), std::string("/tmp")}) {
        if (!isPlainPath(temporary)) {
            continue;
        }
        if (auto kept = keptFolderIn(temporary)) {
            return std::move(*kept);
        }
        try {
            return makePrivateFolderIn(temporary, std::string(temporaryPrefix));
        } catch (const TwinLanternError& error) {
            last = error;
        }
    }
    throw *last;
}

std::string inertTitle(std::string_view title) {
    return text::terminalSafe(title);
}

std::string scriptText(const SignInCommand& command, std::string_view title,
                       std::string_view searchPath) {
    std::string s;
    // sh: every Debian machine has it, and zsh only where the user installed it.
    s += "#!/bin/sh\n";
    s += "# Opened by TwinLantern. Safe to close once you're signed in.\n";
    // Gone as soon as it starts, whatever PATH the terminal gave it: the app sees it
    // started, and a window closed part way leaves nothing behind.
    s += "/bin/rm -f -- \"$0\"\n";
    s += "export PATH=" + ShellQuote::quote(searchPath) + "\n";
    s += "clear\n";
    s += "printf '\\033[1m%s\\033[0m\\n' " + ShellQuote::quote(inertTitle(title)) + "\n";
    s += "echo \"Follow the steps below. TwinLantern notices when you're signed in.\"\n";
    s += "echo\n";
    s += command.shellLine() + "\n";
    s += "rc=$?\n";
    s += "echo\n";
    s += "if [ $rc -eq 0 ]; then echo \"Done. You can close this window.\"; else echo "
         "\"Sign-in didn't finish (exit $rc). Close this window and try again from "
         "TwinLantern.\"; fi\n";
    // A terminal closes when its command ends: the last line stays until Return.
    s += "read -r reply\n";
    return s;
}

std::string openTerminal(platform::Workspace& workspace, const SignInCommand& command,
                         std::string_view title, std::string_view searchPath,
                         const std::string& scratchDirectory) {
    const UniqueFd folder = openPrivateFolder(scratchDirectory);
    const std::string name = scriptName();
    const std::string path = scratchDirectory + "/" + name;
    writeScript(folder.get(), name, scriptText(command, title, searchPath), path);
    if (!workspace.openInTerminal(path)) {
        throw TwinLanternError::io(std::string(terminalRefused));
    }
    return path;
}

bool withdrawUnstarted(const std::string& scriptPath) {
    return ::unlink(scriptPath.c_str()) == 0;
}

} // namespace twinlantern::SignInLauncher
