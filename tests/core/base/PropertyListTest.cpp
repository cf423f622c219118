/*
 * Tests PropertyList. readDictionary loads a file in XML or binary form, accepts only a dictionary
 * at the root and reports failures as errno values. parseDictionary must refuse lists nested
 * deeper than maxNesting, along with a set of malformed or oversized XML and binary shapes.
 * binaryList assembles small binary lists by hand, so references, counts and trailers can be bent
 * one byte at a time.
 */
#include "core/base/PropertyList.h"

#include "tests/support/HostileFiles.h"
#include "tests/support/InfoPlists.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace twinlantern;
using namespace twinlantern::testing;

// An integer entry is kept as the library's unsigned integer node, and string() answers nullopt
// for it rather than converting. An array root fails with EINVAL and a missing file with ENOENT.
TEST(PropertyList, ReadsXmlAndBinaryDictionariesOnly) {
    TempDir dir;
    writeFile(dir / "xml", xmlInfoPlist("a.b", "<key>N</key><integer>3</integer>\n"));
    writeFile(dir / "bin", binaryInfoPlist("c.d", "2.0"));
    writeFile(dir / "array", "<plist version=\"1.0\"><array/></plist>");
    const auto xml = PropertyList::readDictionary(dir / "xml");
    ASSERT_TRUE(xml);
    EXPECT_EQ(xml->string("CFBundleIdentifier"), "a.b");
    EXPECT_EQ(xml->string("N"), std::nullopt); // not a string
    EXPECT_EQ(plist_get_node_type(plist_dict_get_item(xml->root(), "N")), PLIST_UINT);
    const auto binary = PropertyList::readDictionary(dir / "bin");
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->string("CFBundleShortVersionString"), "2.0");
    const auto array = PropertyList::readDictionary(dir / "array");
    ASSERT_FALSE(array);
    EXPECT_EQ(array.error().value(), EINVAL);
    const auto missing = PropertyList::readDictionary(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().value(), ENOENT);
}

namespace {

// A binary property list of these objects (object 0 on top), references one byte wide.
std::string binaryList(const std::vector<std::string>& objects) {
    // Objects follow the eight-byte header back to back, and each one's starting offset is
    // recorded for the table.
    std::string out = "bplist00";
    std::vector<std::uint32_t> offsets;
    for (const std::string& object : objects) {
        offsets.push_back(static_cast<std::uint32_t>(out.size()));
        out += object;
    }
    // The offset table begins right after the last object, with one four-byte big-endian offset
    // per object.
    const auto table = static_cast<std::uint32_t>(out.size());
    for (std::uint32_t offset : offsets) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((offset >> shift) & 0xFF));
        }
    }
    // The trailer takes 32 bytes. Six zero bytes come first, then two size bytes matching the
    // four-byte offsets and one-byte references. Last come the object count, top object 0 and the
    // table's offset, each as eight big-endian bytes.
    out.append(6, '\0');
    out += "\x04\x01";
    for (std::uint64_t value :
         {std::uint64_t{objects.size()}, std::uint64_t{0}, std::uint64_t{table}}) {
        for (int shift = 56; shift >= 0; shift -= 8) {
            out.push_back(static_cast<char>((value >> shift) & 0xFF));
        }
    }
    return out;
}

} // namespace

TEST(PropertyList, NestingIsBoundedBeforeTheLibraryRecurses) {
    const std::string id = "com.example.nested";
    const std::size_t within = PropertyList::maxNesting - 1; // the top dictionary is a level
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        // With the top dictionary counted, deepPropertyList(within) reaches exactly maxNesting
        // levels and must still parse with its identifier readable. One level more must fail, in
        // both encodings.
        const auto deepest = PropertyList::parseDictionary(deepPropertyList(within, binary, id));
        ASSERT_TRUE(deepest);
        EXPECT_EQ(deepest->string("CFBundleIdentifier"), id);
        EXPECT_FALSE(PropertyList::parseDictionary(deepPropertyList(within + 1, binary, id)));
    }

    // Two references to each next array: a billion nodes once copied out.
    std::vector<std::string> shared = {"\xD1\x01\x02", "\x51K"};
    // Objects 2 to 31 are 30 arrays, each listing the next object twice, down to the last object
    // at index 32. Expanding every reference therefore yields 2^30, about a billion, copies of it.
    for (char i = 2; i < 32; ++i) {
        shared.push_back(std::string("\xA2") + static_cast<char>(i + 1) + static_cast<char>(i + 1));
    }
    shared.push_back("\xA0");
    // Every entry must be refused. For "a truncated trailer", one one-byte object gives 8 + 1 + 4
    // + 32 = 45 bytes, and keeping 30 ends inside the trailer. The XML cases hide tag-like text in
    // a comment, an attribute value or a tag, or add an internal DTD subset or an unclosed closing
    // tag.
    const std::pair<const char*, std::string> refused[] = {
        {"a cycle", binaryList({"\xD1\x01\x02", "\x51K", std::string("\xA1\x02", 2)})},
        {"a reference past the objects", binaryList({"\xD1\x01\x09", "\x51K"})},
        {"a count past the file",
         binaryList({"\xD1\x01\x02", "\x51K", "\xAF\x13\x7F\xFF\xFF\xFF"})},
        {"shared arrays", binaryList(shared)},
        {"a truncated trailer", binaryList({"\xD0"}).substr(0, 30)},
        {"an array in a comment", "<plist><dict><!-- <array> --></dict></plist>"},
        {"attributes on an array",
         "<plist><dict><key>k</key><array x='/>'></array></dict></plist>"},
        {"an internal subset", "<!DOCTYPE plist [<!ENTITY a 'b'>]><plist><dict/></plist>"},
        {"a '<' inside a tag", "<plist><dict><key <array>>k</key></dict></plist>"},
        {"an open tag", "<plist><dict></dict></plist"},
    };
    for (const auto& [what, bytes] : refused) {
        EXPECT_FALSE(PropertyList::parseDictionary(bytes)) << what;
    }
    // These must parse: a comment holding no tags, a space before a tag's closing bracket, empty
    // containers, and a binary array listing the same empty array twice. So a repeated reference
    // is not refused by itself.
    const std::string accepted[] = {
        xmlInfoPlist(id, "<!-- a note -->\n<key>A</key><array/><key>B</key><dict >\n</dict>"
                         "<key>C</key><array><dict/></array>"),
        binaryList({"\xD1\x01\x02", "\x51K", "\xA2\x03\x03", "\xA0"}),
    };
    for (const std::string& bytes : accepted) {
        EXPECT_TRUE(PropertyList::parseDictionary(bytes)) << bytes.substr(0, 40);
    }
}
