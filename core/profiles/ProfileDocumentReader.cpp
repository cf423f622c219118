/*
 * Decodes profile documents from JSON bytes in one validating pass, without building a JSON tree
 * first. Cursor walks the bytes and throws JsonDecodeError with a byte offset on any syntax error.
 * Its object and array helpers hand each member or element to a callback, which must consume
 * exactly one value. Readers consume the members they know and skip the rest with skipValue.
 * StringField and ToolsField keep a member's last occurrence and check it only after the whole
 * object is read. checkSyntax validates a whole input and reports a top-level integer "version";
 * decodeDocument and decodeProfile build the results.
 */
#include "core/profiles/ProfileDocumentReader.h"

#include "core/base/JsonDecode.h"
#include "core/base/Text.h"

#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <vector>

namespace twinlantern::ProfileDocumentReader {

namespace {

// A value from the file in a message, bounded: an id may be megabytes long.
std::string quotedValue(std::string_view value) {
    // The value is shortened first and the quotes are added afterwards, so a cut value still shows
    // both quotes.
    return "\"" + text::shortened(value, text::quotedNameLimit) + "\"";
}

bool isWhitespace(char c) {
    // Only the four JSON whitespace bytes are skipped; a form feed or a Unicode space stops
    // skipping and then fails as unexpected text.
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// Returns -1 for a byte that is not a hex digit, which hex4 reports as a bad escape.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Callers pass at most 0x10FFFF, and lone surrogates are refused before this point. For example,
// 0xE9 gives 0xC3 0xA9, and 0x1F600 gives F0 9F 98 80.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Bytes that stand for themselves inside a string: printable ASCII but '"' and '\\'.
constexpr auto plainStringByte = [] {
    // Bytes from 0x80 up stay false, so string() hands them to utf8Sequence for validation; bytes
    // below 0x20 stay false, so they are refused as control characters.
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; ++c) {
        table[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
    }
    return table;
}();

// When isInteger is false, value stays 0; the caller learns only that some non-integer number was
// read.
struct Number {
    bool isInteger = false; // no fraction or exponent, and within the 64-bit signed range
    std::int64_t value = 0;
};

// A strict, validating reader over the bytes. Syntax errors throw with the offset.
class Cursor {
public:
    // begin_ keeps the start of the buffer, so offsets in error messages count from the first byte
    // given.
    explicit Cursor(std::string_view bytes)
        : begin_(bytes.data()), p_(bytes.data()), end_(bytes.data() + bytes.size()) {
        // A byte-order mark in front is tolerated, as JSON readers commonly do.
        if (bytes.starts_with("\xEF\xBB\xBF")) {
            // Offsets still count these three bytes, because begin_ stays at the mark.
            p_ += 3;
        }
    }

    // The offset is wherever p_ stands when the error is found, which is the byte that broke the
    // grammar.
    [[noreturn]] void syntaxError(const char* what) const {
        throw JsonDecodeError("the file isn't valid JSON (" + std::string(what) + " at byte " +
                              std::to_string(p_ - begin_) + ")");
    }

    void skipWhitespace() {
        while (p_ < end_ && isWhitespace(*p_)) {
            ++p_;
        }
    }
    bool atEnd() const { return p_ >= end_; }
    // At the end this returns '\0', which matches no case in the callers, so a truncated input
    // ends in a syntax error instead of a read past end_.
    char peek() const { return p_ < end_ ? *p_ : '\0'; }

    // Only whitespace may follow the top-level value.
    void expectEnd() {
        skipWhitespace();
        if (!atEnd()) {
            syntaxError("unexpected text after the end");
        }
    }

    // What the next value is, for messages.
    std::string typeName() const {
        using Type = nlohmann::json::value_t;
        // Only the first byte decides, and the value is not validated here: "txyz" is named a
        // boolean and fails later, when it is read or skipped.
        switch (peek()) {
        case '{':
            return json_decode::typeName(Type::object);
        case '[':
            return json_decode::typeName(Type::array);
        case '"':
            return json_decode::typeName(Type::string);
        case 't':
        case 'f':
            return json_decode::typeName(Type::boolean);
        case 'n':
            return json_decode::typeName(Type::null);
        default:
            // Integer or not, it is not read yet.
            return json_decode::typeName(Type::number_float);
        }
    }

    // Only the first byte is looked at; literal() checks the whole word when the value is skipped.
    bool atNull() const { return peek() == 'n'; }

    // Reads a string value, decoding escapes (out may be null to only validate).
    void string(std::string* out) {
        if (peek() != '"') {
            syntaxError("expected a string");
        }
        ++p_;
        // Each pass appends a run of plain bytes in one call, then handles the byte that stopped
        // the run: a closing quote, a control byte, an escape, or the lead byte of a multi-byte
        // UTF-8 sequence.
        for (;;) {
            const char* start = p_;
            while (p_ < end_ && plainStringByte[static_cast<unsigned char>(*p_)]) {
                ++p_;
            }
            if (out != nullptr) {
                out->append(start, static_cast<std::size_t>(p_ - start));
            }
            if (p_ >= end_) {
                syntaxError("unterminated string");
            }
            auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                ++p_;
                return;
            }
            if (c < 0x20) {
                syntaxError("control character in a string");
            }
            if (c == '\\') {
                escape(out);
            } else {
                // Only bytes from 0x80 up reach this branch, since 0x7F is plain and lower bytes
                // were handled above.
                utf8Sequence(out);
            }
        }
    }

    // Follows the JSON number grammar: an optional '-', then '0' alone or digits led by 1-9, an
    // optional fraction with at least one digit, and an optional exponent. "01" stops after the
    // '0', and the '1' then fails the caller's check for ',' or a closing bracket.
    Number number() {
        Number n;
        const char* start = p_;
        bool negative = false;
        if (peek() == '-') {
            negative = true;
            ++p_;
        }
        if (peek() == '0') {
            ++p_;
        } else if (peek() >= '1' && peek() <= '9') {
            while (peek() >= '0' && peek() <= '9') {
                ++p_;
            }
        } else {
            syntaxError("expected a value");
        }
        const char* intEnd = p_;
        bool fraction = false;
        if (peek() == '.') {
            fraction = true;
            ++p_;
            if (!(peek() >= '0' && peek() <= '9')) {
                syntaxError("expected a digit");
            }
            while (peek() >= '0' && peek() <= '9') {
                ++p_;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            fraction = true;
            ++p_;
            if (peek() == '+' || peek() == '-') {
                ++p_;
            }
            if (!(peek() >= '0' && peek() <= '9')) {
                syntaxError("expected a digit");
            }
            while (peek() >= '0' && peek() <= '9') {
                ++p_;
            }
        }
        // A fraction or an exponent is only checked to be finite as a double; its value is never
        // kept.
        if (fraction) {
            requireFinite(start);
            return n;
        }
        // Accumulates while magnitude*10+digit stays at most 2^63, the magnitude of INT64_MIN. For
        // "9223372036854775808", 922337203685477580 is not above (2^63-8)/10, so the magnitude
        // reaches 2^63; a final 9 instead would exceed (2^63-9)/10 = ...579 and go to
        // requireFinite.
        std::uint64_t magnitude = 0;
        constexpr std::uint64_t limit =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        for (const char* d = start + (negative ? 1 : 0); d < intEnd; ++d) {
            auto digit = static_cast<std::uint64_t>(*d - '0');
            if (magnitude > (limit + 1 - digit) / 10) {
                requireFinite(start); // beyond the 64-bit signed range: a double
                return n;
            }
            magnitude = magnitude * 10 + digit;
        }
        // A magnitude of exactly 2^63 is only representable as a negative value, so it maps
        // directly to INT64_MIN instead of being negated.
        if (negative) {
            n.isInteger = true;
            n.value = magnitude == limit + 1 ? std::numeric_limits<std::int64_t>::min()
                                             : -static_cast<std::int64_t>(magnitude);
        } else if (magnitude <= limit) {
            n.isInteger = true;
            n.value = static_cast<std::int64_t>(magnitude);
        }
        return n;
    }

    // Validates and passes over one value of any depth, without recursion.
    void skipValue() {
        // open is a stack of the closing bytes still expected. After an opening bracket the loop
        // continues straight to the first element, reading its key first in an object.
        std::vector<char> open;
        for (;;) {
            skipWhitespace();
            switch (peek()) {
            case '{':
                ++p_;
                skipWhitespace();
                if (peek() == '}') {
                    ++p_;
                } else {
                    open.push_back('}');
                    key(nullptr);
                    continue;
                }
                break;
            case '[':
                ++p_;
                skipWhitespace();
                if (peek() == ']') {
                    ++p_;
                } else {
                    open.push_back(']');
                    continue;
                }
                break;
            default:
                scalar();
                break;
            }
            // After a value: close what ends here, or move to the next element.
            for (;;) {
                if (open.empty()) {
                    return;
                }
                skipWhitespace();
                if (peek() == ',') {
                    ++p_;
                    if (open.back() == '}') {
                        skipWhitespace();
                        key(nullptr);
                    }
                    break;
                }
                if (peek() == open.back()) {
                    ++p_;
                    open.pop_back();
                    continue;
                }
                syntaxError(open.back() == '}' ? "expected \",\" or \"}\""
                                               : "expected \",\" or \"]\"");
            }
        }
    }

    // Calls member(key) for each member of an object; member must consume the value.
    template <typename F> void object(F&& member) {
        // The caller must already have seen '{'; it is skipped here without a check.
        ++p_; // "{"
        skipWhitespace();
        if (peek() == '}') {
            ++p_;
            return;
        }
        std::string name;
        for (;;) {
            skipWhitespace();
            name.clear();
            key(&name);
            skipWhitespace();
            // If member leaves part of its value unread, the check for ',' or '}' that follows
            // reports a syntax error.
            member(name);
            skipWhitespace();
            if (peek() == ',') {
                ++p_;
                continue;
            }
            if (peek() == '}') {
                ++p_;
                return;
            }
            syntaxError("expected \",\" or \"}\"");
        }
    }

    // Calls element() for each element of an array; element must consume the value.
    template <typename F> void array(F&& element) {
        // The caller must already have seen '['; it is skipped here without a check.
        ++p_; // "["
        skipWhitespace();
        if (peek() == ']') {
            ++p_;
            return;
        }
        for (;;) {
            skipWhitespace();
            element();
            skipWhitespace();
            if (peek() == ',') {
                ++p_;
                continue;
            }
            if (peek() == ']') {
                ++p_;
                return;
            }
            syntaxError("expected \",\" or \"]\"");
        }
    }

private:
    // A number too large for a double is refused, as general JSON parsers do.
    void requireFinite(const char* start) const {
        // strtod_l is given the "C" locale so that '.' is the decimal point whatever the process
        // locale is. It is made once and kept for the life of the process. "1e400" overflows to
        // infinity and is refused; "1e-400" underflows and passes.
        static const locale_t cLocale =
            ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        const std::string token(start, p_);
        // The message gives the offset of the start of the number, not the point where reading
        // stopped.
        if (!std::isfinite(::strtod_l(token.c_str(), nullptr, cLocale))) {
            throw JsonDecodeError("the file isn't valid JSON (a number too large at byte " +
                                  std::to_string(start - begin_) + ")");
        }
    }

    // Reads a member name and its colon; out may be null when the name is only skipped.
    void key(std::string* out) {
        string(out);
        skipWhitespace();
        if (peek() != ':') {
            syntaxError("expected \":\"");
        }
        ++p_;
    }

    // Checks only that the whole word is there: in "nullx" the word passes, and the 'x' fails at
    // the following separator check.
    void literal(const char* word) {
        std::size_t len = std::strlen(word);
        if (static_cast<std::size_t>(end_ - p_) < len || std::memcmp(p_, word, len) != 0) {
            syntaxError("expected a value");
        }
        p_ += len;
    }

    void scalar() {
        switch (peek()) {
        case '"':
            string(nullptr);
            break;
        case 't':
            literal("true");
            break;
        case 'f':
            literal("false");
            break;
        case 'n':
            literal("null");
            break;
        default:
            number();
            break;
        }
    }

    // Exactly four hex digits, in either case; p_ only moves once all four are valid.
    std::uint32_t hex4() {
        if (end_ - p_ < 4) {
            syntaxError("short \\u escape");
        }
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            int h = hexValue(p_[i]);
            if (h < 0) {
                syntaxError("bad \\u escape");
            }
            v = (v << 4) | static_cast<std::uint32_t>(h);
        }
        p_ += 4;
        return v;
    }

    void escape(std::string* out) {
        ++p_; // backslash
        if (p_ >= end_) {
            syntaxError("unterminated string");
        }
        char c = *p_++;
        char plain = 0;
        switch (c) {
        case '"':
            plain = '"';
            break;
        case '\\':
            plain = '\\';
            break;
        case '/':
            plain = '/';
            break;
        case 'b':
            plain = '\b';
            break;
        case 'f':
            plain = '\f';
            break;
        case 'n':
            plain = '\n';
            break;
        case 'r':
            plain = '\r';
            break;
        case 't':
            plain = '\t';
            break;
        case 'u': {
            std::uint32_t cp = hex4();
            if (cp >= 0xDC00 && cp <= 0xDFFF) {
                syntaxError("lone low surrogate");
            }
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
                    syntaxError("lone high surrogate");
                }
                p_ += 2;
                std::uint32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) {
                    syntaxError("lone high surrogate");
                }
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            if (out != nullptr) {
                appendUtf8(*out, cp);
            }
            return;
        }
        default:
            // Steps back so the offset in the message points at the letter after the backslash.
            --p_;
            syntaxError("bad escape");
        }
        if (out != nullptr) {
            out->push_back(plain);
        }
    }

    // A sequence is accepted as text::utf8SequenceLength judges it, which returns 0 for invalid
    // bytes; the accepted bytes are copied unchanged.
    void utf8Sequence(std::string* out) {
        const std::size_t length = text::utf8SequenceLength(
            reinterpret_cast<const unsigned char*>(p_), static_cast<std::size_t>(end_ - p_));
        if (length == 0) {
            syntaxError("invalid UTF-8");
        }
        if (out != nullptr) {
            out->append(p_, length);
        }
        p_ += static_cast<std::ptrdiff_t>(length);
    }

    const char* begin_;
    const char* p_;
    const char* end_;
};

// A member whose check waits until its object is read, so that a later duplicate
// key decides, as it does for any JSON object.
struct StringField {
    // The kinds are: missing (never seen), null, string, and other (any other type, whose name is
    // kept in otherType).
    enum class Kind { missing, null, string, other } kind = Kind::missing;
    std::string text;
    std::string otherType;

    // Each occurrence overwrites the state left by an earlier one. text is cleared so that a
    // duplicate key replaces the text instead of appending to it.
    void read(Cursor& c) {
        if (c.peek() == '"') {
            kind = Kind::string;
            text.clear();
            c.string(&text);
            return;
        }
        kind = c.atNull() ? Kind::null : Kind::other;
        otherType = c.typeName();
        c.skipValue();
    }
    // A null counts as absent, so an optional member given as null takes its default; a value of
    // another type counts as present, so that require() reports it.
    bool present() const { return kind == Kind::string || kind == Kind::other; }
    // `what` names the member for the message; it is only called on failure.
    template <typename Name> std::string& require(Name&& what) {
        if (kind != Kind::string) {
            throw JsonDecodeError(std::string(what()) + " should be a string but is " + otherType);
        }
        return text;
    }
};

// Holds a "tools" member until its object is fully read; a later duplicate replaces it.
struct ToolsField {
    bool present = false;  // an array was given (not missing or null)
    std::string otherType; // when not an array, or an element is not a string
    std::vector<std::string> names;

    void read(Cursor& c) {
        otherType.clear();
        names.clear();
        if (c.peek() != '[') {
            // A null leaves present false, so the profile keeps the default of all tools.
            present = !c.atNull();
            if (present) {
                otherType = c.typeName();
            }
            c.skipValue();
            return;
        }
        present = true;
        c.array([&] {
            if (c.peek() == '"') {
                names.emplace_back();
                c.string(&names.back());
            } else {
                // Only the first element that is not a string is named in the message; later
                // string elements are still collected.
                if (otherType.empty()) {
                    otherType = "an array holding " + c.typeName();
                }
                c.skipValue();
            }
        });
    }
};

// Reads every member first, then checks them in a fixed order: id, name, color, badge, tools,
// storage. The first failure throws. The defaults are graphite, no badge, all tools and managed
// storage. An empty tools array gives no tools, unlike a missing one.
Profile readProfile(Cursor& c) {
    if (c.peek() != '{') {
        throw JsonDecodeError("a profile should be an object but is " + c.typeName());
    }
    StringField id, name, color, badge, storage;
    ToolsField tools;
    c.object([&](const std::string& key) {
        if (key == "id") {
            id.read(c);
        } else if (key == "name") {
            name.read(c);
        } else if (key == "color") {
            color.read(c);
        } else if (key == "badge") {
            badge.read(c);
        } else if (key == "tools") {
            tools.read(c);
        } else if (key == "storage") {
            storage.read(c);
        } else {
            c.skipValue();
        }
    });
    if (id.kind == StringField::Kind::missing) {
        throw JsonDecodeError("a profile has no \"id\"");
    }
    // A null or non-string id fails here, with a message such as "should be a string but is null".
    ProfileID pid(std::move(id.require([] { return "a profile's \"id\""; })));
    if (name.kind == StringField::Kind::missing) {
        throw JsonDecodeError("the profile " + quotedValue(pid.rawValue) + " has no \"name\"");
    }
    // Messages from here on name the profile by its id, which is now known to be a string.
    auto at = [&pid] {
        return "the profile " + quotedValue(pid.rawValue);
    };
    std::string pname = std::move(name.require([&] { return at() + "'s \"name\""; }));

    ProfileColor pcolor = ProfileColor::graphite;
    if (color.present()) {
        const std::string& raw = color.require([&] { return at() + "'s \"color\""; });
        auto parsed = profileColorFromRawValue(raw);
        if (!parsed) {
            throw JsonDecodeError(at() + " has the unknown colour " + quotedValue(raw));
        }
        pcolor = *parsed;
    }
    std::optional<std::string> pbadge;
    if (badge.present()) {
        pbadge = std::move(badge.require([&] { return at() + "'s \"badge\""; }));
    }
    std::vector<ToolKind> ptools(allToolKinds.begin(), allToolKinds.end());
    if (tools.present) {
        if (!tools.otherType.empty()) {
            throw JsonDecodeError(at() + "'s \"tools\" should be an array of strings but is " +
                                  tools.otherType);
        }
        // An explicit array replaces the default list entirely; the names are kept in the order
        // given.
        ptools.clear();
        for (const auto& raw : tools.names) {
            auto kind = toolKindFromRawValue(raw);
            if (!kind) {
                throw JsonDecodeError(at() + " has the unknown tool " + quotedValue(raw));
            }
            ptools.push_back(*kind);
        }
    }
    Profile::Storage pstorage = Profile::Storage::managed;
    if (storage.present()) {
        const std::string& raw = storage.require([&] { return at() + "'s \"storage\""; });
        auto parsed = storageFromRawValue(raw);
        if (!parsed) {
            throw JsonDecodeError(at() + " has the unknown storage " + quotedValue(raw));
        }
        pstorage = *parsed;
    }
    return Profile(std::move(pid), std::move(pname), pcolor, std::move(pbadge), std::move(ptools),
                   pstorage);
}

// Both members must be present strings; other keys are skipped. profileID is not checked against
// any profile here.
FolderRule readRule(Cursor& c) {
    if (c.peek() != '{') {
        throw JsonDecodeError("a rule should be an object but is " + c.typeName());
    }
    StringField path, profileID;
    c.object([&](const std::string& key) {
        if (key == "path") {
            path.read(c);
        } else if (key == "profileID") {
            profileID.read(c);
        } else {
            c.skipValue();
        }
    });
    if (path.kind == StringField::Kind::missing) {
        throw JsonDecodeError("a rule has no \"path\"");
    }
    if (profileID.kind == StringField::Kind::missing) {
        throw JsonDecodeError("a rule has no \"profileID\"");
    }
    return FolderRule(
        std::move(path.require([] { return "a rule's \"path\""; })),
        ProfileID(std::move(profileID.require([] { return "a rule's \"profileID\""; }))));
}

} // namespace

// Validates the whole input as JSON. version ends up set only when the top level is an object
// whose last "version" member is an integer. A top level that is not an object is validated too
// and leaves version empty.
void checkSyntax(std::string_view bytes, std::optional<std::int64_t>& version) {
    version.reset();
    Cursor c(bytes);
    c.skipWhitespace();
    if (c.atEnd()) {
        c.syntaxError("no value");
    }
    if (c.peek() != '{') {
        c.skipValue();
        c.expectEnd();
        return;
    }
    c.object([&](const std::string& key) {
        // Any value that starts with none of these bytes is read as a number, and anything that is
        // not a number fails there as a syntax error.
        if (key == "version" && c.peek() != '{' && c.peek() != '[' && c.peek() != '"' &&
            c.peek() != 't' && c.peek() != 'f' && c.peek() != 'n') {
            Number n = c.number();
            // A fraction, an exponent or an integer beyond the 64-bit range gives nullopt.
            version = n.isInteger ? std::optional<std::int64_t>(n.value) : std::nullopt;
        } else {
            if (key == "version") {
                // A later "version" that is not a number cancels an earlier integer one.
                version.reset();
            }
            c.skipValue();
        }
    });
    c.expectEnd();
}

// No separate syntax pass is made: a syntax error, or an invalid profile or rule, throws as soon
// as it is reached, before the members that follow are read.
ProfileDocument decodeDocument(std::string_view bytes) {
    Cursor c(bytes);
    c.skipWhitespace();
    if (c.peek() != '{') {
        throw JsonDecodeError("the file should hold an object but holds " + c.typeName());
    }
    bool hasVersion = false;
    std::int64_t version = 0;
    std::string versionType;
    std::optional<std::vector<Profile>> profiles;
    std::optional<std::vector<FolderRule>> rules;
    std::string profilesType, rulesType;
    StringField cliDefault;
    c.object([&](const std::string& key) {
        if (key == "version") {
            versionType = c.typeName();
            // Compares with the text typeName returns; the same applies to "an array" below.
            if (versionType == "a number") {
                Number n = c.number();
                hasVersion = n.isInteger;
                version = n.value;
                // An empty versionType after an integer marks a version that is present and valid.
                // {"version":1.5,"version":2} ends with hasVersion true, because the later member
                // wins.
                versionType =
                    n.isInteger ? "" : "a number with a fraction, an exponent or too many digits";
            } else {
                hasVersion = false;
                c.skipValue();
            }
        } else if (key == "profiles") {
            profilesType = c.typeName();
            // The optional is filled even for a value that is not an array, so the message below
            // says it has the wrong type rather than that it is missing.
            profiles.emplace();
            if (c.peek() == '[') {
                c.array([&] { profiles->push_back(readProfile(c)); });
            } else {
                c.skipValue();
            }
        } else if (key == "rules") {
            rulesType = c.typeName();
            rules.emplace();
            if (c.peek() == '[') {
                c.array([&] { rules->push_back(readRule(c)); });
            } else {
                c.skipValue();
            }
        } else if (key == "cliDefault") {
            cliDefault.read(c);
        } else {
            c.skipValue();
        }
    });
    // Trailing text is only reported if no profile or rule has thrown first.
    c.expectEnd();

    // An empty versionType without an integer means no "version" member was seen. {"version":"2"}
    // instead reports "should be an integer but is" followed by the type name.
    if (versionType.empty() && !hasVersion) {
        throw JsonDecodeError("the document has no \"version\"");
    }
    if (!hasVersion) {
        throw JsonDecodeError("\"version\" should be an integer but is " + versionType);
    }
    if (!profiles) {
        throw JsonDecodeError("the document has no \"profiles\"");
    }
    if (profilesType != "an array") {
        throw JsonDecodeError("\"profiles\" should be an array but is " + profilesType);
    }
    if (!rules) {
        throw JsonDecodeError("the document has no \"rules\"");
    }
    if (rulesType != "an array") {
        throw JsonDecodeError("\"rules\" should be an array but is " + rulesType);
    }
    ProfileDocument document;
    document.version = version;
    document.profiles = std::move(*profiles);
    document.rules = std::move(*rules);
    // A null cliDefault leaves the document's cliDefault unset.
    if (cliDefault.present()) {
        document.cliDefault = ProfileID(cliDefault.require([] { return "\"cliDefault\""; }));
    }
    return document;
}

// The full syntax check runs first, so a syntax error anywhere in the input, trailing text
// included, is reported before any shape error. Then a fresh cursor reads a single profile from
// the start and ignores whatever follows it.
Profile decodeProfile(std::string_view bytes) {
    std::optional<std::int64_t> ignored;
    checkSyntax(bytes, ignored);
    Cursor c(bytes);
    c.skipWhitespace();
    return readProfile(c);
}

} // namespace twinlantern::ProfileDocumentReader
