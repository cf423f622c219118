#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "core/base/UniqueFd.h"
#include "core/shell/InstallJournal.h"
#include "core/shell/ShellIntegration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <set>

namespace twinlantern {

namespace {

using FileRecord = ShellIntegration::InstallState::FileRecord;

bool existsFollowingLinks(const std::string& path, struct stat* st = nullptr) {
    struct stat local {};
    return ::stat(path.c_str(), st != nullptr ? st : &local) == 0;
}

bool lexists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string trimmedDots(std::string name) {
    auto first = name.find_first_not_of('.');
    if (first == std::string::npos) {
        return {};
    }
    return name.substr(first, name.find_last_not_of('.') - first + 1);
}

std::string isoNow() {
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

const FileRecord* recordFor(const std::optional<ShellIntegration::InstallState>& state,
                            const std::string& path) {
    if (!state) {
        return nullptr;
    }
    auto it = std::find_if(state->files.begin(), state->files.end(),
                           [&](const FileRecord& r) { return r.path == path; });
    return it == state->files.end() ? nullptr : &*it;
}

void removeIgnoringFailure(const std::string& path) {
    ::unlink(path.c_str());
}

std::optional<std::string> linkText(const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
        return std::nullopt;
    }
    std::string text = std::filesystem::read_symlink(path, error).string();
    return error ? std::nullopt : std::optional(std::move(text));
}

std::vector<std::string> folderEntries(const std::string& folder);

// The shim folder comes first on PATH: what another user put there while it was open to
// them would run in place of the user's commands.
std::optional<std::string> foreignEntry(const std::string& folder) {
    for (const auto& entry : folderEntries(folder)) {
        struct stat st {};
        const std::string path = folder + "/" + entry;
        if (::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
            return path;
        }
    }
    return std::nullopt;
}

// After an install's rollback left files changed: the record as it was, with what this
// install did to those files, so that removal gives each back; and the message that says
// so. Should even that write fail, the record this install wrote before each file stays.
std::string keepForRemoval(const ShellIntegration& shell, const TwinLanternError& failure,
                           const std::vector<InstallJournal::Left>& left,
                           const std::optional<ShellIntegration::InstallState>& previous,
                           const std::vector<FileRecord>& records, const std::string& installedAt) {
    ShellIntegration::InstallState kept{
        previous ? previous->version : 1,
        previous && previous->installedAt ? previous->installedAt : std::optional(installedAt),
        previous ? previous->files : std::vector<FileRecord>{}};
    std::string message = failure.description();
    if (!message.ends_with('.')) {
        message += '.';
    }
    for (const InstallJournal::Left& file : left) {
        const auto record = std::find_if(records.begin(), records.end(),
                                         [&](const FileRecord& r) { return r.path == file.path; });
        if (record == records.end()) {
            continue; // every file written was recorded before it was written
        }
        std::erase_if(kept.files, [&](const FileRecord& r) { return r.path == file.path; });
        kept.files.push_back(*record);

        // What removal will do with the file as it is now.
        const ErrorOr<std::string> now = readWholeFile(file.path, ShellIntegration::maxFileBytes);
        const bool unchanged = now && ShellIntegration::sha256(*now) == record->installedSHA256;
        const char* what = "takes the TwinLantern block out of it";
        if (unchanged && record->backupPath) {
            what = "restores it from its backup";
        } else if (!record->existedBefore &&
                   (unchanged || (now && ShellIntegration::removingBlock(*now).empty()))) {
            what = "removes it";
        }
        message += " " + shell.paths.abbreviate(file.path) + " couldn't be put back (" +
                   std::strerror(file.error) + "): `" + shell.commandName + " shell uninstall` " +
                   what + ".";
    }
    try {
        shell.saveState(kept);
    } catch (const TwinLanternError&) {
    }
    return message;
}

} // namespace

std::vector<std::pair<std::string, mode_t>> ShellIntegration::folderModes() const {
    // Fixed: under a loose umask another user could otherwise replace the shims.
    return {{root(), 0755}, {libexec(), 0755}, {shimFolder(), 0755}, {backups(), 0700}};
}

bool ShellIntegration::foldersAreSound() const {
    for (const auto& [folder, mode] : folderModes()) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::geteuid() ||
            (st.st_mode & 07777) != mode) {
            return false;
        }
    }
    return !foreignEntry(shimFolder());
}

std::vector<ShellIntegration::FileChange> ShellIntegration::planInstall() const {
    std::vector<FileChange> plan;
    for (const auto& path : targetFiles()) {
        const bool existed = existsFollowingLinks(path);
        std::string before = existed ? read(path) : std::string();
        std::string after = addingBlock(before);
        if (after.size() > maxFileBytes) {
            throw TwinLanternError::ioErrno("write " + paths.abbreviate(path), EFBIG);
        }
        plan.push_back({path, existed, std::move(before), std::move(after)});
    }
    return plan;
}

std::vector<ShellIntegration::FileChange>
ShellIntegration::install(const std::string& resolver, const std::optional<std::string>& cli,
                          const std::optional<std::string>& launcher,
                          const std::optional<std::string>& appPath) const {
    // Until commit, a failure puts back every file and folder it can; a shell file it
    // can't keeps its way back for removal.
    InstallJournal journal(paths);
    std::optional<InstallState> previous;
    std::vector<FileChange> plan;
    std::vector<FileRecord> records;
    const std::string installedAt = isoNow();
    try {
        const std::string shims = shimFolder();
        for (const auto& [folder, mode] : folderModes()) {
            journal.createDirectories(folder, mode);
        }
        if (const auto theirs = foreignEntry(shims)) {
            throw TwinLanternError::io("Couldn't use " + paths.abbreviate(*theirs) +
                                       ": it belongs to another user.");
        }
        auto copy = [&](const std::string& source, const std::string& destination) {
            journal.keep(destination);
            copyAtomically(source, destination);
        };
        copy(resolver, libexec() + "/twinlantern-resolve");
        if (cli) {
            copy(*cli, libexec() + "/twinlantern");
        }
        if (launcher && PathUtil::isExecutableFile(*launcher)) {
            copy(*launcher, libexec() + "/twinlantern-launcher");
        }
        auto link = [&](const std::string& at, const std::string& destination) {
            if (linkText(at) != destination) {
                journal.keep(at, true);
                symlink(at, destination);
            }
        };
        for (auto name : toolNames) {
            link(shims + "/" + std::string(name), "../libexec/twinlantern-resolve");
        }
        if (cli) {
            link(shims + "/twinlantern", "../libexec/twinlantern");
        }
        journal.keep(appPathFile());
        if (appPath) {
            writeOwnFile(*appPath + "\n", appPathFile());
        } else {
            removeIgnoringFailure(appPathFile());
        }

        plan = planInstall();
        previous = loadState();
        records = previous ? previous->files : std::vector<FileRecord>{};
        const std::string stamp = timestamp();
        std::optional<std::vector<FileRecord>> saved;
        auto save = [&] {
            if (saved == records) {
                return;
            }
            if (!saved) {
                journal.keepRecord(stateFile());
            }
            saveState({previous ? previous->version : 1, installedAt, records});
            saved = records;
        };

        for (const auto& change : plan) {
            const std::string digest = sha256(change.after);
            FileRecord record;
            auto known = std::find_if(records.begin(), records.end(),
                                      [&](const FileRecord& r) { return r.path == change.path; });
            if (known != records.end()) {
                record = *known;
                // Edited since the last install: the first backup no longer holds what the
                // user has, so keep the old digest and let removal cut the block out instead.
                if (sha256(change.before) == record.installedSHA256) {
                    record.installedSHA256 = digest;
                }
            } else {
                record = {change.path, change.existed, std::nullopt,
                          !change.before.empty() && !change.before.ends_with('\n'), digest};
                if (change.existed) {
                    struct stat st {};
                    const mode_t mode =
                        existsFollowingLinks(change.path, &st) ? (st.st_mode & 07777) : 0644;
                    const std::string base =
                        backups() + "/" +
                        trimmedDots(change.path.substr(change.path.rfind('/') + 1)) + "." + stamp;
                    // Two installs in one second must not overwrite each other's backups.
                    std::string name = base;
                    for (int n = 2; lexists(name); ++n) {
                        name = base + "-" + std::to_string(n);
                    }
                    journal.backingUp(change.path, name);
                    write(change.before, name, mode);
                    record.backupPath = name;
                }
            }
            std::erase_if(records, [&](const FileRecord& r) { return r.path == change.path; });
            records.push_back(std::move(record));
            if (change.changes()) {
                // The record first: a removal after a kill at any point then finds what this
                // install did to the file, and gives it back exactly.
                save();
                write(change.after, change.path);
                journal.wroteShellFile(change.path, change.existed, change.before);
            }
        }
        save();
    } catch (const TwinLanternError& failure) {
        const std::vector<InstallJournal::Left> left = journal.rollBack();
        if (left.empty()) {
            throw;
        }
        throw TwinLanternError::io(
            keepForRemoval(*this, failure, left, previous, records, installedAt));
    }
    journal.commit();
    return plan;
}

namespace {

// The only files removal writes or deletes, whatever the record lists.
std::set<std::string> managedFiles(const ShellIntegration& shell) {
    const std::string& home = shell.paths.home;
    std::set<std::string> files{home + "/.zshrc", home + "/.bashrc", home + "/.bash_profile"};
    if (shell.zdotdir) {
        files.insert(*shell.zdotdir + "/.zshrc");
    }
    return files;
}

std::optional<ShellIntegration::InstallState> managedState(const ShellIntegration& shell) {
    std::optional<ShellIntegration::InstallState> state = shell.loadState();
    if (state) {
        const std::set<std::string> managed = managedFiles(shell);
        std::erase_if(state->files,
                      [&](const FileRecord& record) { return !managed.contains(record.path); });
    }
    return state;
}

// The backups folder when it is a real folder of the user's own, never a link to another.
UniqueFd openBackups(const ShellIntegration& shell) {
    UniqueFd folder(
        ::open(shell.backups().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (folder && (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid())) {
        folder.reset();
    }
    return folder;
}

// A backup is read only from the backups folder itself: a path elsewhere, through "..", or
// a link there is none.
std::optional<std::string> readBackup(const ShellIntegration& shell, const std::string& path) {
    const std::string prefix = shell.backups() + "/";
    const std::string name = path.starts_with(prefix) ? path.substr(prefix.size()) : "";
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return std::nullopt;
    }
    const UniqueFd folder = openBackups(shell);
    if (!folder) {
        return std::nullopt;
    }
    const UniqueFd file(::openat(folder.get(), name.c_str(),
                                 O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st {};
    if (!file || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) > ShellIntegration::maxFileBytes) {
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
    const ErrorOr<std::size_t> n = readUpTo(file.get(), text.data(), text.size());
    if (!n || *n > static_cast<std::size_t>(st.st_size)) {
        return std::nullopt;
    }
    text.resize(*n);
    if (!text::isValidUtf8(text)) {
        return std::nullopt;
    }
    return text;
}

// Whether the line feed install added after the user's unfinished last line still ends
// the text above the block: that line is still last. Once a line of the user's follows
// it (added above the block, or the block moved below it by a re-install), it is theirs.
// Without the backup that says which line it was, it stays.
bool endsWithAddedLineFeed(const ShellIntegration& shell, const FileRecord& record,
                           std::string_view above) {
    const auto backup = record.backupPath ? readBackup(shell, *record.backupPath) : std::nullopt;
    if (!backup) {
        return false;
    }
    const std::string original = ShellIntegration::removingBlock(*backup);
    const std::string lastLine = original.substr(original.rfind('\n') + 1) + "\n";
    return !original.ends_with('\n') && (above == lastLine || above.ends_with("\n" + lastLine));
}

struct RemovalStep {
    ShellIntegration::FileChange change;
};

std::vector<RemovalStep> planRemoval(const ShellIntegration& shell,
                                     const std::optional<ShellIntegration::InstallState>& state) {
    std::set<std::string> candidates;
    for (auto& path : shell.targetFiles()) {
        candidates.insert(std::move(path));
    }
    if (state) {
        for (const auto& record : state->files) {
            candidates.insert(record.path);
        }
    }
    std::vector<RemovalStep> plan;
    for (const auto& path : candidates) {
        if (!existsFollowingLinks(path)) {
            continue;
        }
        std::string text = shell.read(path);
        const FileRecord* record = recordFor(state, path);
        const bool asInstalled =
            record != nullptr && ShellIntegration::sha256(text) == record->installedSHA256;
        std::optional<std::string> after;
        if (asInstalled) {
            if (record->backupPath) {
                // A backup taken from a file that already held the block (its record lost)
                // must not bring the block back.
                if (auto backup = readBackup(shell, *record->backupPath)) {
                    after = ShellIntegration::removingBlock(*backup);
                }
            }
            if (!after && !record->existedBefore) {
                after = std::string();
            }
        }
        if (!after) {
            const bool blockWasLast = text.ends_with(ShellIntegration::block());
            after = ShellIntegration::removingBlock(text);
            if (record != nullptr && record->addedNewline && blockWasLast &&
                after->ends_with('\n') &&
                (asInstalled || endsWithAddedLineFeed(shell, *record, *after))) {
                after->pop_back();
            }
        }
        plan.push_back({{path, true, std::move(text), std::move(*after)}});
    }
    return plan;
}

std::vector<std::string> folderEntries(const std::string& folder) {
    std::error_code error;
    std::vector<std::string> entries;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(it->path().filename().string());
    }
    return entries;
}

} // namespace

std::vector<ShellIntegration::FileChange> ShellIntegration::planUninstall() const {
    std::vector<FileChange> plan;
    for (auto& step : planRemoval(*this, managedState(*this))) {
        plan.push_back(std::move(step.change));
    }
    return plan;
}

std::vector<ShellIntegration::FileChange> ShellIntegration::uninstall() const {
    const std::optional<InstallState> state = managedState(*this);
    const std::vector<RemovalStep> steps = planRemoval(*this, state);
    std::vector<FileChange> plan;
    for (const auto& step : steps) {
        const FileChange& change = step.change;
        plan.push_back(change);
        const FileRecord* record = recordFor(state, change.path);
        const bool createdByUs = record != nullptr && !record->existedBefore;
        if (!change.changes() && !createdByUs) {
            continue;
        }
        if (createdByUs && change.after.empty()) {
            removeFile(change.path);
        } else {
            write(change.after, change.path);
        }
    }

    // An install killed half-way leaves temporary files beside what it was writing.
    for (const auto& path : managedFiles(*this)) {
        const ErrorOr<std::string> target = finalLinkTarget(path);
        if (!target) {
            continue;
        }
        const auto slash = target->rfind('/');
        const std::string folder = slash == 0 ? "/" : target->substr(0, slash);
        const std::string name = target->substr(slash + 1);
        for (const auto& entry : folderEntries(folder)) {
            const std::string full = folder + "/" + entry;
            struct stat st {};
            if (InstallJournal::isTemporaryOf(entry, name) && ::lstat(full.c_str(), &st) == 0 &&
                S_ISREG(st.st_mode)) {
                ::unlink(full.c_str());
            }
        }
    }

    const std::string shims = shimFolder();
    for (auto name : toolNames) {
        removeIgnoringFailure(shims + "/" + std::string(name));
    }
    for (const auto& path :
         {shims + "/twinlantern", libexec() + "/twinlantern-resolve", libexec() + "/twinlantern",
          libexec() + "/twinlantern-launcher", stateFile(), appPathFile()}) {
        removeIgnoringFailure(path);
    }
    for (const auto& folder : {shims, libexec(), root()}) {
        for (const auto& entry : folderEntries(folder)) {
            if (InstallJournal::isLeftover(entry)) {
                (void)removeTreeWithoutFollowing(folder + "/" + entry);
            }
        }
    }
    // Every backup goes, put back or not: the record written before each shell file was
    // replaced is what lets removal undo an install cut short.
    if (const UniqueFd folder = openBackups(*this)) {
        for (const auto& entry : folderEntries(backups())) {
            ::unlinkat(folder.get(), entry.c_str(), 0);
        }
    }
    for (const auto& folder : {shims, libexec(), backups(), root()}) {
        ::rmdir(folder.c_str());
    }
    return plan;
}

} // namespace twinlantern
