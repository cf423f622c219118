#pragma once

#include "core/base/ErrorOr.h"
#include "core/base/UniqueFd.h"

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace twinlantern {

// Every call here reports a failure as the errno of the call that failed, in ErrorOr.

// A file opened for reading that is known to be regular and within a size limit.
struct OpenedFile {
    UniqueFd fd;
    std::size_t size = 0; // from fstat
};

// Opens a file we do not own without blocking on a FIFO or taking a terminal, then
// refuses a folder (EISDIR), anything else that is not a regular file (EINVAL) and a file
// larger than maxBytes (EFBIG), all before a byte is read.
ErrorOr<OpenedFile> openRegularFile(const std::string& path, std::size_t maxBytes);

// Reads until end-of-file or capacity bytes, resuming after EINTR; the bytes read.
ErrorOr<std::size_t> readUpTo(int fd, char* buffer, std::size_t capacity);

// The whole of a regular file of at most maxBytes, through openRegularFile; a file that
// grows past the limit while it is read is refused with EFBIG.
ErrorOr<std::string> readWholeFile(const std::string& path, std::size_t maxBytes);

// target + ".tmp." + pid + "." + a secure random 32-bit number.
std::string temporaryPathFor(const std::string& target);

// Why an atomic write failed, and at which stage.
struct AtomicWriteError {
    enum class Stage {
        create, // the temporary file could not be created
        write,  // writing, fsync or rename failed; the temporary file is gone
    };
    Stage stage;
    std::error_code code;
    std::string temporaryPath;
};

// Temporary file beside the target (O_EXCL, created with the final mode so a private
// file's text is never readable by others), all bytes, fsync, rename. The mode is set
// with fchmod so the umask does not decide it. On failure the target is untouched and
// no temporary file is left.
ErrorOr<void, AtomicWriteError> writeFileAtomically(const std::string& target,
                                                    std::string_view bytes, mode_t mode);

// The same through a temporary name the caller chooses. Whatever stands there (a stale
// file of an earlier run, a planted link) is unlinked first, never followed, and the
// temporary file is then made with O_EXCL | O_NOFOLLOW.
ErrorOr<void, AtomicWriteError> writeFileAtomicallyVia(const std::string& target,
                                                       const std::string& temporary,
                                                       std::string_view bytes, mode_t mode);

// The name a chain of symbolic links at path ends in, whether or not anything is there
// (a dangling link gives the missing file it names); path itself when it is no link.
// ELOOP after 40 links.
ErrorOr<std::string> finalLinkTarget(const std::string& path);

// How writeFileThroughLinks replaces a file.
struct ThroughLinks {
    // Keep the replaced file's permission bits; otherwise it gets newMode too.
    bool keepMode = true;
    // The temporary file's path for the target; unset, writeFileAtomically's own name.
    std::function<std::string(const std::string&)> temporaryFor;
};

// Replaces the file at the end of path's links atomically, so a link into a dotfiles
// folder stays a link; a folder, pipe or device there is refused. The new file gets
// newMode when nothing is there yet (or `how` doesn't keep the mode).
ErrorOr<void> writeFileThroughLinks(const std::string& path, std::string_view bytes, mode_t newMode,
                                    const ThroughLinks& how = {});

// Removes path and, when it is a folder, everything in it, depth first; links are
// removed as links and never followed. Nothing there is fine.
ErrorOr<void> removeTreeWithoutFollowing(const std::string& path);

// Writes all of bytes to fd, resuming after partial writes and EINTR.
ErrorOr<void> writeAll(int fd, std::string_view bytes);

// mkdir -p with the given mode for the folders it creates.
ErrorOr<void> makeDirectories(const std::string& path, mode_t mode);

} // namespace twinlantern
