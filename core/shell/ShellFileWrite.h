#pragma once

#include "core/base/ErrorOr.h"

#include <sys/types.h>

#include <string>
#include <string_view>

namespace twinlantern {

// The temporary file a write goes through before it takes the file's place: folder +
// "/." + name + ".twinlantern-tmp." + pid. A killed run's leftover is hidden, and plainly
// ours.
std::string shellTemporaryPath(const std::string& target);
// Whether a folder entry is that temporary file for `name`, of any process.
bool isShellTemporaryOf(std::string_view entry, std::string_view name);
// Whether it is one for any name.
bool isShellTemporary(std::string_view entry);

// Replaces the file at the end of path's links atomically, so a link into a dotfiles
// folder stays a link; a folder, pipe or device there is refused. The new file gets the
// replaced file's permission bits when keepMode is set and a file is there, else mode.
ErrorOr<void> writeShellFile(const std::string& path, std::string_view bytes, mode_t mode,
                             bool keepMode);

} // namespace twinlantern
