/*
 * Tests ProfileDocument and FolderRule. It covers how a rule path reduces to its folder and id,
 * which error validate throws first for each kind of bad document, and how that message quotes the
 * bad value. It also covers which documents pass, how profileNamed matches, and the JSON form
 * written and read back through ProfileDocumentReader. Errors are compared as whole
 * TwinLanternError values, so both kind and text must match.
 */
#include "core/profiles/ProfileDocument.h"
#include "core/base/Json.h"
#include "core/base/TwinLanternError.h"
#include "core/profiles/ProfileDocumentReader.h"

#include "tests/support/Profiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace twinlantern;
using twinlantern::testing::profile;

namespace {

// Builds a rule from a raw path and profile id without validating either.
FolderRule rule(std::string path, std::string id) {
    return FolderRule(std::move(path), ProfileID(std::move(id)));
}

} // namespace

TEST(FolderRule, FolderPath) {
    struct Case {
        std::string path, folder;
    };
    const Case cases[] = {
        {"~/Work/**", "~/Work"},
        {"~/Work///", "~/Work"},
        {"~/**", "~"},
        {"/**", "/"},
        {"/", "/"},
        {"//", "/"},
        {"", "/"},
        {"/a/b/**/**", "/a/b/**"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rule(c.path, "a").folderPath(), c.folder) << c.path;
    }
    EXPECT_EQ(rule("~/Work/**", "a").id(), "~/work");
}

TEST(ProfileDocument, ValidateMessages) {
    using M = Profile::Storage;
    struct Case {
        const char* what;
        ProfileDocument doc;
        TwinLanternError expected;
    };
    // Bad values are quoted between curly double quotes.
    const std::string lq = "\u201C", rq = "\u201D";
    std::vector<Case> cases;
    // Each document is written as version, profiles, rules and cliDefault.
    cases.push_back(
        {"bad id",
         {1, {profile("Bad", "x")}, {}, {}},
         TwinLanternError::invalidProfile(lq + "Bad" + rq + " isn't a valid profile id.")});
    // Forty-one spaces count as blank rather than too long, so names are trimmed before the length
    // check.
    cases.push_back({"blank name",
                     {1, {profile("a", std::string(41, ' '))}, {}, {}},
                     TwinLanternError::invalidProfile("Profile names can't be empty.")});
    // Forty-one characters is one over the 40-character limit.
    cases.push_back(
        {"too long",
         {1, {profile("a", std::string(41, 'n'))}, {}, {}},
         TwinLanternError::invalidProfile(lq + std::string(41, 'n') + rq +
                                          " is too long. Use 40 characters or fewer.")});
    cases.push_back(
        {"same id",
         {1, {profile("a", "x"), profile("a", "y")}, {}, {}},
         TwinLanternError::invalidProfile("Two profiles share the id " + lq + "a" + rq + ".")});
    // Names are compared trimmed and without regard to case, and the message shows the trimmed
    // second name.
    cases.push_back({"same name",
                     {1, {profile("a", "work"), profile("b", "  Work  ")}, {}, {}},
                     TwinLanternError::invalidProfile("There's already a profile called " + lq +
                                                      "Work" + rq + ".")});
    cases.push_back(
        {"two system",
         {1, {profile("a", "x", M::system), profile("b", "y", M::system)}, {}, {}},
         TwinLanternError::invalidProfile("Only one profile can use the tools' default setup.")});
    // The bad id C comes third, yet its error beats the two-system error, so every id is checked
    // before system profiles are counted.
    cases.push_back(
        {"bad id before two system",
         {1,
          {profile("a", "x", M::system), profile("b", "y", M::system), profile("C", "z")},
          {},
          {}},
         TwinLanternError::invalidProfile(lq + "C" + rq + " isn't a valid profile id.")});
    // A rule for an unknown profile is reported before its relative path is, so profile references
    // are checked first.
    cases.push_back({"dangling rule before path",
                     {1, {profile("a", "x")}, {rule("relative", "gone")}, {}},
                     TwinLanternError::invalidRule(
                         "The rule for relative points at a profile that doesn't exist.")});
    cases.push_back({"relative rule",
                     {1, {profile("a", "x")}, {rule("src/app", "a")}, {}},
                     TwinLanternError::invalidRule(lq + "src/app" + rq +
                                                   " isn't a full path. Start it with / or ~.")});
    cases.push_back(
        {"empty rule path",
         {1, {profile("a", "x")}, {rule("", "a")}, {}},
         TwinLanternError::invalidRule(lq + rq + " isn't a full path. Start it with / or ~.")});
    cases.push_back({"duplicate rule",
                     {1,
                      {profile("a", "x"), profile("b", "y")},
                      {rule("~/work", "a"), rule("~/Work/**", "b")},
                      {}},
                     TwinLanternError::invalidRule("There's already a rule for ~/Work.")});
    cases.push_back({"escape in a name",
                     {1, {profile("a", "Work\033]0;x\007")}, {}, {}},
                     TwinLanternError::invalidProfile(
                         lq + "Work\\x1B]0;x\\x07" + rq +
                         " holds a control character. Use only characters that print.")});
    cases.push_back({"C1 control in a name",
                     {1, {profile("a", "a\u009B2J")}, {}, {}},
                     TwinLanternError::invalidProfile(
                         lq + "a\\u009B2J" + rq +
                         " holds a control character. Use only characters that print.")});
    cases.push_back({"line break in a rule path",
                     {1, {profile("a", "x")}, {rule("~/src\n/x", "a")}, {}},
                     TwinLanternError::invalidRule(
                         lq + "~/src\\x0A/x" + rq +
                         " holds a control character. Use only characters that print.")});
    // A cliDefault with no matching profile is reported as a profile error, not a rule error.
    cases.push_back({"dangling default",
                     {1, {profile("a", "x")}, {}, ProfileID("gone")},
                     TwinLanternError::invalidProfile(
                         "The terminal default points at a profile that doesn't exist.")});
    // validate must throw. Reaching ADD_FAILURE means the document was accepted.
    for (const auto& c : cases) {
        try {
            c.doc.validate();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const TwinLanternError& e) {
            EXPECT_EQ(e, c.expected) << c.what << ": " << e.what();
        }
    }
}

// An imported or hand-edited value of megabytes is quoted by its ends: a message the
// size of the value would freeze the window that lays it out.
TEST(ProfileDocument, ValidateMessagesQuoteHugeValuesByTheirEnds) {
    const std::string lq = "\u201C", rq = "\u201D";
    // That is 3 MiB, 3,145,728 bytes.
    const std::size_t huge = 3 << 20;
    // Keeps limit-1 characters around an ellipsis, with the extra one on the left. For 64 that
    // gives 32 before and 31 after.
    auto cut = [](char c, std::size_t limit) {
        return std::string(limit - 1 - (limit - 1) / 2, c) + "\u2026" +
               std::string((limit - 1) / 2, c);
    };
    // Builds n copies of the four-character escape for BEL. The control-character case expects 32
    // escaped characters, then the ellipsis, then 31.
    auto escapes = [](std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i) {
            out += "\\x07";
        }
        return out;
    };
    struct Case {
        const char* what;
        ProfileDocument doc;
        TwinLanternError expected;
    };
    // Names and ids are cut to 64 characters and rule paths to 300. For the unknown-profile rule
    // the leading / is one of the 150 characters kept before the ellipsis, which is why the
    // expected text drops one p.
    const Case cases[] = {
        {"name",
         {1, {profile("a", std::string(huge, 'n'))}, {}, {}},
         TwinLanternError::invalidProfile(lq + cut('n', 64) + rq +
                                          " is too long. Use 40 characters or fewer.")},
        {"id",
         {1, {profile(std::string(huge, 'X'), "x")}, {}, {}},
         TwinLanternError::invalidProfile(lq + cut('X', 64) + rq + " isn't a valid profile id.")},
        {"name with a control character",
         {1, {profile("a", std::string(huge, '\a'))}, {}, {}},
         TwinLanternError::invalidProfile(
             lq + escapes(32) + "\u2026" + escapes(31) + rq +
             " holds a control character. Use only characters that print.")},
        {"relative rule path",
         {1, {profile("a", "x")}, {rule(std::string(huge, 'p'), "a")}, {}},
         TwinLanternError::invalidRule(lq + cut('p', 300) + rq +
                                       " isn't a full path. Start it with / or ~.")},
        {"rule for no profile",
         {1, {profile("a", "x")}, {rule("/" + std::string(huge, 'p'), "b")}, {}},
         TwinLanternError::invalidRule("The rule for /" + cut('p', 300).substr(1) +
                                       " points at a profile that doesn't exist.")},
    };
    for (const auto& c : cases) {
        try {
            c.doc.validate();
            ADD_FAILURE() << c.what << ": no error";
        } catch (const TwinLanternError& e) {
            EXPECT_EQ(e, c.expected) << c.what;
            // The whole message stays under 1500 bytes even though the value is 3 MiB.
            EXPECT_LT(std::string_view(e.what()).size(), 1500u) << c.what;
        }
    }
}

TEST(ProfileDocument, ValidDocumentsPass) {
    ProfileDocument::empty().validate();
    // A 40-character name padded with spaces passes because length is measured after trimming.
    // Rules may nest (~/work and ~/work/client), and cliDefault may name the system profile.
    ProfileDocument doc{1,
                        {profile("a", "  " + std::string(40, 'n') + "  "),
                         profile("b", "other", Profile::Storage::system)},
                        {rule("~/work", "a"), rule("~/work/client", "b"), rule("/srv/**", "a")},
                        ProfileID("b")};
    EXPECT_NO_THROW(doc.validate());
    // Forty user-perceived characters, many more bytes.
    std::string flags;
    // Each flag is two regional-indicator code points, 8 bytes, that count as one character, so 40
    // flags make 320 bytes and still pass.
    for (int i = 0; i < 40; ++i) {
        flags += "\U0001F1E9\U0001F1EA";
    }
    EXPECT_NO_THROW((ProfileDocument{1, {profile("a", flags)}, {}, {}}.validate()));
    // Bidirectional controls are no control characters here: the app isolates names, the
    // terminal shows them escaped.
    EXPECT_NO_THROW((ProfileDocument{1, {profile("a", "\u202Ekrow\u200F")}, {}, {}}.validate()));
}

TEST(ProfileDocument, ProfileNamed) {
    ProfileDocument doc{1, {profile("work-1", "Work"), profile("home-2", "work-1")}, {}, {}};
    // Lookup trims surrounding spaces and tabs and ignores case. Names are tried before ids: "
    // WORK\t" finds work-1 by name, and HOME-2 finds home-2 by id.
    EXPECT_EQ(doc.profileNamed("  WORK\t")->id.rawValue, "work-1");
    EXPECT_EQ(doc.profileNamed("HOME-2")->id.rawValue, "home-2");
    // A name match anywhere wins over an id match earlier in the list.
    EXPECT_EQ(doc.profileNamed("work-1")->id.rawValue, "home-2");
    // A leading newline is not trimmed, so this lookup misses.
    EXPECT_EQ(doc.profileNamed("\nWork"), nullptr);
    EXPECT_EQ(doc.profileNamed("nobody"), nullptr);
}

TEST(ProfileDocument, JsonForm) {
    // Keys are written sorted with two-space indent and a trailing newline. An unset cliDefault is
    // left out entirely.
    EXPECT_EQ(jsonText(nlohmann::json(ProfileDocument::empty())),
              "{\n  \"profiles\": [],\n  \"rules\": [],\n  \"version\": 1\n}\n");
    ProfileDocument doc{1, {profile("a", "x")}, {rule("~/a/b/**", "a")}, ProfileID("a")};
    const std::string text = jsonText(nlohmann::json(doc));
    EXPECT_NE(text.find("\"~/a/b/**\""), std::string::npos);
    // A set cliDefault is written, and it sorts before profiles.
    EXPECT_LT(text.find("\"cliDefault\""), text.find("\"profiles\""));
    EXPECT_EQ(ProfileDocumentReader::decodeDocument(text), doc);

    // A null cliDefault reads as no default. A missing rules key, or profiles given as an object,
    // makes decoding throw.
    auto nullDefault = ProfileDocumentReader::decodeDocument(
        R"({"version":1,"profiles":[],"rules":[],"cliDefault":null})");
    EXPECT_EQ(nullDefault.cliDefault, std::nullopt);
    EXPECT_ANY_THROW(ProfileDocumentReader::decodeDocument(R"({"version":1,"profiles":[]})"));
    EXPECT_ANY_THROW(
        ProfileDocumentReader::decodeDocument(R"({"version":1,"profiles":{},"rules":[]})"));
}
