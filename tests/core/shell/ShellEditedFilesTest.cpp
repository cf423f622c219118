// A shell file the user edits between install and removal, around the block, with
// re-installs between: removal gives back every line feed of theirs, and the file as it
// was when nothing changed.
#include "core/shell/ShellIntegration.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/ShellFixtures.h"
#include "tests/support/TestSupport.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

using Step = std::function<void(ShellHome&)>;

// Always the home-folder zsh file; none of these rows sets ZDOTDIR.
std::string zshrcOf(const ShellHome& home) {
    return home.path(".zshrc");
}

// Reads the whole file, lets change rewrite it in place and writes it back. It relies on the file
// existing, which holds after the first install, since install creates ~/.zshrc when it is
// missing.
void edit(ShellHome& home, const std::function<void(std::string&)>& change) {
    std::string text = readFile(zshrcOf(home));
    change(text);
    writeFile(zshrcOf(home), text);
}

// What the user does.
void below(ShellHome& home) {
    // Appended after the end marker, so the user's line sits below the block.
    edit(home, [](std::string& text) { text += "export MINE=1\n"; });
}
void above(ShellHome& home) {
    edit(home, [](std::string& text) {
        // Inserted directly before the begin marker. find must locate the marker, so this step
        // only works while the block is still in the file.
        text.insert(text.find(ShellIntegration::beginMarker), "export ABOVE=1\n");
    });
}
void lastLineAgain(ShellHome& home) {
    edit(home, [](std::string& text) {
        // A copy of the bare original's last line, placed where above puts its line. The bytes
        // before the block then read "export FOO=1\nexport FOO=1\n", and the row's expectation
        // keeps the user's copy without a final line feed.
        text.insert(text.find(ShellIntegration::beginMarker), "export FOO=1\n");
    });
}
void atTheTop(ShellHome& home) {
    // Inserted at offset 0, away from the block, so the line feed install added just before the
    // block is left where it was.
    edit(home, [](std::string& text) { text.insert(0, "# mine\n"); });
}
void belowTakenOutAgain(ShellHome& home) {
    edit(home, [](std::string& text) {
        const std::string line = "export MINE=1\n";
        // Removes exactly the line below added; it is only meaningful in rows that ran below
        // earlier.
        text.erase(text.find(line), line.size());
    });
}

// Not the user's edit: the backups folder emptied behind our back.
void backupsLost(ShellHome& home) {
    // Deletes each backup but keeps the folder. The row using this step still expects the bare
    // original back, so removal can drop the added line feed without a backup.
    for (const auto& name : folderEntries(home.path(".twinlantern/backups"))) {
        // An ASSERT in a void helper returns from this helper only, so the row goes on to
        // uninstall.
        ASSERT_EQ(::unlink(home.path(".twinlantern/backups/" + name).c_str()), 0);
    }
}

void reinstall(ShellHome& home) {
    home.install();
}

// A re-install that fails after it has written ~/.zshrc (when the block moves): a new
// ~/.bashrc too big to back up under the file-size limit. Its undo leaves every file, the
// record included, as it was.
void failedReinstall(ShellHome& home) {
    // Snapshot taken before .bashrc is written, so the final comparison covers the undo and this
    // step's own cleanup.
    const auto tree = treeState(home.home.home());
    const std::string bashrc = home.path(".bashrc");
    // 4097 bytes, above the 2048-byte limit set below, so copying it into backups fails with
    // EFBIG.
    writeFile(bashrc, std::string(4096, '#') + "\n");
    std::string message;
    {
        // Scoped by the braces so the limit is lifted before the tree is read and compared.
        const FileSizeLimit limit(2048);
        message = errorOf([&] { home.install(); }).description();
    }
    // Only the start is fixed, because the backup name ends with a timestamp.
    EXPECT_TRUE(message.starts_with("Couldn't write ~/.twinlantern/backups/bashrc.")) << message;
    EXPECT_TRUE(message.ends_with(std::strerror(EFBIG))) << message;
    // The step's own .bashrc goes again, so the home should match the snapshot exactly.
    ASSERT_EQ(::unlink(bashrc.c_str()), 0);
    EXPECT_EQ(treeState(home.home.home()), tree);
}

// One scenario: the starting ~/.zshrc, the steps run between the first install and removal, and
// the file expected afterwards.
struct Row {
    const char* name;
    std::optional<std::string> original; // none: no file
    std::vector<Step> steps;             // after the first install
    std::optional<std::string> expected; // after removal; none: no file
};

// Without a final line feed, install must add one before the block, and removal may take back only
// that one.
const std::string withoutLineFeed = "alias ll=\"ls -l\"\nexport FOO=1";
const std::string withLineFeed = withoutLineFeed + "\n";

} // namespace

// For each row: write the original if any, install, run the steps, uninstall, then compare
// ~/.zshrc and check that ~/.twinlantern is gone.
TEST(ShellEditedFiles, RemovalTakesOnlyTheLineFeedInstallAdded) {
    const std::string& bare = withoutLineFeed;
    const Row rows[] = {
        {"no final line feed, no edit", bare, {}, bare},
        {"no final line feed, installed twice", bare, {reinstall}, bare},
        {"no final line feed, no edit, backups lost", bare, {backupsLost}, bare},
        {"no final line feed, a line below", bare, {below}, bare + "\nexport MINE=1\n"},
        {"no final line feed, a line below, installed again (the issue's case)",
         bare,
         {below, reinstall},
         bare + "\nexport MINE=1\n"},
        {"no final line feed, a line below, installed twice more",
         bare,
         {below, reinstall, reinstall},
         bare + "\nexport MINE=1\n"},
        {"no final line feed, a line right above", bare, {above}, bare + "\nexport ABOVE=1\n"},
        {"no final line feed, a line right above, installed again",
         bare,
         {above, reinstall},
         bare + "\nexport ABOVE=1\n"},
        {"no final line feed, a line at the top", bare, {atTheTop}, "# mine\n" + bare},
        // The same bytes as the last line with a copy of it put first: the line feed after
        // the copy then was never theirs.
        {"no final line feed, the last line again right above",
         bare,
         {lastLineAgain},
         bare + "\nexport FOO=1"},
        {"no final line feed, lines on both sides",
         bare,
         {above, below},
         bare + "\nexport ABOVE=1\nexport MINE=1\n"},
        {"no final line feed, lines on both sides, installed again",
         bare,
         {above, below, reinstall},
         bare + "\nexport ABOVE=1\nexport MINE=1\n"},
        {"no final line feed, a line below taken out again after a re-install",
         bare,
         {below, reinstall, belowTakenOutAgain},
         bare},
        {"no final line feed, a failed re-install", bare, {failedReinstall}, bare},
        {"no final line feed, a line below, a failed re-install",
         bare,
         {below, failedReinstall},
         bare + "\nexport MINE=1\n"},
        {"no final line feed, a line below, a failed re-install, installed again",
         bare,
         {below, failedReinstall, reinstall},
         bare + "\nexport MINE=1\n"},
        {"no final line feed, a line right above, a failed re-install",
         bare,
         {above, failedReinstall},
         bare + "\nexport ABOVE=1\n"},
        {"final line feed, no edit", withLineFeed, {}, withLineFeed},
        {"final line feed, a line below, installed again",
         withLineFeed,
         {below, reinstall},
         withLineFeed + "export MINE=1\n"},
        {"final line feed, lines on both sides, installed again",
         withLineFeed,
         {above, below, reinstall},
         withLineFeed + "export ABOVE=1\nexport MINE=1\n"},
        {"final line feed, a line below, a failed re-install",
         withLineFeed,
         {below, failedReinstall},
         withLineFeed + "export MINE=1\n"},
        {"empty file, no edit", "", {}, ""},
        {"empty file, a line below, installed again", "", {below, reinstall}, "export MINE=1\n"},
        {"no file, no edit", std::nullopt, {}, std::nullopt},
        {"no file, a failed re-install", std::nullopt, {failedReinstall}, std::nullopt},
        {"no file, a line below, installed again",
         std::nullopt,
         {below, reinstall},
         "export MINE=1\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh home per row keeps backups and records from one row out of the next.
        ShellHome home;
        if (row.original) {
            writeFile(zshrcOf(home), *row.original);
        }
        // The first install always runs before the steps, so every step finds the block in place.
        home.install();
        for (const Step& step : row.steps) {
            step(home);
        }
        home.integration().uninstall();
        if (row.expected) {
            // ASSERT rather than EXPECT, so a missing file does not go on to readFile.
            ASSERT_TRUE(exists(zshrcOf(home)));
            EXPECT_EQ(readFile(zshrcOf(home)), *row.expected);
        } else {
            EXPECT_FALSE(exists(zshrcOf(home)));
        }
        // Removal deletes the whole folder in every row, including rows with failed re-installs or
        // lost backups.
        EXPECT_FALSE(exists(home.path(".twinlantern")));
    }
}
