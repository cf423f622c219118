/*
 * Filesystem and process helpers for tests: temporary folders removed with their contents, a
 * scoped working folder, file reads and writes, lstat-based queries that never follow links, line
 * splitting, polling, a liveness check through /proc, and running a function in a forked child to
 * collect its text. Helpers that create or read throw std::runtime_error on failure. The queries
 * instead return 0, false or an empty result.
 */
#include "tests/support/TestSupport.h"

#include "core/base/FileUtil.h"
#include "core/base/UniqueFd.h"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace twinlantern::testing {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp replaces the XXXXXX in place, hence pattern.data().
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tl-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Resolve /tmp links so paths compare equal to what the kernel reports.
    char resolved[PATH_MAX];
    // When realpath fails the unresolved path is kept.
    path_ = ::realpath(pattern.c_str(), resolved) != nullptr ? resolved : pattern;
}

TempDir::~TempDir() {
    removeTree(path_);
}

WorkingFolder::WorkingFolder(const std::string& folder)
    : before_(std::filesystem::current_path().string()) {
    std::filesystem::current_path(folder);
}

WorkingFolder::~WorkingFolder() {
    std::error_code ignored;
    std::filesystem::current_path(before_, ignored);
}

void writeFile(const std::string& path, std::string_view bytes, mode_t mode) {
    auto slash = path.rfind('/');
    // slash > 0 skips the root folder as a parent; a path with no slash is written in the working
    // folder without creating anything.
    if (slash != std::string::npos && slash > 0) {
        makeDirs(path.substr(0, slash));
    }
    // "wb" truncates an existing file; the mode is applied afterwards with chmod, so it is not
    // narrowed by the umask.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    ::chmod(path.c_str(), mode);
}

std::string readFile(const std::string& path) {
    // SIZE_MAX places no cap on the size read.
    ErrorOr<std::string> r = readWholeFile(path, SIZE_MAX);
    if (!r) {
        throw std::runtime_error("cannot read " + path);
    }
    return *r;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t fileMode(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return 0;
    }
    // 07777 keeps the setuid, setgid and sticky bits along with the permissions; a missing path
    // and a file with no bits set both give 0.
    return st.st_mode & 07777;
}

void makeDirs(const std::string& path) {
    if (!makeDirectories(path, 0755)) {
        throw std::runtime_error("cannot create " + path);
    }
}

// The first pass makes every folder 0700 so that even unreadable or unwritable ones can be listed
// and emptied; the second, with FTW_DEPTH, removes children before their folder.
void removeTree(const std::string& path) {
    ::nftw(
        path.c_str(),
        // Only folders need opening up, and chmod would follow a link out of the tree
        // (to the built resolver, to /dev/null).
        [](const char* p, const struct stat*, int type, struct FTW*) {
            if (type == FTW_D || type == FTW_DNR) {
                ::chmod(p, 0700);
            }
            return 0;
        },
        32, FTW_PHYS);
    ::nftw(
        path.c_str(),
        [](const char* p, const struct stat*, int, struct FTW*) { return ::remove(p); }, 32,
        FTW_DEPTH | FTW_PHYS);
}

// "a\n\nb\n" gives {"a", "", "b"}: a final newline adds no empty line, and "" gives none.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        auto lf = text.find('\n');
        out.emplace_back(text.substr(0, lf));
        if (lf == std::string_view::npos) {
            break;
        }
        text.remove_prefix(lf + 1);
    }
    return out;
}

ino_t inode(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(path, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// done is checked before the deadline, so a condition that already holds returns true even with a
// zero limit.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool processRuns(pid_t pid) {
    const ErrorOr<std::string> r = readWholeFile("/proc/" + std::to_string(pid) + "/stat", 1 << 16);
    if (!r) {
        return false; // reaped: nothing left to read
    }
    const std::string& stat = *r;
    // The command name sits in parentheses and may itself contain ')' or spaces, so the last ')'
    // is used; the state letter follows ") ", for example "12 (a) b) Z ..." gives 'Z'.
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

std::string textFromChild(const std::function<std::string()>& fn) {
    int fds[2];
    // O_CLOEXEC keeps the pipe's ends from leaking into programs the test starts.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        return {};
    }
    UniqueFd in(fds[0]);
    UniqueFd out(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return {};
    }
    if (pid == 0) {
        // rc stays 1 when fn throws; _exit skips the test process's exit handlers and static
        // destructors in the child.
        int rc = 1;
        try {
            const std::string text = fn();
            rc = writeAll(out.get(), text) ? 0 : 1;
        } catch (...) {
        }
        ::_exit(rc);
    }
    // The parent's write end is closed, or read would never see end of file after the child exits.
    out.close();
    std::string text;
    char buffer[4096];
    for (ssize_t n;
         (n = ::read(in.get(), buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);) {
        if (n > 0) {
            text.append(buffer, std::size_t(n));
        }
    }
    int status = 0;
    // The child is reaped so no zombie stays behind; its status is not used, only the text read.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return text;
}

} // namespace twinlantern::testing
