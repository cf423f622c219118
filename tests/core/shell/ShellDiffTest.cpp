#include "core/base/UniqueFd.h"
#include "core/shell/ShellIntegration.h"
#include "tests/support/ShellFixtures.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

// Points the process's temporary folder at a folder of the test's own.
class TemporaryFolderOverride {
public:
    explicit TemporaryFolderOverride(const std::string& path) {
        if (const char* old = std::getenv("TMPDIR")) {
            previous_ = old;
        }
        ::setenv("TMPDIR", path.c_str(), 1);
    }
    ~TemporaryFolderOverride() {
        if (previous_) {
            ::setenv("TMPDIR", previous_->c_str(), 1);
        } else {
            ::unsetenv("TMPDIR");
        }
    }
    TemporaryFolderOverride(const TemporaryFolderOverride&) = delete;
    TemporaryFolderOverride& operator=(const TemporaryFolderOverride&) = delete;

private:
    std::optional<std::string> previous_;
};

} // namespace

TEST(ShellDiff, UnifiedDiffOfPlannedChanges) {
    ShellHome home;
    TempDir scratch;
    // Something already standing where a fixed name would go is neither used nor touched.
    const std::string planted = scratch / ("twinlantern-diff-" + std::to_string(::getpid()));
    writeFile(planted + "/a", "planted");
    TemporaryFolderOverride tmp(scratch.path());
    const ShellIntegration shell = home.integration();
    const std::string B = ShellIntegration::block();
    const std::string zshrc = home.path(".zshrc");

    std::string expectedNew = "--- ~/.zshrc (new file)\n+++ ~/.zshrc\n@@ -0,0 +1,7 @@\n";
    for (const auto& line : lines(B)) {
        expectedNew += "+" + line + "\n";
    }
    EXPECT_EQ(shell.diff({zshrc, false, "", B}), expectedNew);

    std::string expectedChange = "--- ~/.zshrc\n+++ ~/.zshrc\n@@ -1 +1,8 @@\n a\n";
    for (const auto& line : lines(B)) {
        expectedChange += "+" + line + "\n";
    }
    EXPECT_EQ(shell.diff({zshrc, true, "a\n", "a\n" + B}), expectedChange);

    EXPECT_EQ(shell.diff({zshrc, true, "same\n", "same\n"}), "");
    EXPECT_EQ(shell.diff({"/etc/zshrc", true, "x", "y"}),
              "--- /etc/zshrc\n+++ /etc/zshrc\n@@ -1 +1 @@\n-x\n\\ No newline at end of file\n+y\n"
              "\\ No newline at end of file\n");

    // Nothing of the previews stays behind.
    EXPECT_EQ(folderEntries(scratch.path()),
              std::vector<std::string>{"twinlantern-diff-" + std::to_string(::getpid())});
    EXPECT_EQ(readFile(planted + "/a"), "planted");
}

// A temporary folder others may write without the sticky bit: they could swap the texts the
// preview shows, so the preview is made elsewhere and still shows the change.
TEST(ShellDiff, ATemporaryFolderOthersMayChangeIsPassedOver) {
    ShellHome home;
    TempDir scratch;
    const std::string shared = scratch / "shared";
    makeDirs(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    TemporaryFolderOverride tmp(shared);
    // Whatever is made there, even for a moment.
    const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_TRUE(watch);
    ASSERT_GE(::inotify_add_watch(watch.get(), shared.c_str(), IN_CREATE), 0);
    const std::string zshrc = home.path(".zshrc");
    EXPECT_EQ(home.integration().diff({zshrc, true, "x\n", "y\n"}),
              "--- ~/.zshrc\n+++ ~/.zshrc\n@@ -1 +1 @@\n-x\n+y\n");
    char events[4096];
    EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "something was made in it";
    EXPECT_EQ(errno, EAGAIN);
}
