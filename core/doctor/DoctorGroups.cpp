// The doctor's check groups that read only the file system and the environment.
#include "core/doctor/Doctor.h"

#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/ShellQuote.h"
#include "core/base/Text.h"
#include "core/base/UniqueFd.h"
#include "core/rules/ShimPlan.h"
#include "core/shell/ShellIntegration.h"
#include "core/tools/BinaryLocator.h"
#include "core/tools/ToolRegistry.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>

namespace twinlantern {

namespace {

// Sets exists only when the path names a directory, following symlinks through stat; writability
// is tested only then, so a plain file or a missing path returns false with exists false.
bool isWritableDirectory(const std::string& path, bool& exists) {
    struct stat st {};
    exists = ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return exists && ::access(path.c_str(), W_OK) == 0;
}

// A data folder we can't reach, or one another user owns (made by a run under `sudo -E`),
// fails the tools as surely as one we may not write; one that isn't there yet is fine.
enum class DataFolder { missing, fine, faulty };

// Tells apart an absent folder, a usable one and a broken one, so a folder not yet made isn't
// reported.
DataFolder judgeDataFolder(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOENT or ENOTDIR means the folder or a parent isn't there, which counts as missing; any
        // other stat error, such as being denied a parent, counts as faulty.
        return errno == ENOENT || errno == ENOTDIR ? DataFolder::missing : DataFolder::faulty;
    }
    // Something other than a directory at the path is treated as missing, not faulty.
    if (!S_ISDIR(st.st_mode)) {
        return DataFolder::missing;
    }
    // Fine needs both ownership by the effective user and write access, so a folder any user may
    // write but another user owns is still faulty.
    return st.st_uid == ::geteuid() && ::access(path.c_str(), W_OK) == 0 ? DataFolder::fine
                                                                         : DataFolder::faulty;
}

// "~/" then the rest quoted: a tilde inside quotes would never expand.
std::string shellWordForPath(const Paths& paths, const std::string& path) {
    // When abbreviate turns the home prefix into a tilde, the bare "~" or the "~/" prefix is left
    // outside the quoting so the shell still expands it, and only the rest is quoted.
    const std::string shown = paths.abbreviate(path);
    if (shown == "~") {
        return "~";
    }
    if (shown.starts_with("~/")) {
        return "~/" + ShellQuote::quote(shown.substr(2));
    }
    return ShellQuote::quote(shown);
}

} // namespace

// Collects every faulty data folder of managed profiles, plus the support folder, into one list
// and returns exactly one "datadirs" check: ok when the list is empty, otherwise a failure with a
// chown fix.
std::vector<DoctorCheck> Doctor::dataDirectoryChecks(const ProfileDocument& document) const {
    const Paths& paths = context.paths;
    std::vector<std::string> unwritable;
    for (const Profile& profile : document.profiles) {
        // Profiles with any other storage kind are skipped.
        if (profile.storage != Profile::Storage::managed) {
            continue;
        }
        for (ToolKind tool : profile.tools()) {
            // A tool for which dataDirectory gives nothing is skipped, and a folder that is
            // missing is not a fault.
            const auto folder = paths.dataDirectory(tool, profile.id);
            if (folder && judgeDataFolder(*folder) == DataFolder::faulty) {
                unwritable.push_back(paths.abbreviate(*folder));
            }
        }
    }
    std::string nearest = paths.supportDirectory();
    // A support folder that exists is judged directly, including its ownership; only a missing one
    // reaches the upward walk below.
    if (const DataFolder support = judgeDataFolder(nearest); support != DataFolder::missing) {
        if (support == DataFolder::faulty) {
            unwritable.push_back(paths.abbreviate(nearest));
        }
    } else {
        // Not made yet: judged by the nearest folder above it that is there.
        bool exists = false;
        bool writable = false;
        // Climbs one parent at a time until an existing directory is found or "/" is passed; for a
        // missing ~/A/B with ~/A also missing it tests ~/A, then ~, and stops there. Only write
        // access counts for that ancestor, not ownership.
        while (!exists && nearest != "/") {
            nearest = PathUtil::parent(nearest);
            writable = isWritableDirectory(nearest, exists);
        }
        if (exists && !writable) {
            unwritable.push_back(paths.abbreviate(nearest));
        }
    }
    if (unwritable.empty()) {
        return {{"datadirs", DoctorCheck::Level::ok, "Data folders are writable", std::nullopt,
                 std::nullopt}};
    }
    return {{"datadirs", DoctorCheck::Level::failure, "Some data folders aren't writable",
             text::joined(unwritable, ", "),
             "Fix ownership with `sudo chown -R $USER " +
                 shellWordForPath(paths, paths.supportDirectory()) + "`."}};
}

// Gives info for each tool variable the shim's marker lists and a warning for each one the user
// set, then warns about every overriding variable a terminal tool declares that is set; unset
// variables give no check.
std::vector<DoctorCheck> Doctor::environmentChecks(const Environment& environment,
                                                   const ProfileDocument&) const {
    std::vector<DoctorCheck> checks;
    // A variable present in the environment counts as set by the shim only when its name is in the
    // marker list read here.
    const std::set<std::string> marked = ShimPlan::managedNames(environment);
    for (const auto& name : ToolRegistry::managedVariables) {
        const std::string n(name);
        auto it = environment.find(n);
        if (it == environment.end()) {
            continue;
        }
        if (marked.contains(n)) {
            auto profile = environment.find("TWINLANTERN_PROFILE");
            // The profile shown falls back to "?" when TWINLANTERN_PROFILE is absent.
            checks.push_back({"env." + n, DoctorCheck::Level::info, n + " was set by TwinLantern",
                              "Profile " + (profile != environment.end() ? profile->second : "?") +
                                  " is active in this shell.",
                              std::nullopt});
        } else {
            checks.push_back(
                {"env." + n, DoctorCheck::Level::warning, "You export " + n + " yourself",
                 n + "=" + context.paths.abbreviate(it->second) +
                     ". TwinLantern leaves it alone, so folder rules won't change it.",
                 "Remove the `export " + n +
                     "=…` line from your shell file if you want TwinLantern to choose."});
        }
    }
    std::vector<std::string> overriding;
    // Gathers the overriding variable names from all terminal tools first, in tool order, before
    // checking any of them.
    for (ToolKind kind : terminalTools) {
        for (std::string_view name : toolInfo(kind).overridingVariables) {
            overriding.emplace_back(name);
        }
    }
    for (const std::string& key : overriding) {
        if (!environment.contains(key)) {
            continue;
        }
        checks.push_back(
            {"env." + key, DoctorCheck::Level::warning, key + " is set in your environment",
             "It overrides profile logins, so usage goes to whatever account that key belongs to.",
             "Remove `export " + key +
                 "=…` from your shell file unless you mean to use it everywhere."});
    }
    return checks;
}

// Looks for known switcher commands on PATH and for app bundles whose names contain known markers
// in the application folders, then returns one "conflicts" check.
std::vector<DoctorCheck> Doctor::conflictChecks() const {
    std::vector<std::string> found;
    auto path = context.environment.find("PATH");
    // A missing PATH is passed as an empty string instead of skipping the lookup.
    const BinaryLocator locator(path != context.environment.end() ? path->second : "", {},
                                context.paths.home);
    for (std::string_view name : conflictingExecutables) {
        if (auto hit = locator.find(std::string(name))) {
            found.push_back(context.paths.abbreviate(*hit));
        }
    }
    for (const std::string& folder : DesktopInstall::applicationFolders(context.paths)) {
        // Folders that can't be opened are skipped without a check; UniqueDir closes the handle
        // when it goes out of scope.
        UniqueDir dir(::opendir(folder.c_str()));
        if (!dir) {
            continue;
        }
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            // Names not ending in ".app" or not valid UTF-8 are skipped before lowercasing.
            if (!name.ends_with(".app") || !text::isValidUtf8(name)) {
                continue;
            }
            const std::string lower = text::lowercased(name);
            // Matching is a case-insensitive substring test, and the break lists a bundle once
            // even when several markers match.
            for (const char* marker :
                 {"ccswitcher", "claude switcher", "multi instance for claude"}) {
                if (lower.find(marker) != std::string::npos) {
                    found.push_back(context.paths.abbreviate(folder + "/" + name));
                    break;
                }
            }
        }
    }
    if (found.empty()) {
        return {{"conflicts", DoctorCheck::Level::ok, "No other account switchers found",
                 std::nullopt, std::nullopt}};
    }
    return {{"conflicts", DoctorCheck::Level::warning,
             "Other account-switching tools are installed", text::joined(found, ", "),
             "Use one switcher at a time. Uninstall the others, or stop using them for Claude and "
             "Codex."}};
}

// Scans common shell start-up files in the home folder for lines that define an alias or function
// named after a terminal tool's command; unlike the other groups, it returns no check at all when
// nothing is found.
std::vector<DoctorCheck> Doctor::aliasChecks() const {
    std::vector<std::string> hits;
    for (const char* file :
         {".zshrc", ".zprofile", ".zshenv", ".bashrc", ".bash_profile", ".profile"}) {
        // Each read is capped at ShellIntegration::maxFileBytes; a file that is missing,
        // unreadable or not valid UTF-8 is skipped.
        const ErrorOr<std::string> read =
            readWholeFile(context.paths.home + "/" + file, ShellIntegration::maxFileBytes);
        if (!read || !text::isValidUtf8(*read)) {
            continue;
        }
        std::string_view rest = *read;
        // Numbers count every line from 1, comments included; for example "alias claude=…" on the
        // third line of ~/.zshrc is reported as "~/.zshrc:3 (claude)".
        for (std::size_t number = 1;; ++number) {
            const auto newline = rest.find('\n');
            // Spaces and tabs are trimmed first, so indented definitions match and an indented
            // comment line is still skipped.
            const std::string_view line = text::trimSpacesTabs(rest.substr(0, newline));
            if (!line.starts_with("#")) {
                for (ToolKind kind : terminalTools) {
                    const std::string command = toolInfo(kind).command;
                    for (const std::string& start :
                         {"alias " + command + "=", "function " + command + " ",
                          "function " + command + "(", command + "()", command + " ()"}) {
                        // The break stops after the first matching form, so a line is reported at
                        // most once per command.
                        if (line.starts_with(start)) {
                            hits.push_back(std::string("~/") + file + ":" + std::to_string(number) +
                                           " (" + command + ")");
                            break;
                        }
                    }
                }
            }
            // A final line without a newline is checked before the loop ends.
            if (newline == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(newline + 1);
        }
    }
    if (hits.empty()) {
        return {};
    }
    return {{"aliases", DoctorCheck::Level::warning,
             "A shell alias or function bypasses TwinLantern", text::joined(hits, ", "),
             "Remove or rename the alias so `claude` and `codex` reach the TwinLantern shim."}};
}

} // namespace twinlantern
