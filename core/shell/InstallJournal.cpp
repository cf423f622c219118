/*
 * Records each change an install makes in entries_, so that a failure can undo the changes in
 * reverse order. createDirectories logs the folders it made and the modes it changed. keep and
 * keepRecord set the old item aside under a per-process ".tmp.<pid>.kept" name beside it, so they
 * must be called before the step replaces it. backingUp and wroteShellFile log backups and
 * shell-file writes. commit deletes the kept copies; rollBack puts everything back newest first
 * but leaves the record, backups and folder modes alone once a shell file can't be restored. The
 * destructor rolls back when neither commit nor rollBack has run.
 */
#include "core/shell/InstallJournal.h"

#include "core/base/FileUtil.h"
#include "core/base/TwinLanternError.h"
#include "core/shell/ShellFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace twinlantern {

namespace {

// An empty string is not all digits, so a name ending in ".tmp." alone is not taken as ours.
bool allDigits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A second name for the item at `from`, leaving it where it is; errno on failure.
int keepCopy(const std::string& from, const std::string& to, const struct stat& st) {
    // A hard link keeps the same file, with its mode and owner, without copying. With flags 0, a
    // symlink at `from` is linked as itself rather than followed.
    if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) == 0) {
        return 0;
    }
    // A file system without hard links: a copy of the link or the file does as well.
    if (S_ISLNK(st.st_mode)) {
        // One byte more than lstat reported, so a target that grew since then fills the buffer and
        // is caught below instead of being cut short unnoticed.
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        // readlink neither adds a terminator nor reports truncation, so a full buffer means the
        // target did not fit.
        if (n < 0 || static_cast<std::size_t>(n) == target.size()) {
            return n < 0 ? errno : ENAMETOOLONG;
        }
        target.resize(static_cast<std::size_t>(n));
        return ::symlink(target.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    if (!S_ISREG(st.st_mode)) {
        // Any other type, such as a pipe or device, gets linkat's error back.
        return errno;
    }
    // No size limit here: the whole file is read so the copy is complete.
    const ErrorOr<std::string> bytes = readWholeFile(from, SIZE_MAX);
    if (!bytes) {
        return bytes.error().value();
    }
    // The copy keeps the original's permission bits but not its owner, since it is a new file.
    if (auto written = writeFileAtomically(to, *bytes, st.st_mode & 07777); !written) {
        return written.error().code.value();
    }
    return 0;
}

} // namespace

// The outcome of the rollback is dropped here, because a destructor has no one to report to.
InstallJournal::~InstallJournal() {
    if (!done_) {
        (void)rollBack();
    }
}

// For example, "/h/.zshrc" in process 42 becomes "/h/.zshrc.tmp.42.kept". The pid keeps concurrent
// runs apart.
std::string InstallJournal::keptName(const std::string& path) {
    return path + ".tmp." + std::to_string(::getpid()) + ".kept";
}

// Matches the shell-write temporary and three forms after the last ".tmp.": "x.tmp.42",
// "x.tmp.42.7" and "x.tmp.42.kept". For "a.tmp.x", rest is "x", which is not all digits, so the
// result is false.
bool InstallJournal::isLeftover(std::string_view name) {
    if (isShellTemporary(name)) {
        return true;
    }
    const auto at = name.rfind(".tmp.");
    if (at == std::string_view::npos) {
        return false;
    }
    std::string_view rest = name.substr(at + 5);
    const auto dot = rest.find('.');
    if (dot == std::string_view::npos) {
        return allDigits(rest); // a program copy's temporary file
    }
    const std::string_view tail = rest.substr(dot + 1);
    return allDigits(rest.substr(0, dot)) && (allDigits(tail) || tail == "kept");
}

// Only "<name>.tmp.<digits>.<digits>" counts, besides the shell-write form. "claude.tmp.42.3"
// matches; "claude.tmp.42" and "claude.tmp.42.kept" do not.
bool InstallJournal::isTemporaryOf(std::string_view entry, std::string_view name) {
    if (isShellTemporaryOf(entry, name)) {
        return true;
    }
    if (!entry.starts_with(name) || !entry.substr(name.size()).starts_with(".tmp.")) {
        return false;
    }
    const std::string_view rest = entry.substr(name.size() + 5);
    const auto dot = rest.find('.');
    return dot != std::string_view::npos && allDigits(rest.substr(0, dot)) &&
           allDigits(rest.substr(dot + 1));
}

// Walks each prefix, starting after the root slash. "/a/b/c" checks "/a", then "/a/b", then
// "/a/b/c"; the last pass has end == npos, so substr takes the whole path.
void InstallJournal::createDirectories(const std::string& path, mode_t mode) {
    const std::string what = "create " + paths_.abbreviate(path);
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        struct stat st {};
        // stat follows links, so a link to a folder counts as a folder here.
        if (::stat(prefix.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                throw TwinLanternError::ioErrno(what, ENOTDIR);
            }
        } else if (errno != ENOENT) {
            throw TwinLanternError::ioErrno(what, errno);
        } else if (::mkdir(prefix.c_str(), 0700) == 0) {
            entries_.push_back({Kind::folder, prefix});
            // The umask must not decide who may put programs on the user's PATH.
            if (::chmod(prefix.c_str(), mode) != 0) {
                throw TwinLanternError::ioErrno(what, errno);
            }
            // A folder this call has just made needs no owner check. Every deeper prefix is then
            // missing and is made too.
            if (end == std::string::npos) {
                return;
            }
            continue;
        } else if (errno != EEXIST || ::stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            throw TwinLanternError::ioErrno(what, errno);
        }
        // Existing intermediate folders are neither tightened nor owner-checked; only the final
        // path is.
        if (end != std::string::npos) {
            continue;
        }
        // There already: ours to tighten, or another user's and not to be used at all. Its
        // parent is the user's home or a folder closed just before, so no one can swap it.
        if (st.st_uid != ::geteuid()) {
            throw TwinLanternError::io("Couldn't use " + paths_.abbreviate(path) +
                                       ": it belongs to another user.");
        }
        if ((st.st_mode & 07777) != mode) {
            if (::chmod(path.c_str(), mode) != 0) {
                throw TwinLanternError::ioErrno(what, errno);
            }
            // The old mode is logged only after chmod succeeds, so rollBack restores just what was
            // changed.
            entries_.push_back({Kind::mode, path, {}, false, {}, st.st_mode & 07777});
        }
        return;
    }
}

void InstallJournal::keep(const std::string& path, bool folderGoesToo) {
    keepAs(Kind::kept, path, folderGoesToo);
}

void InstallJournal::keepRecord(const std::string& path) {
    keepAs(Kind::record, path, false);
}

// A missing path is logged with an empty kept name, which makes rollBack delete whatever the step
// puts there.
void InstallJournal::keepAs(Kind kind, const std::string& path, bool folderGoesToo) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            throw TwinLanternError::ioErrno("write " + paths_.abbreviate(path), errno);
        }
        entries_.push_back({kind, path});
        return;
    }
    // No entry at all, so rollBack leaves the folder untouched.
    if (S_ISDIR(st.st_mode) && !folderGoesToo) {
        return; // the step fails on it and changes nothing
    }
    // A leftover kept copy from an earlier run with the same pid would block the link or rename.
    const std::string kept = keptName(path);
    (void)removeTreeWithoutFollowing(kept);
    // A folder is removed by the step, never replaced in place: it can wait aside.
    const int err = S_ISDIR(st.st_mode) ? (::rename(path.c_str(), kept.c_str()) == 0 ? 0 : errno)
                                        : keepCopy(path, kept, st);
    if (err != 0) {
        ::unlink(kept.c_str());
        throw TwinLanternError::ioErrno("write " + paths_.abbreviate(path), err);
    }
    // Logged only once the old item is safely aside under the kept name.
    entries_.push_back({kind, path, kept});
}

// Here path holds the backup and kept holds the shell file. rollBack matches kept against the Left
// paths, and commit never deletes it because it handles only kept and record entries.
void InstallJournal::backingUp(const std::string& shellFile, const std::string& backup) {
    entries_.push_back({Kind::backup, backup, shellFile});
}

void InstallJournal::wroteShellFile(const std::string& path, bool existed, std::string before) {
    entries_.push_back({Kind::shellFile, path, {}, existed, std::move(before)});
}

// done_ is set first, so the destructor won't roll back. Removal failures are ignored, and
// entries_ is left as it is.
void InstallJournal::commit() {
    done_ = true;
    for (const Entry& entry : entries_) {
        if ((entry.kind == Kind::kept || entry.kind == Kind::record) && !entry.kept.empty()) {
            (void)removeTreeWithoutFollowing(entry.kept);
        }
    }
}

// With no kept name, nothing stood at the path before, so whatever the step created goes. unlink
// fails on a folder and leaves it.
void InstallJournal::putBack(const Entry& entry) noexcept {
    if (entry.kept.empty()) {
        ::unlink(entry.path.c_str());
        return;
    }
    struct stat st {};
    // rename can't put a folder over a non-folder, so the link in its place is removed first.
    if (::lstat(entry.kept.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ::unlink(entry.path.c_str()); // the link that took the folder's place
    }
    // Two names of one file: rename does nothing and succeeds, so the second goes.
    if (::rename(entry.kept.c_str(), entry.path.c_str()) == 0) {
        ::unlink(entry.kept.c_str());
    }
}

// done_ stops the destructor from undoing the steps a second time. Because entries run newest
// first, shell files are handled before the record, backups and modes logged earlier. For example,
// after mkdir, mode, keepRecord, backingUp and wroteShellFile, a failed shell-file restore fills
// left first. That failed file keeps its backup, the record stays as written with its kept copy
// deleted, and the folder mode stays tightened.
std::vector<InstallJournal::Left> InstallJournal::rollBack() noexcept {
    done_ = true;
    std::vector<Left> left;
    const auto leftBehind = [&left](const std::string& path) {
        return std::any_of(left.begin(), left.end(),
                           [&path](const Left& file) { return file.path == path; });
    };
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        switch (it->kind) {
        // Done last among a folder's contents, so it is empty unless something was left behind.
        case Kind::folder:
            ::rmdir(it->path.c_str()); // one that holds what stays is not empty
            break;
        case Kind::mode:
            // What stays for removal stays in folders closed to others.
            if (left.empty()) {
                ::chmod(it->path.c_str(), it->mode);
            }
            break;
        case Kind::kept:
            putBack(*it);
            break;
        case Kind::record:
            if (left.empty()) {
                putBack(*it);
            } else {
                if (!it->kept.empty()) {
                    (void)removeTreeWithoutFollowing(it->kept);
                }
            }
            break;
        case Kind::backup:
            // kept holds the shell file this backup was made of.
            if (!leftBehind(it->kept)) {
                ::unlink(it->path.c_str());
            }
            break;
        case Kind::shellFile: {
            int error = 0;
            if (it->existed) {
                // With keepMode true the file keeps its current bits, and 0644 applies only if
                // nothing is there now.
                if (auto written = writeShellFile(it->path, it->before, 0644, true); !written) {
                    error = written.error().value();
                }
            } else if (auto target = finalLinkTarget(it->path)) {
                if (::unlink(target->c_str()) != 0 && errno != ENOENT) {
                    error = errno;
                }
            } else if (target.error().value() != ENOENT) {
                error = target.error().value();
            }
            if (error != 0) {
                left.push_back({it->path, error});
            }
            break;
        }
        }
    }
    return left;
}

} // namespace twinlantern
