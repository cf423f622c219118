/*
 * Makes the app the handler for the sign-in URI scheme for a limited time and gives the scheme
 * back afterwards. arm saves the user's lists in memory and, when a file is set, as JSON with hex
 * bytes, then takes the scheme. guardPass runs on the loop and takes the scheme back whenever it
 * changes, until the deadline. handle forwards a received link to the armed profile's running
 * instance, or to a default instance, and then disarms. release restores the saved lists or points
 * the scheme at Claude's bundle. adoptLeftOver and restoreIfLeftOver pick up a record that an
 * earlier run left in the file.
 */
#include "TwinLanternMac/signin/SignInRouter.h"

#include "core/base/FileUtil.h"
#include "core/base/Json.h"
#include "core/base/PathUtil.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"

#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>

namespace twinlantern {

namespace {

// Letters, digits, '+', '-' and '.'; isURI checks on its own that the first character is a letter.
bool isSchemeCharacter(unsigned char c) {
    return std::isalnum(c) || c == '+' || c == '-' || c == '.';
}

// The c < 0x80 test runs before isalnum, so no locale can let a high byte through. Spaces, quotes,
// '<', '>' and backslash all fail. A '%' passes here, and isURI then checks that two hex digits
// follow it.
bool isURICharacter(unsigned char c) {
    static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
    return c < 0x80 && (std::isalnum(c) || allowed.find(static_cast<char>(c)) != allowed.npos);
}

// lexically_normal folds ".", ".." and doubled slashes without touching the disk, but it can keep
// a trailing slash. The loop strips that, so "/A/X.app/" and "/A/X.app" compare equal; "/" itself
// stays.
std::string normal(const std::string& path) {
    std::string s = std::filesystem::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

// The .app a bundle executable lies in.
std::optional<std::string> bundleOf(const std::string& executable) {
    // rfind takes the last "/Contents/MacOS/": "/A/Claude.app/Contents/MacOS/Claude" gives
    // "/A/Claude.app". A path whose part before it doesn't end in ".app" gives none.
    const std::size_t at = executable.rfind("/Contents/MacOS/");
    if (at == std::string::npos || !executable.substr(0, at).ends_with(".app")) {
        return std::nullopt;
    }
    return executable.substr(0, at);
}

using SavedDefault = platform::SchemeHandlers::SavedDefault;

// The user's lists, at most 1 MiB each, in hexadecimal.
constexpr std::size_t maxPreviousBytes = 16u << 20;

// A list's bytes as they are, whatever they hold (JSON text must be UTF-8).
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // Two lowercase digits per byte, high nibble first: byte 0xA5 becomes "a5".
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        out += digits[u >> 4];
        out += digits[u & 15];
    }
    return out;
}

// Only lowercase digits are taken, so "A5" or an odd length fails. Failure gives none, never a
// partial result.
std::optional<std::string> unhex(std::string_view text) {
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        // "7f" gives 7 * 16 + 15 = 127.
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// A null "bytes" records a list that had no text, so restoring it writes no line rather than an
// empty one.
std::string previousText(const std::vector<SavedDefault>& saved) {
    nlohmann::json lists = nlohmann::json::array();
    for (const SavedDefault& entry : saved) {
        lists.push_back({{"list", entry.list},
                         {"bytes", entry.text ? nlohmann::json(hex(*entry.text)) : nullptr}});
    }
    return jsonText(nlohmann::json{{"lists", lists}});
}

// parse with exceptions off returns a discarded value, which fails is_object. One malformed entry
// rejects the whole record, so no restore ever runs from part of it.
std::optional<std::vector<SavedDefault>> parsePrevious(const std::string& json) {
    const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
    if (!root.is_object() || !root.contains("lists") || !root["lists"].is_array()) {
        return std::nullopt;
    }
    std::vector<SavedDefault> saved;
    for (const nlohmann::json& entry : root["lists"]) {
        if (!entry.is_object() || !entry.contains("list") || !entry["list"].is_string() ||
            !entry.contains("bytes") || !(entry["bytes"].is_null() || entry["bytes"].is_string())) {
            return std::nullopt;
        }
        std::optional<std::string> text;
        if (entry["bytes"].is_string()) {
            text = unhex(entry["bytes"].get<std::string>());
            if (!text) {
                return std::nullopt;
            }
        }
        saved.push_back({entry["list"].get<std::string>(), std::move(text)});
    }
    return saved;
}

} // namespace

// self_ holds only a pointer to this router. Posted tasks keep a weak_ptr to it, which stops
// locking once the router is destroyed.
SignInRouter::SignInRouter(Services services)
    : services_(std::move(services)), log_(services_.log, std::string(logCategory)),
      self_(std::make_shared<SignInRouter*>(this)) {}

SignInRouter::~SignInRouter() = default;

// "x:" passes, since nothing after the colon is required. "x:a%2" fails because i + 2 reaches the
// size; "x:a%2f" passes.
bool SignInRouter::isURI(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == text.npos || !std::isalpha(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!isURICharacter(c)) {
            return false;
        }
        if (c == '%' &&
            (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
             !std::isxdigit(static_cast<unsigned char>(text[i + 2])))) {
            return false;
        }
    }
    return true;
}

std::string SignInRouter::redactedLink(std::string_view link) {
    const std::size_t colon = link.find(':');
    std::string linkScheme = "?";
    if (colon != link.npos && colon > 0 &&
        link.substr(0, colon).find_first_of("/?#") == link.npos) {
        linkScheme = std::string(link.substr(0, colon));
        link.remove_prefix(colon + 1);
    }
    link = link.substr(0, link.find_first_of("?#"));
    std::string host;
    if (link.starts_with("//")) {
        link.remove_prefix(2);
        const std::size_t slash = link.find('/');
        std::string_view authority = link.substr(0, slash);
        link = slash == link.npos ? std::string_view() : link.substr(slash);
        if (const std::size_t at = authority.rfind('@'); at != authority.npos) {
            authority.remove_prefix(at + 1);
        }
        // The port colon counts only after a ']', so "[::1]:80" becomes "[::1]" while a bare
        // "[::1]" stays whole.
        const std::size_t bracket = authority.rfind(']');
        const std::size_t portColon = authority.rfind(':');
        if (portColon != authority.npos && (bracket == authority.npos || portColon > bracket)) {
            authority = authority.substr(0, portColon);
        }
        host = std::string(authority);
    }
    return linkScheme + "://" + host + std::string(link);
}

std::optional<std::string> SignInRouter::currentHandler() const {
    return services_.handlers.currentHandler(scheme);
}

bool SignInRouter::isHandler() const {
    const auto current = currentHandler();
    // No handler at all gives false. Two spellings of one bundle path count as the same.
    return current && normal(*current) == normal(services_.ownBundle);
}

std::string SignInRouter::handlerText() const {
    return currentHandler().value_or("?");
}

void SignInRouter::take(const std::string& bundle, bool own) {
    services_.handlers.setHandler(scheme, bundle, own);
}

// The file is written before previous_ is set, so a throw leaves previous_ as it was. With no file
// name, the record lives in memory only.
void SignInRouter::keepPrevious(std::vector<SavedDefault> saved) {
    const std::string& file = services_.previousHandlerFile;
    if (!file.empty()) {
        if (auto made = makeDirectories(PathUtil::parent(file), 0700); !made) {
            throw TwinLanternError::ioErrno("write " + file, made.error().value());
        }
        if (auto written = writeFileAtomically(file, previousText(saved), 0600); !written) {
            throw TwinLanternError::ioErrno("write " + file, written.error().code.value());
        }
    }
    previous_ = std::move(saved);
}

// The in-memory record wins. A file that can't be read, is too large or is malformed counts as no
// record.
std::optional<std::vector<SavedDefault>> SignInRouter::previous() const {
    if (previous_ || services_.previousHandlerFile.empty()) {
        return previous_;
    }
    const ErrorOr<std::string> read =
        readWholeFile(services_.previousHandlerFile, maxPreviousBytes);
    return read ? parsePrevious(*read) : std::nullopt;
}

// A failed unlink, including one for a file that is already gone, is ignored.
void SignInRouter::forgetPrevious() {
    previous_.reset();
    if (!services_.previousHandlerFile.empty()) {
        ::unlink(services_.previousHandlerFile.c_str());
    }
}

// The lists are recorded only when the scheme isn't already ours, so arming again never saves our
// own lines as the user's. Whatever happens on failure, the original error is rethrown.
void SignInRouter::arm(const std::string& userDataDirectory, const std::string& profileName,
                       std::chrono::duration<double> duration) {
    bool recorded = false;
    try {
        // Already the handler (armed, or left over): what was there before is kept already.
        if (!isHandler()) {
            keepPrevious(services_.handlers.userDefaults(scheme));
            recorded = true;
        }
        take(services_.ownBundle, true);
    } catch (const TwinLanternError& error) {
        log_.error("arm failed: " + std::string(error.what()));
        if (recorded) {
            // The take may have changed a list before it failed: the record goes only once
            // every list is back, or a later start puts them back from it.
            try {
                // previous_ is set here, because recorded becomes true only after keepPrevious
                // returns. If this restore fails, the record stays for a later start.
                services_.handlers.restoreDefaults(scheme, *previous_);
                forgetPrevious();
            } catch (const TwinLanternError& restore) {
                log_.error("restore failed: " + std::string(restore.what()));
            }
        }
        throw;
    }
    log_.log("armed for " + profileName + ", handler now " + handlerText());
    armed_ = Armed{userDataDirectory, profileName,
                   services_.now() + std::chrono::duration_cast<Clock::duration>(duration)};
    watch_.reset();
    // The first pass runs at once on the loop; each later one runs guardInterval after the last.
    watch_ = services_.loop.postAfter(Clock::duration::zero(), [this] { guardPass(); });
    if (onChange) {
        onChange(std::nullopt);
    }
}

// A failed retake is only logged and tried again on the next pass. A pass posts the next one only
// while armed and before the deadline.
void SignInRouter::guardPass() {
    if (!armed_) {
        return;
    }
    // The deadline is checked before the handler, so an expired arm hands back instead of
    // retaking.
    if (armed_->until <= services_.now()) {
        disarm();
        return;
    }
    if (!isHandler()) {
        log_.log("handler changed to " + handlerText() + "; taking it back");
        try {
            take(services_.ownBundle, true);
        } catch (const TwinLanternError& error) {
            log_.error("re-take failed: " + std::string(error.what()));
        }
    }
    watch_ = services_.loop.postAfter(guardInterval, [this] { guardPass(); });
}

void SignInRouter::disarm(std::optional<std::string> reason) {
    (void)release(std::move(reason));
}

void SignInRouter::adoptLeftOver() {
    if (armed_ || previous_) {
        return; // this run's own lines
    }
    // A record in the file from an earlier run. For example, if it holds lists A and B, and only A
    // still names our bundle, previous_ becomes {A}.
    const auto saved = previous();
    if (!saved) {
        return;
    }
    // A give-back cut short leaves lists that still name us beside lists that name the
    // user's handler again: only the former are still to go back.
    std::vector<SavedDefault> pending;
    for (const SavedDefault& entry : *saved) {
        const auto handler = services_.handlers.listHandler(scheme, entry.list);
        if (handler && normal(*handler) == normal(services_.ownBundle)) {
            pending.push_back(entry);
        }
    }
    if (pending.empty()) {
        forgetPrevious(); // stale: the user chose a handler since
    } else {
        previous_ = std::move(pending);
    }
}

void SignInRouter::handBack() {
    adoptLeftOver();
    // Lines of this run not all back (a list failed) are no stale record, even when the
    // lists that did go back name another handler.
    if (!armed_ && !previous_ && !isHandler()) {
        return;
    }
    // The restore error reaches the caller, so a hand-back that left lists unreturned doesn't pass
    // silently.
    if (auto failed = release(std::nullopt)) {
        throw std::move(*failed);
    }
}

std::optional<TwinLanternError> SignInRouter::release(std::optional<std::string> reason) {
    // Clearing armed_ first stops the guard from taking the scheme back again.
    watch_.reset();
    armed_.reset();
    std::optional<TwinLanternError> failed;
    if (const auto saved = previous()) {
        // Exactly what the user had, or no line where there was none.
        try {
            services_.handlers.restoreDefaults(scheme, *saved);
            forgetPrevious();
        } catch (const TwinLanternError& error) {
            log_.error("restore failed: " + std::string(error.what()));
            failed = error;
        }
    } else if (const auto claude =
                   services_.workspace.applicationLocation(services_.claudeBundleID)) {
        try {
            take(*claude, false);
        } catch (const TwinLanternError& error) {
            log_.error("restore failed: " + std::string(error.what()));
        }
    }
    log_.log("disarmed, handler now " + handlerText());
    // onChange runs on every release, whether or not the restore worked.
    if (onChange) {
        onChange(reason);
    }
    return failed;
}

void SignInRouter::restoreIfLeftOver() {
    // Never while armed, which would restore lists that this run still needs.
    if (armed_) {
        return;
    }
    try {
        adoptLeftOver();
    } catch (const TwinLanternError& error) {
        log_.error("restore failed: " + std::string(error.what()));
        return; // the record stays for the next start
    }
    // Disarms when a record is left over or the scheme still names us; otherwise nothing is
    // changed.
    if (previous_ || isHandler()) {
        disarm();
    }
}

void SignInRouter::postDisarm(std::optional<std::string> reason) {
    // The reason moves into the task, and disarm runs later on the loop rather than inside this
    // call.
    services_.loop.post([weak = std::weak_ptr<SignInRouter*>(self_), reason = std::move(reason)] {
        if (const auto router = weak.lock()) {
            (*router)->disarm(reason);
        }
    });
}

// Failures are logged with ESRCH for a gone or changed process and ENOEXEC for an executable
// outside a bundle, then return false. The link is passed after any --user-data-dir argument.
bool SignInRouter::forward(const std::string& link, const DesktopLauncher::Instance& instance) {
    auto& workspace = services_.workspace;
    const auto failed = [&](const std::string& cause) {
        log_.error("forward to pid " + std::to_string(instance.pid) + " failed: " + cause);
        return false;
    };
    const auto application = workspace.application(instance.pid);
    if (!application || !workspace.isAlive(instance.pid)) {
        return failed(std::to_string(ESRCH));
    }
    // The pid must still be the instance of that folder, not a recycled or other one.
    const auto now = DesktopLauncher::runningInstances(workspace, services_.claudeBundleID);
    if (std::find(now.begin(), now.end(), instance) == now.end()) {
        return failed(std::to_string(ESRCH));
    }
    const auto bundle = bundleOf(application->executable);
    if (!bundle) {
        return failed(std::to_string(ENOEXEC));
    }
    std::vector<std::string> arguments;
    if (instance.userDataDirectory) {
        arguments.push_back("--user-data-dir=" + *instance.userDataDirectory);
    }
    arguments.push_back(link);
    try {
        workspace.open(*bundle, arguments,
                       DesktopLauncher::launchEnvironment(workspace.environment()));
    } catch (const TwinLanternError& error) {
        return failed(error.what());
    }
    log_.log("forwarded " + redactedLink(link) + " to pid " + std::to_string(instance.pid));
    return true;
}

void SignInRouter::handle(std::string_view text) {
    if (!isURI(text)) {
        return;
    }
    const std::string link(text);
    std::string linkScheme = link.substr(0, link.find(':'));
    std::transform(linkScheme.begin(), linkScheme.end(), linkScheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // Only the scheme is lowercased, so it matches only when `scheme` is lowercase.
    if (linkScheme != scheme) {
        return;
    }
    log_.log("received " + redactedLink(link) +
             "; armed: " + (armed_ ? armed_->profileName : std::string("no")));
    auto& workspace = services_.workspace;
    // Links go to the armed profile only before the deadline; after it they take the fallback path
    // below.
    if (armed_ && armed_->until > services_.now()) {
        const std::string name = text::shortened(armed_->profileName, text::quotedNameLimit);
        const std::string closed =
            "Claude — " + name + " was closed before sign-in finished. Open it and try again.";
        const auto target = DesktopLauncher::instance(workspace, armed_->userDataDirectory,
                                                      services_.claudeBundleID);
        if (!target) {
            log_.error("profile window isn't running");
            postDisarm(closed);
            return;
        }
        if (!forward(link, *target)) {
            postDisarm(closed);
            return;
        }
        if (const auto application = workspace.application(target->pid)) {
            workspace.activate(*application);
        }
        if (onChange) {
            onChange("Passed the sign-in to Claude — " + name + ".");
        }
        // onChange may have disarmed, so armed_ is checked again before it is used.
        if (armed_) {
            // min means a delivery only ever shortens the deadline: one farther off drops to now +
            // afterDelivery, and a nearer one stays.
            armed_->until = std::min(armed_->until, services_.now() + afterDelivery);
        }
        return;
    }
    if (const auto fallback =
            DesktopLauncher::instance(workspace, std::nullopt, services_.claudeBundleID)) {
        forward(link, *fallback);
    } else if (const auto claude = workspace.applicationLocation(services_.claudeBundleID)) {
        try {
            workspace.open(*claude, {link},
                           DesktopLauncher::launchEnvironment(workspace.environment()));
        } catch (const TwinLanternError& error) {
            log_.error("opening Claude Desktop failed: " + std::string(error.what()));
        }
    }
    // Disarm is posted even when forwarding failed or nothing was opened.
    postDisarm(std::nullopt);
}

} // namespace twinlantern
