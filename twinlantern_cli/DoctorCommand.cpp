// `twinlantern doctor`: the setup checks the app's setup check shows.
#include "twinlantern_cli/Commands.h"

#include "TwinLanternMac/launchers/LauncherGenerator.h"
#include "core/base/Json.h"
#include "core/doctor/Doctor.h"
#include "core/profiles/ProfileStore.h"
#include "core/shell/ZshFolder.h"
#include "core/tools/DesktopInstall.h"

#include <algorithm>
#include <memory>

namespace twinlantern::cli {

namespace {

// Nine columns: the level word is padded to this width, so titles and continuation lines start at
// the same column.
constexpr std::string_view indent = "         ";

// The checks quote names, paths and files' text: shown safe on the terminal.
std::string indented(std::string_view text) {
    std::string out;
    for (char c : terminalSafeLines(text)) {
        out += c;
        if (c == '\n') {
            // Each line after a line feed is pushed right to the title's column.
            out += indent;
        }
    }
    return out;
}

// The launchers' fixes are fixed texts that name `twinlantern ...`.
void namingCommand(std::optional<std::string>& fix, const std::string& command) {
    // For the command "/opt/tl/twinlantern", "`twinlantern doctor`" becomes "`/opt/tl/twinlantern
    // doctor`": the 11 characters after the backtick are replaced, and the search resumes past the
    // inserted command, so a command that itself holds the pattern is not matched again.
    constexpr std::string_view plain = "`twinlantern ";
    for (auto at = fix ? fix->find(plain) : std::string::npos; at != std::string::npos;
         at = fix->find(plain, at + 1 + command.size())) {
        fix->replace(at + 1, plain.size() - 2, command);
    }
}

// SGR colours: green, blue, yellow and bold red; a value outside the enum gets the reset style.
std::string levelStyle(DoctorCheck::Level level) {
    switch (level) {
    case DoctorCheck::Level::ok:
        return "32";
    case DoctorCheck::Level::info:
        return "34";
    case DoctorCheck::Level::warning:
        return "33";
    case DoctorCheck::Level::failure:
        return "1;31";
    }
    return "0";
}

std::string block(const Cli& cli, const DoctorCheck& check) {
    std::string level = rawValue(check.level);
    // resize pads a short level with spaces and would cut one longer than the indent.
    level.resize(indent.size(), ' ');
    std::string text =
        cli.paint(level, levelStyle(check.level)) + cli.paint(indented(check.title), "1") + "\n";
    if (check.detail) {
        text += std::string(indent) + indented(*check.detail) + "\n";
    }
    if (check.fix) {
        text += std::string(indent) + "fix: " + indented(*check.fix) + "\n";
    }
    return text;
}

int run(const Cli& cli, bool deep, bool json) {
    const ProfileStore store(cli.paths);
    // Listing launchers needs no launcher program: none is named.
    const LauncherGenerator launchers(cli.paths, "", DesktopInstall::bundleID, cli.environment);
    // The shell checks look at the zsh file zsh reads, which a doctor run from bash
    // doesn't know by itself.
    const Doctor doctor{
        ToolContext{cli.paths, ZshFolder::completed(cli.toolEnvironment(), cli.paths.home)},
        [store] { return store.load(); }, DesktopInstall::locate(cli.paths),
        [launchers, &cli](const ProfileDocument& document) {
            // Launcher checks quote fixed `twinlantern ...` fixes, rewritten to the name this run
            // is reachable by.
            std::vector<DoctorCheck> checks = launchers.doctorChecks(document);
            for (DoctorCheck& check : checks) {
                namingCommand(check.fix, cli.command);
            }
            return checks;
        },
        cli.command};
    const std::vector<DoctorCheck> checks = doctor.run(deep);
    if (json) {
        // The checks' JSON array, passed through terminalSafeJson before it reaches the terminal.
        cli.out(terminalSafeJson(jsonText(nlohmann::json(checks))));
    } else {
        std::string text;
        for (const DoctorCheck& check : checks) {
            // A blank line goes between blocks, with none before the first.
            text += (text.empty() ? "" : "\n") + block(cli, check);
        }
        cli.out(text);
    }
    // Only a failure gives exit code 1; warnings and info still exit 0.
    const bool failed = std::any_of(checks.begin(), checks.end(), [](const DoctorCheck& c) {
        return c.level == DoctorCheck::Level::failure;
    });
    return failed ? 1 : 0;
}

} // namespace

void addDoctorCommand(CLI::App& app, const Cli& cli, Action& action) {
    CLI::App* doctor =
        app.add_subcommand("doctor", "Check the setup and say how to fix what's wrong");
    // The flags live in shared pointers because CLI11 writes them while parsing and the action
    // reads them later, after this function has returned.
    auto deep = std::make_shared<bool>(false);
    auto json = std::make_shared<bool>(false);
    doctor->add_flag("--deep", *deep, "Also ask each tool whether every profile is signed in");
    doctor->add_flag("--json", *json, "Print the checks as a JSON array");
    // The callback only records the action; run starts once all parsing has succeeded.
    doctor->callback([&cli, &action, deep, json] {
        action = [&cli, deep, json] {
            return run(cli, *deep, *json);
        };
    });
}

} // namespace twinlantern::cli
