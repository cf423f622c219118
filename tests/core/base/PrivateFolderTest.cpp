#include "core/base/PrivateFolder.h"

#include "core/base/TwinLanternError.h"

#include "tests/support/ErrorOf.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestSupport.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <nss.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

namespace twinlantern {
namespace {

void folder(const std::string& path, mode_t mode) {
    tltest::makeDirs(path);
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void link(const std::string& target, const std::string& path) {
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

// What another local account could change on the way to a private folder: the folder is
// refused, the place named, and nothing is made past it.
TEST(PrivateFolder, AWayAnotherUserCouldChangeIsRefusedAndNothingIsMadePastIt) {
    tltest::OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    tltest::TempDir dir;
    struct Planted {
        std::string path;  // what is asked for
        std::string why;   // what the refusal says of the place
        std::string after; // the folder under the unsafe place where it would be made
    };
    struct Case {
        const char* what;
        std::function<Planted(const std::string& root)> plant;
    };
    const Case cases[] = {
        {"our folder above, open to all without the sticky bit",
         [&](const std::string& root) {
             folder(root + "/open", 0777);
             return Planted{root + "/open/a/b", "other users may write to " + root + "/open",
                            root + "/open"};
         }},
        {"our private folder, below a folder open to all",
         [&](const std::string& root) {
             folder(root + "/open", 0777);
             folder(root + "/open/mine", 0700);
             return Planted{root + "/open/mine", "other users may write to " + root + "/open",
                            root + "/open/mine"};
         }},
        {"their folder above",
         [&](const std::string& root) {
             folder(root + "/theirs", 0755);
             other.give(root + "/theirs");
             return Planted{root + "/theirs/a", root + "/theirs is owned by another user",
                            root + "/theirs"};
         }},
        {"their sticky folder above",
         [&](const std::string& root) {
             folder(root + "/theirs", 01777);
             other.give(root + "/theirs");
             return Planted{root + "/theirs/a", root + "/theirs is owned by another user",
                            root + "/theirs"};
         }},
        {"their link in a sticky folder",
         [&](const std::string& root) {
             folder(root + "/shared", 01777);
             folder(root + "/target", 0755);
             link(root + "/target", root + "/shared/link");
             other.give(root + "/shared/link");
             return Planted{root + "/shared/link/a", root + "/shared/link is owned by another user",
                            root + "/target"};
         }},
        {"their folder on the way of our link's target",
         [&](const std::string& root) {
             folder(root + "/theirs", 0755);
             other.give(root + "/theirs");
             link("theirs", root + "/link");
             return Planted{root + "/link/a", root + "/theirs is owned by another user",
                            root + "/theirs"};
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string root = dir / std::to_string(++n);
        folder(root, 0755);
        const Planted planted = c.plant(root);
        const auto before = tltest::folderEntries(planted.after);
        EXPECT_EQ(tltest::errorOf([&] { openPrivateFolder(planted.path); }).description(),
                  "Couldn't use " + planted.path + ": " + planted.why + ".")
            << c.what;
        EXPECT_EQ(tltest::folderEntries(planted.after), before) << c.what;
    }
}

// Debian and Ubuntu give each user a group of their own, and umask 002 goes with it: a
// home and ~/.cache that only the user's own group may write are still the user's alone.
// A group anyone else is in, as a listed member or as their primary group, is not.
TEST(PrivateFolder, AFolderOnlyTheUsersOwnGroupMayWriteIsPrivate) {
    const tltest::UserAndGroups accounts;
    if (const std::string why = accounts.skipReason(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    const tltest::OtherUser& me = accounts.user();
    tltest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    if (me.run([&] { return ::access(dir.path().c_str(), X_OK); }) != 0) {
        GTEST_SKIP() << "the second account can't reach TMPDIR";
    }
    folder(dir / "homes", 0755);
    me.give(dir / "homes");
    int n = 0;
    for (const mode_t mask : {0002, 0022}) {
        for (const auto& group : accounts.groups()) {
            SCOPED_TRACE(std::string(group.what) + ", umask " + std::to_string(mask));
            const std::string home = dir / ("homes/" + std::to_string(++n));
            const std::string cache = home + "/.cache";
            accounts.makeHome(home, mask, group.gid);
            // What the user's own check answers: the mode of what it made, or why not.
            const auto answer = [&](const std::function<std::string()>& check) {
                return me.runForText([&] {
                    ::umask(mask);
                    try {
                        return check();
                    } catch (const TwinLanternError& error) {
                        return std::string(error.description());
                    }
                });
            };
            const auto modeOf = [](int fd) {
                struct stat st {};
                return ::fstat(fd, &st) == 0 ? std::to_string(st.st_mode & 07777) : "?";
            };
            const std::string opened = answer([&] {
                const UniqueFd fd = openPrivateFolder(cache + "/twinlantern");
                return modeOf(fd.get());
            });
            const std::string made = answer([&] {
                const std::string folder = makePrivateFolderIn(cache, "t-");
                return folder.substr(0, cache.size() + 3) == cache + "/t-"
                           ? modeOf(UniqueFd(::open(folder.c_str(), O_RDONLY)).get())
                           : folder;
            });
            const bool groupMayWrite = (mask & S_IWGRP) == 0;
            if (!groupMayWrite || group.alone) {
                EXPECT_EQ(opened, std::to_string(0700));
                EXPECT_EQ(made, std::to_string(0700));
            } else {
                EXPECT_EQ(opened, "Couldn't use " + cache +
                                      "/twinlantern: other users may write to " + home + ".");
                EXPECT_EQ(made,
                          "Couldn't use " + cache + ": other users may write to " + home + ".");
                EXPECT_EQ(tltest::folderEntries(cache), std::vector<std::string>{});
            }
        }
    }
}

// A group id no entry of the machine has.
gid_t unusedGroupID(gid_t from) {
    for (gid_t gid = from;; ++gid) {
        if (::getgrgid(gid) == nullptr) {
            return gid;
        }
    }
}

// A folder of the user's that its group may write (umask 002) is private only when what
// may write to it is shown to be the user alone: their own private group, every lookup
// answered, no ACL entry for anyone else. Run as that user, for the folder itself and for
// one on the way; where refused, nothing is made.
TEST(PrivateFolder, AGroupOrAnAclCountsAsTheUsersOwnOnlyWhenShown) {
    const tltest::UserAndGroups accounts;
    if (const std::string why = accounts.skipReason(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    if (::access("/usr/bin/setfacl", X_OK) != 0) {
        GTEST_SKIP() << "needs setfacl (Debian's acl)";
    }
    const tltest::OtherUser& me = accounts.user();
    const std::string second = std::to_string(accounts.second().uid());
    const gid_t own = me.gid();
    const gid_t shared = accounts.groups()[1].gid;
    const tltest::OtherGroup onlyMe({&me});
    if (!onlyMe.available()) {
        GTEST_SKIP() << onlyMe.skipReason();
    }
    // The tests' directory service, in this process before the user's children fork.
    if (::dlopen(TL_NSS_MODULE, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
        GTEST_FAIL() << ::dlerror();
    }
    tltest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    if (me.run([&] { return ::access(dir.path().c_str(), X_OK); }) != 0) {
        GTEST_SKIP() << "the second account can't reach TMPDIR";
    }
    // A directory's accounts and groups: the user with a primary group of the directory's.
    const gid_t domainUsers = unusedGroupID(59000);
    const gid_t directoryOwn = unusedGroupID(domainUsers + 1);
    const std::string user = me.name() + ":x:" + std::to_string(me.uid()) + ":";
    tltest::writeFile(dir / "shared.passwd",
                      user + std::to_string(domainUsers) +
                          "::/:/bin/sh\nbob:x:" + std::to_string(me.uid() + 1) + ":" +
                          std::to_string(domainUsers) + "::/:/bin/sh\n");
    tltest::writeFile(dir / "shared.group",
                      "domain users:x:" + std::to_string(domainUsers) + ":\n");
    tltest::writeFile(dir / "own.passwd", user + std::to_string(directoryOwn) + "::/:/bin/sh\n");
    tltest::writeFile(dir / "own.group", me.name() + ":x:" + std::to_string(directoryOwn) + ":\n");
    folder(dir / "homes", 0755);
    me.give(dir / "homes");

    enum class Directory { none, notListing, down, ownGroup };
    struct Row {
        const char* what;
        std::vector<std::string> acl; // setfacl's arguments, before the folder
        std::optional<gid_t> group;   // else the user's own, as mkdir made it
        Directory directory;
        bool isPrivate;
        bool sameID = false; // a second entry for the user's group id lists a second user
    };
    const Row rows[] = {
        {"the user's own private group", {}, {}, Directory::none, true},
        {"an ACL that lets a second user read",
         {"-m", "u:" + second + ":rx"},
         {},
         Directory::none,
         true},
        {"an ACL that lets a second user write",
         {"-m", "u:" + second + ":rwx"},
         {},
         Directory::none,
         false},
        {"an ACL that lets a shared group write",
         {"-m", "g:" + std::to_string(shared) + ":rwx"},
         {},
         Directory::none,
         false},
        {"an ACL that lets the user's own group write",
         {"-m", "g:" + std::to_string(own) + ":rwx"},
         {},
         Directory::none,
         true},
        {"a shared group whose ACL entry may not write, under a mask that may",
         {"-n", "-m", "g::rx,m::rwx"},
         shared,
         Directory::none,
         true},
        {"a second entry with the user's group id, listing a second user",
         {},
         {},
         Directory::none,
         false,
         true},
        {"a group id without an entry",
         {},
         unusedGroupID(directoryOwn + 1),
         Directory::none,
         false},
        {"a group whose only member is the user, named otherwise",
         {},
         onlyMe.gid(),
         Directory::none,
         false},
        {"a directory that doesn't list its entries, its users' primary group",
         {},
         domainUsers,
         Directory::notListing,
         false},
        {"a directory that is down", {}, {}, Directory::down, false},
        {"a directory's group named as the user, their primary group",
         {},
         directoryOwn,
         Directory::ownGroup,
         true},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::optional<tltest::OtherGroup> sameID;
        if (row.sameID) {
            sameID.emplace(std::vector{&accounts.second()}, own);
            ASSERT_TRUE(sameID->available()) << sameID->skipReason();
        }
        const std::string home = dir / ("homes/" + std::to_string(++n));
        ASSERT_EQ(me.run([&] {
            ::umask(0002);
            return ::mkdir(home.c_str(), 0777);
        }),
                  0);
        if (row.group) {
            ASSERT_EQ(::chown(home.c_str(), me.uid(), *row.group), 0);
        }
        if (!row.acl.empty()) {
            std::vector<std::string> argv{"setfacl"};
            argv.insert(argv.end(), row.acl.begin(), row.acl.end());
            argv.push_back(home);
            const auto set = tltest::runProgram("/usr/bin/setfacl", argv, {});
            ASSERT_EQ(set.exitCode, 0) << set.err;
        }
        ASSERT_EQ(tltest::fileMode(home) & 0777, 0775u);
        const std::string past = home + "/a/twinlantern";
        const std::string answers = me.runForText([&] {
            if (row.directory != Directory::none) {
                const std::string files = row.directory == Directory::ownGroup ? "own" : "shared";
                ::setenv("TLTEST_NSS_PASSWD", (dir / (files + ".passwd")).c_str(), 1);
                if (row.directory != Directory::down) {
                    ::setenv("TLTEST_NSS_GROUP", (dir / (files + ".group")).c_str(), 1);
                }
                if (::__nss_configure_lookup(
                        "passwd", row.directory == Directory::down ? "files" : "tltest") != 0 ||
                    ::__nss_configure_lookup("group", "tltest") != 0) {
                    return std::string("the directory can't be set up");
                }
            }
            ::umask(0002);
            std::string said;
            for (const std::string& path : {home, past}) {
                try {
                    const UniqueFd fd = openPrivateFolder(path);
                    struct stat st {};
                    said += ::fstat(fd.get(), &st) == 0 ? std::to_string(st.st_mode & 07777) : "?";
                } catch (const TwinLanternError& error) {
                    said += error.description();
                }
                said += "\n";
            }
            return said;
        });
        if (row.isPrivate) {
            EXPECT_EQ(answers, "509\n448\n"); // 0775 as made, 0700 past it
        } else {
            EXPECT_EQ(answers, "Couldn't use " + home + ": other users may write to it.\n" +
                                   "Couldn't use " + past + ": other users may write to " + home +
                                   ".\n");
            EXPECT_EQ(tltest::folderEntries(home), std::vector<std::string>{});
        }
    }
}

// A shared folder with the sticky bit (as /tmp) and links no one else can swap are fine
// on the way, whatever the umask; what is made is 0700.
TEST(PrivateFolder, StickyFoldersAndLinksNoOneElseCanSwapAreFineOnTheWay) {
    tltest::OtherUser other;
    for (const mode_t mask : {0000, 0002, 0022, 0077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        tltest::TempDir dir;
        folder(dir / "shared", 01777);
        folder(dir / "target", 0755);
        link(dir / "target", dir / "shared/ours");
        // Theirs, but in a folder only we may change: they can't swap it.
        link("target", dir / "theirs");
        other.give(dir / "theirs");
        struct Case {
            std::string path;
            std::string made; // where it lands, links resolved
        };
        const Case cases[] = {
            {dir / "shared/a/b", dir / "shared/a/b"},
            {dir / "shared/ours/a", dir / "target/a"},
            {dir / "theirs/b", dir / "target/b"},
            {dir / "shared/ours/../target/c/", dir / "target/c"},
        };
        const tltest::ScopedUmask umask(mask);
        for (const Case& c : cases) {
            const UniqueFd fd = openPrivateFolder(c.path);
            struct stat opened {};
            struct stat there {};
            ASSERT_EQ(::fstat(fd.get(), &opened), 0) << c.path;
            ASSERT_EQ(::lstat(c.made.c_str(), &there), 0) << c.path;
            EXPECT_EQ(opened.st_ino, there.st_ino) << c.path;
            EXPECT_EQ(opened.st_mode & 07777, 0700u) << c.path;
        }
        EXPECT_EQ(tltest::fileMode(dir / "shared/a"), 0700u);
    }
}

// In a user namespace that maps no root (a rootless sandbox) root's folders show as the
// overflow user's, who could be anyone: the refusal says whose they are not.
TEST(PrivateFolder, AFolderOfAnUnmappedOwnerIsNamedAsAnotherUsers) {
    tltest::TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // Root outside would be this user inside: a second account plays the user.
    const tltest::OtherUser other;
    if (::geteuid() == 0 && !other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    const auto inChild = [&](const std::function<std::string()>& fn) {
        return ::geteuid() == 0 ? other.runForText(fn) : tltest::textFromChild(fn);
    };
    const std::string answer = inChild([&]() -> std::string {
        const std::string uid = std::to_string(::geteuid());
        const std::string gid = std::to_string(::getegid());
        // A process that changed its user can't write its own maps until it says so.
        ::prctl(PR_SET_DUMPABLE, 1);
        if (::unshare(CLONE_NEWUSER) != 0) {
            return std::string("skip: no user namespace here: ") + std::strerror(errno);
        }
        // Only this user, as someone else than root inside.
        const auto put = [](const char* path, const std::string& text) {
            const UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC));
            return fd && ::write(fd.get(), text.data(), text.size()) == ssize_t(text.size());
        };
        if (!put("/proc/self/setgroups", "deny") ||
            !put("/proc/self/uid_map", "4242 " + uid + " 1\n") ||
            !put("/proc/self/gid_map", "4242 " + gid + " 1\n")) {
            return std::string("skip: can't map the user: ") + std::strerror(errno);
        }
        try {
            (void)openPrivateFolder(dir / "a");
            return "opened";
        } catch (const TwinLanternError& error) {
            return error.description();
        }
    });
    if (answer.starts_with("skip: ")) {
        GTEST_SKIP() << answer.substr(6);
    }
    EXPECT_EQ(answer, "Couldn't use " + (dir / "a") + ": / is owned by another user.");
    EXPECT_FALSE(tltest::exists(dir / "a"));
}

TEST(PrivateFolder, ALinkLoopEndsWithTheSystemsReason) {
    tltest::TempDir dir;
    link("loop", dir / "loop");
    EXPECT_EQ(tltest::errorOf([&] { openPrivateFolder(dir / "loop/a"); }).description(),
              "Couldn't create " + (dir / "loop/a") + ": " + std::strerror(ELOOP));
}

} // namespace
} // namespace twinlantern
