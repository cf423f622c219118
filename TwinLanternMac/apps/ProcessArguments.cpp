/*
 * Reads another process's argument list from /proc and finds the user data folder option in it.
 * arguments reads /proc/<pid>/cmdline and the /proc/<pid>/exe link, and layout packs them into one
 * buffer: a 32-bit count in host byte order, the executable path and its NUL, then the
 * NUL-separated arguments. parse reads that buffer back into the argument strings and drops the
 * executable path. userDataDirectory then scans the result.
 */
#include "TwinLanternMac/apps/ProcessArguments.h"

#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/Utf8Replacing.h"

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstring>

namespace twinlantern::ProcessArguments {

namespace {

constexpr std::uint32_t maxCount = 99999;
constexpr std::string_view flag = "--user-data-dir";
// Command lines are capped by the kernel's argument space; this is far above it.
constexpr std::size_t maxCmdlineBytes = 8 * 1024 * 1024;

// /proc files report size 0, so they are read to the end rather than sized first.
std::optional<std::string> readProcFile(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        return std::nullopt;
    }
    std::string out;
    char buffer[4096];
    // The cap is checked before each read, so up to 4095 bytes past it can still be appended.
    while (out.size() < maxCmdlineBytes) {
        const ErrorOr<std::size_t> got = readUpTo(fd.get(), buffer, sizeof buffer);
        if (!got) {
            return std::nullopt;
        }
        if (*got == 0) {
            break;
        }
        out.append(buffer, *got);
    }
    return out;
}

} // namespace

std::optional<std::vector<std::string>> parse(std::string_view buffer) {
    if (buffer.size() < 4) {
        return std::nullopt;
    }
    std::uint32_t count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    if (count == 0 || count > maxCount) {
        return std::nullopt;
    }
    // The search starts at byte 4 so the count's own zero bytes can't end the path early.
    std::size_t offset = buffer.find('\0', 4);
    if (offset == std::string_view::npos) {
        return std::nullopt;
    }
    // Extra NULs after the path are skipped. Example: on a little-endian host, "a\0b\0" with
    // executable "/x" lays out as 02 00 00 00 "/x\0a\0b\0"; the path ends at index 6 and the first
    // argument starts at index 7.
    offset = buffer.find_first_not_of('\0', offset);
    if (offset == std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string> strings;
    // Each NUL ends one string, so empty strings between NULs are kept. A last string with no NUL
    // runs to the buffer's end.
    while (strings.size() < count && offset < buffer.size()) {
        std::size_t end = buffer.find('\0', offset);
        if (end == std::string_view::npos) {
            end = buffer.size();
        }
        strings.push_back(utf8Replacing(buffer.substr(offset, end - offset)));
        offset = end + 1;
    }
    if (strings.size() != count) {
        return std::nullopt;
    }
    return strings;
}

std::string layout(std::string_view cmdline, std::string_view executable) {
    std::uint32_t count = 0;
    for (char c : cmdline) {
        count += c == '\0' ? 1 : 0;
    }
    if (!cmdline.empty() && cmdline.back() != '\0') {
        ++count; // the last string lost its NUL (a process rewrote its arguments)
    }
    std::string out(sizeof count, '\0');
    std::memcpy(out.data(), &count, sizeof count);
    out.append(executable);
    out.push_back('\0');
    out.append(cmdline);
    return out;
}

std::optional<std::vector<std::string>> arguments(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::string base = "/proc/" + std::to_string(pid);
    const auto cmdline = readProcFile(base + "/cmdline");
    if (!cmdline || cmdline->empty()) {
        return std::nullopt;
    }
    char exe[PATH_MAX];
    // readlink writes no NUL, so the returned length n bounds the path.
    const ssize_t n = ::readlink((base + "/exe").c_str(), exe, sizeof exe);
    if (n <= 0) {
        return std::nullopt;
    }
    return parse(layout(*cmdline, std::string_view(exe, static_cast<std::size_t>(n))));
}

std::optional<std::string> userDataDirectory(const std::vector<std::string>& arguments) {
    // Index 0 is the program itself. Both "--user-data-dir=<path>" and "--user-data-dir <path>"
    // are accepted and the first one found wins. A bare flag in the last position has no value and
    // is passed over.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() > flag.size() && argument.starts_with(flag) &&
            argument[flag.size()] == '=') {
            return PathUtil::normalize(std::string_view(argument).substr(flag.size() + 1));
        }
        if (argument == flag && i + 1 < arguments.size()) {
            return PathUtil::normalize(arguments[i + 1]);
        }
    }
    return std::nullopt;
}

} // namespace twinlantern::ProcessArguments
