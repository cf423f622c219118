/*
 * Opens a lock file, either by path or by name inside a folder descriptor, and hands the
 * descriptor to checked, which vets it before a LockFile takes ownership. tryLock and lock then
 * take an exclusive flock, and close releases it.
 */
#include "core/base/LockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace twinlantern {

namespace {
// O_NOFOLLOW refuses a final symbolic link, and O_NONBLOCK keeps open from waiting on a FIFO so
// that checked can reject it. O_NOCTTY keeps a terminal from becoming the controlling one.
constexpr int openFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
} // namespace

ErrorOr<LockFile, LockFileError> LockFile::open(const std::string& path) {
    return checked(UniqueFd(::open(path.c_str(), openFlags, 0600)));
}

ErrorOr<LockFile, LockFileError> LockFile::openIn(int folder, const std::string& name) {
    return checked(UniqueFd(::openat(folder, name.c_str(), openFlags, 0600)));
}

ErrorOr<LockFile, LockFileError> LockFile::checked(UniqueFd fd) {
    struct stat st {};
    if (!fd) {
        return LockFileError{lastErrno()};
    }
    if (::fstat(fd.get(), &st) != 0) {
        return LockFileError{lastErrno()};
    }
    if (!S_ISREG(st.st_mode)) {
        return LockFileError{errnoCode(S_ISDIR(st.st_mode) ? EISDIR : EINVAL)};
    }
    if (st.st_uid != ::geteuid()) {
        // foreign lets problem() say that the file is another user's rather than print
        // strerror(EPERM).
        return LockFileError{errnoCode(EPERM), true};
    }
    if (st.st_nlink == 1) {
        ::fchmod(fd.get(), 0600);
    }
    LockFile file;
    file.fd_ = std::move(fd);
    return file;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    // Without this guard, self-assignment would close the descriptor it is about to keep.
    if (this != &other) {
        close();
        fd_ = std::move(other.fd_);
    }
    return *this;
}

std::string LockFileError::problem() const {
    return foreign ? "it belongs to another user" : std::strerror(code.value());
}

ErrorOr<void> LockFile::tryLock() {
    while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return lastErrno();
        }
    }
    return {};
}

ErrorOr<void> LockFile::lock() {
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return lastErrno();
        }
    }
    return {};
}

void LockFile::close() {
    if (fd_) {
        ::flock(fd_.get(), LOCK_UN);
        fd_.reset();
    }
}

} // namespace twinlantern
