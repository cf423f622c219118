/*
 * Tests the file helpers one behaviour at a time inside a temporary folder. The behaviours are
 * reading whole files under a size limit, writing through chains of symbolic links, removing trees
 * without following links, atomic writes that report which stage failed, and making nested
 * folders. Two local helpers turn each ErrorOr result into its errno (0 on success) or its bytes,
 * so every check is a plain equality against a number or a string.
 */
#include "core/base/FileUtil.h"

#include "tests/support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

// The errno of a failed call, 0 for success, so results compare as numbers.
template <typename T, typename E> int errnoOf(const ErrorOr<T, E>& result) {
    if (result) {
        return 0;
    }
    // The errno is the error itself when E is a bare std::error_code, and the error's code field
    // for types such as AtomicWriteError. if constexpr compiles only the branch that fits E.
    if constexpr (std::is_same_v<E, std::error_code>) {
        return result.error().value();
    } else {
        return result.error().code.value();
    }
}

std::optional<std::string> bytesOf(const ErrorOr<std::string>& result) {
    // An empty optional stands for failure, so it can never equal an expected string, not even "".
    return result ? std::optional<std::string>(*result) : std::nullopt;
}

} // namespace

// On the 5-byte file, a limit of 5 succeeds and 4 fails with EFBIG, so the limit is the largest
// size allowed. A limit of 0 allows only an empty file.
TEST(ReadWholeFile, TheLimitIsInclusiveAndFilesWithoutASizeAreReadToTheirEnd) {
    TempDir dir;
    writeFile(dir / "f", "12345");
    EXPECT_EQ(bytesOf(readWholeFile(dir / "f", 5)), "12345");
    EXPECT_EQ(errnoOf(readWholeFile(dir / "f", 4)), EFBIG);
    EXPECT_EQ(errnoOf(readWholeFile(dir / "f", 0)), EFBIG);
    writeFile(dir / "empty", "");
    EXPECT_EQ(bytesOf(readWholeFile(dir / "empty", 0)), "");
    // /proc files say they are empty: they are read up to the limit and no further.
    const ErrorOr<std::string> status = readWholeFile("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with("Name:"));
    // A 16-byte limit is below the size of the status text, so the read ends in EFBIG instead of
    // returning the first 16 bytes.
    EXPECT_EQ(errnoOf(readWholeFile("/proc/self/status", 16)), EFBIG);
    EXPECT_EQ(errnoOf(readWholeFile(dir / "missing", 16)), ENOENT);
    // Reading a folder fails with EISDIR.
    EXPECT_EQ(errnoOf(readWholeFile(dir.path(), 16)), EISDIR);
}

// Each relative link resolves against its own folder. So .zshrc -> dotfiles/one -> two ends at
// dotfiles/two, not at dir/two.
TEST(WriteFileThroughLinks, ChainsAreFollowedToTheFileAtTheirEnd) {
    TempDir dir;
    makeDirs(dir / "dotfiles");
    ASSERT_EQ(::symlink("dotfiles/one", (dir / ".zshrc").c_str()), 0);
    ASSERT_EQ(::symlink("two", (dir / "dotfiles/one").c_str()), 0);
    EXPECT_EQ(bytesOf(finalLinkTarget(dir / ".zshrc")), dir / "dotfiles/two");

    // Dangling: the missing file is created, with newMode, and the links stay.
    EXPECT_EQ(errnoOf(writeFileThroughLinks(dir / ".zshrc", "a\n", 0640)), 0);
    EXPECT_EQ(readFile(dir / "dotfiles/two"), "a\n");
    EXPECT_EQ(fileMode(dir / "dotfiles/two"), 0640u);
    struct stat st {};
    ASSERT_EQ(::lstat((dir / ".zshrc").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // Existing: replaced keeping its mode.
    ::chmod((dir / "dotfiles/two").c_str(), 0600);
    EXPECT_EQ(errnoOf(writeFileThroughLinks(dir / ".zshrc", "b\n", 0644)), 0);
    EXPECT_EQ(readFile(dir / "dotfiles/two"), "b\n");
    // The existing file keeps 0600; the newMode of 0644 applies only when the file is created.
    EXPECT_EQ(fileMode(dir / "dotfiles/two"), 0600u);

    // A link that names itself makes both resolving and writing fail with ELOOP.
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    EXPECT_EQ(errnoOf(finalLinkTarget(dir / "loop")), ELOOP);
    EXPECT_EQ(errnoOf(writeFileThroughLinks(dir / "loop", "x", 0644)), ELOOP);
}

// A FIFO and a link to a character device both give EINVAL, and a folder gives EISDIR. The stat
// checks afterwards show that /dev/null and the FIFO are still what they were.
TEST(WriteFileThroughLinks, APipeFolderOrDeviceIsNeverReplaced) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    makeDirs(dir / "folder");
    ASSERT_EQ(::symlink("/dev/null", (dir / "device").c_str()), 0);
    EXPECT_EQ(errnoOf(writeFileThroughLinks(dir / "fifo", "x", 0644)), EINVAL);
    EXPECT_EQ(errnoOf(writeFileThroughLinks(dir / "folder", "x", 0644)), EISDIR);
    EXPECT_EQ(errnoOf(writeFileThroughLinks(dir / "device", "x", 0644)), EINVAL);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    ASSERT_EQ(::lstat((dir / "fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A link inside the tree is removed as a link, so the outside folder it points to and that
// folder's file stay.
TEST(RemoveTreeWithoutFollowing, LinksGoAsLinks) {
    TempDir dir;
    writeFile(dir / "outside/keep", "k");
    writeFile(dir / "tree/a/b", "x");
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "tree/a/link").c_str()), 0);
    EXPECT_EQ(errnoOf(removeTreeWithoutFollowing(dir / "tree")), 0);
    EXPECT_FALSE(exists(dir / "tree"));
    EXPECT_EQ(readFile(dir / "outside/keep"), "k");
    EXPECT_EQ(errnoOf(removeTreeWithoutFollowing(dir / "tree")), 0); // nothing there is fine
    // A link given as the tree goes itself; the folder it names stays whole.
    ASSERT_EQ(::symlink((dir / "outside").c_str(), (dir / "linked").c_str()), 0);
    EXPECT_EQ(errnoOf(removeTreeWithoutFollowing(dir / "linked")), 0);
    EXPECT_FALSE(exists(dir / "linked"));
    EXPECT_EQ(readFile(dir / "outside/keep"), "k");
    writeFile(dir / "file", "f");
    // A path below a regular file fails with ENOTDIR instead of counting as nothing there.
    EXPECT_EQ(errnoOf(removeTreeWithoutFollowing(dir / "file/below")), ENOTDIR);
}

TEST(WriteFileAtomically, AFailureSaysWhichStageFailedAndLeavesNoTemporaryFile) {
    TempDir dir;
    // No folder to make the temporary file in.
    const auto create = writeFileAtomically(dir / "missing/target", "x", 0600);
    ASSERT_FALSE(create);
    EXPECT_EQ(create.error().stage, AtomicWriteError::Stage::create);
    EXPECT_EQ(create.error().code.value(), ENOENT);
    // The temporary is named after the target plus ".tmp." in the target's folder. Its path is
    // reported even though creating it failed.
    EXPECT_TRUE(create.error().temporaryPath.starts_with(dir / "missing/target.tmp."));
    // A folder with something in it can't be renamed over.
    writeFile(dir / "target/inside", "i");
    const auto write = writeFileAtomically(dir / "target", "x", 0600);
    ASSERT_FALSE(write);
    EXPECT_EQ(write.error().stage, AtomicWriteError::Stage::write);
    // The failure is reported as Stage::write with EISDIR, and the temporary file it names no
    // longer exists.
    EXPECT_EQ(errnoOf(write), EISDIR);
    EXPECT_FALSE(exists(write.error().temporaryPath));
    EXPECT_EQ(errnoOf(writeFileAtomically(dir / "file", "x", 0600)), 0);
    EXPECT_EQ(readFile(dir / "file"), "x");
}

// Missing parents get the given mode, so a/b is 0700, and making an existing path again succeeds.
// A file at or above the path gives ENOTDIR, and an empty path gives ENOENT.
TEST(MakeDirectories, MakesTheMissingParentsAndRefusesAFileOnTheWay) {
    TempDir dir;
    EXPECT_EQ(errnoOf(makeDirectories(dir / "a/b/c", 0700)), 0);
    EXPECT_EQ(fileMode(dir / "a/b"), 0700u);
    EXPECT_EQ(errnoOf(makeDirectories(dir / "a/b/c", 0700)), 0); // already there
    writeFile(dir / "file", "f");
    EXPECT_EQ(errnoOf(makeDirectories(dir / "file", 0700)), ENOTDIR);
    EXPECT_EQ(errnoOf(makeDirectories(dir / "file/below", 0700)), ENOTDIR);
    EXPECT_EQ(errnoOf(makeDirectories("", 0700)), ENOENT);
}
