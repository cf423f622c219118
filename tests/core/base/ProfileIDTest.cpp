/*
 * Tests profile ids. They check which raw strings count as valid. They also check what
 * ProfileID::generate builds from a display name: a slug of at most 20 characters, a hyphen and a
 * four-character suffix, avoiding every id in the set it is given. Each case is judged only
 * through isValid and rawValue.
 */
#include "core/base/ProfileID.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace twinlantern;

// The cases fix the rule. An id has 1 to 40 characters of lowercase ASCII letters and digits, with
// single hyphens that neither start nor end it. Uppercase, underscores, spaces and non-ASCII
// letters all fail.
TEST(ProfileID, Validity) {
    struct Case {
        std::string id;
        bool valid;
    };
    const Case cases[] = {
        {"", false},
        {std::string(40, 'a'), true},
        {std::string(41, 'a'), false},
        {"-work", false},
        {"work-", false},
        {"wo--rk", false},
        {"Work", false},
        {"wo_rk", false},
        {"caf\u00e9", false},
        {"a", true},
        {"7", true},
        {"a-b-c", true},
        {"work 1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileID(c.id).isValid(), c.valid) << '"' << c.id << '"';
    }
}

TEST(ProfileID, GenerateSlugs) {
    struct Case {
        std::string name;
        std::string slug;
    };
    const Case cases[] = {
        {"Work", "work"},
        {"  Work, & Play!! ", "work-play"},
        {std::string(30, 'x'), std::string(20, 'x')},
        {"abcdefghijklmnopqrs tuv", "abcdefghijklmnopqrs"}, // 20th slug character is "-"
        {"!!!", "profile"},
        {"", "profile"},
        {"Caf\u00e9 cr\u00e8me", "cafe-creme"},
        {"\u65e5\u672c", "profile"},
    };
    for (const auto& c : cases) {
        ProfileID id = ProfileID::generate(c.name, {});
        EXPECT_TRUE(id.isValid()) << id.rawValue;
        // The suffix adds five characters: the hyphen plus four drawn from the alphabet below. So
        // "Work" must give nine characters in all, "work-" followed by four.
        ASSERT_EQ(id.rawValue.size(), c.slug.size() + 5) << c.name;
        EXPECT_EQ(id.rawValue.substr(0, c.slug.size() + 1), c.slug + "-") << c.name;
        for (char ch : id.rawValue.substr(c.slug.size() + 1)) {
            // The suffix alphabet has 32 characters: the lowercase letters without l and o, and
            // the digits 2 to 9.
            EXPECT_NE(std::string_view("abcdefghijkmnpqrstuvwxyz23456789").find(ch),
                      std::string_view::npos);
        }
    }
}

TEST(ProfileID, GenerateAvoidsIdsInUse) {
    // With all but one suffix taken, the generator must keep drawing until it finds it.
    const std::string alphabet = "abcdefghijkmnpqrstuvwxyz23456789";
    std::set<ProfileID> used;
    for (char a : alphabet) {
        for (char b : alphabet) {
            for (char c : alphabet) {
                // Every suffix ending in 'a' is taken. That is 32 × 32 × 32 = 32,768 of the 32^4 =
                // 1,048,576 possible, so any draw landing on one of them has to be replaced.
                used.insert(ProfileID(std::string("x-") + a + b + c + 'a'));
            }
        }
    }
    for (int i = 0; i < 20; ++i) {
        ProfileID id = ProfileID::generate("x", used);
        EXPECT_FALSE(used.contains(id));
        EXPECT_NE(id.rawValue.back(), 'a');
    }
}
