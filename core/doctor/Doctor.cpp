/*
 * Runs the health checks and returns them as DoctorCheck records, each with an id, a level, a
 * title, an optional detail and an optional fix. run loads the profiles first and hands that
 * document to the later checks, so it decides which tools count as used and which rules are
 * tested; a document that fails to load is replaced by an empty one. The other checks look at
 * installed programs, the shims and where PATH finds them, and the blocks in the shell files.
 * Accounts are checked only on a deep run.
 */
#include "core/doctor/Doctor.h"

#include "core/base/PathUtil.h"
#include "core/base/ShellQuote.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "core/shell/ShellCoverage.h"
#include "core/shell/ShellIntegration.h"
#include "core/tools/BinaryLocator.h"
#include "core/tools/ToolRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <set>

namespace twinlantern {

namespace {

// Where the desktop check's fix sends a user whose profiles use the desktop app but who doesn't
// have it installed.
constexpr const char* desktopDownloadPage = "https://claude.ai/download";

// For example, "1 profile", "0 profiles" or "3 folder rules".
std::string plural(std::size_t count, const char* noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The union of all profiles' tools: a tool counts as used when any profile turns it on, and the
// set drops duplicates.
std::set<ToolKind> usedTools(const ProfileDocument& document) {
    std::set<ToolKind> used;
    for (const Profile& profile : document.profiles) {
        used.insert(profile.tools().begin(), profile.tools().end());
    }
    return used;
}

// The blocks of the files this shell reads, and those files that hold none (an install
// made under another ZDOTDIR, a block deleted by hand).
struct ShellReads {
    // The blocks found in files this shell reads, in the order filesReadByShell lists those files.
    std::vector<ShellIntegration::Status::Block> blocks;
    std::vector<std::string> withoutBlock;
};

// Each file the shell reads is matched against the status blocks by exact path string. A file with
// no matching block goes to withoutBlock.
ShellReads shellReads(const ShellIntegration& shell, const Environment& environment) {
    const ShellIntegration::Status status = shell.status();
    ShellReads files;
    for (const std::string& file : filesReadByShell(shell, environment)) {
        const auto block = std::find_if(status.blocks.begin(), status.blocks.end(),
                                        [&](const auto& b) { return b.path == file; });
        if (block == status.blocks.end()) {
            files.withoutBlock.push_back(file);
        } else {
            files.blocks.push_back(*block);
        }
    }
    return files;
}

void append(std::vector<DoctorCheck>& to, std::vector<DoctorCheck> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

} // namespace

std::vector<DoctorCheck> Doctor::run(bool deep) const {
    std::vector<DoctorCheck> checks;
    // profilesCheck fills this through its reference parameter. It must run first, since usedTools
    // and the rule checks read the document.
    ProfileDocument document = ProfileDocument::empty();
    checks.push_back(profilesCheck(document));
    const std::set<ToolKind> used = usedTools(document);

    // Two checks per terminal tool, the binary and then its shim, in terminalTools order.
    for (ToolKind kind : terminalTools) {
        checks.push_back(binaryCheck(kind, used.contains(kind)));
        checks.push_back(shimCheck(kind));
    }
    checks.push_back(desktopCheck(used.contains(ToolKind::claudeDesktop)));
    append(checks, dataDirectoryChecks(document));
    append(checks, environmentChecks(context.environment, document));
    append(checks, missingRuleChecks(document));
    append(checks, shellBlockChecks());
    // An optional hook that is given the loaded document; when it is unset, it adds nothing.
    if (extraChecks) {
        append(checks, extraChecks(document));
    }
    append(checks, conflictChecks());
    append(checks, aliasChecks());
    // Account checks run only on a deep run, and they come last.
    if (deep) {
        append(checks, accountChecks(document));
    }
    return checks;
}

DoctorCheck Doctor::profilesCheck(ProfileDocument& document) const {
    try {
        document = loadDocument ? loadDocument() : ProfileDocument::empty();
    } catch (const std::exception& error) {
        // The later checks then work from an empty document, so they see no profiles, no used
        // tools and no rules.
        document = ProfileDocument::empty();
        const std::string file = context.paths.abbreviate(context.paths.profilesFile());
        // A newer version's file holds what that version saved: never suggest deleting it.
        if (const auto* known = dynamic_cast<const TwinLanternError*>(&error);
            known != nullptr && known->kind() == TwinLanternError::Kind::storeTooNew) {
            return {"profiles", DoctorCheck::Level::failure, "Profiles file can't be read",
                    error.what(),
                    "Update TwinLantern to read it, and keep " + file +
                        " as it is: it holds what the newer version saved."};
        }
        // Any other exception, of any type, gets the restore-or-delete advice, with its what() as
        // the detail.
        return {"profiles", DoctorCheck::Level::failure, "Profiles file can't be read",
                error.what(), "Restore " + file + " from a backup, or delete it to start over."};
    }
    return {"profiles", DoctorCheck::Level::ok, "Profiles file is readable",
            plural(document.profiles.size(), "profile") + ", " +
                plural(document.rules.size(), "folder rule"),
            std::nullopt};
}

DoctorCheck Doctor::binaryCheck(ToolKind kind, bool used) const {
    const std::string id = std::string("binary.") + rawValue(kind);
    const std::string display = displayName(kind);
    const char* name = toolInfo(kind).command;
    std::optional<std::string> real = context.locator().find(name);
    // When PATH has no such command, the adapter's bundled binary, if there is one, still counts
    // as found.
    if (!real) {
        real = ToolRegistry::adapter(kind, context)->bundledBinary();
    }
    if (real) {
        return {id, DoctorCheck::Level::ok, display + " found", context.paths.abbreviate(*real),
                std::nullopt};
    }
    // A missing tool that no profile uses is only info. One that some profile uses is a warning
    // and comes with a fix.
    return {id, used ? DoctorCheck::Level::warning : DoctorCheck::Level::info,
            display + " isn't installed",
            std::string("No `") + name + "` on PATH outside " +
                context.paths.abbreviate(context.paths.shimDirectory()) + ".",
            used ? std::optional<std::string>("Install " + display +
                                              ", or turn it off for your profiles.")
                 : std::nullopt};
}

DoctorCheck Doctor::shimCheck(ToolKind kind) const {
    const std::string id = std::string("shim.") + rawValue(kind);
    const char* name = toolInfo(kind).command;
    const std::string shimFolder = context.paths.shimDirectory();
    const std::string shim = shimFolder + "/" + name;
    // The shim must be a regular file that this user may execute. A missing, non-regular or
    // non-executable shim counts as not installed.
    if (!PathUtil::isRegularFile(shim) || ::access(shim.c_str(), X_OK) != 0) {
        return {id, DoctorCheck::Level::info,
                std::string("Shell integration for `") + name + "` isn't installed",
                "Folder rules only apply once it is.",
                "Turn on Settings → Terminal → Use profiles in the terminal, or run `" +
                    commandName + " shell install`."};
    }
    // Searches the whole PATH, excluded folders included, to find the copy this shell would run
    // first.
    const std::optional<std::string> first = context.locator().findIncludingExcluded(name);
    bool inFront = false;
    if (first) {
        const std::string folder = PathUtil::normalize(PathUtil::parent(*first));
        const std::string shims = PathUtil::normalize(shimFolder);
        // Normalized strings are compared first. Resolving both folders then catches a PATH entry
        // that reaches the shim folder through a symbolic link.
        inFront = folder == shims || PathUtil::realPath(folder) == PathUtil::realPath(shims);
    }
    if (inFront) {
        return {id, DoctorCheck::Level::ok, std::string("`") + name + "` goes through TwinLantern",
                std::nullopt, std::nullopt};
    }
    const std::string title = std::string("`") + name + "` skips TwinLantern in this shell";
    std::string detail = "PATH finds " +
                         (first ? context.paths.abbreviate(*first) : std::string("nothing")) +
                         " before " + context.paths.abbreviate(shimFolder) + ".";
    const ShellIntegration shell(context.paths, context.environment);
    // Running install again would change nothing for these two: say what would.
    if (const auto uncovered = uncoveredShell(shell, context.environment)) {
        // This case is checked first: when the shell reads none of the block's files, the
        // file-based advice below could not help.
        return {id, DoctorCheck::Level::warning, title,
                detail + " Your shell, " + uncovered->name +
                    ", reads none of the files that hold the TwinLantern block.",
                uncovered->byHand + ", then open a new terminal."};
    }
    const ShellReads files = shellReads(shell, context.environment);
    // A file the shell reads that holds no block is reported ahead of any question of where the
    // existing blocks sit.
    if (!files.withoutBlock.empty()) {
        std::vector<std::string> shown;
        for (const std::string& file : files.withoutBlock) {
            shown.push_back(context.paths.abbreviate(file));
        }
        return {id, DoctorCheck::Level::warning, title, detail,
                "Add the TwinLantern block to the end of " + joinedWithAnd(shown) + " (`" +
                    commandName + " shell install` does this), then open a new terminal."};
    }
    // Every block is last, so an install would change nothing.
    if (std::all_of(files.blocks.begin(), files.blocks.end(),
                    [](const auto& block) { return block.isLast; })) {
        // This branch is also reached when there are no blocks at all, since all_of holds for an
        // empty range.
        detail += " The TwinLantern block is last in your shell files, so this shell's PATH "
                  "changed after it started (as `nvm use` does), or it started before the "
                  "install";
        std::string fix = "Open a new terminal. To keep a PATH change, make it in your shell "
                          "file before the TwinLantern block.";
        // A new terminal doesn't help a login bash whose ~/.profile changes PATH after
        // reading .bashrc, as Debian's does for ~/.local/bin.
        if (const auto login = bashLoginFile(shell, context.environment)) {
            // This part is added only when bashLoginFile names a file. The detail then gets a
            // second cause, and the fix gets the shim line to put at that file's end.
            const std::string file = context.paths.abbreviate(*login);
            detail += ", or, as a login shell, it read " + file + " after the block";
            fix += " A login shell reads " + file + " after the block: add `" +
                   std::string(posixShimLine) + "` at the end of " + file + ".";
        }
        return {id, DoctorCheck::Level::warning, title, detail + ".", fix};
    }
    // The remaining case: at least one block has lines after it, which can put another copy ahead
    // of the shim.
    return {id, DoctorCheck::Level::warning, title, detail,
            "Move the TwinLantern block to the end of your shell file (`" + commandName +
                " shell install` does this), then open a new terminal."};
}

DoctorCheck Doctor::desktopCheck(bool used) const {
    if (desktop) {
        std::string detail = context.paths.abbreviate(desktop->path);
        // The version is appended only when it is known.
        if (desktop->version) {
            detail += ", version " + *desktop->version;
        }
        return {"desktop", DoctorCheck::Level::ok, "Claude Desktop found", detail, std::nullopt};
    }
    return {"desktop", used ? DoctorCheck::Level::warning : DoctorCheck::Level::info,
            "Claude Desktop isn't installed", std::nullopt,
            used ? std::optional<std::string>(std::string("Install Claude Desktop from ") +
                                              desktopDownloadPage +
                                              ", or turn it off for your profiles.")
                 : std::nullopt};
}

std::vector<DoctorCheck> Doctor::missingRuleChecks(const ProfileDocument& document) const {
    std::vector<DoctorCheck> checks;
    for (const FolderRule& rule : document.rules) {
        // The tilde is expanded against the home folder and the result normalized, so a rule saved
        // as ~/work is tested at its absolute path.
        const std::string folder =
            PathUtil::normalize(PathUtil::expandTilde(rule.folderPath(), context.paths.home));
        if (PathUtil::isDirectory(folder)) {
            continue;
        }
        // A rule whose profile no longer exists is still reported, with "?" in place of the
        // profile's name.
        const Profile* profile = document.profile(rule.profileID);
        // In the suggested command the path is shell-quoted and not shortened, so it can be pasted
        // even when it holds spaces or quotes. Only the detail shortens it.
        checks.push_back(
            {"rule.missing", DoctorCheck::Level::warning,
             "A folder rule points at a missing folder",
             text::shortened(rule.path, text::quotedPathLimit) + " → " +
                 (profile != nullptr ? text::shortened(profile->name, text::quotedNameLimit)
                                     : "?") +
                 ". Was it moved or renamed?",
             "Update or remove the rule: `" + commandName + " rule remove " +
                 ShellQuote::quote(rule.path) + "`."});
    }
    return checks;
}

std::vector<DoctorCheck> Doctor::shellBlockChecks() const {
    std::vector<DoctorCheck> checks;
    const ShellIntegration::Status status =
        ShellIntegration(context.paths, context.environment).status();
    // Each block that is not last adds one warning; blocks that are already last add nothing.
    for (const auto& block : status.blocks) {
        if (block.isLast) {
            continue;
        }
        checks.push_back(
            {"shell.block", DoctorCheck::Level::warning,
             "Something in " + context.paths.abbreviate(block.path) +
                 " comes after the TwinLantern block",
             "Lines after it can put another `claude` or `codex` ahead of the shim "
             "in new terminals.",
             "Run `" + commandName + " shell install --yes` to move the block to the end."});
    }
    return checks;
}

} // namespace twinlantern
