/*
 * Case mapping, case folding, UTF-8 validation, trimming and slug folding. Each takes a byte-wise
 * path when the text is all ASCII and converts to ICU's UTF-16 strings only otherwise. ICU runs
 * with the root locale, so results don't change with the user's language.
 */
#include "core/base/Text.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <algorithm>

namespace twinlantern::text {

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// utf8SequenceLength gives 0 for an ill-formed or cut-off sequence, which ends the scan at the
// first bad one. Empty text counts as valid.
bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t length = utf8SequenceLength(p + i, s.size() - i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

namespace {

std::string toUtf8(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

icu::UnicodeString fromUtf8(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

} // namespace

std::string lowercased(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    icu::UnicodeString u = fromUtf8(s);
    // With the root locale, no language-specific rules apply, such as the Turkish dotted and
    // dotless i.
    u.toLower(icu::Locale::getRoot());
    return toUtf8(u);
}

std::string uppercased(std::string_view s) {
    if (isAscii(s)) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return out;
    }
    icu::UnicodeString u = fromUtf8(s);
    // Full mapping can change the length: uppercasing ß gives SS, so the output need not match the
    // input byte for byte.
    u.toUpper(icu::Locale::getRoot());
    return toUtf8(u);
}

bool caselessEqual(std::string_view a, std::string_view b) {
    // Only when both texts are ASCII can differing byte lengths settle the answer at once. Any
    // non-ASCII text goes to ICU.
    if (isAscii(a) && isAscii(b)) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if (x >= 'A' && x <= 'Z') {
                x = static_cast<char>(x - 'A' + 'a');
            }
            if (y >= 'A' && y <= 'Z') {
                y = static_cast<char>(y - 'A' + 'a');
            }
            if (x != y) {
                return false;
            }
        }
        return true;
    }
    return fromUtf8(a).caseCompare(fromUtf8(b), U_FOLD_CASE_DEFAULT) == 0;
}

std::string caseFolded(std::string_view s) {
    if (isAscii(s)) {
        // For ASCII, folding equals lowercasing, so this fast path gives the same keys as
        // caselessEqual's.
        return lowercased(s);
    }
    icu::UnicodeString u = fromUtf8(s);
    u.foldCase(U_FOLD_CASE_DEFAULT);
    return toUtf8(u);
}

std::string_view trimSpacesTabs(std::string_view s) {
    return trimLine(s, AlsoTrim::nothing);
}

namespace {

// Length of the space (tab or Unicode space separator) at the start of s, 0 when there is
// none there; s is valid UTF-8.
std::size_t leadingSpaceLength(std::string_view s) {
    if (s.empty()) {
        return 0;
    }
    if (s[0] == ' ' || s[0] == '\t') {
        return 1;
    }
    // U+00A0 is two bytes in UTF-8 and each of the others is three, so the result is 0, 1, 2 or 3.
    for (std::string_view space :
         {"\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
          "\u2007", "\u2008", "\u2009", "\u200A", "\u202F", "\u205F", "\u3000"}) {
        if (s.starts_with(space)) {
            return space.size();
        }
    }
    return 0;
}

std::size_t trailingSpaceLength(std::string_view s) {
    // Every separator is at most 3 bytes; test the endings that decode as one.
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        std::string_view tail = s.substr(s.size() - n);
        // A tail counts only when a single space fills it exactly. For text ending in U+3000, the
        // 3-byte tail matches, while its 1- and 2-byte tails don't: only a space or tab is one
        // byte, and the only two-byte space is C2 A0.
        if (leadingSpaceLength(tail) == n) {
            return n;
        }
    }
    return 0;
}

} // namespace

std::string_view trimLine(std::string_view s, AlsoTrim also) {
    // This mode trims spaces and tabs too, since leadingSpaceLength includes them, but it never
    // trims carriage returns.
    if (also == AlsoTrim::unicodeSpaces) {
        while (std::size_t n = leadingSpaceLength(s)) {
            s.remove_prefix(n);
        }
        while (std::size_t n = trailingSpaceLength(s)) {
            s.remove_suffix(n);
        }
        return s;
    }
    auto isBlank = [](char c) {
        return c == ' ' || c == '\t';
    };
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    const bool carriageReturns = also == AlsoTrim::carriageReturns;
    // A carriage return is taken off only at the end, and only in carriageReturns mode; a leading
    // \r stays.
    while (!s.empty() && (isBlank(s.back()) || (carriageReturns && s.back() == '\r'))) {
        s.remove_suffix(1);
    }
    return s;
}

std::string foldedForSlug(std::string_view s) {
    std::string lower = lowercased(s);
    if (isAscii(lower)) {
        return lower;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return lower;
    }
    // NFD splits an accented letter into its base and a combining mark: é becomes e followed by
    // U+0301.
    icu::UnicodeString decomposed = nfd->normalize(fromUtf8(lower), status);
    if (U_FAILURE(status)) {
        return lower;
    }
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        // Dropping every nonspacing mark removes the diacritics. A letter with no decomposition,
        // such as ø, stays as it is.
        if (u_charType(c) != U_NON_SPACING_MARK) {
            kept.append(c);
        }
        // Steps over a whole code point, which is two UTF-16 units for one outside the BMP.
        i += U16_LENGTH(c);
    }
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // Recomposes what is left. Without NFC, the decomposed text minus its marks is returned; an
    // earlier ICU failure returns the lowercased text.
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(kept, status);
        if (U_SUCCESS(status)) {
            return toUtf8(composed);
        }
    }
    return toUtf8(kept);
}

} // namespace twinlantern::text
