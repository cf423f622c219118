/*
 * Words each error's user-facing sentence once, in the constructor, from its kind and payload. The
 * factories only pick the kind and fill text, detail and code. what() then hands out the stored
 * sentence's buffer.
 */
#include "core/base/TwinLanternError.h"

#include "core/base/Text.h"

#include <cstring>

namespace twinlantern {

namespace {
// Curly quotes that go around a profile name in messages.
constexpr const char* lq = "\u201C";
constexpr const char* rq = "\u201D";
} // namespace

TwinLanternError::TwinLanternError(Kind kind, std::string text, std::string detail,
                                   std::int64_t code)
    : kind_(kind), text_(std::move(text)), detail_(std::move(detail)), code_(code) {
    // Kinds whose text is already the full message use it as it is; the others are worded here
    // from their payload.
    switch (kind_) {
    case Kind::invalidProfile:
    case Kind::invalidRule:
    case Kind::io:
    case Kind::unsupported:
    case Kind::keychain:
        description_ = text_;
        break;
    case Kind::profileNotFound:
        // For example, name "work" and command "twinlantern" give: There's no profile called
        // “work”. Run `twinlantern profile list` to see them. A name longer than 64 characters is
        // cut, with "…" in the middle.
        description_ = std::string("There's no profile called ") + lq +
                       text::shortened(text_, text::quotedNameLimit) + rq + ". Run `" + detail_ +
                       " profile list` to see them.";
        break;
    case Kind::storeCorrupt:
        description_ = "Couldn't read " + text_ + ": " + detail_;
        break;
    case Kind::storeTooNew:
        // code_ holds the format number found in the file, printed in decimal.
        description_ = "Your profiles were saved by a newer version of TwinLantern (format " +
                       std::to_string(code_) + "). Update TwinLantern to change them.";
        break;
    case Kind::unsafeDeletion:
        description_ = "Refused to delete " + text_ +
                       " because it isn't inside TwinLantern's own data folder.";
        break;
    }
}

TwinLanternError TwinLanternError::invalidProfile(std::string message) {
    return {Kind::invalidProfile, std::move(message), {}, 0};
}
TwinLanternError TwinLanternError::invalidRule(std::string message) {
    return {Kind::invalidRule, std::move(message), {}, 0};
}
TwinLanternError TwinLanternError::profileNotFound(std::string name, std::string command) {
    return {Kind::profileNotFound, std::move(name), std::move(command), 0};
}
TwinLanternError TwinLanternError::storeCorrupt(std::string path, std::string detail) {
    return {Kind::storeCorrupt, std::move(path), std::move(detail), 0};
}
TwinLanternError TwinLanternError::storeTooNew(std::int64_t version) {
    return {Kind::storeTooNew, {}, {}, version};
}
TwinLanternError TwinLanternError::io(std::string message) {
    return {Kind::io, std::move(message), {}, 0};
}
TwinLanternError TwinLanternError::ioErrno(const std::string& what, int err) {
    // The message is the strerror text for err, so it reads as, for example, "Couldn't <what>: No
    // such file or directory" for ENOENT.
    return io("Couldn't " + what + ": " + std::strerror(err));
}
TwinLanternError TwinLanternError::unsafeDeletion(std::string path) {
    return {Kind::unsafeDeletion, std::move(path), {}, 0};
}
TwinLanternError TwinLanternError::unsupported(std::string message) {
    return {Kind::unsupported, std::move(message), {}, 0};
}
TwinLanternError TwinLanternError::keychain(std::int32_t status, std::string message) {
    // The status goes into code, so a caller can tell keychain failures apart without parsing the
    // message.
    return {Kind::keychain, std::move(message), {}, status};
}

} // namespace twinlantern
