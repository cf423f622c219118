/*
 * Names and recognises the hidden per-process temporary file that a shell-file write passes
 * through, and routes writeShellFile to writeFileThroughLinks with that naming.
 */
#include "core/shell/ShellFileWrite.h"

#include "core/base/FileUtil.h"

#include <unistd.h>

#include <algorithm>

namespace twinlantern {

namespace {

constexpr std::string_view marker = ".twinlantern-tmp.";

bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

// For "/home/u/.zshrc" in process 42, this gives "/home/u/..zshrc.twinlantern-tmp.42". "/x" gives
// "/.x.twinlantern-tmp.42", and a bare name goes under ".".
std::string shellTemporaryPath(const std::string& target) {
    const auto slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? ""
                                                          : target.substr(0, slash);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "/." + name + std::string(marker) + std::to_string(::getpid());
}

bool isShellTemporaryOf(std::string_view entry, std::string_view name) {
    if (!entry.starts_with('.') || !entry.substr(1).starts_with(name)) {
        return false;
    }
    const std::string_view rest = entry.substr(1 + name.size());
    return rest.starts_with(marker) && allDigits(rest.substr(marker.size()));
}

// at > 1 requires at least one name character after the leading dot, so "..twinlantern-tmp.5" is
// rejected.
bool isShellTemporary(std::string_view entry) {
    const auto at = entry.rfind(marker);
    return entry.starts_with('.') && at != std::string_view::npos && at > 1 &&
           allDigits(entry.substr(at + marker.size()));
}

ErrorOr<void> writeShellFile(const std::string& path, std::string_view bytes, mode_t mode,
                             bool keepMode) {
    return writeFileThroughLinks(path, bytes, mode, {keepMode, shellTemporaryPath});
}

} // namespace twinlantern
