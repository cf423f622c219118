/*
 * Exercises ShellIntegration install and uninstall through a ShellHome. The checks cover the
 * layout under ~/.twinlantern: helper copies, relative links, app-path, backups and the
 * install.json record. They also cover re-install changing nothing, removal with and without a
 * record, rejection of malformed records, and the exact messages of failing steps. errorText turns
 * a thrown TwinLanternError into its message, checks that its kind is io and reports "(no error)"
 * when nothing is thrown. Most blocks use their own ShellHome. The out-of-room block changes
 * process-wide limits (RLIMIT_FSIZE and the SIGXFSZ handler) and restores both before its checks.
 */
#include "core/base/TwinLanternError.h"
#include "core/shell/ShellIntegration.h"
#include "tests/support/ShellFixtures.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

// The text install appends; expectations are built from it rather than spelled out.
const std::string B = ShellIntegration::block();

// Other exception types pass through. A missing error becomes the "(no error)" string, so it fails
// as a visible mismatch.
std::string errorText(const std::function<void()>& action) {
    try {
        action();
    } catch (const TwinLanternError& error) {
        EXPECT_EQ(error.kind(), TwinLanternError::Kind::io);
        return error.what();
    }
    return "(no error)";
}

} // namespace

TEST(ShellInstall, LaysOutProgramsLinksAndRecord) {
    ShellHome home;
    // No final line feed, so the planned text is "a\n" + B and the record must say addedNewline is
    // true.
    writeFile(home.path(".zshrc"), "a");
    const auto plan = home.install();
    ASSERT_EQ(plan.size(), 1u);
    // Fields in order: path, whether the file existed, its text before and its planned text after.
    EXPECT_EQ(plan[0], (ShellIntegration::FileChange{home.path(".zshrc"), true, "a", "a\n" + B}));

    // Each helper is copied byte for byte with mode 0755.
    for (const char* name : {"twinlantern-resolve", "twinlantern", "twinlantern-launcher"}) {
        const std::string copy = home.path(".twinlantern/libexec/") + name;
        EXPECT_EQ(readFile(copy), readFile(home.helpers.dir / name)) << name;
        EXPECT_EQ(fileMode(copy), 0755u) << name;
    }
    // The shims are relative links into ../libexec, both pointing at the resolver.
    for (const char* name : {"claude", "codex"}) {
        char target[256] = {};
        ASSERT_GT(::readlink(home.path(".twinlantern/bin/").append(name).c_str(), target, 255), 0);
        EXPECT_STREQ(target, "../libexec/twinlantern-resolve");
    }
    char target[256] = {};
    ASSERT_GT(::readlink(home.path(".twinlantern/bin/twinlantern").c_str(), target, 255), 0);
    EXPECT_STREQ(target, "../libexec/twinlantern");
    // The app location is written with a trailing line feed.
    EXPECT_EQ(readFile(home.path(".twinlantern/app-path")), "/Applications/TwinLantern.app\n");

    // The record: sorted keys, no nulls, slashes as they are.
    const std::string text = readFile(home.path(".twinlantern/install.json"));
    // Exactly one backup, named after the file without its leading dot plus a YYYYMMDD-HHMMSS
    // stamp, holding the pre-install bytes "a".
    const auto backups = folderEntries(home.path(".twinlantern/backups"));
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_TRUE(std::regex_match(backups[0], std::regex(R"(zshrc\.\d{8}-\d{6})"))) << backups[0];
    EXPECT_EQ(readFile(home.path(".twinlantern/backups/") + backups[0]), "a");
    std::smatch at;
    // The install time is UTC with a Z suffix; it is captured so the full record can be compared
    // byte for byte.
    ASSERT_TRUE(std::regex_search(text, at, std::regex(R"re("installedAt": "([^"]*)")re")));
    EXPECT_TRUE(std::regex_match(at[1].str(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));
    // Two-space indentation, keys in alphabetical order at each level, version 1, and a final line
    // feed.
    EXPECT_EQ(text, "{\n"
                    "  \"files\": [\n"
                    "    {\n"
                    "      \"addedNewline\": true,\n"
                    "      \"backupPath\": \"" +
                        home.path(".twinlantern/backups/") + backups[0] +
                        "\",\n"
                        "      \"existedBefore\": true,\n"
                        "      \"installedSHA256\": \"" +
                        ShellIntegration::sha256("a\n" + B) +
                        "\",\n"
                        "      \"path\": \"" +
                        home.path(".zshrc") +
                        "\"\n"
                        "    }\n"
                        "  ],\n"
                        "  \"installedAt\": \"" +
                        at[1].str() +
                        "\",\n"
                        "  \"version\": 1\n"
                        "}\n");

    // A file that did not exist has no backup key at all.
    ShellHome fresh;
    // A home with no .zshrc: install creates it holding only B, with mode 0644.
    fresh.install();
    const std::string freshText = readFile(fresh.path(".twinlantern/install.json"));
    // A file that did not exist gets no backupPath key, not a null. Slashes are written unescaped.
    EXPECT_THAT(freshText, ::testing::Not(::testing::HasSubstr("backupPath")));
    EXPECT_THAT(freshText, ::testing::Not(::testing::HasSubstr("null")));
    EXPECT_THAT(freshText, ::testing::Not(::testing::HasSubstr("\\/")));
    EXPECT_EQ(readFile(fresh.path(".zshrc")), B);
    EXPECT_EQ(fileMode(fresh.path(".zshrc")), 0644u);
}

// A second install with nothing changed must leave shell files, backups and record untouched.
TEST(ShellInstall, ReinstallChangesNoShellFile) {
    ShellHome home;
    writeFile(home.path(".zshrc"), "a\n", 0600);
    writeFile(home.path(".bashrc"), "b");
    home.install();
    const ShellIntegration shell = home.integration();
    const auto first = shell.loadState().value();
    const std::string zsh = readFile(home.path(".zshrc"));
    // The inode shows that the second install did not even replace the file by rename.
    const ino_t zshInode = inode(home.path(".zshrc"));
    const auto backups = folderEntries(home.path(".twinlantern/backups"));

    home.install();
    EXPECT_EQ(readFile(home.path(".zshrc")), zsh);
    EXPECT_EQ(inode(home.path(".zshrc")), zshInode); // not even rewritten
    EXPECT_EQ(folderEntries(home.path(".twinlantern/backups")), backups);
    auto second = shell.loadState().value();
    // Only the install time may differ between the two records.
    second.installedAt = first.installedAt;
    EXPECT_EQ(second, first);
}

TEST(ShellInstall, SimpleFacts) {
    EXPECT_EQ(ShellIntegration::sha256("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(ShellIntegration::sha256(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_TRUE(std::regex_match(ShellIntegration::timestamp(), std::regex(R"(\d{8}-\d{6})")));
}

TEST(ShellInstall, EditsBetweenInstallsSurviveRemoval) {
    ShellHome home;
    writeFile(home.path(".zshrc"), "a\n");
    home.install();
    // Prepending keeps the block at the end; removal must keep the edit and drop only the block.
    writeFile(home.path(".zshrc"), "edited\n" + readFile(home.path(".zshrc")));
    home.install();
    home.integration().uninstall();
    EXPECT_EQ(readFile(home.path(".zshrc")), "edited\na\n");
}

TEST(ShellInstall, RemovalWithoutRecordCutsBlocksOnly) {
    ShellHome home;
    writeFile(home.path(".zshrc"), "a");
    // This .bashrc already carries a block between "b\n" and a final "c" without a line feed.
    writeFile(home.path(".bashrc"), "b\n" + B + "c");
    home.install();
    ::unlink(home.path(".twinlantern/install.json").c_str());
    writeFile(home.path(".bash_profile"), "untouched");
    const ino_t profileInode = inode(home.path(".bash_profile"));

    // Three planned entries, one of them the untouched .bash_profile, whose inode shows it was not
    // rewritten.
    const auto plan = home.integration().uninstall();
    EXPECT_EQ(plan.size(), 3u);
    // Without addedNewline the line feed install gave "a" cannot be told from one the user typed,
    // so it stays.
    EXPECT_EQ(readFile(home.path(".zshrc")), "a\n"); // no record: the line feed stays
    // The block is cut out of the middle, and the trailing "c" ends up with a line feed.
    EXPECT_EQ(readFile(home.path(".bashrc")), "b\nc\n");
    EXPECT_EQ(readFile(home.path(".bash_profile")), "untouched");
    EXPECT_EQ(inode(home.path(".bash_profile")), profileInode);
    // Backups go whether or not they were put back.
    EXPECT_FALSE(exists(home.path(".twinlantern")));
}

TEST(ShellInstall, BrokenRecordsReadAsNone) {
    // Accepted: an unknown extra key, no installedAt and no backupPath, which decodes as none.
    const std::string good = R"({"files":[{"addedNewline":false,"existedBefore":false,)"
                             R"("installedSHA256":"x","path":"/h/.zshrc","extra":1}],"version":1})";
    ASSERT_TRUE(decodeInstallState(good));
    EXPECT_FALSE(decodeInstallState(good)->files[0].backupPath);
    // Rejected: empty, cut-off or non-object JSON; a missing or string version; files missing or
    // not an array; an entry missing fields or with a string boolean; explicit nulls for optional
    // fields. Also rejected is 1 << 20 = 1048576 nested brackets.
    const std::string broken[] = {
        "",
        "{",
        good.substr(0, good.size() / 2),
        "[]",
        "null",
        R"({"files":[]})",
        R"({"version":1})",
        R"({"version":"1","files":[]})",
        R"({"version":1,"files":{}})",
        R"({"version":1,"files":[{"path":"/a"}]})",
        R"({"version":1,"files":[{"path":"/a","existedBefore":"yes","addedNewline":false,"installedSHA256":"x"}]})",
        R"({"version":1,"files":[{"path":"/a","existedBefore":true,"addedNewline":false,"installedSHA256":"x","backupPath":null}]})",
        R"({"version":1,"installedAt":null,"files":[]})",
        std::string(1 << 20, '['),
    };
    for (const auto& text : broken) {
        // Only the first 80 characters are printed, so the megabyte row stays readable.
        EXPECT_FALSE(decodeInstallState(text)) << text.substr(0, 80);
    }

    // A broken record on disk is treated as none: install rewrites it, nothing is lost.
    ShellHome home;
    writeFile(home.path(".zshrc"), "a\n");
    // A cut-off record on disk; install must treat it as absent and write a good one.
    writeFile(home.path(".twinlantern/install.json"), "{\"files\": [");
    home.install();
    ASSERT_TRUE(home.integration().loadState());
    home.integration().uninstall();
    // The line feed is already there, so removal after the rewritten record yields the original
    // exactly.
    EXPECT_EQ(readFile(home.path(".zshrc")), "a\n");
}

// A missing path, a non-executable file or a folder as launcher: nothing of the launcher, the CLI
// copy, its link or app-path may appear.
TEST(ShellInstall, LauncherIsSkippedUnlessExecutable) {
    ShellHome home;
    writeFile(home.path("plain"), "x", 0644);
    makeDirs(home.path("folder"));
    for (const std::string& launcher :
         {home.path("missing"), home.path("plain"), home.path("folder")}) {
        // The CLI slot stays nullopt, so only the launcher varies between passes.
        home.integration().install(home.helpers.resolver(), std::nullopt, launcher, std::nullopt);
        EXPECT_FALSE(exists(home.path(".twinlantern/libexec/twinlantern-launcher"))) << launcher;
        EXPECT_FALSE(exists(home.path(".twinlantern/libexec/twinlantern")));
        EXPECT_FALSE(exists(home.path(".twinlantern/bin/twinlantern")));
        EXPECT_FALSE(exists(home.path(".twinlantern/app-path")));
    }
}

// symlink leaves a link with the right target as it is (same inode), repoints one with another
// target, and replaces a regular file.
TEST(ShellInstall, SymlinkReplacesOnlyWhatDiffers) {
    ShellHome home;
    const ShellIntegration shell = home.integration();
    const std::string link = home.path("link");
    shell.symlink(link, "dest");
    const ino_t first = inode(link);
    shell.symlink(link, "dest");
    EXPECT_EQ(inode(link), first);
    shell.symlink(link, "other");
    char target[64] = {};
    ASSERT_GT(::readlink(link.c_str(), target, 63), 0);
    EXPECT_STREQ(target, "other");
    ::unlink(link.c_str());
    writeFile(link, "regular");
    shell.symlink(link, "dest");
    std::memset(target, 0, sizeof target);
    ASSERT_GT(::readlink(link.c_str(), target, 63), 0);
    EXPECT_STREQ(target, "dest");
}

TEST(ShellInstall, FailuresNameThePathAndTheCause) {
    {
        ShellHome home;
        const std::string text = errorText([&] {
            // A CLI source that does not exist: the copy fails with ENOENT, the message names the
            // destination, and the pid-suffixed temporary is gone.
            home.integration().install(home.helpers.resolver(), home.path("no-cli"), std::nullopt,
                                       std::nullopt);
        });
        EXPECT_EQ(text, std::string("Couldn't install ~/.twinlantern/libexec/twinlantern: ") +
                            std::strerror(ENOENT));
        EXPECT_FALSE(exists(
            home.path(".twinlantern/libexec/twinlantern.tmp." + std::to_string(::getpid()))));
    }
    {
        ShellHome home;
        // A file where the folder belongs makes mkdir fail with ENOTDIR.
        writeFile(home.path(".twinlantern"), "a file where a folder belongs");
        EXPECT_EQ(errorText([&] { home.install(); }),
                  std::string("Couldn't create ~/.twinlantern: ") + std::strerror(ENOTDIR));
    }
    {
        // A folder where a shell file belongs: the install stops before any record.
        ShellHome home;
        // Shell files are read before any record is written, so a read error leaves no
        // install.json.
        makeDirs(home.path(".bashrc"));
        EXPECT_EQ(errorText([&] { home.install(); }),
                  std::string("Couldn't read ~/.bashrc: ") + std::strerror(EISDIR));
        EXPECT_FALSE(exists(home.path(".twinlantern/install.json")));
    }
    {
        // Not shell files: a pipe (reading would block), a device, a huge file.
        ShellHome home;
        // A FIFO is refused with EINVAL instead of being opened for reading, which could block.
        ASSERT_EQ(::mkfifo(home.path(".zshrc").c_str(), 0644), 0);
        EXPECT_EQ(errorText([&] { home.install(); }),
                  std::string("Couldn't read ~/.zshrc: ") + std::strerror(EINVAL));
        ::unlink(home.path(".zshrc").c_str());
        // A link to a character device is refused with EINVAL by install and uninstall alike. The
        // stat confirms /dev/null is one here.
        ASSERT_EQ(::symlink("/dev/null", home.path(".zshrc").c_str()), 0);
        EXPECT_EQ(errorText([&] { home.install(); }),
                  std::string("Couldn't read ~/.zshrc: ") + std::strerror(EINVAL));
        EXPECT_EQ(errorText([&] { home.integration().uninstall(); }),
                  std::string("Couldn't read ~/.zshrc: ") + std::strerror(EINVAL));
        struct stat st {};
        ASSERT_EQ(::stat("/dev/null", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
        ::unlink(home.path(".zshrc").c_str());
        // 17 << 20 = 17825792 bytes, larger than install will read: refused with EFBIG and left
        // intact.
        const std::string huge(17u << 20, 'x');
        writeFile(home.path(".zshrc"), huge);
        EXPECT_EQ(errorText([&] { home.install(); }),
                  std::string("Couldn't read ~/.zshrc: ") + std::strerror(EFBIG));
        EXPECT_EQ(readFile(home.path(".zshrc")).size(), huge.size());
    }
    {
        ShellHome home;
        // 0xFF and 0xFE never occur in UTF-8, so the read fails with EILSEQ and the file stays as
        // it was.
        writeFile(home.path(".zshrc"), "bad \xff\xfe utf-8\n");
        EXPECT_EQ(errorText([&] { home.install(); }),
                  std::string("Couldn't read ~/.zshrc: ") + std::strerror(EILSEQ));
        EXPECT_EQ(readFile(home.path(".zshrc")), "bad \xff\xfe utf-8\n");
    }
    {
        // A write that runs out of room leaves the file as it was and no temporary file.
        ShellHome home;
        writeFile(home.path(".zshrc"), "keep\n", 0600);
        const ShellIntegration shell = home.integration();
        rlimit old{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        // With SIGXFSZ ignored, a write past RLIMIT_FSIZE fails with EFBIG instead of killing the
        // process. The old handler is kept for restoring.
        auto previous = ::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old;
        // A 4096-byte soft limit; the 8192-byte write below cannot fit.
        small.rlim_cur = 4096;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string text =
            errorText([&] { shell.write(std::string(8192, 'x'), home.path(".zshrc")); });
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, previous);
        EXPECT_EQ(text, std::string("Couldn't write ~/.zshrc: ") + std::strerror(EFBIG));
        EXPECT_EQ(readFile(home.path(".zshrc")), "keep\n");
        EXPECT_EQ(fileMode(home.path(".zshrc")), 0600u);
        // Only .zshrc remains in the home folder, so the temporary file was cleaned up.
        EXPECT_EQ(folderEntries(home.home.home()), (std::vector<std::string>{".zshrc"}));
    }
    {
        // A failed removal leaves programs and record for the next attempt.
        ShellHome home;
        writeFile(home.path(".zshrc"), "a\n");
        home.install();
        const std::string dotfile = home.path(".zshrc");
        ::unlink(dotfile.c_str());
        // A folder replaces the installed file, so uninstall fails reading it with EISDIR.
        makeDirs(dotfile);
        EXPECT_EQ(errorText([&] { home.integration().uninstall(); }),
                  std::string("Couldn't read ~/.zshrc: ") + std::strerror(EISDIR));
        // The record and the helper copies must remain for a later retry.
        EXPECT_TRUE(exists(home.path(".twinlantern/install.json")));
        EXPECT_TRUE(exists(home.path(".twinlantern/libexec/twinlantern-resolve")));
    }
}

TEST(ShellInstall, BackupsOfOneSecondDoNotOverwriteEachOther) {
    // A zsh file in ZDOTDIR and one in the home folder share the backup name.
    ShellHome home;
    writeFile(home.path(".zshrc"), "home\n");
    writeFile(home.path("z/.zshrc"), "zdotdir\n");
    home.install();
    // The second install reads z/.zshrc; its backup would get the same "zshrc.<stamp>" name within
    // the same second.
    home.environment["ZDOTDIR"] = home.path("z");
    home.install();
    const auto backups = folderEntries(home.path(".twinlantern/backups"));
    // Two entries show the second backup took another name instead of overwriting the first.
    ASSERT_EQ(backups.size(), 2u);
    home.integration().uninstall();
    // Each file gets back its own content, so neither backup was lost.
    EXPECT_EQ(readFile(home.path(".zshrc")), "home\n");
    EXPECT_EQ(readFile(home.path("z/.zshrc")), "zdotdir\n");
}

// Writes go through folder + "/." + name + ".twinlantern-tmp." + pid. What an earlier run
// of the same process id left there is cleared; a link planted there is never followed.
TEST(ShellInstall, WhatStandsAtTheTemporaryNameIsClearedNeverFollowed) {
    struct Case {
        const char* name;
        // Puts something at the temporary path; the second argument is a file that must stay
        // unchanged.
        std::function<void(const std::string& temporary, const std::string& victim)> plant;
    };
    const Case cases[] = {
        {"a stale file",
         [](const std::string& t, const std::string&) {
             writeFile(t, "old");
         }},
        {"a link to a file",
         [](const std::string& t, const std::string& v) {
             ASSERT_EQ(::symlink(v.c_str(), t.c_str()), 0);
         }},
        {"a link to a missing file",
         [](const std::string& t, const std::string& v) {
             ASSERT_EQ(::symlink((v + ".new").c_str(), t.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellHome home;
        writeFile(home.path(".zshrc"), "a\n", 0600);
        writeFile(home.path("victim"), "mine\n");
        // folder + "/." + ".zshrc" gives the doubled dot in "..zshrc".
        const std::string temporary =
            home.path("..zshrc.twinlantern-tmp.") + std::to_string(::getpid());
        c.plant(temporary, home.path("victim"));
        // write must replace .zshrc, keep its 0600 mode, leave the victim as it was and leave
        // nothing at the temporary name.
        home.integration().write("b\n", home.path(".zshrc"));
        EXPECT_EQ(readFile(home.path(".zshrc")), "b\n");
        EXPECT_EQ(fileMode(home.path(".zshrc")), 0600u);
        EXPECT_EQ(readFile(home.path("victim")), "mine\n");
        EXPECT_EQ(folderEntries(home.home.home()), (std::vector<std::string>{".zshrc", "victim"}));
    }
}
