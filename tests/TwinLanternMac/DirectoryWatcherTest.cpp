/*
 * Tests of DirectoryWatcher, which watches one folder's entries and calls a handler once, a quiet
 * period after the last event of a burst. Most tests run on VirtualTimeLoop and advance virtual
 * time, so call times can be compared exactly; they show the quiet period is 150ms from the last
 * event. The tests cover which changes count, creation of missing folders, failures that leave no
 * descriptor open, releasing the watcher while a call is pending or from inside its own handler,
 * and a check on the real poll loop.
 */
#include "TwinLanternMac/services/DirectoryWatcher.h"

#include "platform/test/PollMainLoop.h"
#include "platform/test/VirtualTimeLoop.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace twinlantern;
using namespace std::chrono_literals;
using platform::test::VirtualTimeLoop;

namespace {

// Counts this process's open descriptors through /proc/self/fd, so leaks can be detected.
std::size_t openDescriptors() {
    return tltest::folderEntries("/proc/self/fd").size();
}

class DirectoryWatcherTest : public ::testing::Test {
protected:
    // Watches `path` and notes the virtual time of every call.
    void watch(const std::string& path) {
        // The handler records the virtual time of each call.
        watcher = DirectoryWatcher::create(loop, path, [this] { calls.push_back(loop.elapsed()); });
        ASSERT_NE(watcher, nullptr);
    }
    void write(const std::string& name, std::string_view bytes = "x") {
        tltest::writeFile(folder + "/" + name, bytes);
    }

    tltest::TempDir dir;
    std::string folder = dir / "support";
    VirtualTimeLoop loop;
    std::unique_ptr<DirectoryWatcher> watcher;
    std::vector<VirtualTimeLoop::Duration> calls;
};

// Writes at 0, 50 and 100ms. 149ms after the last write is still too early, and the single call
// lands at 100+150 = 250ms.
TEST_F(DirectoryWatcherTest, ABurstGivesOneCallAQuietPeriodAfterItsLastEvent) {
    watch(folder);
    write("a");
    loop.advance(50ms);
    write("b");
    loop.advance(50ms);
    write("c");
    loop.advance(149ms);
    EXPECT_TRUE(calls.empty());
    loop.advance(2s);
    EXPECT_EQ(calls, (std::vector<VirtualTimeLoop::Duration>{250ms}));
}

// A write at 0 gives a call at 150ms; the write at 200ms comes after that call and gives its own
// call at 350ms.
TEST_F(DirectoryWatcherTest, EventsFurtherApartThanTheQuietPeriodGiveACallEach) {
    watch(folder);
    write("a");
    loop.advance(200ms);
    write("b");
    loop.advance(2s);
    EXPECT_EQ(calls, (std::vector<VirtualTimeLoop::Duration>{150ms, 350ms}));
}

TEST_F(DirectoryWatcherTest, AnAtomicReplaceIsOneCall) {
    write("profiles.json", "old");
    watch(folder);
    // A temporary file beside the target, then renamed over it.
    write(".profiles.json.tmp", "new");
    std::filesystem::rename(folder + "/.profiles.json.tmp", folder + "/profiles.json");
    loop.advance(1s);
    EXPECT_EQ(calls, (std::vector<VirtualTimeLoop::Duration>{150ms}));
    // A file moved in from elsewhere, and one moved out, are entries too.
    tltest::writeFile(dir / "elsewhere", "x");
    std::filesystem::rename(dir / "elsewhere", folder + "/moved-in");
    loop.advance(1s);
    std::filesystem::rename(folder + "/moved-in", dir / "moved-out");
    loop.advance(1s);
    std::filesystem::remove(folder + "/profiles.json");
    loop.advance(1s);
    // The atomic replace gave one call; moving a file in, moving it out and removing a file each
    // add one more, making 4.
    EXPECT_EQ(calls.size(), 4u);
}

// Rewriting content, changing the mode and anything inside a subfolder all produce no call.
TEST_F(DirectoryWatcherTest, RewritesInPlaceAndSubfoldersAreNotSeen) {
    write("profiles.json", "old");
    tltest::makeDirs(folder + "/sub");
    watch(folder);
    {
        std::ofstream rewrite(folder + "/profiles.json", std::ios::trunc);
        rewrite << "rewritten in place";
    }
    ::chmod((folder + "/profiles.json").c_str(), 0600);
    tltest::writeFile(folder + "/sub/file", "x");
    tltest::makeDirs(folder + "/sub/deeper");
    std::filesystem::remove(folder + "/sub/file");
    loop.advance(1s);
    EXPECT_TRUE(calls.empty());
}

// Creating the watcher also creates the missing folders a/b/c.
TEST_F(DirectoryWatcherTest, AMissingNestedFolderIsCreatedAndWatched) {
    folder = dir / "a/b/c";
    watch(folder);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    write("x");
    loop.advance(1s);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(DirectoryWatcherTest, AFolderThatCannotBeWatchedGivesNothingAndLeavesNothingOpen) {
    tltest::writeFile(dir / "file", "x");
    const std::size_t before = openDescriptors();
    for (const std::string& path : {dir / "file", dir / "file/below", dir / "file/below/more",
                                    std::string(), dir / std::string(5000, 'n')}) {
        SCOPED_TRACE(path.size() < 200 ? path : "a long name");
        EXPECT_EQ(DirectoryWatcher::create(loop, path, [] { ADD_FAILURE(); }), nullptr);
    }
    // No descriptor is left open by any failed create, and the file in the way is untouched.
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(tltest::readFile(dir / "file"), "x");
    // Advancing time gives any stray handler a chance to fail the test.
    loop.advance(1s);
}

TEST_F(DirectoryWatcherTest, ReleasedWhilePendingTheHandlerNeverRuns) {
    auto owner = std::make_shared<int>(0);
    // The handler fails if it runs after its owner is gone.
    watcher = DirectoryWatcher::create(loop, folder, [weak = std::weak_ptr<int>(owner), &owner] {
        ASSERT_FALSE(weak.expired()) << "the handler ran after its owner went";
        ++*owner;
    });
    ASSERT_NE(watcher, nullptr);
    const std::size_t before = openDescriptors();
    write("a");
    loop.advance(100ms);
    // Released 100ms after the write, before the 150ms quiet period ends.
    watcher.reset();
    owner.reset();
    EXPECT_EQ(openDescriptors(), before - 1); // the inotify descriptor
    write("b");
    loop.advance(1s);
    // No pending timer survives the release.
    EXPECT_FALSE(loop.hasTimers());
}

// The handler resets its own watcher during the call; it must fire exactly once without a crash.
TEST_F(DirectoryWatcherTest, TheHandlerMayReleaseItsWatcher) {
    watcher = DirectoryWatcher::create(loop, folder, [this] {
        calls.push_back(loop.elapsed());
        watcher.reset();
    });
    ASSERT_NE(watcher, nullptr);
    write("a");
    loop.advance(1s);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(watcher, nullptr);
}

// Removing the watched folder, with its entries, gives a single call at 150ms.
TEST_F(DirectoryWatcherTest, TheFolderDeletedIsOneCallAndThenQuiet) {
    write("a");
    write("b");
    watch(folder);
    std::filesystem::remove_all(folder);
    loop.advance(1s);
    EXPECT_EQ(calls, (std::vector<VirtualTimeLoop::Duration>{150ms}));
    // It comes back; noticing that is the owner's business, not the watcher's.
    tltest::makeDirs(folder);
    write("c");
    loop.advance(1s);
    EXPECT_EQ(calls.size(), 1u);
}

// After the folder is moved away, changes under its new name and in a recreated folder at the old
// path are not reported.
TEST_F(DirectoryWatcherTest, TheFolderMovedAwayIsOneCallAndItsLaterChangesAreNotOurs) {
    watch(folder);
    std::filesystem::rename(folder, dir / "moved");
    loop.advance(1s);
    EXPECT_EQ(calls, (std::vector<VirtualTimeLoop::Duration>{150ms}));
    tltest::writeFile(dir / "moved/file", "x");
    std::filesystem::remove(dir / "moved/file");
    tltest::makeDirs(folder);
    write("new");
    loop.advance(1s);
    EXPECT_EQ(calls.size(), 1u);
}

// The same burst timing as the first test, on a real poll loop and wall-clock time; the call is
// measured from the third write.
TEST(DirectoryWatcherPollLoop, ABurstGivesOneCallAQuietPeriodAfterItsLastEvent) {
    using Clock = std::chrono::steady_clock;
    tltest::TempDir dir;
    platform::PollMainLoop loop;
    std::vector<Clock::time_point> calls;
    auto watcher =
        DirectoryWatcher::create(loop, dir / "support", [&] { calls.push_back(Clock::now()); });
    ASSERT_NE(watcher, nullptr);
    tltest::writeFile(dir / "support/a", "x");
    loop.runFor(40ms);
    tltest::writeFile(dir / "support/b", "x");
    loop.runFor(40ms);
    tltest::writeFile(dir / "support/c", "x");
    const auto third = Clock::now();
    loop.runFor(600ms);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_GE(calls[0] - third, 150ms);
    EXPECT_LT(calls[0] - third, 450ms); // a loaded machine, not a second burst
}

} // namespace
