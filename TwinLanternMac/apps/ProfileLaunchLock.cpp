/*
 * Serialises launches per profile through a lock file in a private folder. A profile's key is its
 * data folder in compared form, or "default", and it is hashed into a name like
 * ".launch-<hex>.lock". The constructor opens that file and polls for the lock until the wait runs
 * out. held_ is true only when the lock was taken, and release closes the file and clears it.
 */
#include "TwinLanternMac/apps/ProfileLaunchLock.h"

#include "TwinLanternMac/apps/DesktopLauncher.h"
#include "core/base/PrivateFolder.h"
#include "core/base/TwinLanternError.h"

#include <cstdio>
#include <thread>

namespace twinlantern {

namespace {
constexpr std::uint64_t start = 1469598103934665603ULL; // not FNV's published basis
constexpr std::uint64_t prime = 1099511628211ULL;
constexpr std::chrono::milliseconds retry{50};
} // namespace

std::uint64_t ProfileLaunchLock::hash(const std::string& key) {
    std::uint64_t value = start;
    // Each byte is mixed in by xor then multiply, wrapping modulo 2^64; an empty key hashes to
    // start.
    for (unsigned char byte : key) {
        value ^= byte;
        value *= prime;
    }
    return value;
}

std::string ProfileLaunchLock::fileName(const std::string& key) {
    char hex[17];
    // At most 16 hex digits plus the NUL fit in 17 bytes. %llx drops leading zeros, so names can
    // be shorter.
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash(key)));
    return std::string(".launch-") + hex + ".lock";
}

std::string ProfileLaunchLock::key(const std::optional<std::string>& userDataDirectory) {
    return userDataDirectory ? DesktopLauncher::compareForm(*userDataDirectory) : "default";
}

ProfileLaunchLock::ProfileLaunchLock(const std::string& directory, const std::string& key,
                                     std::chrono::milliseconds wait) {
    // Another user who could change the folder could plant a link, hold the lock or
    // swap the data folders beside it.
    const UniqueFd folder = openPrivateFolder(directory);
    path_ = directory + "/" + fileName(key);
    ErrorOr<LockFile, LockFileError> opened = LockFile::openIn(folder.get(), fileName(key));
    if (!opened) {
        throw TwinLanternError::io(opened.error().foreign ? "Couldn't open " + path_ + ": " +
                                                                opened.error().problem() + "."
                                                          : "Couldn't open " + path_);
    }
    file_ = std::move(*opened);
    // Not getting the lock is no error: held_ stays false and the caller must check it. With a 50
    // ms retry, a 1 s wait makes about 20 tries.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (file_.tryLock()) {
            held_ = true;
            return;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return;
        }
        std::this_thread::sleep_for(retry);
    }
}

void ProfileLaunchLock::release() {
    file_.close();
    held_ = false;
}

} // namespace twinlantern
