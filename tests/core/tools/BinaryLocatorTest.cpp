/*
 * Checks how BinaryLocator resolves a command name against a colon-separated search path: which
 * entries and candidates count, how entries are normalised, what applies when PATH is missing or
 * empty, and how a leading "~" is read. Each test builds a throwaway home with TempHome and writes
 * tiny shell scripts as tools. It then compares find, which passes over the excluded shim folder,
 * with findIncludingExcluded, which does not.
 */
#include "core/tools/BinaryLocator.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {
// Writes a shebang-only script; the default 0755 makes it a runnable candidate, while passing 0644
// gives a file that must not count.
void tool(const std::string& path, mode_t mode = 0755) {
    writeFile(path, "#!/bin/sh\n", mode);
}
} // namespace

TEST(BinaryLocator, SkipsShimFolderAndLinksToIt) {
    TempHome home;
    const std::string shims = home.paths.shimDirectory();
    tool(shims + "/claude");
    tool(home.dir / "real/claude");
    // A link to the shim folder must be excluded like the folder itself, so find has to pass both
    // of the first two entries and land in "real".
    ASSERT_EQ(::symlink(shims.c_str(), (home.dir / "shimlink").c_str()), 0);

    const Environment env{{"PATH", shims + ":" + home.dir / "shimlink" + ":" + home.dir / "real"}};
    BinaryLocator locator(env, home.paths);
    EXPECT_EQ(locator.find("claude"), home.dir / "real/claude");
    EXPECT_EQ(locator.findIncludingExcluded("claude"), shims + "/claude");
}

TEST(BinaryLocator, CandidatesThatDoNotCount) {
    TempHome home;
    makeDirs(home.dir / "a/claude");   // a folder
    tool(home.dir / "b/claude", 0644); // not executable
    // Changing into the temporary home makes "rel" and "." point at real folders, so only the
    // locator's refusal of relative entries keeps rel/claude out of the result.
    ASSERT_EQ(::chdir(home.dir.path().c_str()), 0);
    tool(home.dir / "rel/claude"); // only reachable relatively
    tool(home.dir / "target/tool");
    makeDirs(home.dir / "c");
    ASSERT_EQ(::symlink((home.dir / "target/tool").c_str(), (home.dir / "c/claude").c_str()), 0);

    const std::string path = home.dir / "a" + ":" + home.dir / "b" + ":rel:.:" + home.dir / "c";
    // The link's own path is returned, not its target.
    EXPECT_EQ(BinaryLocator(path, {}).find("claude"), home.dir / "c/claude");
    // With only a folder candidate and a relative entry left, nothing qualifies and the result is
    // empty rather than an error.
    EXPECT_EQ(BinaryLocator(home.dir / "a" + ":rel", {}).find("claude"), std::nullopt);
}

TEST(BinaryLocator, NormalisesEntriesAndDefaults) {
    TempHome home;
    tool(home.dir / "usr/local/bin/claude");
    const std::string want = home.dir / "usr/local/bin/claude";
    // A trailing slash and a doubled slash are both normalised, so the returned path equals want
    // character for character.
    EXPECT_EQ(BinaryLocator(home.dir / "usr/local/bin/", {}).find("claude"), want);
    EXPECT_EQ(BinaryLocator(home.dir / "usr/local//bin", {}).find("claude"), want);

    EXPECT_EQ(BinaryLocator(Environment{}, home.paths).searchPath, "/usr/bin:/bin:/usr/sbin:/sbin");
    // An empty PATH is taken as given, not replaced by the default, so even "sh" is not found.
    EXPECT_EQ(BinaryLocator(Environment{{"PATH", ""}}, home.paths).find("sh"), std::nullopt);
    EXPECT_EQ(BinaryLocator(Environment{}, home.paths).excludedDirectories,
              std::vector<std::string>{home.home() + "/.twinlantern/bin"});
}

// bash runs a command from a PATH entry that starts with "~/" or is "~" alone; the locator
// reads them the same way. "~user" and relative entries stay skipped.
TEST(BinaryLocator, LeadingTildeIsTheHomeFolder) {
    TempHome home;
    tool(home.dir / "bin/claude");
    tool(home.dir / "claude");
    tool(home.dir / "x/claude");
    ASSERT_EQ(::chdir(home.dir.path().c_str()), 0);
    const Environment none;
    // Each case pairs a PATH value with what find should return when a home folder is known.
    const struct {
        std::string path;
        std::optional<std::string> found;
    } cases[] = {
        {"~/bin", home.dir / "bin/claude"},   {"~/bin/:/usr/bin", home.dir / "bin/claude"},
        {"~", home.dir / "claude"},           {"~/", home.dir / "claude"},
        {"~root/bin:./x:x:~x", std::nullopt}, {"/nowhere:~//bin", home.dir / "bin/claude"},
    };
    for (const auto& c : cases) {
        // The locator built from an Environment takes its home from home.paths; the next call
        // passes the same home explicitly, and both must agree.
        EXPECT_EQ(BinaryLocator(Environment{{"PATH", c.path}}, home.paths).find("claude"), c.found)
            << c.path;
        EXPECT_EQ(BinaryLocator(c.path, {}, home.home()).find("claude"), c.found) << c.path;
        // Without a home folder to read it by, "~" is one more relative entry.
        EXPECT_EQ(BinaryLocator(c.path, {}).find("claude"), std::nullopt) << c.path;
    }
    // The shim folder written with "~" is still the shim folder.
    tool(home.paths.shimDirectory() + "/claude");
    // The shim folder written with "~" still matches the excluded folder, so find moves on to
    // ~/bin.
    const Environment env{{"PATH", "~/.twinlantern/bin:~/bin"}};
    EXPECT_EQ(BinaryLocator(env, home.paths).find("claude"), home.dir / "bin/claude");
    EXPECT_EQ(BinaryLocator(env, home.paths).findIncludingExcluded("claude"),
              home.paths.shimDirectory() + "/claude");
}
