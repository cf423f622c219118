/*
 * Tests the stored shortcut, the named settings keys and the bundle-info checks for updates. The
 * StoredSettings tests write to the real settings store, which outlives the program, so the
 * fixture clears it around each test. The shortcut is stored as compact JSON bytes, and reading it
 * back accepts only an object whose two members both fit in an unsigned 32-bit integer. The
 * DistributionConfig and UpdaterService tests build property lists from XML fragments and pass a
 * null pointer when nothing is there.
 */
#include "TwinLanternApp/app/AppSettings.h"
#include "TwinLanternApp/app/DistributionConfig.h"
#include "TwinLanternApp/app/ShortcutSettings.h"
#include "TwinLanternApp/app/UpdaterService.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace twinlantern;
using namespace twinlantern::app;

namespace {

class StoredSettings : public ::testing::Test {
protected:
    // Clearing both before and after keeps a value left by one test, or by an earlier run, from
    // reaching another.
    void SetUp() override { AppSettings::open()->clear(); }
    void TearDown() override { AppSettings::open()->clear(); }

    // Writes raw bytes under the shortcut key, bypassing setCombo, so the reader meets malformed
    // data as it would find it on disk.
    static void store(const QByteArray& bytes) {
        AppSettings::open()->setValue(AppSettings::cycleShortcut, bytes);
    }
};

struct ComboCase {
    const char* stored;
    std::optional<KeyCombo> read;
};

TEST_F(StoredSettings, CycleShortcutReadsOnlyTwoUnsigned32BitMembers) {
    // Member order and extra members don't matter; 4294967295 is the largest value accepted, while
    // negative values, fractions, 6144.0, 2^32 and larger, missing, string or null members,
    // arrays, truncated JSON and empty input all read as nullopt.
    const ComboCase cases[] = {
        {R"({"keyCode":40,"modifiers":6144})", KeyCombo{40, 6144}},
        {R"({"modifiers":6144,"keyCode":40})", KeyCombo{40, 6144}},
        {R"({"keyCode":40,"extra":"x","modifiers":256,"more":[1]})", KeyCombo{40, 256}},
        {R"({"keyCode":4294967295,"modifiers":0})", KeyCombo{4294967295U, 0}},
        {R"({"keyCode":-1,"modifiers":6144})", std::nullopt},
        {R"({"keyCode":40.5,"modifiers":6144})", std::nullopt},
        {R"({"keyCode":40,"modifiers":6144.0})", std::nullopt},
        {R"({"keyCode":4294967296,"modifiers":6144})", std::nullopt},
        {R"({"keyCode":40,"modifiers":99999999999999999999999})", std::nullopt},
        {R"({"keyCode":40})", std::nullopt},
        {R"({"keyCode":"40","modifiers":6144})", std::nullopt},
        {R"({"keyCode":40,"modifiers":null})", std::nullopt},
        {R"([40,6144])", std::nullopt},
        {R"({"keyCode":40,"modifiers":6144)", std::nullopt},
        {"not json", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        store(QByteArray(c.stored));
        // Streaming the stored text names the failing case in the test output.
        EXPECT_EQ(ShortcutSettings::combo(), c.read) << c.stored;
    }
}

TEST_F(StoredSettings, CycleShortcutIsWrittenAsCompactJsonDataAndNilRemovesIt) {
    EXPECT_EQ(ShortcutSettings::combo(), std::nullopt);
    // optionKey combined with controlKey is expected to be stored as the number 6144 in the JSON
    // below.
    ShortcutSettings::setCombo(KeyCombo{40, KeyCombo::optionKey | KeyCombo::controlKey});
    const QVariant stored = AppSettings::open()->value(AppSettings::cycleShortcut);
    // Stored as a byte array, not a string, and without spaces between members.
    EXPECT_EQ(stored.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(stored.toByteArray(), QByteArray(R"({"keyCode":40,"modifiers":6144})"));
    EXPECT_EQ(ShortcutSettings::combo(), (KeyCombo{40, 6144}));

    // Setting nullopt removes the key rather than storing an empty or null value.
    ShortcutSettings::setCombo(std::nullopt);
    EXPECT_FALSE(AppSettings::open()->contains(AppSettings::cycleShortcut));
    EXPECT_EQ(ShortcutSettings::combo(), std::nullopt);
}

TEST_F(StoredSettings, TheFourKeysUnderTheirOwnNames) {
    // On a cleared store both flags read false and the tab falls back to "profiles".
    EXPECT_FALSE(AppSettings::boolValue(AppSettings::cycleShortcutEnabled));
    EXPECT_FALSE(AppSettings::boolValue(AppSettings::onboardingDone));
    EXPECT_EQ(AppSettings::selectedTab(), QStringLiteral("profiles"));
    AppSettings::setBool(AppSettings::cycleShortcutEnabled, true);
    AppSettings::setBool(AppSettings::onboardingDone, true);
    AppSettings::setSelectedTab(QStringLiteral("terminal"));

    // A separate QSettings, opened by organization and application name, checks the literal key
    // names and the file location without going through AppSettings.
    QSettings raw(QStringLiteral("TwinLantern"), QStringLiteral("TwinLantern"));
    EXPECT_EQ(raw.value(QStringLiteral("cycleShortcutEnabled")).toBool(), true);
    EXPECT_EQ(raw.value(QStringLiteral("onboardingDone")).toBool(), true);
    EXPECT_EQ(raw.value(QStringLiteral("settingsTab")).toString(), QStringLiteral("terminal"));
    EXPECT_TRUE(raw.fileName().endsWith(QStringLiteral("/TwinLantern/TwinLantern.conf")))
        << raw.fileName().toStdString();
}

// Wraps the given entries in a plist dictionary; EXPECT_TRUE reports a fixture that fails to
// parse, and the empty optional is still returned.
std::optional<PropertyList> info(const std::string& entries) {
    std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>)";
    xml += entries;
    xml += "</dict></plist>\n";
    auto list = PropertyList::parseDictionary(xml);
    EXPECT_TRUE(list) << xml;
    return list;
}

TEST(DistributionConfig, UpdatesNeedBothKeysAsNonEmptyStrings) {
    // Updates count as configured only when both keys are present as non-empty string values; an
    // integer or a boolean in either slot fails.
    const std::pair<const char*, bool> cases[] = {
        {"<key>SUFeedURL</key><string>https://x/appcast.xml</string>"
         "<key>SUPublicEDKey</key><string>abc=</string>",
         true},
        {"<key>SUFeedURL</key><string>https://x/appcast.xml</string>"
         "<key>SUPublicEDKey</key><string></string>",
         false},
        {"<key>SUFeedURL</key><string></string><key>SUPublicEDKey</key><string>abc=</string>",
         false},
        {"<key>SUFeedURL</key><string>https://x/appcast.xml</string>", false},
        {"<key>SUPublicEDKey</key><string>abc=</string>", false},
        {"<key>SUFeedURL</key><string>https://x/appcast.xml</string>"
         "<key>SUPublicEDKey</key><integer>7</integer>",
         false},
        {"<key>SUFeedURL</key><true/><key>SUPublicEDKey</key><string>abc=</string>", false},
        {"", false},
    };
    for (const auto& [entries, configured] : cases) {
        const auto list = info(entries);
        // A list that failed to parse becomes a null pointer, which is the case at the end of the
        // test.
        EXPECT_EQ(DistributionConfig::updatesConfigured(list ? &*list : nullptr), configured)
            << entries;
    }
    EXPECT_FALSE(DistributionConfig::updatesConfigured(nullptr));
}

TEST(UpdaterService, CurrentVersionIsTheShortVersionStringElseAQuestionMark) {
    const auto versioned = info("<key>CFBundleShortVersionString</key><string>1.2.3</string>");
    // Only a string value is used; the real-typed 1.2 and a missing key both give "?".
    EXPECT_EQ(UpdaterService::currentVersion(&*versioned), "1.2.3");
    const auto number = info("<key>CFBundleShortVersionString</key><real>1.2</real>");
    EXPECT_EQ(UpdaterService::currentVersion(&*number), "?");
    const auto none = info("<key>CFBundleName</key><string>TwinLantern</string>");
    EXPECT_EQ(UpdaterService::currentVersion(&*none), "?");
    EXPECT_EQ(UpdaterService::currentVersion(nullptr), "?");
    // This test program lives in no bundle.
    EXPECT_EQ(UpdaterService::currentVersion(), "?");
    // The no-argument forms read the running program's own info, so here they give "?", false and
    // a null controller.
    EXPECT_FALSE(DistributionConfig::updatesConfigured());
    EXPECT_EQ(UpdaterService{}.controller, nullptr);
}

} // namespace
