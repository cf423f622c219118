/*
 * Reads a property list from a file or from bytes, rejects input that nests too deep before
 * libplist parses it, and keeps only a tree whose top is a dictionary. The PropertyList owns that
 * tree and frees it with plist_free.
 */
#include "core/base/PropertyList.h"

#include "core/base/FileUtil.h"
#include "core/base/PropertyListDepth.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace twinlantern {

ErrorOr<PropertyList> PropertyList::readDictionary(const std::string& path, std::size_t maxBytes) {
    // The caller's cap can only lower maxFileBytes, never raise it. A failed read passes its own
    // errno on unchanged.
    ErrorOr<std::string> read = readWholeFile(path, std::min(maxBytes, maxFileBytes));
    if (!read) {
        return read.error();
    }
    std::optional<PropertyList> list = parseDictionary(*read);
    if (!list) {
        return errnoCode(EINVAL);
    }
    return std::move(*list);
}

std::optional<PropertyList> PropertyList::parseDictionary(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > maxFileBytes ||
        !propertyListNestingWithin(bytes, maxNesting, maxNodes)) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint32_t>(bytes.size());
    plist_t root = nullptr;
    // The bytes pick the parser, so one call reads both binary and XML lists.
    if (plist_is_binary(bytes.data(), size)) {
        plist_from_bin(bytes.data(), size, &root);
    } else {
        plist_from_xml(bytes.data(), size, &root);
    }
    // The tree is wrapped before the type check, so a parsed root that is not a dictionary is
    // still freed when list goes out of scope.
    PropertyList list(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT) {
        return std::nullopt;
    }
    return list;
}

std::optional<std::string> PropertyList::string(const char* key) const {
    plist_t node = plist_dict_get_item(root_.get(), key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) {
        return std::nullopt;
    }
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(node, &length);
    if (text == nullptr) {
        return std::nullopt;
    }
    // The copy is built from pointer and length, so it doesn't rely on a terminating NUL.
    return std::string(text, length);
}

std::string propertyListXml(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string out;
    if (xml != nullptr) {
        out.assign(xml, length);
        // The library's buffer is copied out first, then released with the library's own free
        // function.
        plist_to_xml_free(xml);
    }
    return out;
}

} // namespace twinlantern
