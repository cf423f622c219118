/*
 * POSIX file helpers that return ErrorOr with errno codes: bounded reads of regular files, atomic
 * replacement, link following, tree removal and recursive mkdir. readWholeFile opens through
 * openRegularFile and fills its buffer with readUpTo. writeFileAtomically names a temporary with
 * temporaryPathFor and hands it to writeFileAtomicallyVia, which writes, fsyncs and renames over
 * the target. writeFileThroughLinks first resolves the path with finalLinkTarget, then replaces
 * the file at the end of the chain. Atomic-write failures carry a stage and the temporary path;
 * the other helpers give only the code.
 */
#include "core/base/FileUtil.h"

#include "core/base/Random.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

namespace twinlantern {

// O_NONBLOCK keeps the open from waiting on a FIFO with no writer. fstat runs on the descriptor,
// so the file checked is the one opened. Directories give EISDIR and other non-regular files
// EINVAL. A size over maxBytes gives EFBIG before any byte is read.
ErrorOr<OpenedFile> openRegularFile(const std::string& path, std::size_t maxBytes) {
    OpenedFile file;
    file.fd.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.fd) {
        return lastErrno();
    }
    struct stat st {};
    if (::fstat(file.fd.get(), &st) != 0) {
        return lastErrno();
    }
    if (!S_ISREG(st.st_mode)) {
        return errnoCode(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    if (static_cast<std::uint64_t>(st.st_size) > maxBytes) {
        return errnoCode(EFBIG);
    }
    file.size = static_cast<std::size_t>(st.st_size);
    return file;
}

// Retries EINTR and keeps reading until the buffer is full or read returns 0, so a short count
// means end of file. An error discards the bytes already read.
ErrorOr<std::size_t> readUpTo(int fd, char* buffer, std::size_t capacity) {
    std::size_t used = 0;
    while (used < capacity) {
        const ssize_t n = ::read(fd, buffer + used, capacity - used);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastErrno();
        }
        if (n == 0) {
            break;
        }
        used += static_cast<std::size_t>(n);
    }
    return used;
}

// limit is maxBytes + 1 so one extra byte can reveal growth past the cap; SIZE_MAX is left as is
// to avoid overflow. With maxBytes 100 and size 10, the buffer is 11 bytes, and 10 read means
// done.
ErrorOr<std::string> readWholeFile(const std::string& path, std::size_t maxBytes) {
    ErrorOr<OpenedFile> opened = openRegularFile(path, maxBytes);
    if (!opened) {
        return opened.error();
    }
    OpenedFile& file = *opened;
    const std::size_t limit = maxBytes == SIZE_MAX ? maxBytes : maxBytes + 1;
    // One byte more than the size, so end-of-file shows without a second buffer.
    std::string bytes(std::min(limit, file.size + 1), '\0');
    std::size_t used = 0;
    for (;;) {
        const ErrorOr<std::size_t> n =
            readUpTo(file.fd.get(), bytes.data() + used, bytes.size() - used);
        if (!n) {
            return n.error();
        }
        used += *n;
        if (used < bytes.size()) {
            break;
        }
        // Full: the file has grown since fstat (or reports no size, as /proc files do).
        if (used > maxBytes) {
            return errnoCode(EFBIG);
        }
        // If the buffer fills, it grows to min(limit, max(65536, size * 2)). With maxBytes 100, an
        // 11-byte buffer grows to 101; filling all 101 makes used exceed 100, giving EFBIG.
        bytes.resize(std::min(limit, std::max<std::size_t>(65536, bytes.size() * 2)));
    }
    if (used > maxBytes) {
        return errnoCode(EFBIG);
    }
    bytes.resize(used);
    return bytes;
}

// The pid and a random number keep concurrent writers apart. The temporary sits next to the
// target, so rename stays on one filesystem.
std::string temporaryPathFor(const std::string& target) {
    return target + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(secureRandomU32());
}

// Loops over partial writes and retries EINTR until every byte is written.
ErrorOr<void> writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return lastErrno();
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

ErrorOr<void, AtomicWriteError> writeFileAtomically(const std::string& target,
                                                    std::string_view bytes, mode_t mode) {
    return writeFileAtomicallyVia(target, temporaryPathFor(target), bytes, mode);
}

// Any stale temporary is unlinked first, because O_EXCL would refuse it. O_NOFOLLOW refuses a link
// at the temporary path. fchmod sets the exact mode despite the umask. fsync and a checked close
// come before rename, so the target is either the old file or the complete new one. Only a create
// failure reports Stage::create; everything after reports Stage::write.
ErrorOr<void, AtomicWriteError> writeFileAtomicallyVia(const std::string& target,
                                                       const std::string& temp,
                                                       std::string_view bytes, mode_t mode) {
    ::unlink(temp.c_str());
    UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (!fd) {
        return AtomicWriteError{AtomicWriteError::Stage::create, lastErrno(), temp};
    }
    // Closes the descriptor before unlinking, so no failure path leaves a temporary behind.
    auto fail = [&](std::error_code code) {
        fd.reset();
        ::unlink(temp.c_str());
        return AtomicWriteError{AtomicWriteError::Stage::write, code, temp};
    };
    if (::fchmod(fd.get(), mode) != 0) {
        return fail(lastErrno());
    }
    if (auto written = writeAll(fd.get(), bytes); !written) {
        return fail(written.error());
    }
    if (::fsync(fd.get()) != 0) {
        return fail(lastErrno());
    }
    if (fd.close() != 0) {
        return fail(lastErrno());
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const std::error_code code = lastErrno();
        ::unlink(temp.c_str());
        return AtomicWriteError{AtomicWriteError::Stage::write, code, temp};
    }
    return {};
}

// Follows a chain of up to 40 links; a 41st gives ELOOP, which is set at the end of each hop. A
// relative target is resolved against the link's folder, so /a/link pointing to b becomes /a/b. A
// dangling link yields the missing path, so a write can create it. A readlink that fills the
// buffer sized from lstat means the link changed, giving ENAMETOOLONG.
ErrorOr<std::string> finalLinkTarget(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0) {
            if (errno == ENOENT) {
                return current; // the missing file a dangling link names
            }
            break;
        }
        if (!S_ISLNK(st.st_mode)) {
            return current;
        }
        std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
        if (n < 0) {
            break;
        }
        if (static_cast<std::size_t>(n) == target.size()) {
            errno = ENAMETOOLONG; // the link changed under us
            break;
        }
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (!next.starts_with('/')) {
            const auto slash = current.rfind('/');
            next =
                (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + next;
        }
        current = std::move(next);
        errno = ELOOP;
    }
    return lastErrno();
}

// stat follows links here, so the check is on the final file. A missing target is created with
// newMode. With keepMode, an existing file keeps its 07777 bits, setuid and sticky included.
// temporaryFor lets the caller choose the temporary path. Only the error code of the atomic write
// is returned.
ErrorOr<void> writeFileThroughLinks(const std::string& path, std::string_view bytes, mode_t newMode,
                                    const ThroughLinks& how) {
    const ErrorOr<std::string> target = finalLinkTarget(path);
    if (!target) {
        return target.error();
    }
    // A link to a device or pipe is not replaced: rename would put a file in its place.
    struct stat st {};
    const bool exists = ::stat(target->c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        return errnoCode(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    const mode_t mode = exists && how.keepMode ? (st.st_mode & 07777) : newMode;
    auto written = how.temporaryFor
                       ? writeFileAtomicallyVia(*target, how.temporaryFor(*target), bytes, mode)
                       : writeFileAtomically(*target, bytes, mode);
    if (!written) {
        return written.error().code;
    }
    return {};
}

namespace {
// A non-zero return stops nftw, which then returns that errno.
int removeEntry(const char* path, const struct stat*, int, struct FTW*) {
    return ::remove(path) == 0 ? 0 : errno;
}
} // namespace

// A missing path counts as success. A non-directory, including a link to a directory, is unlinked
// itself. FTW_DEPTH removes contents before their folder, FTW_PHYS never follows links, and at
// most 16 descriptors are open at once. A positive result is the callback's errno; -1 is nftw's
// own failure.
ErrorOr<void> removeTreeWithoutFollowing(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            return {};
        }
        return lastErrno();
    }
    if (!S_ISDIR(st.st_mode)) {
        if (::unlink(path.c_str()) == 0) {
            return {};
        }
        return lastErrno();
    }
    // Depth first, links removed as links.
    const int failed = ::nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (failed == 0) {
        return {};
    }
    return failed > 0 ? errnoCode(failed) : lastErrno();
}

// Parents are made first by recursion, and each new folder gets mode through chmod whatever the
// umask. An existing folder succeeds without a mode change; an existing non-folder gives ENOTDIR.
// slash > 0 keeps "/x" from recursing on an empty string. EEXIST from a concurrent creator still
// counts as success. For "a/b/c" with only "a" present, a/b and then a/b/c are made.
ErrorOr<void> makeDirectories(const std::string& path, mode_t mode) {
    if (path.empty()) {
        return errnoCode(ENOENT);
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            return {};
        }
        return errnoCode(ENOTDIR);
    }
    auto slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto parent = makeDirectories(path.substr(0, slash), mode); !parent) {
            return parent;
        }
    }
    if (::mkdir(path.c_str(), mode) != 0) {
        if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            return {};
        }
        return lastErrno();
    }
    // The umask must not decide the mode.
    if (::chmod(path.c_str(), mode) != 0) {
        return lastErrno();
    }
    return {};
}

} // namespace twinlantern
