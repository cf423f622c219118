#pragma once

#include "tests/support/Programs.h"
#include "tests/support/TestSupport.h"

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace twinlantern::testing {

// A second local account, for tests that play another user on the same machine. Made with
// useradd (no home, no login shell) when the tests run as root and removed again;
// elsewhere available() is false and skipReason() says why, for GTEST_SKIP().
class OtherUser {
public:
    OtherUser();
    ~OtherUser();
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    bool available() const { return uid_ != 0; }
    const std::string& skipReason() const { return skipReason_; }
    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Runs fn in a child process that is this user (groups, gid and uid dropped to the
    // account's); gives back fn's result, or 128 + signal. The child never returns into
    // the test.
    int run(const std::function<int()>& fn) const;
    // The same for fn's text; "" when fn failed to give one.
    std::string runForText(const std::function<std::string()>& fn) const;

    // runProgram as this user (what options.user says is replaced). A program the account
    // can't execute where it is (a checkout in a 0700 home) runs as a copy, made once with
    // the other executables of its real folder beside it, in a folder of ours in TMPDIR;
    // argv[0] stays as given.
    RunResult runProgram(const std::string& program, const std::vector<std::string>& argv,
                         const Environment& environment, RunOptions options = {}) const;
    // Readies runProgram for program: empty when this user can run it, else why not,
    // for GTEST_SKIP().
    std::string prepare(const std::string& program) const;
    // What runProgram executes for program; empty with why set when there is nothing.
    std::string runnable(const std::string& program, std::string& why) const;

    // Hands what the test planted at path to the account (lchown, links not followed).
    void give(const std::string& path) const;
    // The same for path and everything below it.
    void giveTree(const std::string& path) const;

private:
    // In a child: this account's groups, gid and uid.
    bool become() const;

    std::string name_;
    std::string skipReason_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    // Copies by the real folder they were made from.
    mutable std::map<std::string, TempDir> copies_;
};

// A group made with groupadd for a test, listing these accounts as its members; removed
// again. With an id, a second entry for that id (groupadd -o). Needs root, as OtherUser
// does.
class OtherGroup {
public:
    explicit OtherGroup(const std::vector<const OtherUser*>& members,
                        std::optional<gid_t> id = std::nullopt);
    ~OtherGroup();
    OtherGroup(const OtherGroup&) = delete;
    OtherGroup& operator=(const OtherGroup&) = delete;

    bool available() const { return gid_ != 0; }
    const std::string& skipReason() const { return skipReason_; }
    gid_t gid() const { return gid_; }

private:
    std::string name_;
    std::string skipReason_;
    gid_t gid_ = 0;
};

// A user and the groups a home of theirs may be open to, as umask 002 opens it: their own
// group (theirs alone), a group with a second member, and another user's primary group.
class UserAndGroups {
public:
    struct Group {
        const char* what;
        gid_t gid;
        bool alone; // no one but the user is in it
    };

    UserAndGroups();
    // Empty when all can be had, else why not, for GTEST_SKIP().
    std::string skipReason() const;
    const OtherUser& user() const { return user_; }
    const OtherUser& second() const { return second_; }
    std::vector<Group> groups() const;
    // The user makes home and home/.cache under mask (as mkdir makes them); both are then
    // given to group. The parent must be the user's to write in.
    void makeHome(const std::string& home, mode_t mask, gid_t group) const;

private:
    OtherUser user_;
    OtherUser second_;
    OtherGroup shared_{{&user_, &second_}};
};

} // namespace twinlantern::testing
