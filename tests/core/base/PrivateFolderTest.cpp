#include "core/base/PrivateFolder.h"

#include "tests/support/ErrorOf.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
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
        std::string path;   // what is asked for
        std::string unsafe; // what the refusal names
        std::string after;  // the folder under the unsafe place where it would be made
    };
    struct Case {
        const char* what;
        std::function<Planted(const std::string& root)> plant;
    };
    const Case cases[] = {
        {"our folder above, open to all without the sticky bit",
         [&](const std::string& root) {
             folder(root + "/open", 0777);
             return Planted{root + "/open/a/b", root + "/open", root + "/open"};
         }},
        {"our private folder, below a folder open to all",
         [&](const std::string& root) {
             folder(root + "/open", 0777);
             folder(root + "/open/mine", 0700);
             return Planted{root + "/open/mine", root + "/open", root + "/open/mine"};
         }},
        {"their folder above",
         [&](const std::string& root) {
             folder(root + "/theirs", 0755);
             other.give(root + "/theirs");
             return Planted{root + "/theirs/a", root + "/theirs", root + "/theirs"};
         }},
        {"their sticky folder above",
         [&](const std::string& root) {
             folder(root + "/theirs", 01777);
             other.give(root + "/theirs");
             return Planted{root + "/theirs/a", root + "/theirs", root + "/theirs"};
         }},
        {"their link in a sticky folder",
         [&](const std::string& root) {
             folder(root + "/shared", 01777);
             folder(root + "/target", 0755);
             link(root + "/target", root + "/shared/link");
             other.give(root + "/shared/link");
             return Planted{root + "/shared/link/a", root + "/shared/link", root + "/target"};
         }},
        {"their folder on the way of our link's target",
         [&](const std::string& root) {
             folder(root + "/theirs", 0755);
             other.give(root + "/theirs");
             link("theirs", root + "/link");
             return Planted{root + "/link/a", root + "/theirs", root + "/theirs"};
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string root = dir / std::to_string(++n);
        folder(root, 0755);
        const Planted planted = c.plant(root);
        const auto before = tltest::folderEntries(planted.after);
        EXPECT_EQ(tltest::errorOf([&] { openPrivateFolder(planted.path); }).description(),
                  "Couldn't use " + planted.path + ": other users may write to " + planted.unsafe +
                      ".")
            << c.what;
        EXPECT_EQ(tltest::folderEntries(planted.after), before) << c.what;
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

TEST(PrivateFolder, ALinkLoopEndsWithTheSystemsReason) {
    tltest::TempDir dir;
    link("loop", dir / "loop");
    EXPECT_EQ(tltest::errorOf([&] { openPrivateFolder(dir / "loop/a"); }).description(),
              "Couldn't create " + (dir / "loop/a") + ": " + std::strerror(ELOOP));
}

} // namespace
} // namespace twinlantern
