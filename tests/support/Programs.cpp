/*
 * Runs an executable in a forked child with stdout and stderr going to files in a private
 * temporary folder and stdin reading /dev/null, then waits for it and reads both files back. The
 * working folder, umask, account and alarm from RunOptions are applied in the child before execve.
 * The argv and environment are turned into null-terminated pointer arrays before the fork, so the
 * child only makes system calls. Setup failures in the child exit with 250 and a failed execve
 * with 127, which sets them apart from the program's usual codes.
 */
#include "tests/support/Programs.h"

#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace twinlantern::testing {

namespace {
// The pointers point into the strings' own buffers, so `strings` must outlive the result and must
// not change size; the trailing nullptr ends the array, as execve requires.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) {
        out.push_back(s.data());
    }
    out.push_back(nullptr);
    return out;
}
} // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& argv,
                     const Environment& environment, const RunOptions& options) {
    TempDir capture;
    const std::string outPath = capture / "out", errPath = capture / "err";
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
    }
    // argv is copied because data() on a const string gives const char*, which execve's array
    // cannot hold.
    std::vector<std::string> args = argv;
    std::vector<char*> cEnv = pointers(entries), cArgs = pointers(args);
    // With emptyArgv this array holding only the terminator is passed, so the program sees argc ==
    // 0.
    char* none[] = {nullptr};

    const pid_t pid = ::fork();
    if (pid == 0) {
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 ||
            (!options.cwd.empty() && ::chdir(options.cwd.c_str()) != 0)) {
            ::_exit(250);
        }
        const int null = ::open("/dev/null", O_RDONLY);
        if (null < 0 || ::dup2(null, 0) < 0) {
            ::_exit(250);
        }
        if (options.umask) {
            ::umask(*options.umask);
        }
        // The capture files are open already: the account need not reach them.
        if (options.user) {
            // The groups and gid are set before setuid, because once setuid drops root the process
            // can no longer change either.
            const gid_t groups[] = {options.user->second};
            if (::setgroups(1, groups) != 0 || ::setgid(options.user->second) != 0 ||
                ::setuid(options.user->first) != 0) {
                ::_exit(250);
            }
        }
        ::alarm(options.timeoutSeconds);
        ::execve(program.c_str(), options.emptyArgv ? none : cArgs.data(), cEnv.data());
        ::_exit(127);
    }
    RunResult result;
    int status = 0;
    pid_t waited;
    // A signal arriving during the wait only retries it; any other failure leaves exitCode at -1.
    while ((waited = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (pid > 0 && waited == pid) {
        // For example, a program ended by SIGALRM (14) after timeoutSeconds gives 142.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A capture file may be missing when the child could not create it, so an empty string stands
    // in.
    result.out = exists(outPath) ? readFile(outPath) : std::string();
    result.err = exists(errPath) ? readFile(errPath) : std::string();
    return result;
}

// argv.at(0) throws std::out_of_range on an empty argv.
RunResult runProgram(const std::vector<std::string>& argv, const Environment& environment) {
    return runProgram(argv.at(0), argv, environment);
}

} // namespace twinlantern::testing
