#pragma once

#include "core/base/ErrorOr.h"
#include "core/base/UniqueFd.h"

#include <string>

namespace twinlantern {

// A file held with flock, opened with care: never through a link, never a FIFO, device
// or folder, and only when this user owns it. Made 0600, set with fchmod so the umask
// never widens it (a file with a second hard link is left as it is: that name is not
// ours). Unlocks, then closes, when it goes.
// Why a lock file could not be opened.
struct LockFileError {
    std::error_code code; // EPERM also for a file of another user
    bool foreign = false; // opened, but another user's

    // What went wrong, for a message: that the file is another user's, else strerror.
    std::string problem() const;
};

class LockFile {
public:
    LockFile() = default;
    // Opens path, creating it.
    static ErrorOr<LockFile, LockFileError> open(const std::string& path);
    // The same for name inside an open folder (see openPrivateFolder).
    static ErrorOr<LockFile, LockFileError> openIn(int folder, const std::string& name);

    LockFile(LockFile&& other) noexcept = default;
    LockFile& operator=(LockFile&& other) noexcept;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile() { close(); }

    bool valid() const { return fd_.valid(); }
    explicit operator bool() const { return valid(); }
    int fd() const { return fd_.get(); }

    // LOCK_EX without waiting, EINTR retried (EWOULDBLOCK: held elsewhere).
    ErrorOr<void> tryLock();
    // LOCK_EX, waiting.
    ErrorOr<void> lock();
    // Unlocks and closes; a second call does nothing.
    void close();

private:
    static ErrorOr<LockFile, LockFileError> checked(UniqueFd fd);

    UniqueFd fd_;
};

} // namespace twinlantern
