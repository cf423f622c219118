/*
 * Checks the desktop-menu side of a launcher: how DesktopEntry escapes values and quotes Exec
 * arguments, how the applications folder is picked from XDG_DATA_HOME or the home, and how an
 * entry file is named, written and registered. The main test writes entries for bundle names full
 * of quoting and shell characters. It has desktop-file-validate check each one, launches it
 * through gio, and reads back what the launched script saw. Two smaller tests cover a write whose
 * parent path is a file, and noteChanged on a real folder and on a missing one.
 */
#include "TwinLanternMac/launchers/LauncherDesktopEntry.h"
#include "platform/DesktopEntry.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/Programs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>

namespace twinlantern {
namespace {

// A fixed PATH and a UTF-8 locale for the external tools, so their results don't depend on the
// caller's environment and the em dash in names is read as UTF-8.
const Environment toolEnvironment = {{"PATH", "/usr/bin:/bin"}, {"LANG", "C.UTF-8"}};

// An entry passes when the validator exits 0; callers also require it to print nothing at all.
testing::RunResult validate(const std::string& entry) {
    return testing::runProgram({"/usr/bin/desktop-file-validate", entry}, toolEnvironment);
}

TEST(LauncherDesktopEntry, Escaping) {
    EXPECT_EQ(DesktopEntry::escaped("Claude — Work"), "Claude — Work");
    // Worked: the leading space becomes \s, the backslash doubles, and newline, tab and CR become
    // \n, \t and \r; other characters, like the em dash above, pass through unchanged.
    EXPECT_EQ(DesktopEntry::escaped(" a\\b\nc\td\r"), "\\sa\\\\b\\nc\\td\\r");
    // A path with a space is wrapped in double quotes, so the desktop reads it as one argument.
    EXPECT_EQ(DesktopEntry::execArgument("/a b/launcher"), "\"/a b/launcher\"");
    EXPECT_EQ(DesktopEntry::execArgument("/x\"y`z$w\\v%u"),
              "\"/x\\\\\"y\\\\`z\\\\$w\\\\\\\\v%%u\"");
}

TEST(LauncherDesktopEntry, Folder) {
    using LauncherDesktopEntry::applicationsDirectory;
    // An absolute XDG_DATA_HOME is used with its trailing slash dropped; a relative one is ignored
    // in favour of the home's .local/share.
    EXPECT_EQ(applicationsDirectory({{"XDG_DATA_HOME", "/d/share/"}}, "/h"),
              "/d/share/applications");
    EXPECT_EQ(applicationsDirectory({{"XDG_DATA_HOME", "rel"}}, "/h"),
              "/h/.local/share/applications");
    EXPECT_EQ(applicationsDirectory({}, "/h"), "/h/.local/share/applications");
    // The file name is the fixed prefix, the profile id and .desktop.
    EXPECT_EQ(LauncherDesktopEntry::path("/d/applications", "work"),
              "/d/applications/app.twinlantern.launcher.work.desktop");
}

// Entries for awkward bundle paths validate, and what a desktop runs from the Exec line
// is exactly the bundle's program.
TEST(LauncherDesktopEntry, ValidatesAndRunsTheProgramItNames) {
    // Each name mixes quotes, $, backticks, %, backslashes and shell operators, and each must
    // survive both escaping layers.
    const std::string names[] = {
        "Claude — Work.app",
        "Claude — a \"quoted\" $HOME `x` 100% \\ back.app",
        "Claude — ' ; & | < > ~ * ? # ( ).app",
    };
    for (const std::string& name : names) {
        // A fresh home for each name, so a marker left by an earlier name can't pass the check.
        testing::TempHome home;
        const std::string bundle = home.dir / name;
        const std::string program = bundle + "/Contents/MacOS/launcher";
        // The script writes "$0|$#" here: the path the desktop ran it by and how many arguments it
        // got.
        const std::string marker = home.dir / "ran";
        // Written whole, then renamed: the test must never read it half written.
        testing::writeFile(program,
                           "#!/bin/sh\nprintf '%s|%s' \"$0\" \"$#\" > '" + marker +
                               ".tmp' && /bin/mv '" + marker + ".tmp' '" + marker + "'\n",
                           0755);
        const std::string icon = bundle + "/Contents/Resources/AppIcon.png";
        const std::string applications = home.dir / "share/applications";
        const std::string entry = LauncherDesktopEntry::path(applications, "work-1");
        // The display name is the bundle name with its ".app" cut off (size minus 4).
        LauncherDesktopEntry::write(
            entry,
            LauncherDesktopEntry::text(name.substr(0, name.size() - 4), program, icon, "work-1"));
        EXPECT_EQ(testing::fileMode(entry), 0644u);
        const testing::RunResult valid = validate(entry);
        EXPECT_EQ(valid.exitCode, 0) << name << "\n" << valid.out << valid.err;
        // Even warnings or hints from the validator fail the test.
        EXPECT_EQ(valid.out + valid.err, "") << name;
        // Filed with the chat clients in the menus' Internet section, not under "Other".
        EXPECT_EQ(DesktopEntry::value(testing::readFile(entry), "Categories"), "Network;Chat;");

        Environment environment = toolEnvironment;
        environment["HOME"] = home.home();
        // HOME and XDG_DATA_HOME point gio at the temporary home instead of the caller's.
        environment["XDG_DATA_HOME"] = home.dir / "share";
        const testing::RunResult launched =
            testing::runProgram({"/usr/bin/gio", "launch", entry}, environment);
        EXPECT_EQ(launched.exitCode, 0) << name << launched.err;
        // gio may return before the program has run, so the test polls until the marker appears.
        ASSERT_TRUE(testing::eventually([&] { return testing::exists(marker); }))
            << name << "\n"
            << testing::readFile(entry);
        // "|0" means the Exec line produced no extra arguments, so nothing in the name split into
        // words or expanded.
        EXPECT_EQ(testing::readFile(marker), program + "|0") << name;
    }
}

TEST(LauncherDesktopEntry, WriteFailureNamesTheEntry) {
    testing::TempDir dir;
    // A regular file stands where the share folder belongs, so creating applications below it
    // fails with ENOTDIR.
    testing::writeFile(dir / "share", "a file where a folder belongs");
    const std::string entry = LauncherDesktopEntry::path(dir / "share/applications", "w");
    EXPECT_EQ(testing::errorOf([&] { LauncherDesktopEntry::write(entry, "x"); }).description(),
              "Couldn't write " + entry + ": " + std::strerror(ENOTDIR));
}

TEST(LauncherDesktopEntry, NoteChangedBuildsTheCacheAndIgnoresFailure) {
    testing::TempDir dir;
    const std::string applications = dir / "applications";
    LauncherDesktopEntry::write(
        LauncherDesktopEntry::path(applications, "w"),
        LauncherDesktopEntry::text("Claude — W", "/bin/true", "/nonexistent.png", "w"));
    // noteChanged builds mimeinfo.cache in the folder it is given.
    LauncherDesktopEntry::noteChanged(applications, toolEnvironment);
    EXPECT_TRUE(testing::exists(applications + "/mimeinfo.cache"));
    // On a missing folder the cache build fails, and noteChanged must swallow that.
    LauncherDesktopEntry::noteChanged(dir / "missing", toolEnvironment); // no throw
}

} // namespace
} // namespace twinlantern
