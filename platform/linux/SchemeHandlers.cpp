/*
 * Reads and changes which desktop entry handles a URL scheme, following the XDG mimeapps.list
 * layout. The constructor resolves the config and data folders from the XDG variables and keeps
 * the lower-cased XDG_CURRENT_DESKTOP names. mimeAppsLists orders the lists searched, and
 * handlerEntry takes the first listed id whose entry file exists. handlerOf then turns that entry
 * into the .app bundle its Exec runs. setHandler writes an entry for a bundle and points the
 * user's lists at it. userDefaults snapshots those lists beforehand, so restoreDefaults can undo
 * the change while leaving edits made by others in place.
 */
#include "platform/SchemeHandlers.h"

#include "core/base/FileUtil.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "core/tools/DesktopInstall.h"
#include "platform/DesktopEntry.h"
#include "platform/linux/LinuxWorkspace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace twinlantern::platform {

namespace {

// This is the size bound passed to readWholeFile for every list and entry file read here.
constexpr std::size_t maxListBytes = 1 << 20;
constexpr std::string_view defaultsGroup = "[Default Applications]";

// An unset variable and an empty one both give "", so folderList falls back in either case.
std::string variable(const Environment& environment, const std::string& name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::string() : found->second;
}

// An XDG folder variable: absolute entries only, else the fallback.
std::vector<std::string> folderList(const std::string& value, const std::string& fallback) {
    std::vector<std::string> folders;
    std::string_view rest = value;
    // Splits at ':' and keeps each absolute entry in order: "/a::rel:/b" gives {"/a", "/b"}.
    while (true) {
        const std::size_t colon = rest.find(':');
        const std::string_view entry = rest.substr(0, colon);
        if (entry.starts_with('/')) {
            folders.emplace_back(entry);
        }
        if (colon == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(colon + 1);
    }
    // The fallback is split the same way, with "/" as its own fallback, so the result is never
    // empty. The constructor's [0] relies on this.
    if (folders.empty()) {
        folders = folderList(fallback, "/");
    }
    return folders;
}

// The ids a list gives the key in [Default Applications].
std::vector<std::string> defaultsIn(std::string_view text, std::string_view key) {
    std::vector<std::string> ids;
    bool inGroup = false;
    // Every matching line in the group adds its ids, so a key repeated in [Default Applications]
    // yields the ids of all its lines in order.
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text::trimLine(text.substr(0, end));
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) {
            inGroup = line == defaultsGroup;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || equals == line.npos || text::trimLine(line.substr(0, equals)) != key) {
            continue;
        }
        std::string_view value = text::trimLine(line.substr(equals + 1));
        // Ids are split at ';' and empty ones are dropped: "a.desktop;;b.desktop;" gives
        // {"a.desktop", "b.desktop"}.
        while (!value.empty()) {
            const std::size_t semicolon = value.find(';');
            const std::string_view id = text::trimLine(value.substr(0, semicolon));
            if (!id.empty()) {
                ids.emplace_back(id);
            }
            value = semicolon == value.npos ? std::string_view() : value.substr(semicolon + 1);
        }
    }
    return ids;
}

// The first line giving key a value in [Default Applications], as it stands.
std::optional<std::string> keyLine(std::string_view text, std::string_view key) {
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        const std::string_view content = text::trimLine(raw);
        if (content.starts_with('[')) {
            inGroup = content == defaultsGroup;
            continue;
        }
        const std::size_t equals = content.find('=');
        if (inGroup && equals != content.npos && text::trimLine(content.substr(0, equals)) == key) {
            // The raw line, untrimmed and without its newline, is returned so that withLine can
            // put it back exactly as it was.
            return std::string(raw);
        }
    }
    return std::nullopt;
}

// The path is normalised lexically only, without resolving links. "/a/b/../c/" becomes "/a/c"; a
// trailing slash is dropped except on "/".
std::string normal(const std::string& path) {
    std::string s = std::filesystem::path(path).lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') {
        s.pop_back();
    }
    return s;
}

// Every failure to change a handler goes through here and throws TwinLanternError::io naming the
// scheme.
[[noreturn]] void refuse(std::string_view scheme, const std::string& cause) {
    throw TwinLanternError::io("Couldn't change the " + std::string(scheme) +
                               ":// handler: " + cause);
}

// A list's text; empty when it isn't there.
std::string readList(std::string_view scheme, const std::string& path) {
    const ErrorOr<std::string> read = readWholeFile(path, maxListBytes);
    if (read) {
        return *read;
    }
    // Only ENOENT counts as absent. Any other read failure throws, so a list that exists but can't
    // be read is never replaced by a fresh one.
    if (read.error().value() == ENOENT) {
        return {};
    }
    refuse(scheme, std::strerror(read.error().value()));
}

void writeFile(std::string_view scheme, const std::string& path, std::string_view text) {
    if (auto written = writeFileThroughLinks(path, text, 0644); !written) {
        refuse(scheme, std::strerror(written.error().value()));
    }
}

} // namespace

SchemeHandlers::SchemeHandlers(std::string home, const Environment& environment) {
    // Only the first absolute entry of XDG_CONFIG_HOME and of XDG_DATA_HOME is used.
    configHome_ = folderList(variable(environment, "XDG_CONFIG_HOME"), home + "/.config")[0];
    configDirs_ = folderList(variable(environment, "XDG_CONFIG_DIRS"), "/etc/xdg");
    dataHome_ = folderList(variable(environment, "XDG_DATA_HOME"), home + "/.local/share")[0];
    dataDirs_ = folderList(variable(environment, "XDG_DATA_DIRS"), "/usr/local/share:/usr/share");
    const std::string current = variable(environment, "XDG_CURRENT_DESKTOP");
    std::string_view rest = current;
    // The desktop names become parts of list file names, so names holding '/' are dropped.
    // "GNOME:Unity" gives {"gnome", "unity"}.
    while (!rest.empty()) {
        const std::size_t colon = rest.find(':');
        std::string name(rest.substr(0, colon));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!name.empty() && name.find('/') == std::string::npos) {
            desktops_.push_back(std::move(name));
        }
        rest = colon == rest.npos ? std::string_view() : rest.substr(colon + 1);
    }
}

// Lists are searched in this folder order: user config, system config folders, then the user's and
// the system's applications folders. Within each folder, desktop lists come before mimeapps.list.
// With desktops {"gnome"}, the first two are configHome_/gnome-mimeapps.list and
// configHome_/mimeapps.list.
std::vector<std::string> SchemeHandlers::mimeAppsLists() const {
    std::vector<std::string> folders{configHome_};
    folders.insert(folders.end(), configDirs_.begin(), configDirs_.end());
    folders.push_back(dataHome_ + "/applications");
    for (const auto& dir : dataDirs_) {
        folders.push_back(dir + "/applications");
    }
    std::vector<std::string> lists;
    for (const auto& folder : folders) {
        for (const auto& desktop : desktops_) {
            lists.push_back(folder + "/" + desktop + "-mimeapps.list");
        }
        lists.push_back(folder + "/mimeapps.list");
    }
    return lists;
}

std::optional<std::string> SchemeHandlers::entryPath(std::string_view desktopID) const {
    // Ids holding '/' are refused, so lookup stays directly inside each applications folder. The
    // user's data folder is tried first, and only a regular file, reached after following links,
    // counts.
    if (desktopID.empty() || desktopID.find('/') != desktopID.npos) {
        return std::nullopt;
    }
    std::vector<std::string> folders{dataHome_};
    folders.insert(folders.end(), dataDirs_.begin(), dataDirs_.end());
    for (const auto& folder : folders) {
        const std::string path = folder + "/applications/" + std::string(desktopID);
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            return path;
        }
    }
    return std::nullopt;
}

// An id whose entry file is missing gives way to the next id, then to the next list. The first id
// with an existing entry decides.
std::optional<std::string> SchemeHandlers::handlerEntry(std::string_view scheme) const {
    const std::string key = "x-scheme-handler/" + std::string(scheme);
    for (const auto& list : mimeAppsLists()) {
        const ErrorOr<std::string> read = readWholeFile(list, maxListBytes);
        if (!read) {
            continue; // missing or unreadable: the next list decides
        }
        for (const auto& id : defaultsIn(*read, key)) {
            if (auto path = entryPath(id)) {
                return path;
            }
        }
    }
    return std::nullopt;
}

std::optional<std::string> SchemeHandlers::currentHandler(std::string_view scheme) const {
    auto entry = handlerEntry(scheme);
    if (!entry) {
        return std::nullopt;
    }
    // The result is a bundle path when the entry runs a bundle's program, otherwise the path of
    // the entry itself.
    return handlerOf(*entry);
}

// Unlike handlerEntry, this reads a single list and throws when that list exists but can't be
// read.
std::optional<std::string> SchemeHandlers::listHandler(std::string_view scheme,
                                                       const std::string& list) const {
    const std::string key = "x-scheme-handler/" + std::string(scheme);
    for (const auto& id : defaultsIn(readList(scheme, list), key)) {
        if (auto entry = entryPath(id)) {
            return handlerOf(*entry);
        }
    }
    return std::nullopt;
}

// The entry path itself is returned when the entry can't be read, has no Exec, or runs nothing
// inside an X.app/Contents/MacOS/ folder. "Exec=/opt/Foo.app/Contents/MacOS/foo %u" gives
// "/opt/Foo.app".
std::string SchemeHandlers::handlerOf(const std::string& entry) {
    const ErrorOr<std::string> read = readWholeFile(entry, maxListBytes);
    const auto exec = read ? DesktopEntry::value(*read, "Exec") : std::nullopt;
    const auto arguments = exec ? DesktopEntry::command(*exec) : std::nullopt;
    if (arguments && !arguments->empty()) {
        const std::string& program = arguments->front();
        const std::size_t at = program.rfind("/Contents/MacOS/");
        if (at != std::string::npos && program.substr(0, at).ends_with(".app")) {
            return program.substr(0, at);
        }
    }
    return entry;
}

std::optional<std::string> SchemeHandlers::entryText(const std::string& name,
                                                     const std::string& program) {
    // The %u field code lets the launcher pass the URL. NoDisplay keeps the entry out of menus. A
    // path that exec can't express gives nothing.
    const auto exec = DesktopEntry::exec(program, {}, "%u");
    if (!exec) {
        return std::nullopt;
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           DesktopEntry::escaped(name) +
           "\n"
           "Exec=" +
           *exec +
           "\n"
           "NoDisplay=true\n";
}

// Every key line in the group is replaced with key=value. When there is none, onlyIfPresent gives
// nothing. Otherwise the line goes after the group's last non-blank line, or a new group is
// appended. For "[Default Applications]\na=x\n\n[Other]\n", a new key lands after "a=x\n", before
// the blank line.
std::optional<std::string> SchemeHandlers::withDefault(std::string_view text, std::string_view key,
                                                       std::string_view value, bool onlyIfPresent) {
    const std::string line = std::string(key) + "=" + std::string(value) + "\n";
    std::string out;
    bool inGroup = false;
    bool sawGroup = false;
    bool replaced = false;
    std::size_t groupEnd = std::string::npos; // after the group's last non-blank line
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = end == text.npos ? text : text.substr(0, end + 1);
        text.remove_prefix(raw.size());
        const std::string_view content = text::trimLine(raw.substr(0, raw.find('\n')));
        if (content.starts_with('[')) {
            inGroup = content == defaultsGroup;
            sawGroup = sawGroup || inGroup;
        }
        const std::size_t equals = content.find('=');
        if (inGroup && !content.starts_with('[') && equals != content.npos &&
            text::trimLine(content.substr(0, equals)) == key) {
            out += line;
            replaced = true;
        } else {
            out += raw;
            // A missing final newline is added, so text appended after it starts on a line of its
            // own.
            if (!raw.ends_with('\n')) {
                out += '\n';
            }
        }
        // The header counts as non-blank, so an empty group gets the new line right after its
        // header. With two such groups, the last one receives it.
        if (inGroup && !content.empty()) {
            groupEnd = out.size();
        }
    }
    if (replaced) {
        return out;
    }
    if (onlyIfPresent) {
        return std::nullopt;
    }
    if (sawGroup) {
        out.insert(groupEnd, line);
        return out;
    }
    // A blank line separates the appended group from the existing text. An empty file gets the
    // group alone.
    if (!out.empty()) {
        out += '\n';
    }
    return out + std::string(defaultsGroup) + "\n" + line;
}

// Each key line in the group is removed or, when a line is given, replaced by it. Every other line
// is copied byte for byte, final newline or not.
std::string SchemeHandlers::withLine(std::string_view text, std::string_view key,
                                     const std::optional<std::string>& line) {
    std::string out;
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view raw = end == text.npos ? text : text.substr(0, end + 1);
        text.remove_prefix(raw.size());
        const std::string_view content = text::trimLine(raw.substr(0, raw.find('\n')));
        if (content.starts_with('[')) {
            inGroup = content == defaultsGroup;
        }
        const std::size_t equals = content.find('=');
        if (inGroup && !content.starts_with('[') && equals != content.npos &&
            text::trimLine(content.substr(0, equals)) == key) {
            if (line) {
                out += *line + "\n";
            }
            continue;
        }
        out += raw;
    }
    return out;
}

// These are only the user's own lists, in the same order mimeAppsLists gives for the user config
// folder.
std::vector<std::string> SchemeHandlers::userLists() const {
    std::vector<std::string> lists;
    for (const auto& desktop : desktops_) {
        lists.push_back(configHome_ + "/" + desktop + "-mimeapps.list");
    }
    lists.push_back(configHome_ + "/mimeapps.list");
    return lists;
}

// The plain list is always saved, with no text when it is missing, so a restore can delete a file
// that setHandler created. Desktop lists are saved only when they already give the key a line,
// matching setHandler, which changes only those. Read errors other than ENOENT throw.
std::vector<SchemeHandlers::SavedDefault>
SchemeHandlers::userDefaults(std::string_view scheme) const {
    const std::string key = "x-scheme-handler/" + std::string(scheme);
    const std::string plain = configHome_ + "/mimeapps.list";
    std::vector<SavedDefault> saved;
    for (const auto& list : userLists()) {
        const ErrorOr<std::string> read = readWholeFile(list, maxListBytes);
        if (!read && read.error().value() != ENOENT) {
            refuse(scheme, std::strerror(read.error().value()));
        }
        if (list == plain || (read && keyLine(*read, key))) {
            saved.push_back({list, read ? std::optional<std::string>(*read) : std::nullopt});
        }
    }
    return saved;
}

void SchemeHandlers::restoreDefaults(std::string_view scheme,
                                     const std::vector<SavedDefault>& saved) const {
    const std::string key = "x-scheme-handler/" + std::string(scheme);
    const std::vector<std::string> lists = userLists();
    for (const SavedDefault& entry : saved) {
        // A saved entry for any path other than the current user lists is skipped, so no other
        // file is touched.
        if (std::find(lists.begin(), lists.end(), entry.list) == lists.end()) {
            continue;
        }
        const ErrorOr<std::string> read = readWholeFile(entry.list, maxListBytes);
        if (!read) {
            if (read.error().value() == ENOENT) {
                continue; // gone since, and our line with it
            }
            refuse(scheme, std::strerror(read.error().value()));
        }
        const std::string& now = *read;
        const auto ours = keyLine(now, key);
        if (!ours) {
            continue;
        }
        // The current value is the text after the first '=' of the key line, trimmed.
        const std::string value(
            text::trimLine(std::string_view(*ours).substr(ours->find('=') + 1)));
        // When the file equals what setting this value in the saved text would produce, it holds
        // nothing but our change, so the saved text comes back whole. With no saved text and a
        // file of just "[Default Applications]\nkey=app.desktop\n", withDefault("") rebuilds
        // exactly that, so the file is removed.
        if (withDefault(entry.text.value_or(""), key, value, false) == now) {
            if (entry.text) {
                writeFile(scheme, entry.list, *entry.text);
            } else if (::unlink(entry.list.c_str()) != 0 && errno != ENOENT) {
                refuse(scheme, std::strerror(errno));
            }
            continue;
        }
        // Otherwise the file was edited since, and only the key line is reverted: the saved line
        // is restored, or the line is removed when the saved text had none.
        const std::string after =
            withLine(now, key, entry.text ? keyLine(*entry.text, key) : std::nullopt);
        if (after != now) {
            writeFile(scheme, entry.list, after);
        }
    }
}

void SchemeHandlers::setHandler(std::string_view scheme, const std::string& bundlePath, bool own) {
    // Nothing is written when the scheme already resolves to this bundle, compared after lexical
    // normalisation.
    if (const auto current = currentHandler(scheme);
        current && normal(*current) == normal(bundlePath)) {
        return;
    }
    const auto info = DesktopInstall::readBundleInfo(bundlePath);
    if (!info || !info->identifier || info->identifier->empty()) {
        throw TwinLanternError::unsupported("Couldn't read the bundle ID of " + bundlePath + ".");
    }
    // The desktop id is the bundle id plus ".desktop". A '/' would make it a path, and entryPath
    // would refuse it anyway.
    const std::string id = *info->identifier + ".desktop";
    if (id.find('/') != std::string::npos) {
        throw TwinLanternError::unsupported("Couldn't read the bundle ID of " + bundlePath + ".");
    }
    const auto program = LinuxWorkspace::bundleExecutable(bundlePath);
    if (!program) {
        refuse(scheme, "the bundle names no program");
    }
    // normal drops a trailing slash first, so "/opt/Foo.app/" gives "Foo" rather than an empty
    // stem.
    const std::string bundleName = std::filesystem::path(normal(bundlePath)).stem().string();
    const auto entry = entryText(bundleName, *program);
    if (!entry) {
        refuse(scheme, "the program's path holds a control character");
    }
    const std::string& text = *entry;
    const std::string applications = dataHome_ + "/applications";
    const std::string ownEntry = applications + "/" + id;
    // Our own entry is kept current; another app's entry is its own, and we only stand in
    // when it has none.
    bool write = false;
    if (own) {
        const ErrorOr<std::string> read = readWholeFile(ownEntry, maxListBytes);
        // The entry is rewritten when it can't be read or its text differs, so an unchanged entry
        // is left untouched.
        write = !read || *read != text;
    } else {
        // Another app's entry is looked up in every data folder; ours is written only when none
        // has that id.
        write = !entryPath(id);
    }
    if (write) {
        if (auto made = makeDirectories(applications, 0755); !made) {
            refuse(scheme, std::strerror(made.error().value()));
        }
        writeFile(scheme, ownEntry, text);
    }
    if (auto made = makeDirectories(configHome_, 0755); !made) {
        refuse(scheme, std::strerror(made.error().value()));
    }
    const std::string key = "x-scheme-handler/" + std::string(scheme);
    // Desktop lists are read before mimeapps.list, so a key they already hold is updated too. A
    // list that lacks the key is left alone.
    for (const auto& desktop : desktops_) {
        const std::string list = configHome_ + "/" + desktop + "-mimeapps.list";
        const std::string before = readList(scheme, list);
        if (const auto after = withDefault(before, key, id, true); after && *after != before) {
            writeFile(scheme, list, *after);
        }
    }
    const std::string list = configHome_ + "/mimeapps.list";
    const std::string before = readList(scheme, list);
    // With onlyIfPresent false, withDefault always returns text, so after is dereferenced without
    // a check. The plain list always ends up naming the id.
    if (const auto after = withDefault(before, key, id, false); *after != before) {
        writeFile(scheme, list, *after);
    }
}

} // namespace twinlantern::platform
