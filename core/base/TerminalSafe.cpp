#include "core/base/Text.h"

namespace twinlantern::text {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

// Two uppercase hex digits, high nibble first: 0x1B gives "\x1B".
void appendByteEscape(std::string& out, unsigned char c) {
    out += "\\x";
    out += hexDigits[c >> 4];
    out += hexDigits[c & 0xF];
}

// U+061C, U+200E, U+200F, U+202A–U+202E and U+2066–U+2069, as `length` bytes at p.
bool isBidiControl(const unsigned char* p, int length) {
    // U+061C is the only two-byte case, D8 9C. Every three-byte case starts with E2, and a second
    // byte of 80 or 81 selects U+2000–U+207F.
    if (length == 2) {
        return p[0] == 0xD8 && p[1] == 0x9C;
    }
    return length == 3 && p[0] == 0xE2 &&
           ((p[1] == 0x80 && (p[2] == 0x8E || p[2] == 0x8F || (p[2] >= 0xAA && p[2] <= 0xAE))) ||
            (p[1] == 0x81 && p[2] >= 0xA6 && p[2] <= 0xA9));
}

void appendScalarEscape(std::string& out, char32_t c) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hexDigits[(c >> shift) & 0xF];
    }
}

} // namespace

bool hasControlCharacters(std::string_view s) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = bytes[i];
        if (c < 0x20 || c == 0x7F) {
            return true;
        }
        const int length = utf8Sequence(bytes + i, s.size() - i);
        // A length of 2 guarantees that bytes[i + 1] exists. C2 80 to C2 9F encode U+0080 to
        // U+009F, the C1 controls.
        if (length < 0 || (length == 2 && c == 0xC2 && bytes[i + 1] <= 0x9F)) {
            return true;
        }
        i += static_cast<std::size_t>(length);
    }
    return false;
}

std::string terminalSafe(std::string_view s) {
    // The usual text is printable ASCII and is copied as it is.
    std::size_t i = 0;
    while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 &&
           static_cast<unsigned char>(s[i]) < 0x7F) {
        ++i;
    }
    if (i == s.size()) {
        return std::string(s);
    }
    std::string out(s.substr(0, i));
    out.reserve(s.size() + 8);
    const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
    while (i < s.size()) {
        const unsigned char c = bytes[i];
        if (c < 0x20 || c == 0x7F) {
            appendByteEscape(out, c);
            ++i;
            continue;
        }
        const int length = utf8Sequence(bytes + i, s.size() - i);
        // A negative length gives the size of the ill-formed prefix. For E2 80 41, utf8Sequence
        // returns -2, so E2 and 80 are escaped and 41 is read afresh as the next character.
        if (length < 0) {
            for (int k = 0; k < -length; ++k) {
                appendByteEscape(out, bytes[i + static_cast<std::size_t>(k)]);
            }
            i += static_cast<std::size_t>(-length);
            continue;
        }
        if ((length == 2 && c == 0xC2 && bytes[i + 1] <= 0x9F) || // U+0080 to U+009F
            isBidiControl(bytes + i, length)) {
            appendScalarEscape(out, utf8Scalar(bytes + i, length));
        } else {
            out.append(s.substr(i, static_cast<std::size_t>(length)));
        }
        i += static_cast<std::size_t>(length);
    }
    return out;
}

} // namespace twinlantern::text
