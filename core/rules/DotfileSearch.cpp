#include "core/rules/DotfileSearch.h"

#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/Text.h"
#include "core/base/UniqueFd.h"
#include "core/rules/RuleResolver.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace twinlantern {

namespace {

constexpr std::size_t dotfileLimit = 4096;
constexpr std::size_t nameLength = std::string_view(RuleResolver::dotfileName).size();

std::string quotedPath(std::string_view path) {
    return text::shortened(path, text::quotedPathLimit);
}

// Length of the line break at s[i], 0 when there is none there.
std::size_t lineBreakLength(std::string_view s, std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\r') {
        return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    }
    if (c == '\n' || c == '\v' || c == '\f') {
        return 1;
    }
    if (s.substr(i, 2) == "\u0085") {
        return 2;
    }
    if (s.substr(i, 3) == "\u2028" || s.substr(i, 3) == "\u2029") {
        return 3;
    }
    return 0;
}

// The first line that is neither blank nor a comment, trimmed, of UTF-8 text.
std::optional<std::string> referenceIn(std::string_view bytes) {
    if (bytes.size() > dotfileLimit || !text::isValidUtf8(bytes)) {
        return std::nullopt;
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i <= bytes.size();) {
        const std::size_t breakLength = i < bytes.size() ? lineBreakLength(bytes, i) : 1;
        if (breakLength == 0) {
            ++i;
            continue;
        }
        const std::string_view line =
            text::trimLine(bytes.substr(start, i - start), text::AlsoTrim::unicodeSpaces);
        if (!line.empty() && line.front() != '#') {
            return std::string(line);
        }
        i += breakLength;
        start = i;
    }
    return std::nullopt;
}

// The reference in the open file `fd`, its status in `file`.
std::optional<std::string> referenceIn(const UniqueFd& fd, struct stat& file) {
    if (!fd || ::fstat(fd.get(), &file) != 0 || !S_ISREG(file.st_mode) ||
        static_cast<std::uint64_t>(file.st_size) > dotfileLimit) {
        return std::nullopt;
    }
    char buffer[dotfileLimit + 1];
    const ErrorOr<std::size_t> n = readUpTo(fd.get(), buffer, sizeof buffer);
    if (!n) {
        return std::nullopt;
    }
    return referenceIn(std::string_view(buffer, *n));
}

// Opens for reading, never following a link; non-blocking, so a file swapped for a FIFO
// after its stat cannot hang us.
UniqueFd openNoFollow(int folder, const char* name) {
    return UniqueFd(
        ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
}

// A dotfile that is a link is read only when its target lies inside the folder that holds
// it: the repository's own files, never /proc/self/environ or a private file above a
// cloned folder. Each step of the target, links within it included, is looked up below
// that folder without following anything, so nothing outside is opened or even read.
struct LinkedFile {
    UniqueFd fd;          // the regular file the link leads to, when it stays inside
    bool outside = false; // it leads out of the folder
};

LinkedFile openLinkInside(int folder, std::string_view folderPath, const char* name) {
    constexpr int maxLinks = 40;
    std::vector<UniqueFd> below; // the folders entered under `folder`, innermost last
    auto current = [&] {
        return below.empty() ? folder : below.back().get();
    };
    std::string rest = name;
    int links = 0;
    for (;;) {
        const std::size_t start = rest.find_first_not_of('/');
        if (start == std::string::npos) {
            return {}; // it names a folder
        }
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        const std::string component = rest.substr(start, end - start);
        rest.erase(0, end);
        const bool last = rest.find_first_not_of('/') == std::string::npos;
        if (component == ".") {
            continue;
        }
        if (component == "..") {
            if (below.empty()) {
                return {{}, true};
            }
            below.pop_back();
            continue;
        }
        struct stat st {};
        if (::fstatat(current(), component.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return {}; // broken
        }
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlinkat(current(), component.c_str(), target, sizeof target);
            if (++links > maxLinks || n <= 0 || static_cast<std::size_t>(n) >= sizeof target) {
                return {};
            }
            std::string_view t(target, static_cast<std::size_t>(n));
            if (t.front() == '/') {
                // An absolute target counts when it names the folder as it was searched.
                if (folderPath != "/" && !PathUtil::isSameOrInside(t, folderPath, true)) {
                    return {{}, true};
                }
                t.remove_prefix(folderPath == "/" ? 0 : folderPath.size());
                below.clear();
            }
            rest.insert(0, t);
            continue;
        }
        if (last) {
            return {S_ISREG(st.st_mode) ? openNoFollow(current(), component.c_str()) : UniqueFd()};
        }
        if (!S_ISDIR(st.st_mode)) {
            return {};
        }
        below.emplace_back(
            ::openat(current(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!below.back()) {
            return {};
        }
    }
}

// Why a dotfile that names something is not to be trusted, or nothing: another user
// could have put it there, or could swap it.
std::optional<std::string_view> distrust(const struct stat& file, const struct stat& folder) {
    const uid_t me = ::geteuid();
    if (file.st_uid != me && file.st_uid != 0) {
        return "another user owns it";
    }
    if (folder.st_uid != me && folder.st_uid != 0) {
        return "another user owns its folder";
    }
    // The user's own primary group counts as the user's (a group of one, usually).
    const bool othersWrite = (folder.st_mode & S_IWOTH) != 0 ||
                             ((folder.st_mode & S_IWGRP) != 0 && folder.st_gid != ::getegid());

    if (othersWrite && (folder.st_mode & S_ISVTX) == 0) {
        return "other users can write to its folder";
    }
    return std::nullopt;
}

} // namespace

void DotfileSearch::walk(const std::string& folder) {
    const std::size_t room = PATH_MAX - 2 - nameLength; // "/" and the NUL
    std::size_t fits = folder.size();
    if (folder.size() > room) {
        fits = folder.rfind('/', room);
        walkDown(folder, fits);
        if (found) {
            return;
        }
    }
    std::string file(folder.substr(0, fits == 1 ? 0 : fits)); // "" for "/"
    for (;;) {
        const std::size_t folderLength = file.size();
        file += '/';
        file += RuleResolver::dotfileName;
        struct stat st {};
        if (::lstat(file.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
            const std::string folderPath = folderLength == 0 ? "/" : file.substr(0, folderLength);
            const UniqueFd at(::open(folderPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (at && probe(at.get(), file, folderPath, &st)) {
                return;
            }
        }
        if (folderLength == 0) {
            return; // "/" done
        }
        file.resize(file.rfind('/', folderLength - 1)); // the parent; "" for "/"
    }
}

void DotfileSearch::walkDown(const std::string& folder, std::size_t from) {
    std::string path = folder.substr(0, from);
    UniqueFd at(::open(path.empty() ? "/" : path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::vector<std::string> ignored;
    std::string_view rest = std::string_view(folder).substr(from);
    while (at) {
        while (rest.starts_with('/')) {
            rest.remove_prefix(1);
        }
        if (rest.empty()) {
            break;
        }
        const std::string component(rest.substr(0, rest.find('/')));
        rest.remove_prefix(component.size());
        at = UniqueFd(::openat(at.get(), component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        path += "/" + component;
        if (at) {
            const std::size_t before = warnings.size();
            if (probe(at.get(), path + "/" + RuleResolver::dotfileName, path)) {
                ignored.clear(); // files above the one found never counted
            } else if (warnings.size() > before) {
                ignored.push_back(std::move(warnings.back()));
                warnings.pop_back();
            }
        }
    }
    warnings.insert(warnings.end(), ignored.begin(), ignored.end());
}

bool DotfileSearch::probe(int at, const std::string& file, std::string_view folderPath,
                          const struct stat* known) {
    struct stat entry {};
    if (known != nullptr) {
        entry = *known;
    } else if (::fstatat(at, RuleResolver::dotfileName, &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    UniqueFd fd;
    if (S_ISREG(entry.st_mode)) {
        fd = openNoFollow(at, RuleResolver::dotfileName);
    } else if (S_ISLNK(entry.st_mode)) {
        LinkedFile linked = openLinkInside(at, folderPath, RuleResolver::dotfileName);
        if (linked.outside) {
            warn(entry, quotedPath(file) + " is ignored: it links outside its folder.");
            return false;
        }
        fd = std::move(linked.fd);
    }
    struct stat fileStatus {};
    std::optional<std::string> reference = referenceIn(fd, fileStatus);
    if (!reference) {
        return false;
    }
    struct stat folderStatus {};
    const std::optional<std::string_view> why =
        ::fstat(at, &folderStatus) == 0
            ? distrust(fileStatus, folderStatus)
            : std::optional<std::string_view>("its folder can't be read");
    if (!why) {
        found = FoundDotfile{file, std::move(*reference)};
        return true;
    }
    warn(fileStatus, quotedPath(file) + " is ignored: " + std::string(*why) + ".");
    return false;
}

void DotfileSearch::warn(const struct stat& file, std::string warning) {
    if (seen_.insert({file.st_dev, file.st_ino}).second) {
        warnings.push_back(std::move(warning));
    }
}

// The nearest trusted file that names something: each candidate in turn, from its own
// folder up to "/".
DotfileSearch nearestDotfile(const std::vector<std::string>& candidates) {
    DotfileSearch search;
    for (const auto& candidate : candidates) {
        search.walk(candidate);
        if (search.found) {
            break;
        }
    }
    return search;
}

std::optional<std::string> readDotfileReference(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const UniqueFd at(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat entry {};
    if (!at || ::fstatat(at.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    // Only a regular file is opened: opening a device can have effects of its own.
    UniqueFd fd;
    if (S_ISREG(entry.st_mode)) {
        fd = openNoFollow(at.get(), name.c_str());
    } else if (S_ISLNK(entry.st_mode)) {
        fd = std::move(openLinkInside(at.get(), folder, name.c_str()).fd);
    }
    return referenceIn(fd, entry);
}

} // namespace twinlantern
