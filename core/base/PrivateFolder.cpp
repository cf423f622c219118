#include "core/base/PrivateFolder.h"

#include "core/base/FolderWriters.h"
#include "core/base/TwinLanternError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string_view>

namespace twinlantern {

namespace {

constexpr int maxLinks = 40;

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw TwinLanternError::io("Couldn't use " + path + ": " + why + ".");
}

bool oursOrRoots(const struct stat& st) {
    return st.st_uid == 0 || st.st_uid == ::geteuid();
}

// Why someone else could change what the folder holds, or "" when only this user or root
// can; in a sticky one others may add entries but never move or remove ours.
std::string problemOnTheWay(FolderWriters& writers, int folder, const struct stat& st,
                            const std::string& shown) {
    if (!oursOrRoots(st)) {
        return shown + " is owned by another user";
    }
    if ((st.st_mode & S_ISVTX) == 0 && writers.othersMayWrite(folder, st)) {
        return "other users may write to " + shown;
    }
    return {};
}

// The names of a path in order; "." and empty ones add nothing.
void prependNames(std::deque<std::string>& names, std::string_view path) {
    std::deque<std::string> found;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        if (!name.empty() && name != ".") {
            found.emplace_back(name);
        }
        path = slash == path.npos ? std::string_view() : path.substr(slash + 1);
    }
    names.insert(names.begin(), found.begin(), found.end());
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

std::string shown(const std::string& folder) {
    return folder.empty() ? "/" : folder;
}

// What the link (an O_PATH descriptor of it) points to; errno set when unreadable.
bool readLink(int link, std::string& target) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(link, "", buffer.data(), buffer.size());
        if (n < 0) {
            return false;
        }
        if (std::size_t(n) < buffer.size()) {
            target.assign(buffer.data(), std::size_t(n));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// The folder a path names, reached a name at a time from "/".
struct Way {
    UniqueFd folder; // O_PATH
    struct stat st {};
    std::string where;  // its path, links resolved; "" for "/"
    std::string unsafe; // why others may change the first folder or link on the way
};

struct WalkOptions {
    bool followLast = false; // a link at the end is a way like any other, not refused
    bool make = false;       // missing folders are made 0700 below a sound way
    const char* verb = "create";
};

Way walk(const std::string& path, const WalkOptions& options, FolderWriters& writers) {
    Way way;
    std::deque<std::string> names;
    prependNames(names, path);
    if (!path.starts_with('/')) {
        const std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
        if (!cwd) {
            throw TwinLanternError::ioErrno(options.verb + (" " + path), errno);
        }
        prependNames(names, cwd.get());
    }
    const auto fail = [&](int error) {
        if (!way.unsafe.empty()) {
            refuse(path, way.unsafe);
        }
        throw TwinLanternError::ioErrno(options.verb + (" " + path), error);
    };
    const auto enter = [&](UniqueFd folder, std::string where) {
        if (!folder || ::fstat(folder.get(), &way.st) != 0) {
            fail(errno);
        }
        way.folder = std::move(folder);
        way.where = std::move(where);
    };
    enter(UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "");
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        // Only the path's own last name: a link's names always come before it.
        const bool last = names.empty();
        // Whatever is looked up in a folder passes through it.
        if (way.unsafe.empty()) {
            way.unsafe = problemOnTheWay(writers, way.folder.get(), way.st, shown(way.where));
        }
        if (name == "..") {
            const std::size_t slash = way.where.rfind('/');
            enter(UniqueFd(::openat(way.folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC)),
                  way.where.substr(0, slash == std::string::npos ? 0 : slash));
            continue;
        }
        const auto lookUp = [&] {
            return UniqueFd(
                ::openat(way.folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        };
        UniqueFd next = lookUp();
        if (!next && errno == ENOENT && options.make) {
            if (!way.unsafe.empty()) {
                fail(ENOENT); // nothing is made where someone else could reach it
            }
            if (::mkdirat(way.folder.get(), name.c_str(), 0700) == 0) {
                // The umask must not decide the mode.
                if (::fchmodat(way.folder.get(), name.c_str(), 0700, 0) != 0) {
                    fail(errno);
                }
            } else if (errno != EEXIST) {
                fail(errno);
            }
            next = lookUp();
        }
        struct stat st {};
        if (!next || ::fstat(next.get(), &st) != 0) {
            fail(errno);
        }
        if (S_ISLNK(st.st_mode)) {
            if (last && !options.followLast) {
                refuse(path, "it is a symbolic link");
            }
            // Its owner could swap a link in a folder others may write to.
            if (way.unsafe.empty() && !oursOrRoots(st) &&
                writers.othersMayWrite(way.folder.get(), way.st)) {
                way.unsafe = joined(way.where, name) + " is owned by another user";
            }
            std::string target;
            if (++links > maxLinks) {
                fail(ELOOP);
            }
            if (!readLink(next.get(), target)) {
                fail(errno);
            }
            if (target.empty()) {
                fail(ENOENT);
            }
            if (target.starts_with('/')) {
                enter(UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)), "");
            }
            prependNames(names, target);
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            fail(ENOTDIR);
        }
        way.folder = std::move(next);
        way.st = st;
        way.where = joined(way.where, name);
    }
    return way;
}

} // namespace

UniqueFd openPrivateFolder(const std::string& path) {
    FolderWriters writers;
    const Way way = walk(path, {.followLast = false, .make = true, .verb = "create"}, writers);
    UniqueFd fd(::openat(way.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        throw TwinLanternError::ioErrno("create " + path, errno);
    }
    if (st.st_uid != ::geteuid()) {
        refuse(path, "it belongs to another user");
    }
    if (writers.othersMayWrite(fd.get(), st)) {
        refuse(path, "other users may write to it");
    }
    if (!way.unsafe.empty()) {
        refuse(path, way.unsafe);
    }
    return fd;
}

std::string makePrivateFolderIn(const std::string& parent, const std::string& prefix) {
    FolderWriters writers;
    const Way way = walk(parent, {.followLast = true, .make = false, .verb = "use"}, writers);
    if (!way.unsafe.empty()) {
        refuse(parent, way.unsafe);
    }
    if (const std::string problem = problemOnTheWay(writers, way.folder.get(), way.st, "it");
        !problem.empty()) {
        refuse(parent, problem);
    }
    std::string folder = parent;
    if (!folder.ends_with('/')) {
        folder += '/';
    }
    folder += prefix + "XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        throw TwinLanternError::ioErrno("create " + folder, errno);
    }
    try {
        (void)openPrivateFolder(folder);
    } catch (const TwinLanternError&) {
        ::rmdir(folder.c_str());
        throw;
    }
    return folder;
}

} // namespace twinlantern
