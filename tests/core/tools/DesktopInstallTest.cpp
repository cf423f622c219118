/*
 * Checks DesktopInstall::locate, which scans application folders for a bundle whose Info.plist
 * carries DesktopInstall::bundleID and reads its short version string. Bundles are faked by
 * writing only Contents/Info.plist, in XML or binary form from the InfoPlists helpers. The tests
 * cover folder order, skipping of broken, hostile, oversized or misplaced bundles, the JSON form,
 * and the error codes PropertyList::readDictionary reports for the files locate passes over.
 */
#include "core/tools/DesktopInstall.h"
#include "core/base/JsonDecode.h"
#include "core/base/PropertyList.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/InfoPlists.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <memory>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

// Only Info.plist is written; locate needs no other part of the bundle to accept it.
void makeApp(const std::string& bundle, const std::string& infoPlist) {
    writeFile(bundle + "/Contents/Info.plist", infoPlist);
}

} // namespace

TEST(DesktopInstall, FindsTheBundleByIdentifierInXmlOrBinaryInfoPlist) {
    TempHome h;
    const std::string apps = h.home() + "/Applications";
    // Other.app carries a different identifier, so a match has to come from the identifier rather
    // than the first bundle seen.
    makeApp(apps + "/Other.app", xmlInfoPlist("com.example.other", ""));
    makeApp(apps + "/Claude.app", binaryInfoPlist(DesktopInstall::bundleID, "0.9.3"));
    EXPECT_EQ(DesktopInstall::locate(h.paths), (DesktopInstall{apps + "/Claude.app", "0.9.3"}));

    removeTree(apps + "/Claude.app");
    // After removal, a bundle under another name is still found, because the match is by
    // identifier, not by folder name.
    makeApp(apps + "/Renamed Claude.app",
            xmlInfoPlist(DesktopInstall::bundleID,
                         "<key>CFBundleShortVersionString</key><string>1.2</string>\n"));
    EXPECT_EQ(DesktopInstall::locate(h.paths),
              (DesktopInstall{apps + "/Renamed Claude.app", "1.2"}));
}

TEST(DesktopInstall, VersionIsAbsentWhenMissingOrNotAString) {
    TempHome h;
    const std::string bundle = h.home() + "/Applications/Claude.app";
    // With no extra keys there is no version, and locate still returns the path.
    makeApp(bundle, xmlInfoPlist(DesktopInstall::bundleID, ""));
    EXPECT_EQ(DesktopInstall::locate(h.paths), (DesktopInstall{bundle, std::nullopt}));
    // An integer version is not turned into text; the version stays absent.
    makeApp(bundle, xmlInfoPlist(DesktopInstall::bundleID,
                                 "<key>CFBundleShortVersionString</key><integer>3</integer>\n"));
    EXPECT_EQ(DesktopInstall::locate(h.paths), (DesktopInstall{bundle, std::nullopt}));
}

TEST(DesktopInstall, SearchesTheSystemFolderBeforeTheHomeFolder) {
    TempHome h;
    TempDir system;
    // The second Paths argument is the system application folder; a bundle there wins over the one
    // in ~/Applications even though their versions differ.
    Paths paths(h.home(), system.path());
    makeApp(h.home() + "/Applications/Claude.app", binaryInfoPlist(DesktopInstall::bundleID, "2"));
    makeApp(system / "Claude.app", binaryInfoPlist(DesktopInstall::bundleID, "1"));
    EXPECT_EQ(DesktopInstall::locate(paths), (DesktopInstall{system / "Claude.app", "1"}));
    EXPECT_EQ(DesktopInstall::applicationFolders(paths),
              (std::vector<std::string>{system.path(), h.home() + "/Applications"}));
}

TEST(DesktopInstall, BrokenHostileOrMisplacedBundlesAreSkipped) {
    TempHome h;
    const std::string apps = h.home() + "/Applications";
    const std::string good = xmlInfoPlist(DesktopInstall::bundleID, "");
    const std::string binary = binaryInfoPlist(DesktopInstall::bundleID, "1");
    // Every bundle from A to H is unusable in its own way, so locate must pass over all of them
    // and return nothing.
    makeApp(apps + "/A-empty.app", "");
    makeApp(apps + "/B-garbage.app", std::string("\0\xff<plist>\x01", 10));
    makeApp(apps + "/C-truncated-xml.app", good.substr(0, good.size() / 2));
    makeApp(apps + "/D-truncated-binary.app", binary.substr(0, binary.size() - 9));
    makeApp(apps + "/E-array.app", "<plist version=\"1.0\"><array><string>" +
                                       std::string(DesktopInstall::bundleID) +
                                       "</string></array></plist>");
    // Padding after a valid document pushes the file past the size locate is willing to read.
    makeApp(apps + "/F-huge.app", good + std::string(5 * 1024 * 1024, ' '));
    makeDirs(apps + "/G-info-is-folder.app/Contents/Info.plist");
    writeFile(apps + "/H-file.app", good);
    // A bundle one folder deeper is not found, so the scan does not descend into subfolders.
    makeApp(apps + "/Nested/Claude.app", good);
    EXPECT_EQ(DesktopInstall::locate(h.paths), std::nullopt);
    // A system folder that does not exist is skipped without failing the search.
    EXPECT_EQ(DesktopInstall::locate(Paths(h.home(), h.home() + "/missing")), std::nullopt);
}

TEST(DesktopInstall, JsonRoundTrip) {
    DesktopInstall bare{"/Applications/Claude.app", std::nullopt};
    // An absent version is left out of the JSON entirely rather than written as null.
    EXPECT_EQ(nlohmann::json(bare).dump(), R"({"path":"/Applications/Claude.app"})");
    EXPECT_EQ(nlohmann::json(bare).get<DesktopInstall>(), bare);
    DesktopInstall full{"/A.app", "1.0"};
    EXPECT_EQ(nlohmann::json(full).get<DesktopInstall>(), full);
    // Decoding without "path" throws JsonDecodeError.
    EXPECT_THROW(nlohmann::json::parse(R"({"version":"1"})").get<DesktopInstall>(),
                 JsonDecodeError);
}

// For each hostile kind the Info.plist becomes something that must not be read fully. locate has
// to return nothing, readDictionary has to fail within hostileReadBound, and the snapshot proves
// the file was left untouched.
TEST(DesktopInstall, HostileInfoPlistsAreSkippedAtOnce) {
    for (const auto& c : hostileCases()) {
        SCOPED_TRACE(c.name);
        TempHome h;
        const std::string contents = h.home() + "/Applications/Claude.app/Contents";
        makeDirs(contents);
        const std::string file = contents + "/Info.plist";
        makeHostile(c.kind, file, PropertyList::maxFileBytes,
                    xmlInfoPlist(DesktopInstall::bundleID, ""));
        const FolderSnapshot before = snapshot(file);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(DesktopInstall::locate(h.paths), std::nullopt);
        const auto read = PropertyList::readDictionary(file);
        EXPECT_FALSE(read);
        const int error = read ? 0 : read.error().value();
        EXPECT_LT(std::chrono::steady_clock::now() - started, hostileReadBound);
        // A folder yields EISDIR, a FIFO or a link to /dev/zero yields EINVAL, and every other
        // hostile kind yields EFBIG.
        EXPECT_EQ(error, c.kind == Hostile::folder                                   ? EISDIR
                         : c.kind == Hostile::fifo || c.kind == Hostile::devZeroLink ? EINVAL
                                                                                     : EFBIG);
        EXPECT_EQ(snapshot(file), before);
    }
}

TEST(DesktopInstall, ADeeplyNestedInfoPlistIsSkippedAsUnreadable) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        TempHome h;
        // Scanned first, then the real one.
        const std::string deep = deepPropertyList(200000, binary, DesktopInstall::bundleID);
        // The nesting stays under maxFileBytes, so the rejection comes from depth, not size.
        ASSERT_LT(deep.size(), PropertyList::maxFileBytes);
        makeApp(h.home() + "/Applications/A Deep.app", deep);
        makeApp(h.home() + "/Applications/Claude.app", xmlInfoPlist(DesktopInstall::bundleID, ""));
        const auto started = std::chrono::steady_clock::now();
        const auto found = DesktopInstall::locate(h.paths);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, h.home() + "/Applications/Claude.app");
        const auto nested =
            PropertyList::readDictionary(h.home() + "/Applications/A Deep.app/Contents/Info.plist");
        EXPECT_FALSE(nested);
        // The deep file fails with EINVAL, and locate still goes on to the real Claude.app.
        EXPECT_EQ(nested ? 0 : nested.error().value(), EINVAL);
        EXPECT_LT(std::chrono::steady_clock::now() - started, hostileReadBound);
    }
}

TEST(DesktopInstall, AScannedInfoPlistOverItsCapIsSkipped) {
    TempHome h;
    std::string padded = xmlInfoPlist(DesktopInstall::bundleID, "");
    // maxScannedFileBytes spaces before the last character push the file over the scanning cap.
    // readDictionary, which uses maxFileBytes, still reads it, so the scanning cap is the smaller
    // of the two.
    padded.insert(padded.size() - 1, PropertyList::maxScannedFileBytes, ' ');
    makeApp(h.home() + "/Applications/Claude.app", padded);
    EXPECT_EQ(DesktopInstall::locate(h.paths), std::nullopt);
    EXPECT_TRUE(
        PropertyList::readDictionary(h.home() + "/Applications/Claude.app/Contents/Info.plist"));
}
