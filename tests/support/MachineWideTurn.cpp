/*
 * Makes test processes on one machine take turns through an exclusive flock on a fixed file in
 * /tmp. Within one process, objects alive at the same time share a single Held through a weak_ptr,
 * so a second turn taken while one is held does not block on the process's own lock. A new lock is
 * taken once none is shared.
 */
#include "tests/support/MachineWideTurn.h"

#include "core/base/UniqueFd.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <mutex>

namespace twinlantern::testing {

struct MachineWideTurn::Held {
    // Read-only is enough for flock, and works whoever made the file first.
    Held()
        : fd(::open("/tmp/twinlantern-tests-machine-wide.lock", O_RDONLY | O_CREAT | O_CLOEXEC,
                    0666)) {
        // When the file can't be opened, no lock is taken and the turn goes ahead without one.
        if (fd) {
            while (::flock(fd.get(), LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    UniqueFd fd;
};

MachineWideTurn::MachineWideTurn() {
    static std::mutex mutex;
    static std::weak_ptr<Held> current;
    const std::lock_guard lock(mutex);
    held_ = current.lock();
    if (!held_) {
        held_ = std::make_shared<Held>();
        current = held_;
    }
}

} // namespace twinlantern::testing
