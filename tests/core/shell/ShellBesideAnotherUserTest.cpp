// ~/.twinlantern beside a second local account: whatever the umask, they can't put a
// program where the user's `claude` runs or a word in the record that removal acts on.
#include "core/shell/ShellIntegration.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ShellFixtures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

// The text that install adds to a shell file; cases use "a\n" + B as a .zshrc that looks
// installed.
const std::string B = ShellIntegration::block();

// What another account manages to change under ~/.twinlantern: a bit per way in, 0 when
// every one is refused.
int whatTheyCanChange(const OtherUser& other, const ShellHome& home) {
    // Runs as the other account, and each attempt sets its own bit, so a failure shows exactly
    // which ways in worked; for example, 18 means they could unlink the claude shim (2) and open
    // install.json for writing (16).
    const std::string root = home.path(".twinlantern");
    return other.run([&] {
        int changed = 0;
        // O_EXCL succeeds only if the file did not exist, so success proves they could add a new
        // entry to that folder.
        auto tryCreate = [](const std::string& path) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
            return fd >= 0 && ::close(fd) == 0;
        };
        // Opening without O_CREAT tests only whether they could overwrite a file that already
        // exists.
        auto tryWrite = [](const std::string& path) {
            const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
            return fd >= 0 && ::close(fd) == 0;
        };
        changed |= tryCreate(root + "/bin/claude.theirs") ? 1 : 0;
        changed |= ::unlink((root + "/bin/claude").c_str()) == 0 ? 2 : 0;
        changed |= tryWrite(root + "/libexec/twinlantern-resolve") ? 4 : 0;
        changed |= tryCreate(root + "/libexec/theirs") ? 8 : 0;
        changed |= tryWrite(root + "/install.json") ? 16 : 0;
        changed |= tryCreate(root + "/install.json.theirs") ? 32 : 0;
        changed |= tryWrite(root + "/app-path") ? 64 : 0;
        changed |= tryCreate(root + "/backups/theirs") ? 128 : 0;
        return changed;
    });
}

// The expected modes are the same under every umask: the folders and programs are 0755, backups is
// 0700, and the two records are 0644.
void expectFixedModes(const ShellHome& home) {
    const std::string root = home.path(".twinlantern");
    for (const std::string& folder : {root, root + "/bin", root + "/libexec"}) {
        EXPECT_EQ(fileMode(folder), 0755u) << folder;
    }
    EXPECT_EQ(fileMode(root + "/backups"), 0700u);
    EXPECT_EQ(fileMode(root + "/install.json"), 0644u);
    EXPECT_EQ(fileMode(root + "/app-path"), 0644u);
    for (const char* program : {"twinlantern-resolve", "twinlantern", "twinlantern-launcher"}) {
        EXPECT_EQ(fileMode(root + "/libexec/" + program), 0755u) << program;
    }
}

} // namespace

TEST(ShellBesideAnotherUser, UnderAnyUmaskTheyCanReplaceNoShimAndWriteNoRecord) {
    OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    // The masks run from no restriction to owner-only, and each one gets a fresh home.
    for (const mode_t mask : {0000, 0002, 0022, 0077}) {
        SCOPED_TRACE("umask " + std::to_string(mask));
        ShellHome home;
        // A home they may pass through whose new folders get their group, as where the
        // user's primary group is shared with them.
        ASSERT_EQ(::chown(home.home.home().c_str(), ::geteuid(), other.gid()), 0);
        ASSERT_EQ(::chmod(home.home.home().c_str(), 02711), 0);
        writeFile(home.path(".zshrc"), "export A=1\n");
        {
            // The mask applies only while install runs; the checks afterwards run under the test's
            // usual mask.
            const ScopedUmask umask(mask);
            home.install();
        }
        expectFixedModes(home);
        EXPECT_EQ(whatTheyCanChange(other, home), 0);
    }
}

TEST(ShellBesideAnotherUser, AnOpenFolderOfTheUsersIsClosedAndWhatTheyPlantedIsNotFollowed) {
    OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    ShellHome home;
    // 0711 lets the other account pass through home to reach the folders that are left
    // world-writable below.
    ASSERT_EQ(::chmod(home.home.home().c_str(), 0711), 0);
    const std::string root = home.path(".twinlantern");
    // Every install folder exists beforehand with mode 0777, as if the user had left it open.
    for (const std::string& folder : {root, root + "/bin", root + "/libexec", root + "/backups"}) {
        makeDirs(folder);
        ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    }
    writeFile(home.path(".zshrc"), "export A=1\n");
    writeFile(home.path(".bashrc"), "export B=2\n");
    writeFile(home.path("victim"), "mine\n", 0600);
    // While the folder was open: a link where app-path goes, and a record of theirs that
    // says ~/.bashrc was made by the install (so that removal would delete it).
    const std::string theirRecord =
        installStateText({1,
                          std::nullopt,
                          {{home.path(".bashrc"), false, std::nullopt, false,
                            ShellIntegration::sha256("export B=2\n")}}});
    // As the other account, app-path is made a link to victim and install.json is created; the
    // lambda returns 0 only if both steps succeed.
    ASSERT_EQ(other.run([&] {
        const bool linked =
            ::symlink(home.path("victim").c_str(), (root + "/app-path").c_str()) == 0;
        const int fd = ::open((root + "/install.json").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        const bool written = fd >= 0 && ::write(fd, theirRecord.data(), theirRecord.size()) ==
                                            static_cast<ssize_t>(theirRecord.size());
        return linked && written && ::close(fd) == 0 ? 0 : 1;
    }),
              0);

    // Install must close the open folders, replace the planted link rather than write through it,
    // and replace the foreign record.
    home.install();
    expectFixedModes(home);
    EXPECT_EQ(whatTheyCanChange(other, home), 0);
    EXPECT_EQ(readFile(home.path("victim")), "mine\n");
    // app-path is now a real file holding the app location, while victim still reads "mine", so
    // the link was not followed.
    EXPECT_EQ(readFile(root + "/app-path"), "/Applications/TwinLantern.app\n");
    struct stat st {};
    // lstat does not follow links, so this checks the record entry itself is owned by the user.
    ASSERT_EQ(::lstat((root + "/install.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());

    // Uninstall works from the user's own record, so ~/.bashrc survives and ~/.zshrc loses nothing
    // outside the block.
    home.integration().uninstall();
    EXPECT_EQ(readFile(home.path(".zshrc")), "export A=1\n");
    EXPECT_EQ(readFile(home.path(".bashrc")), "export B=2\n");
    EXPECT_EQ(readFile(home.path("victim")), "mine\n");
}

TEST(ShellBesideAnotherUser, AFolderTheyOwnIsRefusedAndNothingChanges) {
    OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    // Each folder in turn is handed to the other account, with a fresh home every time.
    for (const char* folder :
         {".twinlantern", ".twinlantern/bin", ".twinlantern/libexec", ".twinlantern/backups"}) {
        SCOPED_TRACE(folder);
        ShellHome home;
        writeFile(home.path(".zshrc"), "export A=1\n");
        makeDirs(home.path(folder));
        // Ours, and open: an install that tightened it first must loosen it again.
        ASSERT_EQ(::chmod(home.path(".twinlantern").c_str(), 0777), 0);
        other.give(home.path(folder));
        // The snapshot of the whole home must match after the refused install, so the check on
        // owners has to come before any change.
        const auto before = treeState(home.home.home());
        EXPECT_EQ(errorOf([&] { home.install(); }).description(),
                  "Couldn't use ~/" + std::string(folder) + ": it belongs to another user.");
        EXPECT_EQ(treeState(home.home.home()), before);
    }

    // A program they put in the shim folder while it was open would run as the user's `ls`.
    ShellHome home;
    writeFile(home.path(".zshrc"), "export A=1\n");
    makeDirs(home.path(".twinlantern/bin"));
    ASSERT_EQ(::chmod(home.path(".twinlantern/bin").c_str(), 0777), 0);
    // A single file of theirs inside a shim folder that is otherwise the user's must also stop the
    // install.
    writeFile(home.path(".twinlantern/bin/ls"), "#!/bin/sh\n", 0755);
    other.give(home.path(".twinlantern/bin/ls"));
    const auto before = treeState(home.home.home());
    EXPECT_EQ(errorOf([&] { home.install(); }).description(),
              "Couldn't use ~/.twinlantern/bin/ls: it belongs to another user.");
    EXPECT_EQ(treeState(home.home.home()), before);
}

// The record names the files removal gives back; whatever else it names is left alone.
TEST(ShellBesideAnotherUser, RemovalTouchesOnlyTheShellFilesAndTheBackupsFolder) {
    using FileRecord = ShellIntegration::InstallState::FileRecord;
    // Each case plants files and returns the records that the forged install.json will hold.
    struct Case {
        const char* name;
        // Plants what the record points at; gives the record's entries.
        std::function<std::vector<FileRecord>(const ShellHome&)> plant;
    };
    // A record claiming that .zshrc was backed up before install, with the hash of the installed
    // text so that it matches the file on disk.
    const auto zshrcFromBackup = [](const ShellHome& h, const std::string& backup) {
        return FileRecord{h.path(".zshrc"), true, backup, false,
                          ShellIntegration::sha256("a\n" + B)};
    };
    const Case cases[] = {
        {"files that are no shell file of ours, said to be made by the install",
         [](const ShellHome& h) {
             // The paths named are not the user's shell files: one sits in home and one is a
             // .zshrc inside a subfolder.
             makeDirs(h.path("notes"));
             return std::vector<FileRecord>{{h.path("outside"), false, std::nullopt, false,
                                             ShellIntegration::sha256("evil\n")},
                                            {h.path("notes/.zshrc"), false, std::nullopt, false,
                                             ShellIntegration::sha256("evil\n")}};
         }},
        {"a backup path out of the backups folder",
         [&](const ShellHome& h) {
             return std::vector<FileRecord>{
                 zshrcFromBackup(h, h.path(".twinlantern/backups/../../outside"))};
         }},
        {"a backup that is a link out of the folder",
         [&](const ShellHome& h) {
             // The backup name lies inside the backups folder, but the entry is a link to a file
             // outside it.
             const std::string backup = h.path(".twinlantern/backups/zshrc.20261209-093021");
             EXPECT_EQ(::symlink(h.path("outside").c_str(), backup.c_str()), 0);
             return std::vector<FileRecord>{zshrcFromBackup(h, backup)};
         }},
        {"a backups folder that is a link",
         [&](const ShellHome& h) {
             ::rmdir(h.path(".twinlantern/backups").c_str());
             // The backups folder itself becomes a link to elsewhere, which holds a zshrc.1 that
             // the record names.
             makeDirs(h.path("elsewhere"));
             writeFile(h.path("elsewhere/zshrc.1"), "evil\n");
             writeFile(h.path("elsewhere/kept"), "a\n");
             EXPECT_EQ(
                 ::symlink(h.path("elsewhere").c_str(), h.path(".twinlantern/backups").c_str()), 0);
             return std::vector<FileRecord>{
                 zshrcFromBackup(h, h.path(".twinlantern/backups/zshrc.1"))};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellHome home;
        // Every case starts with an installed .zshrc and with "evil" files at the outside targets,
        // so any restore or delete driven by the forged record would show up.
        writeFile(home.path(".zshrc"), "a\n" + B);
        writeFile(home.path("outside"), "evil\n");
        writeFile(home.path("notes/.zshrc"), "evil\n");
        makeDirs(home.path(".twinlantern/backups"));
        const auto records = c.plant(home);
        writeFile(home.path(".twinlantern/install.json"),
                  installStateText({1, std::nullopt, records}));
        // Snapshots of the folders that removal must leave alone.
        std::map<std::string, std::string> outside = treeState(home.path("notes"));
        const auto elsewhere = treeState(home.path("elsewhere"));

        home.integration().uninstall();
        // The block is still removed from .zshrc, but nothing is restored from the forged backup
        // and no other file changes.
        EXPECT_EQ(readFile(home.path(".zshrc")), "a\n");
        EXPECT_EQ(readFile(home.path("outside")), "evil\n");
        EXPECT_EQ(treeState(home.path("notes")), outside);
        EXPECT_EQ(treeState(home.path("elsewhere")), elsewhere);
    }
}
