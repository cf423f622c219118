/*
 * Creates and removes throwaway system accounts and groups with useradd, userdel, groupadd and
 * groupdel, and runs code or programs as such an account in a forked child. OtherUser makes the
 * account and drops to it in children through become. When the account can't execute a program
 * where it lies, the program's folder of executables is copied into a reachable temporary folder,
 * cached per folder. OtherGroup adds a group over existing accounts, and UserAndGroups combines
 * two users and a shared group to build homes open to different groups. When not root or a tool
 * fails, objects stay unavailable with a skip reason.
 */
#include "tests/support/OtherUser.h"

#include "tests/support/Programs.h"

#include "core/base/PathUtil.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace twinlantern::testing {
namespace {

constexpr const char* kUseradd = "/usr/sbin/useradd";
constexpr const char* kUserdel = "/usr/sbin/userdel";
constexpr const char* kGroupadd = "/usr/sbin/groupadd";
constexpr const char* kGroupdel = "/usr/sbin/groupdel";

Environment toolEnvironment() {
    return {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
}

// useradd, userdel, groupadd and groupdel lock /etc/passwd and /etc/group; tests running
// in parallel take turns.
RunResult withRetries(const std::vector<std::string>& argv) {
    // Retries only while the error text mentions "lock" and the 60-second deadline hasn't passed;
    // any other failure returns at once.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        RunResult r = runProgram(argv[0], argv, toolEnvironment());
        if (r.exitCode == 0 || std::chrono::steady_clock::now() > deadline ||
            r.err.find("lock") == std::string::npos) {
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::string accountName() {
    static std::atomic<int> counter{0};
    // Names come from the pid and a process-wide counter, so pid 4100 gives "tl4100x0", then
    // "tl4100x1". This keeps names apart across parallel test processes and within one.
    return "tl" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
}

} // namespace

// Every early return leaves uid_ at 0, which available() reads as unavailable.
OtherUser::OtherUser() {
    if (::geteuid() != 0) {
        skipReason_ = "needs root to make a second user account";
        return;
    }
    if (::access(kUseradd, X_OK) != 0) {
        skipReason_ = "needs useradd to make a second user account";
        return;
    }
    name_ = accountName();
    RunResult made = withRetries({kUseradd, "--no-create-home", "--user-group", "--shell",
                                  "/usr/sbin/nologin", "--system", name_});
    if (made.exitCode != 0) {
        skipReason_ = "useradd failed: " + made.err;
        return;
    }
    struct passwd* pw = ::getpwnam(name_.c_str());
    // uid 0 is refused because available() could not tell it from failure, and become would then
    // keep root.
    if (pw == nullptr || pw->pw_uid == 0) {
        skipReason_ = "the new account cannot be found";
        withRetries({kUserdel, name_});
        return;
    }
    uid_ = pw->pw_uid;
    gid_ = pw->pw_gid;
}

OtherUser::~OtherUser() {
    if (available()) {
        withRetries({kUserdel, name_});
    }
}

// The order matters: setgroups and setgid need root, which setuid gives up.
bool OtherUser::become() const {
    gid_t groups[] = {gid_};
    return ::setgroups(1, groups) == 0 && ::setgid(gid_) == 0 && ::setuid(uid_) == 0;
}

// The child exits with 125 when become fails, 126 when fn throws, and fn's result otherwise. The
// parent maps death by signal to 128 + its number, so SIGKILL (9) gives 137.
int OtherUser::run(const std::function<int()>& fn) const {
    pid_t pid = ::fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        if (!become()) {
            ::_exit(125);
        }
        int rc = 126;
        try {
            rc = fn();
        } catch (...) {
        }
        ::_exit(rc);
    }
    int status = 0;
    // Calls waitpid again until it succeeds, for instance after an interruption.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

std::string OtherUser::runForText(const std::function<std::string()>& fn) const {
    // When become fails, the child gives an empty string.
    return textFromChild([&] { return become() ? fn() : std::string(); });
}

RunResult OtherUser::runProgram(const std::string& program, const std::vector<std::string>& argv,
                                const Environment& environment, RunOptions options) const {
    std::string why;
    const std::string path = runnable(program, why);
    if (path.empty()) {
        return {.exitCode = -1, .out = {}, .err = why};
    }
    // This replaces any user the caller put in options.
    options.user = std::pair(uid_, gid_);
    return testing::runProgram(path, argv, environment, options);
}

std::string OtherUser::prepare(const std::string& program) const {
    if (!available()) {
        return skipReason_;
    }
    std::string why;
    runnable(program, why);
    return why;
}

// There are three outcomes: a cached copy for the real folder, the program itself as given when
// the account can run it, or a fresh copy. For example, /home/u/build/tool becomes <copy
// folder>/tool.
std::string OtherUser::runnable(const std::string& program, std::string& why) const {
    char resolved[PATH_MAX];
    if (::realpath(program.c_str(), resolved) == nullptr) {
        why = program + ": " + std::strerror(errno);
        return {};
    }
    const std::string real = resolved;
    const std::string folder = PathUtil::parent(real);
    // Asked in a child running as the account, because access checks against the real ids of the
    // caller.
    const auto canRun = [&](const std::string& path) {
        return run([&] { return ::access(path.c_str(), X_OK) == 0 ? 0 : 1; }) == 0;
    };
    // A cached copy is returned without being checked again.
    auto copy = copies_.find(folder);
    if (copy != copies_.end()) {
        return copy->second / PathUtil::lastComponent(real);
    }
    if (canRun(real)) {
        // Returns program as given rather than the resolved path.
        return program;
    }
    // A program finds its helpers beside itself: they come along.
    try {
        // try_emplace makes a new temporary folder under the real folder's key.
        copy = copies_.try_emplace(folder).first;
        // 0755 lets the account enter the folder and run what is in it.
        if (::chmod(copy->second.path().c_str(), 0755) != 0) {
            throw std::system_error(errno, std::generic_category(), copy->second.path());
        }
        namespace fs = std::filesystem;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const fs::file_status status = entry.symlink_status();
            const bool executable =
                (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                         fs::perms::others_exec)) != fs::perms::none;
            // The program itself is always copied, plus every other regular file with any execute
            // bit. symlink_status means links are not followed, so linked helpers stay behind.
            if (entry.path() != real && !(fs::is_regular_file(status) && executable)) {
                continue;
            }
            const std::string to = copy->second / entry.path().filename().string();
            fs::copy_file(entry.path(), to);
            fs::permissions(to, fs::perms(0755));
        }
    } catch (const std::exception& e) {
        why = "can't copy " + real + " where the second account can run it: " + e.what();
        // Dropping the partial copy lets a later call try again from scratch. If try_emplace
        // itself threw, copy is still end().
        if (copy != copies_.end()) {
            copies_.erase(copy);
        }
        return {};
    }
    const std::string path = copy->second / PathUtil::lastComponent(real);
    // The copy is checked too, and is discarded when the account still can't run it.
    if (!canRun(path)) {
        why = "the second account can't run " + real + " nor its copy in " + copy->second.path();
        copies_.erase(copy);
        return {};
    }
    return path;
}

// recursive_directory_iterator does not enter linked directories by default, and give uses lchown,
// so links themselves are handed over, not their targets.
void OtherUser::giveTree(const std::string& path) const {
    give(path);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        give(entry.path());
    }
}

void OtherUser::give(const std::string& path) const {
    // Does nothing when the account is unavailable.
    if (available()) {
        if (::lchown(path.c_str(), uid_, gid_) != 0) {
            throw std::system_error(errno, std::generic_category(), "lchown " + path);
        }
    }
}

} // namespace twinlantern::testing

namespace twinlantern::testing {

// Stops at the first unavailable member and takes over its skip reason.
OtherGroup::OtherGroup(const std::vector<const OtherUser*>& members, std::optional<gid_t> id) {
    std::string names;
    for (const OtherUser* member : members) {
        if (!member->available()) {
            skipReason_ = member->skipReason();
            return;
        }
        // Member names are joined with commas, for example "tl4100x0,tl4100x1".
        names += (names.empty() ? "" : ",") + member->name();
    }
    name_ = accountName();
    std::vector<std::string> argv{kGroupadd, "--system", "--users", names};
    if (id) {
        argv.insert(argv.end(), {"--non-unique", "--gid", std::to_string(*id)});
    }
    argv.push_back(name_);
    RunResult made = withRetries(argv);
    if (made.exitCode != 0) {
        skipReason_ = "groupadd failed: " + made.err;
        return;
    }
    const struct group* group = ::getgrnam(name_.c_str());
    // A found group is rejected when its gid is 0 or differs from the id asked for.
    if (group == nullptr || group->gr_gid == 0 || (id && group->gr_gid != *id)) {
        skipReason_ = "the new group cannot be found";
        withRetries({kGroupdel, name_});
        return;
    }
    gid_ = group->gr_gid;
}

OtherGroup::~OtherGroup() {
    if (available()) {
        // A second entry for a user's primary group goes only by force.
        withRetries({kGroupdel, "--force", name_});
    }
}

UserAndGroups::UserAndGroups() = default;

std::string UserAndGroups::skipReason() const {
    // The first unavailable user's reason wins; otherwise it is the shared group's, which is empty
    // when the group was made.
    for (const OtherUser* account : {&user_, &second_}) {
        if (!account->available()) {
            return account->skipReason();
        }
    }
    return shared_.skipReason();
}

std::vector<UserAndGroups::Group> UserAndGroups::groups() const {
    // Only the user's own group is marked alone.
    return {{"the user's own group", user_.gid(), true},
            {"a group with a second member", shared_.gid(), false},
            {"another user's primary group", second_.gid(), false}};
}

// The user makes both folders under mask in a child. Root then hands them to group, keeping the
// user as owner.
void UserAndGroups::makeHome(const std::string& home, mode_t mask, gid_t group) const {
    const std::string cache = home + "/.cache";
    // A nonzero result also covers become failing in the child, since run returns the child's exit
    // code.
    if (user_.run([&] {
            ::umask(mask);
            return ::mkdir(home.c_str(), 0777) == 0 && ::mkdir(cache.c_str(), 0777) == 0 ? 0 : 1;
        }) != 0) {
        throw std::runtime_error("the user can't make " + cache);
    }
    for (const std::string& folder : {home, cache}) {
        if (::chown(folder.c_str(), user_.uid(), group) != 0) {
            throw std::system_error(errno, std::generic_category(), "chown " + folder);
        }
    }
}

} // namespace twinlantern::testing
