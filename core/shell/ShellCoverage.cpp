/*
 * Works out from SHELL, and from which start-up files exist in the home folder, whether the user's
 * shell reads a file that gets the block. If it doesn't, builds a sentence saying which line to
 * add and where. The helpers pick the file a given shell actually reads: fish's config under
 * XDG_CONFIG_HOME, or the first existing of a login shell's alternatives. filesReadByShell narrows
 * targetFiles() to what SHELL reads, assuming the zsh file comes first and the bash files after
 * it. joinedWithAnd formats lists for messages.
 */
#include "core/shell/ShellCoverage.h"

#include "core/base/PathUtil.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <initializer_list>

namespace twinlantern {

namespace {

// Shells that read ~/.profile at login and take the POSIX export.
constexpr std::array<std::string_view, 9> profileShells = {"sh",   "dash", "ash",  "ksh", "ksh93",
                                                           "mksh", "yash", "posh", "bash"};

// XDG_CONFIG_HOME is used only when it is absolute. A relative value such as "cfg" falls back to
// home + "/.config/fish/config.fish".
std::string fishConfig(const ShellIntegration& shell, const Environment& environment) {
    const auto config = environment.find("XDG_CONFIG_HOME");
    const std::string folder = config != environment.end() && config->second.starts_with("/")
                                   ? PathUtil::normalize(config->second)
                                   : shell.paths.home + "/.config";
    return folder + "/fish/config.fish";
}

// The first of `names` in the home folder that is there, else the first: a login shell
// reads only the first it finds, so a new file would hide the one it reads.
std::optional<std::string> thereOf(const ShellIntegration& shell,
                                   std::initializer_list<const char*> names) {
    // stat follows links, so a dangling link counts as absent and the next name is tried.
    for (const char* name : names) {
        struct stat st {};
        if (::stat((shell.paths.home + "/" + name).c_str(), &st) == 0) {
            return shell.paths.home + "/" + name;
        }
    }
    return std::nullopt;
}

std::string firstThere(const ShellIntegration& shell, std::initializer_list<const char*> names) {
    // Requires a non-empty list; every call here passes two names.
    return thereOf(shell, names).value_or(shell.paths.home + "/" + *names.begin());
}

// For example, "/usr/local/bin/fish" gives "fish"; unset gives "".
std::string shellName(const Environment& environment) {
    const auto found = environment.find("SHELL");
    return found == environment.end() ? std::string() : PathUtil::lastComponent(found->second);
}

} // namespace

std::optional<UncoveredShell> uncoveredShell(const ShellIntegration& shell,
                                             const Environment& environment) {
    const auto found = environment.find("SHELL");
    if (found == environment.end() || PathUtil::lastComponent(found->second).empty()) {
        return std::nullopt;
    }
    const std::string name = PathUtil::lastComponent(found->second);
    // The zsh file gets the block whether or not it exists; the bash files only when they do.
    if (name == "zsh" || (name == "bash" && shell.targetFiles().size() > 1)) {
        return std::nullopt;
    }
    const std::string shims = shell.paths.abbreviate(shell.shimFolder());
    std::string byHand = "Put " + shims + " first on its PATH by hand";
    const auto atTheEnd = [&](const std::string& line, const std::string& file) {
        return ": add `" + line + "` at the end of " + shell.paths.abbreviate(file);
    };
    if (name == "fish") {
        byHand += atTheEnd("fish_add_path --path --move " + shims, fishConfig(shell, environment));
    } else if (name == "tcsh" || name == "csh") {
        // tcsh reads .tcshrc and falls back to .cshrc; csh reads only .cshrc.
        byHand += atTheEnd("set path = ( " + shims + " $path )",
                           name == "tcsh" ? firstThere(shell, {".tcshrc", ".cshrc"})
                                          : shell.paths.home + "/.cshrc");
    } else if (std::find(profileShells.begin(), profileShells.end(), name) != profileShells.end()) {
        // With no .bash_profile (it would hold the block), bash reads .bash_login first.
        byHand += atTheEnd(std::string(posixShimLine),
                           name == "bash" ? firstThere(shell, {".bash_login", ".profile"})
                                          : shell.paths.home + "/.profile");
    } else {
        // An unknown shell gets no file name, only the instruction to edit its start-up file.
        byHand += ", in its start-up file";
    }
    return UncoveredShell{name, byHand};
}

// Unset or empty SHELL keeps every file, because the shell that will read them is not known.
std::vector<std::string> filesReadByShell(const ShellIntegration& shell,
                                          const Environment& environment) {
    std::vector<std::string> files = shell.targetFiles();
    const auto found = environment.find("SHELL");
    const std::string name =
        found == environment.end() ? std::string() : PathUtil::lastComponent(found->second);
    if (name == "zsh") {
        files.resize(1);
    } else if (name == "bash") {
        files.erase(files.begin());
    } else if (!name.empty()) {
        files.clear();
    }
    return files;
}

std::optional<std::string> bashLoginFile(const ShellIntegration& shell,
                                         const Environment& environment) {
    // Only for bash, and only when .bash_profile is absent: if present, it is the file holding the
    // block.
    if (shellName(environment) != "bash" || thereOf(shell, {".bash_profile"})) {
        return std::nullopt;
    }
    return thereOf(shell, {".bash_login", ".profile"});
}

// For ["a","b","c"]: i=1 adds ", " and i=2, the last, adds " and ", giving "a, b and c". An empty
// list gives "".
std::string joinedWithAnd(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            out += i + 1 == items.size() ? " and " : ", ";
        }
        out += items[i];
    }
    return out;
}

} // namespace twinlantern
