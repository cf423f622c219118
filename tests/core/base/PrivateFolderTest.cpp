#include "core/base/PrivateFolder.h"

#include "core/base/TwinLanternError.h"

#include "tests/support/ErrorOf.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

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
