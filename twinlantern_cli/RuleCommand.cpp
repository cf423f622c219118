// `twinlantern rule remove`: drops one folder rule, as the doctor's fix asks.
#include "twinlantern_cli/Commands.h"

#include "core/base/PathUtil.h"
#include "core/base/ShellQuote.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "core/profiles/ProfileStore.h"

#include <algorithm>
#include <memory>

namespace twinlantern::cli {

namespace {

int remove(const Cli& cli, const std::string& path) {
    ProfileStore store(cli.paths);
    std::string example; // a stored rule with "~", as it is typed
    const std::optional<std::pair<FolderRule, std::string>> removed =
        store.update([&](ProfileDocument& document) {
            std::optional<std::pair<FolderRule, std::string>> found;
            // The stored path exactly, the form `twinlantern doctor` quotes; else the rule
            // the shell's expansion of an unquoted "~/…" came from.
            auto it = std::find_if(document.rules.begin(), document.rules.end(),
                                   [&](const FolderRule& rule) { return rule.path == path; });
            if (it == document.rules.end() && path.starts_with("/")) {
                const std::string typed = PathUtil::normalize(path);
                it = std::find_if(
                    document.rules.begin(), document.rules.end(), [&](const FolderRule& rule) {
                        return rule.path.starts_with("~") &&
                               PathUtil::normalize(
                                   PathUtil::expandTilde(rule.path, cli.paths.home)) == typed;
                    });
            }
            if (it != document.rules.end()) {
                const Profile* profile = document.profile(it->profileID);
                found.emplace(*it, profile != nullptr ? profile->name : it->profileID.rawValue);
                document.rules.erase(it);
            } else if (auto tilde = std::find_if(
                           document.rules.begin(), document.rules.end(),
                           [](const FolderRule& rule) { return rule.path.starts_with("~"); });
                       tilde != document.rules.end()) {
                example = ShellQuote::quote(tilde->path);
            }
            return found;
        });
    if (!removed) {
        std::string message = "There's no folder rule \u201C" + path +
                              "\u201D. `twinlantern profile list` shows each rule as stored";
        // Unquoted, the shell would turn "~/work/**" into other words.
        message += example.empty()
                       ? "."
                       : "; type it in quotes, as in `twinlantern rule remove " + example + "`.";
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
