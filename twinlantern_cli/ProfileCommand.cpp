// `twinlantern profile list`: the profiles file as the app shows it.
#include "twinlantern_cli/Commands.h"

#include "core/base/Json.h"
#include "core/base/Text.h"
#include "core/profiles/ProfileStore.h"

#include <memory>

namespace twinlantern::cli {

namespace {

// The profile's tools by raw name, in the order tools() gives, separated by commas; "none" when it
// has no tools.
std::string toolList(const Profile& profile) {
    std::string out;
    for (ToolKind kind : profile.tools()) {
        out += (out.empty() ? "" : ", ") + std::string(rawValue(kind));
    }
    return out.empty() ? "none" : out;
}

int list(const Cli& cli, bool json) {
    const ProfileDocument document = ProfileStore(cli.paths).load();
    // A profile is marked as the default when its id equals the document's cliDefault.
    const auto isDefault = [&](const Profile& p) {
        return document.cliDefault == p.id;
    };
    if (json) {
        nlohmann::json profiles = nlohmann::json::array();
        for (const Profile& profile : document.profiles) {
            // Each entry is the profile's own JSON plus two fields: terminalDefault, and rules,
            // the stored paths of its folder rules.
            nlohmann::json entry = profile;
            entry["terminalDefault"] = isDefault(profile);
            entry["rules"] = nlohmann::json::array();
            for (const FolderRule& rule : document.rulesFor(profile.id)) {
                entry["rules"].push_back(rule.path);
            }
            profiles.push_back(std::move(entry));
        }
        // The JSON goes through terminalSafeJson, since names and paths may hold control
        // characters.
        cli.out(terminalSafeJson(jsonText(profiles)));
        return 0;
    }
    // With no profiles, a hint replaces the list: it says where profiles are made and where their
    // file lives.
    if (document.profiles.empty()) {
        cli.out("No profiles yet. Make them in TwinLantern's settings window, or write them "
                "into " +
                cli.paths.abbreviate(cli.paths.profilesFile()) +
                " (the README shows its shape).\n");
        return 0;
    }
    std::string text;
    for (const Profile& profile : document.profiles) {
        // A blank line separates profiles, with none before the first.
        text += text.empty() ? "" : "\n";
        text += cli.paint(text::terminalSafe(profile.name), "1");
        text += isDefault(profile) ? " (terminal default)\n" : "\n";
        // The labels are padded to nine columns so the values line up, and text from the file
        // passes through terminalSafe.
        text += "  id       " + text::terminalSafe(profile.id.rawValue) + "\n";
        text += "  colour   " + std::string(rawValue(profile.color)) + "\n";
        text += "  badge    " + text::terminalSafe(profile.badge) + "\n";
        text += "  tools    " + toolList(profile) + "\n";
        text += "  storage  " + std::string(rawValue(profile.storage)) + "\n";
        // Rules are listed with their paths exactly as stored, the same form `rule remove`
        // accepts.
        for (const FolderRule& rule : document.rulesFor(profile.id)) {
            text += "  rule     " + text::terminalSafe(rule.path) + "\n";
        }
    }
    cli.out(text);
    return 0;
}

} // namespace

void addProfileCommands(CLI::App& app, const Cli& cli, Action& action) {
    CLI::App* profile = app.add_subcommand("profile", "Look at your profiles");
    // require_subcommand(1) makes a bare `profile` a parse error, not an empty run.
    profile->require_subcommand(1);
    CLI::App* listCommand = profile->add_subcommand(
        "list", "List the profiles with their tools, storage and folder rules");
    // Held in a shared pointer because the flag is read when the action runs, after this function
    // has returned.
    auto json = std::make_shared<bool>(false);
    listCommand->add_flag("--json", *json, "Print the profiles as a JSON array");
    listCommand->callback([&cli, &action, json] {
        action = [&cli, json] {
            return list(cli, *json);
        };
    });
}

} // namespace twinlantern::cli
