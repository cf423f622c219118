/*
 * Tests RuleResolver, which picks the profile for a working folder. The choice comes from a folder
 * rule in the document, from a .twinlantern file found by walking up from the folder, or from the
 * document's cliDefault. The result is a Resolution with the profile, its source, the matched rule
 * or file path, and warnings. The fixture creates folders under a temporary home, resolves against
 * it, and offers three profiles. Most tests set rules and dotfiles and read only the winning
 * profile. Others cover how dotfiles are read: links, ownership and permissions, size, encoding
 * and depth.
 */
#include "core/rules/RuleResolver.h"

#include "core/base/PathUtil.h"

#include "tests/support/DeepFolders.h"
#include "tests/support/HostileFiles.h"
#include "tests/support/OtherUser.h"
#include "tests/support/Profiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

struct RuleResolverTest : ::testing::Test {
    TempHome home;
    ProfileDocument document;

    void SetUp() override {
        document.profiles = {profile("work", "Work"), profile("home", "Home"),
                             profile("oss", "OSS")};
    }
    // The case probe is process-wide, so it is reset after each test and a probe from one test
    // can't reach the next.
    void TearDown() override { PathUtil::setCaseProbe({}); }

    // Creates the folder under the temp home and returns its absolute path.
    std::string dir(const std::string& relative) {
        makeDirs(home.dir / relative);
        return home.dir / relative;
    }
    // The temp home serves both as the ~ expansion and as the base that relative paths resolve
    // against.
    Resolution resolve(const std::string& path) const {
        return RuleResolver{document, home.home()}.resolve(path, home.home());
    }
    // Returns an empty string when nothing resolves.
    std::string profileAt(const std::string& path) const {
        auto r = resolve(path);
        return r.profile ? r.profile->id.rawValue : "";
    }
};

} // namespace

TEST_F(RuleResolverTest, DeepestRuleWinsAndFirstOnTies) {
    const std::string work = dir("work/deep/er");
    dir("workshop");
    ASSERT_EQ(::symlink(work.c_str(), (home.dir / "alias").c_str()), 0);
    document.rules = {{"/", ProfileID("oss")},
                      {"~/work/**", ProfileID("work")},
                      {home.dir / "alias", ProfileID("home")}, // same depth through a link
                      {"~/work/deep/", ProfileID("home")},
                      {"~/gone/**", ProfileID("missing")}};
    EXPECT_EQ(profileAt("~/workshop"), "oss"); // not inside work
    EXPECT_EQ(resolve("~/workshop").rule, (FolderRule{"/", ProfileID("oss")}));
    EXPECT_EQ(profileAt("~/work"), "work");
    EXPECT_EQ(profileAt("work/deep/er"), "home"); // relative to the base
    EXPECT_EQ(resolve("~/work/deep").source, Resolution::Source::folderRule);

    // Rules of equal depth through a link: the earlier one.
    document.rules = {{home.dir / "alias", ProfileID("home")},
                      {"~/work/deep/er", ProfileID("work")}};
    EXPECT_EQ(profileAt(home.dir / "alias"), "home");
}

// Each written form normalises to ~/work: doubled slashes, . and .. segments, trailing slashes,
// and an extra leading slash on an absolute path.
TEST_F(RuleResolverTest, RuleFoldersAreExpandedAndNormalised) {
    const std::string work = dir("work/sub");
    const std::vector<std::string> written = {"~//work", "~/./work/sub/..", "~/work/x/../",
                                              "/" + work + "/sub/.."};
    for (const auto& path : written) {
        document.rules = {{"~", ProfileID("home")}, {path, ProfileID("work")}};
        EXPECT_EQ(profileAt(work), "work") << path;
        EXPECT_EQ(profileAt("~"), "home") << path;
    }
    // ~work is not read as the home folder, so only ~/ matches.
    document.rules = {{"~/", ProfileID("home")}, {"~work", ProfileID("work")}}; // not expanded
    EXPECT_EQ(profileAt(work), "home");
}

TEST_F(RuleResolverTest, CaseInsensitiveVolumesFoldCase) {
    dir("Work");
    document.rules = {{home.dir / "work", ProfileID("work")}};
    // The probe answers whether the volume is case-sensitive. With true, ~/Work and the rule for
    // work differ; with false, they match.
    PathUtil::setCaseProbe([](const std::string&) { return std::optional<bool>(true); });
    EXPECT_EQ(profileAt("~/Work"), "");
    PathUtil::setCaseProbe([](const std::string&) { return std::optional<bool>(false); });
    EXPECT_EQ(profileAt("~/Work"), "work");
}

TEST_F(RuleResolverTest, DotfilePrecedence) {
    dir("rules/sub/leaf");
    document.rules = {{"~/rules", ProfileID("work")}};
    // Dotfile lines are trimmed and matched to a profile without regard to case, so "home" picks
    // the Home profile.
    writeFile(home.dir / "rules/.twinlantern", "Home\n"); // same folder as the rule: loses
    EXPECT_EQ(profileAt("~/rules/sub/leaf"), "work");
    writeFile(home.dir / "rules/sub/.twinlantern", "# note\n\n   home  \n"); // below it: wins
    auto r = resolve("~/rules/sub/leaf");
    EXPECT_EQ(r.profile->id.rawValue, "home");
    EXPECT_EQ(r.source, Resolution::Source::dotfile);
    EXPECT_EQ(r.dotfilePath, home.dir / "rules/sub/.twinlantern");

    // A rule for a subfolder of the dotfile's folder wins.
    document.rules = {{"~/rules/sub/leaf", ProfileID("oss")}};
    EXPECT_EQ(profileAt("~/rules/sub/leaf"), "oss");
    EXPECT_EQ(profileAt("~/rules/sub"), "home");

    // Any dotfile below "/" beats a rule for "/".
    document.rules = {{"/", ProfileID("oss")}};
    EXPECT_EQ(profileAt("~/rules/sub/leaf"), "home");
}

TEST_F(RuleResolverTest, DotfileNamingNoProfileHidesFilesAbove) {
    dir("a/b");
    writeFile(home.dir / "a/.twinlantern", "Work\n");
    writeFile(home.dir / "a/b/.twinlantern", "Nobody # here\n");
    document.cliDefault = ProfileID("oss");
    // The dotfile naming no profile stops the upward search, so the Work file above it is never
    // used and resolution falls to cliDefault. The warning quotes the whole trimmed line with its
    // #, so # only starts a comment at the start of a line.
    auto r = resolve("~/a/b");
    EXPECT_EQ(r.source, Resolution::Source::cliDefault);
    EXPECT_EQ(r.profile->id.rawValue, "oss");
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{home.dir / "a/b/.twinlantern" +
                                       " names \u201CNobody # here\u201D, but there's no "
                                       "profile with that name."});
    // A rule still beats the unmatched dotfile, and that file's warning remains.
    document.rules = {{"~/a", ProfileID("work")}};
    EXPECT_EQ(resolve("~/a/b").source, Resolution::Source::folderRule);
    EXPECT_EQ(resolve("~/a/b").warnings.size(), 1u);
}

// A cloned repository's `.twinlantern` may be a link: followed only while it stays in the
// folder that holds it, so no file outside (the environment in /proc, a private key above
// the clone, a device) is read or quoted.
TEST_F(RuleResolverTest, DotfileLinksStayInsideTheirFolder) {
    const std::string repo = dir("clone/repo");
    dir("clone/repo/conf/deeper");
    dir("clone/.secrets");
    writeFile(home.dir / "clone/.secrets/key", "sk-live-SECRET\n");
    writeFile(home.dir / "clone/repo/conf/real", "Home\n");
    writeFile(home.dir / "clone/.twinlantern", "Work\n"); // above the clone
    // out links to the .secrets folder outside the repo, hop links to a file in it, and back stays
    // within conf.
    ASSERT_EQ(::symlink("../../.secrets", (home.dir / "clone/repo/conf/out").c_str()), 0);
    ASSERT_EQ(::symlink("../../.secrets/key", (home.dir / "clone/repo/conf/hop").c_str()), 0);
    ASSERT_EQ(::symlink("../real", (home.dir / "clone/repo/conf/deeper/back").c_str()), 0);
    const std::string link = repo + "/.twinlantern";
    struct Case {
        std::string target;
        bool inside;
    };
    // Each target is installed as repo/.twinlantern. Inside targets read Home from conf/real.
    // Outside targets are ignored with a warning, and the search continues up to
    // clone/.twinlantern.
    const Case cases[] = {
        {"/proc/self/environ", false},
        {"../.secrets/key", false},
        {home.dir / "clone/.secrets/key", false},
        {"/dev/zero", false},
        {"conf/hop", false},     // a chain that leaves on its second link
        {"conf/out/key", false}, // through a folder link that leaves
        {"conf/../../.secrets/key", false},
        {"conf/deeper/back", true}, // a chain that stays inside
        {"./conf/real", true},
        {repo + "/conf/real", true}, // absolute, but inside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(c.target.c_str(), link.c_str()), 0);
        const Resolution r = resolve(repo);
        if (c.inside) {
            EXPECT_EQ(r.profile->id.rawValue, "home");
            EXPECT_EQ(r.dotfilePath, link);
            EXPECT_TRUE(r.warnings.empty());
        } else {
            EXPECT_EQ(r.profile->id.rawValue, "work"); // the search goes on upward
            EXPECT_EQ(r.dotfilePath, home.dir / "clone/.twinlantern");
            EXPECT_EQ(r.warnings,
                      std::vector<std::string>{link + " is ignored: it links outside its folder."});
        }
        // readReference applies the same containment rule on its own.
        EXPECT_EQ(RuleResolver::readReference(link),
                  c.inside ? std::optional<std::string>("Home") : std::nullopt);
    }
}

// A reference quoted in a warning is cut to a profile name's length, whatever the file holds.
TEST_F(RuleResolverTest, WarningsQuoteAShortReference) {
    const std::string folder = dir("long");
    // The file holds 2000 a's and a Z. The warning keeps the first 20 characters, an ellipsis and
    // the last 19, 40 in all.
    writeFile(home.dir / "long/.twinlantern", std::string(2000, 'a') + "Z\n");
    const Resolution r = resolve(folder);
    EXPECT_EQ(r.warnings,
              std::vector<std::string>{home.dir / "long/.twinlantern" + " names \u201C" +
                                       std::string(20, 'a') + "\u2026" + std::string(18, 'a') +
                                       "Z\u201D, but there's no profile with that name."});
}

TEST_F(RuleResolverTest, HostileDotfilesAreSkipped) {
    // Between leaf and top the dotfiles are a FIFO, a folder, a dangling link, a file over the
    // size limit, invalid UTF-8 and a file of comments only. Each is passed over without a
    // warning, and top's Work wins.
    const std::string leaf = dir("top/fifo/folder/dangling/huge/badutf/comments/leaf");
    writeFile(home.dir / "top/.twinlantern", "Work\n");
    ASSERT_EQ(::mkfifo((home.dir / "top/fifo/.twinlantern").c_str(), 0644), 0);
    makeDirs(home.dir / "top/fifo/folder/.twinlantern");
    ASSERT_EQ(::symlink("nowhere", (home.dir / "top/fifo/folder/dangling/.twinlantern").c_str()),
              0);
    // That is 5 + 4092 = 4097 bytes, one over the 4096 that readReference accepts.
    writeFile(home.dir / "top/fifo/folder/dangling/huge/.twinlantern",
              "Home\n" + std::string(4092, ' '));
    writeFile(home.dir / "top/fifo/folder/dangling/huge/badutf/.twinlantern", "Home\xC0\xAF\n");
    writeFile(home.dir / "top/fifo/folder/dangling/huge/badutf/comments/.twinlantern",
              "# a\n  \n\t# b\n");
    auto r = resolve(leaf);
    EXPECT_EQ(r.source, Resolution::Source::dotfile);
    EXPECT_EQ(r.dotfilePath, home.dir / "top/.twinlantern");
    EXPECT_TRUE(r.warnings.empty());
}

// The walk opens each folder relative to its parent, so depth is no limit.
TEST_F(RuleResolverTest, DotfilesBeyondPathMaxAreFound) {
    // The deep dotfile beats this rule because it lies below the rule's folder.
    document.rules = {{"~/work/**", ProfileID("work")}};
    DeepFolder deep(dir("work"), 5000);
    deep.writeFile(".twinlantern", "Home\n");
    const std::string file = deep.path() + "/.twinlantern";
    Resolution r = resolve(deep.path());
    EXPECT_EQ(r.source, Resolution::Source::dotfile);
    EXPECT_EQ(r.profile->id.rawValue, "home");
    EXPECT_EQ(r.dotfilePath, file);

    deep.deepen(2000); // the working folder further down
    r = resolve(deep.path());
    EXPECT_EQ(r.profile->id.rawValue, "home");
    EXPECT_EQ(r.dotfilePath, file);
    // The rewritten file is seen on the next resolve, so nothing is kept between calls.
    deep.writeFile(".twinlantern", "OSS\n");
    EXPECT_EQ(profileAt(deep.path()), "oss");
}

// A file another user could have put there, or could swap, never chooses the account.
TEST_F(RuleResolverTest, DotfilesOtherUsersCouldWriteAreIgnored) {
    // Needs a second account to hand files to, and is skipped where none exists.
    const OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    struct Case {
        const char* name;
        mode_t folderMode;
        bool folderTheirs;
        bool theirGroup; // the folder's group is the other user's
        bool fileTheirs;
        const char* why; // nullptr: the file counts
    };
    // With the sticky bit, others can write the folder but can't replace my file in it, so my file
    // there counts while plain 0777 doesn't. Group write counts against the file only when the
    // group is the other user's.
    const Case cases[] = {
        {"their file, sticky shared folder", 01777, false, false, true, "another user owns it"},
        {"their file, open folder", 0777, false, false, true, "another user owns it"},
        {"my file, open folder", 0777, false, false, false, "other users can write to its folder"},
        {"my file, their group may write", 0770, false, true, false,
         "other users can write to its folder"},
        {"my file, their folder", 0755, true, false, false, "another user owns its folder"},
        {"my file, sticky shared folder", 01777, false, false, false, nullptr},
        {"my file, my own group may write", 0775, false, false, false, nullptr},
    };
    document.cliDefault = ProfileID("home");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeTree(home.dir / "shared");
        const std::string shared = dir("shared");
        const std::string mine = dir("shared/mine");
        const std::string file = shared + "/.twinlantern";
        writeFile(file, "Work\n");
        if (c.fileTheirs) {
            other.give(file);
        }
        if (c.folderTheirs) {
            other.give(shared);
        }
        if (c.theirGroup) {
            // A uid of -1 leaves the owner unchanged and sets only the group.
            ASSERT_EQ(::chown(shared.c_str(), static_cast<uid_t>(-1), other.gid()), 0);
        }
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const Resolution r = resolve(mine);
        if (c.why == nullptr) {
            EXPECT_EQ(r.source, Resolution::Source::dotfile);
            EXPECT_EQ(r.profile->id.rawValue, "work");
            EXPECT_TRUE(r.warnings.empty());
        } else {
            EXPECT_EQ(r.source, Resolution::Source::cliDefault);
            EXPECT_EQ(r.warnings, std::vector<std::string>{file + " is ignored: " + c.why + "."});
        }
        // A trusted file below it is found, and nothing above it is then named.
        writeFile(mine + "/.twinlantern", "OSS\n");
        EXPECT_EQ(profileAt(mine), "oss");
        EXPECT_TRUE(resolve(mine).warnings.empty());
    }
    ASSERT_EQ(::chmod((home.dir / "shared").c_str(), 0700), 0);
}

// The reference is the first line that isn't blank or a # comment, trimmed. U+2028, U+2029 and NEL
// end lines, and no-break and ideographic spaces are trimmed. The file may be up to 4096 bytes:
// 4095 newlines plus A passes, while 4096 plus A is 4097 bytes and fails. Invalid UTF-8 gives
// nothing.
TEST(RuleResolverRead, Reference) {
    TempDir dir;
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Work", "Work"},
        {"\r\n\v\f# c\u2028 \u3000Team A\u00A0\u2029rest", "Team A"},
        {"\u0085x y\n", "x y"},
        {"#only\n#comments", std::nullopt},
        {"", std::nullopt},
        {std::string(4095, '\n') + "A", "A"}, // 4096 bytes is still fine
        {std::string(4096, '\n') + "A", std::nullopt},
        {"\xFF", std::nullopt},
    };
    for (const auto& [bytes, expected] : cases) {
        writeFile(dir / "f", bytes);
        EXPECT_EQ(RuleResolver::readReference(dir / "f"), expected) << bytes.size();
    }
    // A link to a file is followed, and the file is written after the link exists.
    ASSERT_EQ(::symlink((dir / "f").c_str(), (dir / "link").c_str()), 0);
    writeFile(dir / "f", "Linked");
    EXPECT_EQ(RuleResolver::readReference(dir / "link"), "Linked");
}

TEST_F(RuleResolverTest, LinkedWorkingFolderTriesItsOwnPathFirst) {
    const std::string real = dir("real/project");
    dir("links");
    ASSERT_EQ(::symlink(real.c_str(), (home.dir / "links/project").c_str()), 0);
    writeFile(home.dir / "links/.twinlantern", "Work");
    writeFile(home.dir / "real/.twinlantern", "Home");
    // The link's own path is tried first, so links/project finds links/.twinlantern (Work) before
    // real's Home.
    EXPECT_EQ(profileAt(home.dir / "links/project"), "work");
    EXPECT_EQ(profileAt(real), "home");
    document.rules = {{"~/real/**", ProfileID("oss")}};
    // A rule matches the linked folder through its resolved path too.
    EXPECT_EQ(profileAt(home.dir / "links/project"), "oss"); // rules match either form

    // Relative links with "..", and chains of them, resolve like realpath.
    dir("links/deeper");
    ASSERT_EQ(::symlink("../../real/./project", (home.dir / "links/deeper/rel").c_str()), 0);
    ASSERT_EQ(::symlink("deeper/rel", (home.dir / "links/chain").c_str()), 0);
    ASSERT_EQ(::symlink("loop", (home.dir / "links/loop").c_str()), 0);
    EXPECT_EQ(profileAt(home.dir / "links/deeper/rel"), "oss");
    EXPECT_EQ(profileAt(home.dir / "links/chain"), "oss");
    // Rule folders that are themselves links are resolved. The loop can't be resolved, so its rule
    // matches only the literal path.
    document.rules = {{"~/links/chain", ProfileID("home")}, {"~/links/loop", ProfileID("home")}};
    EXPECT_EQ(profileAt(real), "home");                    // the rule's folder is itself a link
    EXPECT_EQ(profileAt(home.dir / "links/loop"), "home"); // unresolvable: the path as given
}

TEST_F(RuleResolverTest, NothingApplies) {
    // A cliDefault naming a deleted profile is dropped without a warning, leaving an empty
    // Resolution.
    document.cliDefault = ProfileID("deleted");
    auto r = resolve("~");
    EXPECT_EQ(r, Resolution{});
}

TEST_F(RuleResolverTest, ManyRulesInOneFolder) {
    // Enough siblings that the folder is listed once instead of asked per rule.
    const std::string target = dir("target/inner");
    // That is 12 missing and 12 existing sibling folders, plus the link rule below: 25 rules under
    // ~/many.
    for (int i = 0; i < 12; ++i) {
        document.rules.push_back({"~/many/missing" + std::to_string(i), ProfileID("oss")});
        document.rules.push_back({"~/many/dir" + std::to_string(i), ProfileID("home")});
        dir("many/dir" + std::to_string(i));
    }
    // zlink points at ~/target, so target/inner falls under the zlink rule through the link.
    ASSERT_EQ(::symlink("../target", (home.dir / "many/zlink").c_str()), 0);
    document.rules.push_back({"~/many/zlink", ProfileID("work")});
    EXPECT_EQ(profileAt(target), "work");
    EXPECT_EQ(profileAt(home.dir / "many/dir11"), "home");
    // A rule for a missing folder still matches paths below it as they are written.
    EXPECT_EQ(profileAt(home.dir / "many/missing3/x"), "oss");
}

TEST(RuleResolverRead, HostileReferenceFilesAreSkippedAtOnce) {
    // For each case from hostileCases, readReference must return nothing within hostileReadBound
    // and leave the file's snapshot unchanged, so reading neither blocks nor alters the file.
    for (const auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string file = dir / ".twinlantern";
        makeHostile(c.kind, file, 4096, "Work\n");
        const FolderSnapshot before = snapshot(file);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(RuleResolver::readReference(file), std::nullopt);
        EXPECT_LT(std::chrono::steady_clock::now() - started, hostileReadBound);
        EXPECT_EQ(snapshot(file), before);
    }
}
