/*
 * Reports and refreshes an existing install without ever throwing to the caller. `status` reads
 * what is on disk: the program copies, the shims, which start-up files carry the block, and the
 * recorded app path. `refreshBinariesIfStale` and `recordAppLocation` act only when the libexec
 * folder already exists, so neither creates an install. Each swallows its own failures.
 */
#include "core/base/FileUtil.h"
#include "core/base/PathHint.h"
#include "core/base/PathUtil.h"
#include "core/shell/ShellIntegration.h"

#include <cstdint>

#include <cstring>

namespace twinlantern {

// Streams both files; neither is read whole, and a pipe or device is never equal.
bool ShellIntegration::sameContents(const std::string& a, const std::string& b) {
    const ErrorOr<OpenedFile> fa = openRegularFile(a, SIZE_MAX);
    const ErrorOr<OpenedFile> fb = openRegularFile(b, SIZE_MAX);
    // Differing sizes settle it before any byte is read.
    if (!fa || !fb || fa->size != fb->size) {
        return false;
    }
    char ba[65536];
    char bb[65536];
    for (;;) {
        const ErrorOr<std::size_t> na = readUpTo(fa->fd.get(), ba, sizeof ba);
        const ErrorOr<std::size_t> nb = readUpTo(fb->fd.get(), bb, sizeof bb);
        // Chunks are compared by length too, so a short read on only one side counts as different.
        if (!na || !nb || *na != *nb || std::memcmp(ba, bb, *na) != 0) {
            return false;
        }
        // Both sides reached the end together, after every chunk matched.
        if (*na == 0) {
            return true;
        }
    }
}

ShellIntegration::Status ShellIntegration::status() const {
    Status status;
    status.binariesInstalled = PathUtil::isExecutableFile(libexec() + "/twinlantern-resolve");
    for (auto name : toolNames) {
        // Every shim must also be executable; one missing shim makes the whole result false.
        status.binariesInstalled =
            status.binariesInstalled &&
            PathUtil::isExecutableFile(shimFolder() + "/" + std::string(name));
    }
    for (const auto& path : targetFiles()) {
        try {
            const std::string text = read(path);
            // Only the begin marker is looked for; a file holding just the end marker is not
            // listed.
            if (text.find(beginMarker) != std::string::npos) {
                status.blocks.push_back({path, blockIsLast(text)});
            }
        } catch (const std::exception&) {
        }
    }
    status.appPath = readPathHint(appPathFile());
    return status;
}

bool ShellIntegration::refreshBinariesIfStale(const std::string& resolver,
                                              const std::optional<std::string>& cli,
                                              const std::optional<std::string>& launcher) const {
    // Without an installed resolver there is nothing to refresh.
    if (!PathUtil::isDirectory(libexec()) ||
        !PathUtil::isExecutableFile(libexec() + "/twinlantern-resolve")) {
        return false;
    }
    const std::pair<std::optional<std::string>, const char*> pairs[] = {
        {resolver, "twinlantern-resolve"},
        {cli, "twinlantern"},
        {launcher, "twinlantern-launcher"}};
    bool replaced = false;
    for (const auto& [source, name] : pairs) {
        const std::string destination = libexec() + "/" + name;
        // A missing or non-executable source, or an identical copy, is skipped, so `replaced`
        // means a file was actually rewritten.
        if (!source || !PathUtil::isExecutableFile(*source) || sameContents(*source, destination)) {
            continue;
        }
        try {
            copyAtomically(*source, destination);
            replaced = true;
        } catch (const std::exception&) {
        }
    }
    return replaced;
}

void ShellIntegration::recordAppLocation(const std::string& path) const {
    // The path is written only when it names an `.app` and differs from the stored one, which
    // avoids a write on every call.
    if (!PathUtil::isDirectory(libexec()) || !path.ends_with(".app") ||
        readPathHint(appPathFile()) == path) {
        return;
    }
    try {
        writeOwnFile(path + "\n", appPathFile());
    } catch (const std::exception&) {
    }
}

} // namespace twinlantern
