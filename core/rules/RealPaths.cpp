/*
 * Resolves absolute paths to their real form while remembering every step. resolve takes a path's
 * folder to folderReal, which asks PathUtil::realPath once per distinct folder, or returns it
 * unchanged when it is "/" or lies above the trusted path, and then looks up the last piece with
 * child. child keeps per-folder state in folders_. After enough lookups, or when expect has
 * announced more than listAfter paths for that folder, the folder is listed once, and its entry
 * types answer later lookups without a system call. Links are followed through readlink and walk,
 * and every joined path's outcome is stored in known_, failures included.
 */
#include "core/rules/RealPaths.h"

#include "core/base/PathUtil.h"
#include "core/base/UniqueFd.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace twinlantern {

namespace {

// `path` is `ancestor` or lies below it; both normalised.
bool isPrefixFolder(std::string_view ancestor, std::string_view path) {
    // The boundary check keeps "/a/bc" from counting as inside "/a/b", while "/a/b" and "/a/b/c"
    // pass. An ancestor of "/" fails it for "/a", because the next character is 'a', so callers
    // treat "/" on their own.
    return path.starts_with(ancestor) &&
           (path.size() == ancestor.size() || path[ancestor.size()] == '/');
}

} // namespace

void RealPaths::expect(std::string_view path) {
    const auto slash = path.rfind('/');
    // A path directly under the root, such as "/tmp", has its slash at 0, so its folder is "/".
    const std::string_view folder = slash == 0 ? std::string_view("/") : path.substr(0, slash);
    // Consecutive expects for one folder reuse the cached iterator. std::map iterators survive
    // later insertions, so it stays valid.
    if (lastExpected_ == folders_.end() || lastExpected_->first != folder) {
        lastExpected_ = folders_.find(folder);
        if (lastExpected_ == folders_.end()) {
            lastExpected_ = folders_.emplace(std::string(folder), Folder()).first;
        }
    }
    ++lastExpected_->second.expected;
}

std::optional<std::string> RealPaths::resolve(const std::string& absolute) {
    // The trusted path and every folder above it are already real, so they come back as given
    // without a kernel call. For example, with trust "/home/u/proj", "/home/u" is returned
    // unchanged.
    if (absolute == "/" || (!trusted_.empty() && isPrefixFolder(absolute, trusted_))) {
        return absolute;
    }
    const auto slash = absolute.rfind('/');
    const std::string_view folder =
        slash == 0 ? std::string_view("/") : std::string_view(absolute).substr(0, slash);
    const std::optional<std::string>& realFolder = folderReal(folder);
    if (!realFolder) {
        return std::nullopt;
    }
    int links = 0;
    // The link budget starts at zero for each resolve, so maxLinks bounds a single path's chain of
    // links.
    return child(*realFolder, std::string_view(absolute).substr(slash + 1), links);
}

const std::optional<std::string>& RealPaths::folderReal(std::string_view folder) {
    // Map nodes never move, so the returned reference into folderReals_ stays valid across later
    // insertions.
    if (lastFolder_ != folderReals_.end() && lastFolder_->first == folder) {
        return lastFolder_->second; // rules tend to share a folder
    }
    if (auto it = folderReals_.find(folder); it != folderReals_.end()) {
        lastFolder_ = it;
        return it->second;
    }
    std::optional<std::string> real;
    if (folder == "/" || (!trusted_.empty() && isPrefixFolder(folder, trusted_))) {
        real = std::string(folder);
    } else {
        // A failed lookup is cached as nothing as well, so a missing folder is not asked again.
        real = PathUtil::realPath(std::string(folder)); // the kernel's, in one open
    }
    lastFolder_ = folderReals_.emplace(std::string(folder), std::move(real)).first;
    return lastFolder_->second;
}

// base is real at every step, so ".." can drop its last piece as text without meeting a link. For
// example, base "/a/b" with rest "../c" becomes "/a", then child("/a", "c").
std::optional<std::string> RealPaths::walk(std::string base, std::string_view rest, int& links) {
    while (!rest.empty()) {
        const auto slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            base = PathUtil::parent(base);
            continue;
        }
        auto next = child(base, name, links);
        if (!next) {
            return std::nullopt;
        }
        base = std::move(*next);
    }
    return base;
}

std::optional<std::string> RealPaths::child(const std::string& base, std::string_view name,
                                            int& links) {
    if (lastChild_ == folders_.end() || lastChild_->first != base) {
        lastChild_ = folders_.try_emplace(base).first;
    }
    Folder& folder = lastChild_->second;
    // With expected above 5, the folder is listed on its first lookup and lookups is never
    // counted. Otherwise the sixth lookup raises lookups to 6 and triggers the listing. tried is
    // set whether or not the listing worked.
    if (!folder.tried && (folder.expected > listAfter || ++folder.lookups > listAfter)) {
        folder.tried = true; // a folder too big to list is not read again
        folder.listed = list(base, folder.entries);
    }
    Kind kind = Kind::unknown;
    if (folder.listed) {
        auto it = folder.entries.find(name);
        if (it == folder.entries.end()) {
            return std::nullopt; // the common case of a rule for a folder not made yet
        }
        // DT_UNKNOWN leaves the kind unknown, so lstat decides below.
        if (it->second != DT_UNKNOWN) {
            kind = it->second == DT_LNK ? Kind::link : Kind::other;
        }
    }
    std::string path = PathUtil::join(base, name);
    // A listed entry that is not a link is its own real path, returned with no system call and no
    // cache entry.
    if (kind == Kind::other) {
        return path;
    }
    if (auto it = known_.find(path); it != known_.end()) {
        return it->second;
    }
    if (kind == Kind::unknown) {
        struct stat st {};
        // lstat, not stat, so a link is seen as a link rather than as its target.
        kind = ::lstat(path.c_str(), &st) != 0 ? Kind::missing
               : S_ISLNK(st.st_mode)           ? Kind::link
                                               : Kind::other;
    }
    std::optional<std::string> real;
    if (kind == Kind::other) {
        real = path;
    } else if (kind == Kind::link && ++links <= maxLinks) {
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        // A result filling the whole buffer may be cut short, so it is refused. n > 0 also makes
        // t.front() valid.
        if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
            const std::string_view t(target, static_cast<std::size_t>(n));
            // An absolute target restarts from "/", and a relative one from the link's own folder.
            real = walk(t.front() == '/' ? "/" : base, t, links);
        }
    }
    known_.emplace(std::move(path), real);
    return real;
}

bool RealPaths::list(const std::string& folder, Entries& entries) {
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        // Over maxListed entries, the partial listing is dropped and child falls back to lstat for
        // each name. tried keeps the folder from being listed again.
        if (entries.size() >= maxListed) {
            entries.clear();
            return false; // a huge folder: asking one by one is cheaper
        }
        entries.emplace(entry->d_name, entry->d_type);
    }
    return true;
}

} // namespace twinlantern
