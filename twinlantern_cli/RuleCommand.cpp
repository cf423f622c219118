// `twinlantern rule remove`: drops one folder rule, as the doctor's fix asks.
#include "twinlantern_cli/Commands.h"

#include "core/base/PathUtil.h"
#include "core/base/ShellQuote.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "core/profiles/ProfileStore.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace twinlantern::cli {

namespace {

// A rule's folder with "~" expanded and normalised; empty when it is not a full path.
std::string expandedFolder(const FolderRule& rule, const std::string& home) {
    const std::string full = PathUtil::expandTilde(rule.folderPath(), home);
    return full.starts_with("/") ? PathUtil::normalize(full) : std::string();
}

// The stored path exactly, the form `twinlantern doctor` quotes; else the "~" rule that
// an unquoted "~/…" became in the shell.
std::vector<FolderRule>::iterator ruleTyped(std::vector<FolderRule>& rules, const std::string& path,
                                            const std::string& home) {
    auto it = std::find_if(rules.begin(), rules.end(),
                           [&](const FolderRule& rule) { return rule.path == path; });
    if (it != rules.end() || !path.starts_with("/")) {
        return it;
    }
    const std::string typed = PathUtil::normalize(path);
    return std::find_if(rules.begin(), rules.end(), [&](const FolderRule& rule) {
        return rule.path.starts_with("~") &&
               PathUtil::normalize(PathUtil::expandTilde(rule.path, home)) == typed;
    });
}

// A "~" rule quoted as it is typed: the one for the same folder ('~/work/**' for ~/work),
// else the nearest one over it (an unquoted "~/work/**" reaches us as a folder inside),
// else the first; empty when there is none.
std::string howToType(const std::vector<FolderRule>& rules, const std::string& path,
                      const std::string& home) {
    const std::string folder = expandedFolder(FolderRule(path, ProfileID("")), home);
    const FolderRule* shown = nullptr;
    std::size_t over = 0; // the length of the folder of the rule shown, when it is over `path`
    for (const FolderRule& rule : rules) {
        if (!rule.path.starts_with("~")) {
            continue;
        }
        const std::string ruleFolder = expandedFolder(rule, home);
        if (!folder.empty() && ruleFolder == folder) {
            shown = &rule;
            break;
        }
        const bool contains = !folder.empty() && !ruleFolder.empty() &&
                              PathUtil::isSameOrInside(folder, ruleFolder, true) &&
                              ruleFolder.size() > over;
        if (contains) {
            over = ruleFolder.size();
        }
        shown = shown == nullptr || contains ? &rule : shown;
    }
    return shown != nullptr ? ShellQuote::quote(shown->path) : std::string();
}

int remove(const Cli& cli, const std::string& path) {
    ProfileStore store(cli.paths);
    std::string example;
    const std::optional<std::pair<FolderRule, std::string>> removed =
        store.update([&](ProfileDocument& document) {
            std::optional<std::pair<FolderRule, std::string>> found;
            auto it = ruleTyped(document.rules, path, cli.paths.home);
            if (it != document.rules.end()) {
                const Profile* profile = document.profile(it->profileID);
                found.emplace(*it, profile != nullptr ? profile->name : it->profileID.rawValue);
                document.rules.erase(it);
            } else {
                example = howToType(document.rules, path, cli.paths.home);
            }
            return found;
        });
    if (!removed) {
        std::string message = "There's no folder rule \u201C" +
                              text::shortened(path, text::quotedPathLimit) + "\u201D. `" +
                              cli.command + " profile list` shows each rule as stored";
        // Unquoted, the shell would turn "~/work/**" into other words.
        message += example.empty() ? "."
                                   : "; type it in quotes, as in `" + cli.command +
                                         " rule remove " + example + "`.";
        throw TwinLanternError::io(message);
    }
    cli.out("Removed the folder rule " + text::terminalSafe(removed->first.path) + " \u2192 " +
            text::terminalSafe(removed->second) + ".\n");
    return 0;
}

} // namespace

void addRuleCommands(CLI::App& app, const Cli& cli, Action& action) {
    CLI::App* rule = app.add_subcommand("rule", "Change your folder rules");
    rule->require_subcommand(1);
    CLI::App* removeCommand =
        rule->add_subcommand("remove", "Remove the folder rule stored with this path");
    auto path = std::make_shared<std::string>();
    removeCommand->add_option("PATH", *path, "The rule's path as stored, such as '~/work/**'")
        ->required();
    removeCommand->callback([&cli, &action, path] {
        action = [&cli, path] {
            return remove(cli, *path);
        };
    });
}

} // namespace twinlantern::cli
