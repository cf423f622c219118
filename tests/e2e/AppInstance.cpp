/*
 * Starts the application binary as a child process for end-to-end tests and lets the test watch
 * and stop it. The constructor builds one command line: optionally setpriv to switch user,
 * optionally dbus-run-session with a private bus config, any wrapper command, then a shell that
 * writes the app's pid and bus address into files in the folder before exec'ing the app. pid(),
 * busAddress() and output() poll those files and the shared output log. waitForExit and the
 * destructor both reap the outermost spawned process and use status_ to avoid reaping it twice.
 */
#include "tests/e2e/AppInstance.h"

#include "tests/support/SessionBus.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace twinlantern::testing {

using namespace std::chrono_literals;

std::string AppInstance::program() {
    return std::string(TL_BINARY_DIR) + "/TwinLantern.app/Contents/MacOS/TwinLantern";
}

// With a user and a bus, argv becomes setpriv … -- dbus-run-session --config-file=… -- [wrapper]
// /bin/sh -c script folder app args, so in the script $0 is the folder and "$@" is the app plus
// its arguments.
AppInstance::AppInstance(const std::string& folder, const std::vector<std::string>& arguments,
                         const Environment& environment, bool bus,
                         const std::vector<std::string>& wrapper, const OtherUser* user)
    : folder_(folder) {
    makeDirs(folder_);
    std::vector<std::string> argv;
    std::string app = program();
    if (user != nullptr) {
        std::string why;
        app = user->runnable(app, why);
        // The shell, as the user, notes the pid here.
        user->give(folder_);
        argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(user->uid()),
                "--regid=" + std::to_string(user->gid()), "--clear-groups", "--"};
    }
    // The shell notes the program's pid and bus, then becomes the program.
    const std::string script = "echo $$ > \"$0/pid\"; echo \"${DBUS_SESSION_BUS_ADDRESS-}\" > "
                               "\"$0/bus\"; exec \"$@\"";
    if (bus) {
        // Only the services the test starts itself, none the desktop installed.
        argv.insert(argv.end(), {"/usr/bin/dbus-run-session",
                                 "--config-file=" + sessionBusConfig(folder_), "--"});
    }
    argv.insert(argv.end(), wrapper.begin(), wrapper.end());
    for (const char* part : {"/bin/sh", "-c"}) {
        argv.emplace_back(part);
    }
    argv.push_back(script);
    argv.push_back(folder_);
    argv.push_back(app);
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    // These pointers point into the strings in argv and entries, so both vectors must stay alive
    // until posix_spawn returns.
    std::vector<char*> rawArgv;
    for (auto& a : argv) {
        rawArgv.push_back(a.data());
    }
    rawArgv.push_back(nullptr);
    // The child gets exactly these entries as its environment; nothing from the test process's
    // environment is added.
    std::vector<std::string> entries;
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> rawEnv;
    for (auto& e : entries) {
        rawEnv.push_back(e.data());
    }
    rawEnv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = folder_ + "/output";
    // Stdin reads /dev/null; stdout appends to the output file and stderr duplicates it, so both
    // streams land in one log.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    // An empty mask keeps the child from inheriting signals the test has blocked. SETPGROUP with
    // the default group 0 makes the child lead a new group whose id is its pid, which the
    // destructor relies on.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    if (posix_spawn(&wrapper_, rawArgv[0], &actions, &attributes, rawArgv.data(), rawEnv.data()) !=
        0) {
        // A failed spawn leaves -1, which makes waitForExit and the destructor do nothing.
        wrapper_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
}

AppInstance::~AppInstance() {
    // Runs only if the spawn succeeded and waitForExit has not already reaped the process.
    if (wrapper_ > 0 && !status_) {
        if (const pid_t app = pid(); app > 0) {
            ::kill(app, SIGKILL);
        }
        // The whole group: a killed dbus-run-session can't end its bus daemon itself.
        ::kill(-wrapper_, SIGKILL);
        int status = 0;
        // Retries on EINTR so the spawned process is reaped.
        while (::waitpid(wrapper_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

pid_t AppInstance::pid() const {
    pid_t pid = -1;
    eventually([&] {
        if (exists(folder_ + "/pid")) {
            const std::string text = readFile(folder_ + "/pid");
            // A missing trailing newline means the shell may still be writing, so "12" is skipped
            // while "1234\n" is accepted.
            if (!text.empty() && text.back() == '\n') {
                pid = static_cast<pid_t>(std::stol(text));
            }
        }
        return pid > 0;
    });
    return pid;
}

std::string AppInstance::busAddress() const {
    (void)pid(); // written just before it
    std::string text = exists(folder_ + "/bus") ? readFile(folder_ + "/bus") : std::string();
    // Strips the newline echo added; with no bus set, the file holds only a newline and the result
    // is empty.
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::string AppInstance::output() const {
    return exists(folder_ + "/output") ? readFile(folder_ + "/output") : std::string();
}

bool AppInstance::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

std::optional<int> AppInstance::waitForExit(std::chrono::milliseconds timeout) {
    if (status_ || wrapper_ <= 0) {
        return status_;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(wrapper_, &status, WNOHANG);
        if (done == wrapper_) {
            // A normal exit gives its code; death by signal gives 128 plus the signal number, so
            // SIGKILL (9) gives 137. This is the outermost process's status, not necessarily the
            // app's.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(5ms);
    }
}

void AppInstance::signal(int number) const {
    // Only the app receives the signal, not the rest of the group.
    if (const pid_t app = pid(); app > 0) {
        ::kill(app, number);
    }
}

} // namespace twinlantern::testing
