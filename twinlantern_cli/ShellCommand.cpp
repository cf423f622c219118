// `twinlantern shell install` and `shell uninstall`: the plan, its diffs, a question on a
// terminal, then the shell integration's own install or removal.
#include "twinlantern_cli/Commands.h"

#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "core/shell/ShellCoverage.h"
#include "core/shell/ShellIntegration.h"
#include "core/shell/ZshFolder.h"
#include "core/tools/BinaryLocator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>

namespace twinlantern::cli {

namespace {

using FileChange = ShellIntegration::FileChange;

// Uses lstat, so a dangling symbolic link still counts as standing there. Any failure, such as a
// missing path or a denied search, reads as absent.
bool standsAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Returns only entry names, in whatever order the directory gives them. A missing or unreadable
// folder, or an error part-way through, ends the loop and returns what was gathered so far,
// possibly nothing. uninstall treats an empty result as "nothing left under the root".
std::vector<std::string> folderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

// Returns the link's target text exactly as stored, without resolving it. It gives nullopt for a
// path that isn't a link, a missing path, or a target of 4096 bytes or more. readlink adds no
// terminator and a full buffer may hold a cut-off target, which is why that last case is refused.
std::optional<std::string> linkText(const std::string& path) {
    char buffer[4096];
    const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
    if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) {
        return std::nullopt;
    }
    return std::string(buffer, static_cast<std::size_t>(n));
}

// The enclosing bundle, else the app already recorded: a copy run from
// ~/.twinlantern/libexec must not forget where the app lives.
std::optional<std::string> appPathFor(const ShellIntegration& shell,
                                      const BundledPrograms& programs) {
    // A path from the running bundle always wins over the recorded one.
    if (programs.appPath) {
        return programs.appPath;
    }
    std::optional<std::string> recorded = shell.status().appPath;
    // The recorded path is kept only if it ends in ".app". For example, "/Applications/X.app" is
    // kept, while "/opt/x" is dropped and treated as no app at all.
    if (recorded && recorded->ends_with(".app")) {
        return recorded;
    }
    return std::nullopt;
}

// True when an install would leave every file as it is (only the record's time would move).
bool alreadyInstalled(const ShellIntegration& shell, const std::vector<FileChange>& plan,
                      const BundledPrograms& programs, const std::optional<std::string>& appPath) {
    // Any planned edit to a shell file already means an install has work to do, so the cheaper
    // file checks run first.
    for (const FileChange& change : plan) {
        if (change.changes()) {
            return false;
        }
    }
    if (!shell.status().isInstalled() || !shell.foldersAreSound()) {
        return false;
    }
    const std::string libexec = shell.libexec();
    // The installed copies must match the programs bundled with this run. An older copy left in
    // libexec therefore triggers a reinstall.
    if (!ShellIntegration::sameContents(programs.resolver, libexec + "/twinlantern-resolve") ||
        !ShellIntegration::sameContents(programs.cli, libexec + "/twinlantern")) {
        return false;
    }
    // The launcher is compared only when the bundle has an executable one, so a bundle without a
    // launcher doesn't force a reinstall.
    if (PathUtil::isExecutableFile(programs.launcher) &&
        !ShellIntegration::sameContents(programs.launcher, libexec + "/twinlantern-launcher")) {
        return false;
    }
    // Each shim must be a link whose text is exactly the relative
    // "../libexec/twinlantern-resolve". A link with an absolute target, or a regular file, fails
    // the comparison because linkText returns nullopt or other text.
    for (std::string_view name : ShellIntegration::toolNames) {
        if (linkText(shell.shimFolder() + "/" + std::string(name)) !=
            "../libexec/twinlantern-resolve") {
            return false;
        }
    }
    if (linkText(shell.shimFolder() + "/twinlantern") != "../libexec/twinlantern") {
        return false;
    }
    // The app path file must hold the path plus one newline, read up to 64 KiB. Without an app
    // path, the file must not exist at all, even as a dangling link.
    if (appPath) {
        const ErrorOr<std::string> recorded = readWholeFile(shell.appPathFile(), 64 * 1024);
        if (!recorded || *recorded != *appPath + "\n") {
            return false;
        }
    } else if (standsAt(shell.appPathFile())) {
        return false;
    }
    const std::optional<ShellIntegration::InstallState> state = shell.loadState();
    if (!state) {
        return false;
    }
    // Every planned file must appear in the saved state as well as be unchanged.
    for (const FileChange& change : plan) {
        bool recorded = false;
        for (const auto& file : state->files) {
            recorded = recorded || file.path == change.path;
        }
        if (!recorded) {
            return false; // a first install still makes its backup and record
        }
    }
    return true;
}

// Returns the diff untouched when colour is off. Otherwise each line gets an SGR style by its
// prefix: "1" (bold) for file headers, "32" for additions, "31" for removals and "36" for hunk
// headers. "+++" and "---" are tested before "+" and "-" so headers aren't painted as additions.
// Every output line ends in a newline: "a\nb\n" comes back with two lines, and "a\nb" gains a
// final newline.
std::string coloured(const Cli& cli, const std::string& diff) {
    if (!cli.colour) {
        return diff;
    }
    std::string out;
    std::size_t start = 0;
    while (start < diff.size()) {
        const auto end = diff.find('\n', start);
        const std::string line =
            diff.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const char* style = line.starts_with("+++") || line.starts_with("---") ? "1"
                            : line.starts_with("+")                            ? "32"
                            : line.starts_with("-")                            ? "31"
                            : line.starts_with("@@")                           ? "36"
                                                                               : "";
        out += *style ? cli.paint(line, style) : line;
        out += '\n';
        start = end == std::string::npos ? diff.size() : end + 1;
    }
    return out;
}

// Unchanged files get a one-line "no change". A changed file whose diff came back empty is
// reported as a failed preview rather than printed as nothing.
std::string planText(const Cli& cli, const ShellIntegration& shell,
                     const std::vector<FileChange>& plan) {
    std::string text;
    for (const FileChange& change : plan) {
        if (!change.changes()) {
            text += twinlantern::text::terminalSafe(cli.paths.abbreviate(change.path)) +
                    ": no change\n";
            continue;
        }
        // The shell file's own lines may hold escape sequences (a prompt's colours).
        const std::string diff = terminalSafeLines(shell.diff(change));
        if (diff.empty()) {
            text += twinlantern::text::terminalSafe(cli.paths.abbreviate(change.path)) +
                    ": changes (no preview: diff failed)\n";
        } else {
            text += coloured(cli, diff);
        }
    }
    return text;
}

// Without a terminal nothing is asked and nothing happens unless --yes said so.
void confirmOrRefuse(const Cli& cli, bool yes, std::string_view question,
                     std::string_view command) {
    // --yes is checked first, so it works without a terminal. Both refusals throw before anything
    // is written, and the caller reports the message.
    if (yes) {
        return;
    }
    if (!cli.stdinIsTerminal()) {
        throw TwinLanternError::io("Not asking without a terminal, so nothing was changed. Run `" +
                                   cli.command + " " + std::string(command) +
                                   " --yes` to go ahead.");
    }
    if (!cli.confirm(question)) {
        throw TwinLanternError::io("Nothing was changed.");
    }
}

// The user's shell when it reads none of the block's files and this PATH doesn't already
// find `claude` and `codex` in the shim folder first (the line added by hand).
std::optional<UncoveredShell> stillUncovered(const Cli& cli, const ShellIntegration& shell,
                                             const Environment& environment) {
    // Nothing to do if uncoveredShell finds the shell covered. Otherwise each tool's first hit on
    // PATH, shim folder included, must sit in a folder whose real path equals the shim folder's
    // real path, so a PATH entry that reaches it through a symbolic link still matches. A missing
    // shim folder has no real path, and one tool that fails the test keeps the shell uncovered.
    std::optional<UncoveredShell> uncovered = uncoveredShell(shell, environment);
    if (!uncovered) {
        return uncovered;
    }
    const BinaryLocator locator(cli.toolEnvironment(), cli.paths);
    const std::optional<std::string> shims = PathUtil::realPath(shell.shimFolder());
    for (std::string_view name : ShellIntegration::toolNames) {
        const std::optional<std::string> first = locator.findIncludingExcluded(name);
        if (!first || !shims || PathUtil::realPath(PathUtil::parent(*first)) != shims) {
            return uncovered;
        }
    }
    return std::nullopt;
}

// Where the block is; for a shell that reads none of those files, what it needs instead.
std::string blockText(const Cli& cli, const ShellIntegration& shell,
                      const std::optional<UncoveredShell>& uncovered) {
    // Shell file paths are abbreviated here but not made terminal-safe. Both callers wrap the
    // whole text with terminalSafeLines.
    std::vector<std::string> files;
    for (const std::string& path : shell.targetFiles()) {
        files.push_back(cli.paths.abbreviate(path));
    }
    const std::string text = "The TwinLantern block is in " + joinedWithAnd(files);
    if (!uncovered) {
        return text + ". Open a new terminal window to use it.\n";
    }
    // "it" or "them" follows the number of target files, which is also what joinedWithAnd listed.
    return text + ", but your shell, " + uncovered->name + ", doesn't read " +
           (files.size() == 1 ? "it" : "them") +
           ": `claude` and `codex` there still run the real tools.\n" + uncovered->byHand +
           ", then open a new terminal window.\n";
}

int install(const Cli& cli, bool yes) {
    // zsh's folder as the user's zsh sets it, which a program run from bash doesn't inherit.
    const Environment environment = ZshFolder::completed(cli.environment, cli.paths.home);
    ShellIntegration shell(cli.paths, environment);
    shell.commandName = cli.command;
    const BundledPrograms programs = bundledPrograms();
    // Worked out before anything changes, so the recorded path it may fall back on is the one left
    // by an earlier install.
    const std::optional<std::string> appPath = appPathFor(shell, programs);
    const std::vector<FileChange> plan = shell.planInstall();
    // When nothing would change, the command prints no plan, asks nothing and exits 0, though it
    // still explains an uncovered shell.
    if (alreadyInstalled(shell, plan, programs, appPath)) {
        const std::optional<UncoveredShell> uncovered = stillUncovered(cli, shell, environment);
        cli.out("The shell integration is already installed; nothing to change.\n" +
                (uncovered ? terminalSafeLines(blockText(cli, shell, uncovered)) : ""));
        return 0;
    }
    cli.out(planText(cli, shell, plan) + "Programs go into " +
            cli.paths.abbreviate(shell.libexec()) + ", the `claude`, `codex` and `twinlantern` " +
            "links into " + cli.paths.abbreviate(shell.shimFolder()) + ".\n");
    // Throws on refusal, so nothing below runs and no file has been touched.
    confirmOrRefuse(cli, yes, "Install the shell integration?", "shell install");
    // Under a file-size limit a write must fail, not end the program half-way: the
    // install then puts back what it did, or says which file removal gives back.
    std::signal(SIGXFSZ, SIG_IGN);
    shell.install(programs.resolver, programs.cli, programs.launcher, appPath);
    // Checked again after the install because the shim folder may only now exist, and before that
    // realPath on it failed.
    cli.out(terminalSafeLines("Shell integration installed. " +
                              blockText(cli, shell, stillUncovered(cli, shell, environment))));
    return 0;
}

int uninstall(const Cli& cli, bool yes) {
    const ShellIntegration shell(cli.paths, ZshFolder::completed(cli.environment, cli.paths.home));
    const std::vector<FileChange> plan = shell.planUninstall();
    // Any entry left under the root counts as something to remove, even when no shell file needs
    // editing. An empty or missing root counts as nothing.
    bool changes = !folderEntries(shell.root()).empty();
    for (const FileChange& change : plan) {
        changes = changes || change.changes();
    }
    if (!changes) {
        cli.out("The shell integration isn't installed; nothing to remove.\n");
        return 0;
    }
    cli.out(planText(cli, shell, plan) + "Programs and links under " +
            cli.paths.abbreviate(shell.root()) + " go too, with the backups.\n");
    confirmOrRefuse(cli, yes, "Remove the shell integration?", "shell uninstall");
    shell.uninstall();
    // A shell already running remembers where `claude` was and keeps looking there.
    cli.out("Shell integration removed. Open a new terminal window for the change to take "
            "effect.\n");
    return 0;
}

// The flag's storage lives in a shared_ptr, so it outlives this function. The parse callback only
// stores the action. main runs it after parsing, when *yes holds the parsed value. cli and action
// are captured by reference and must outlive the parsed app.
void addShellCommand(CLI::App& shell, const char* name, const char* description,
                     int (*run)(const Cli&, bool), const Cli& cli, Action& action) {
    CLI::App* command = shell.add_subcommand(name, description);
    auto yes = std::make_shared<bool>(false);
    command->add_flag("-y,--yes", *yes, "Go ahead without asking");
    command->callback([&cli, &action, yes, run] {
        action = [&cli, yes, run] {
            return run(cli, *yes);
        };
    });
}

} // namespace

void addShellCommands(CLI::App& app, const Cli& cli, Action& action) {
    CLI::App* shell = app.add_subcommand("shell", "Install or remove the terminal integration");
    // A bare `twinlantern shell` is a parse error; one of the two subcommands must follow.
    shell->require_subcommand(1);
    addShellCommand(*shell, "install",
                    "Add the TwinLantern block to your shell files and install the shims", install,
                    cli, action);
    addShellCommand(*shell, "uninstall",
                    "Give your shell files back and remove the shims and programs", uninstall, cli,
                    action);
}

} // namespace twinlantern::cli
