/*
 * Tests the Profile model. It checks the fixed hex and RGB values of colors, the sorted and
 * duplicate-free tool list, badge initials derived from a name, and decoding of a single profile
 * from JSON with its defaults, rejected shapes and round trip.
 */
#include "core/base/JsonDecode.h"
#include "core/profiles/Profile.h"
#include "core/profiles/ProfileDocumentReader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace twinlantern;

TEST(ProfileColor, HexAndRgb) {
    EXPECT_STREQ(hex(ProfileColor::blue), "#2563EB");
    EXPECT_EQ(rgb(ProfileColor::blue), (RGB{0x25, 0x63, 0xEB}));
    EXPECT_EQ(rgb(ProfileColor::graphite), (RGB{0x4B, 0x55, 0x63}));
}

TEST(Profile, ToolsStaySortedAndUnique) {
    // The tool list is sorted in ToolKind order and duplicates are dropped, both on construction
    // and in addTool.
    Profile p(ProfileID("a"), "A", ProfileColor::blue, std::nullopt,
              {ToolKind::codex, ToolKind::claudeDesktop, ToolKind::codex},
              Profile::Storage::managed);
    EXPECT_EQ(p.tools(), (std::vector<ToolKind>{ToolKind::claudeDesktop, ToolKind::codex}));
    p.addTool(ToolKind::chatGPTApp);
    p.addTool(ToolKind::codex);
    EXPECT_EQ(p.tools(), (std::vector<ToolKind>{ToolKind::claudeDesktop, ToolKind::chatGPTApp,
                                                ToolKind::codex}));
    p.removeTool(ToolKind::claudeDesktop);
    EXPECT_TRUE(p.uses(ToolKind::codex));
    EXPECT_FALSE(p.uses(ToolKind::claudeDesktop));
}

TEST(Profile, DefaultBadge) {
    struct Case {
        std::string name, badge;
    };
    // The badge takes the first letter of each of the first two words, splitting on spaces,
    // hyphens and underscores, uppercased. ß uppercases to SS, so a word starting with it gives
    // two letters. No word at all gives ?.
    const Case cases[] = {
        {"work personal", "WP"},
        {"acme-dev_team", "AD"},
        {"x", "X"},
        {"", "?"},
        {" - _ ", "?"},
        {"stra\u00dfe", "S"},
        {"\u00dfig", "SS"},
        {"\u00e9lan vital", "\u00c9V"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Profile::defaultBadge(c.name), c.badge) << c.name;
    }
}

TEST(Profile, JsonDefaultsAndErrors) {
    // Missing fields take defaults: graphite color, a badge from the name, all four tools and
    // managed storage. Unknown keys are ignored, and the id isn't checked here.
    auto p = ProfileDocumentReader::decodeProfile(
        R"({"id":"Odd Id!","name":"work personal","extra":1})");
    EXPECT_EQ(p.id.rawValue, "Odd Id!");
    EXPECT_EQ(p.color, ProfileColor::graphite);
    EXPECT_EQ(p.badge, "WP");
    EXPECT_EQ(p.tools().size(), 4u);
    EXPECT_EQ(p.storage, Profile::Storage::managed);

    auto q = ProfileDocumentReader::decodeProfile(
        R"({"id":"a","name":"n","badge":"","tools":[],"color":null})");
    // An explicit empty badge stays empty, and a null color falls back to graphite.
    EXPECT_EQ(q.badge, "");
    EXPECT_TRUE(q.tools().empty());
    EXPECT_EQ(q.color, ProfileColor::graphite);

    // Each of these is rejected with JsonDecodeError: a missing or non-string id, an unknown
    // color, tool or storage, and tools given as a string.
    for (const char* bad :
         {R"({"name":"n"})", R"({"id":1,"name":"n"})", R"({"id":"a","name":"n","color":"red"})",
          R"({"id":"a","name":"n","tools":["vim"]})", R"({"id":"a","name":"n","tools":"codex"})",
          R"({"id":"a","name":"n","storage":"shared"})"}) {
        EXPECT_THROW(ProfileDocumentReader::decodeProfile(bad), JsonDecodeError) << bad;
    }

    // Every field is written, keys sorted, and the result reads back equal.
    nlohmann::json round = q;
    EXPECT_EQ(
        round.dump(),
        R"({"badge":"","color":"graphite","id":"a","name":"n","storage":"managed","tools":[]})");
    EXPECT_EQ(ProfileDocumentReader::decodeProfile(round.dump()), q);
}
