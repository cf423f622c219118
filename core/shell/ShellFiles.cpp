/*
 * Implements ShellIntegration's file operations. Shell files are read only as regular,
 * size-capped, valid UTF-8 files and written through their links with writeShellFile. Program
 * copies are installed by copying to "<destination>.tmp.<pid>" and renaming, and links are made
 * only when they differ. The install record is JSON: it is loaded only from a regular file owned
 * by the effective user and not writable by group or others, and decodeInstallState rejects the
 * whole record when any field is missing or of the wrong type.
 */
#include "core/base/FileUtil.h"
#include "core/base/Json.h"
#include "core/base/PathUtil.h"
#include "core/base/Sha256.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "core/base/UniqueFd.h"
#include "core/shell/ShellFileWrite.h"
#include "core/shell/ShellIntegration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace twinlantern {

namespace {

// 4 MiB, the largest install record loadState will open.
constexpr std::size_t maxStateBytes = 4u << 20;

// Returns 0 or an errno value. The destination is unlinked and then opened with O_EXCL, so the
// open fails rather than reuse anything that appears at the name in between.
int copyContents(const std::string& source, const std::string& destination) {
    const ErrorOr<OpenedFile> in = openRegularFile(source, SIZE_MAX);
    if (!in) {
        return in.error().value();
    }
    ::unlink(destination.c_str());
    UniqueFd out(
        ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700));
    if (!out) {
        return errno;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(in->fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            // A read cut short by a signal is retried and is not treated as an error.
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            break;
        }
        if (auto written =
                writeAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)));
            !written) {
            return written.error().value();
        }
    }
    // fsync before close, so the data is on disk before the caller's rename publishes it.
    if (::fsync(out.get()) != 0 || out.close() != 0) {
        return errno;
    }
    return 0;
}

} // namespace

std::string ShellIntegration::read(const std::string& path) const {
    // Only regular files are shell files: a pipe would block the read, and a device
    // would be replaced by the write that follows.
    ErrorOr<std::string> r = readWholeFile(path, maxFileBytes);
    // The cap and the regular-file check come from readWholeFile; invalid UTF-8 is reported as
    // EILSEQ.
    if (!r) {
        throw TwinLanternError::ioErrno("read " + paths.abbreviate(path), r.error().value());
    }
    if (!text::isValidUtf8(*r)) {
        throw TwinLanternError::ioErrno("read " + paths.abbreviate(path), EILSEQ);
    }
    return std::move(*r);
}

std::string ShellIntegration::sha256(std::string_view text) {
    return sha256Hex(text);
}

void ShellIntegration::createDirectory(const std::string& path, mode_t mode) const {
    if (auto made = makeDirectories(path, mode); !made) {
        throw TwinLanternError::ioErrno("create " + paths.abbreviate(path), made.error().value());
    }
}

void ShellIntegration::copyAtomically(const std::string& source,
                                      const std::string& destination) const {
    // The temporary sits beside the destination, so the rename stays on one file system and
    // replaces the old file in one step. Any failure removes the temporary.
    const std::string temporary = destination + ".tmp." + std::to_string(::getpid());
    if (int err = copyContents(source, temporary); err != 0) {
        ::unlink(temporary.c_str());
        throw TwinLanternError::ioErrno("install " + paths.abbreviate(destination), err);
    }
    ::chmod(temporary.c_str(), 0755);
    if (::rename(temporary.c_str(), destination.c_str()) != 0) {
        int err = errno;
        ::unlink(temporary.c_str());
        throw TwinLanternError::ioErrno("install " + paths.abbreviate(destination), err);
    }
}

void ShellIntegration::symlink(const std::string& link, const std::string& destination) const {
    std::error_code error;
    auto status = std::filesystem::symlink_status(link, error);
    // The raw link text is compared, so a link naming the same place in another spelling is
    // replaced.
    if (!error && std::filesystem::is_symlink(status)) {
        if (std::filesystem::read_symlink(link, error).string() == destination && !error) {
            return;
        }
    }
    // Whatever is there goes, a folder tree included. This error is ignored, and a failure shows
    // up in symlink below.
    std::filesystem::remove_all(link, error);
    if (::symlink(destination.c_str(), link.c_str()) != 0) {
        throw TwinLanternError::ioErrno("create " + paths.abbreviate(link), errno);
    }
}

namespace {

void writeOrThrow(const Paths& paths, std::string_view text, const std::string& path, mode_t mode,
                  bool keepMode) {
    if (auto written = writeShellFile(path, text, mode, keepMode); !written) {
        // Through a link the cause is about the file it names, so say which.
        std::string what = paths.abbreviate(path);
        struct stat st {};
        // Only for a link is its final target, normalised, added to the message; "?" is used when
        // it can't be resolved.
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            const ErrorOr<std::string> target = finalLinkTarget(path);
            what += " (a link to " +
                    (target ? paths.abbreviate(PathUtil::normalize(*target)) : std::string("?")) +
                    ")";
        }
        throw TwinLanternError::ioErrno("write " + what, written.error().value());
    }
}

} // namespace

void ShellIntegration::write(std::string_view text, const std::string& path, mode_t newMode) const {
    // keepMode true: an existing file keeps its permission bits, and newMode applies only to a new
    // one.
    writeOrThrow(paths, text, path, newMode, true);
}

void ShellIntegration::writeOwnFile(std::string_view text, const std::string& path) const {
    // Planted while the folder was open to others: a link there would aim our write at a
    // file of the user's choosing.
    struct stat st {};
    // An entry owned by another user is unlinked first, so the write then creates a fresh file
    // with mode 0644.
    if (::lstat(path.c_str(), &st) == 0 && st.st_uid != ::geteuid()) {
        ::unlink(path.c_str());
    }
    writeOrThrow(paths, text, path, 0644, false);
}

void ShellIntegration::removeFile(const std::string& path) const {
    // A file we created through a dangling link goes; the link stays as it was.
    const ErrorOr<std::string> target = finalLinkTarget(path);
    int err = target ? 0 : target.error().value();
    if (target && ::remove(target->c_str()) != 0) {
        err = errno;
    }
    if (err != 0) {
        throw TwinLanternError::ioErrno("remove " + paths.abbreviate(path), err);
    }
}

std::string ShellIntegration::timestamp() {
    // Local time as "YYYYmmdd-HHMMSS", 15 characters, well within the buffer.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &local);
    return buffer;
}

std::optional<ShellIntegration::InstallState> ShellIntegration::loadState() const {
    // Removal deletes and replaces files on the record's word: only the user's own counts.
    const ErrorOr<OpenedFile> file = openRegularFile(stateFile(), maxStateBytes);
    struct stat st {};
    // fstat on the opened descriptor, so the owner and permission checks apply to the very file
    // read.
    if (!file || ::fstat(file->fd.get(), &st) != 0 || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return std::nullopt;
    }
    // One byte more than the file's size; reading past the size means the file grew after the
    // fstat, and it is rejected.
    std::string bytes(file->size + 1, '\0');
    const ErrorOr<std::size_t> n = readUpTo(file->fd.get(), bytes.data(), bytes.size());
    if (!n || *n > file->size) {
        return std::nullopt;
    }
    bytes.resize(*n);
    return decodeInstallState(bytes);
}

void ShellIntegration::saveState(const InstallState& state) const {
    writeOwnFile(installStateText(state), stateFile());
}

std::string installStateText(const ShellIntegration::InstallState& state) {
    nlohmann::json files = nlohmann::json::array();
    for (const auto& record : state.files) {
        nlohmann::json file = {{"path", record.path},
                               {"existedBefore", record.existedBefore},
                               {"addedNewline", record.addedNewline},
                               {"installedSHA256", record.installedSHA256}};
        // backupPath, and installedAt below, are written only when set, and decodeInstallState
        // treats them as optional.
        if (record.backupPath) {
            file["backupPath"] = *record.backupPath;
        }
        files.push_back(std::move(file));
    }
    nlohmann::json root = {{"version", state.version}, {"files", std::move(files)}};
    if (state.installedAt) {
        root["installedAt"] = *state.installedAt;
    }
    return jsonText(root);
}

std::optional<ShellIntegration::InstallState> decodeInstallState(std::string_view text) {
    // Parses without exceptions: malformed text yields a discarded value, which is not an object.
    nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object()) {
        return std::nullopt;
    }
    auto stringAt = [](const nlohmann::json& object, const char* key) -> const std::string* {
        auto it = object.find(key);
        return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
    };
    auto boolAt = [](const nlohmann::json& object, const char* key) -> std::optional<bool> {
        auto it = object.find(key);
        return it != object.end() && it->is_boolean() ? std::optional(it->get<bool>())
                                                      : std::nullopt;
    };
    auto version = root.find("version");
    auto files = root.find("files");
    if (version == root.end() || !version->is_number_integer() || files == root.end() ||
        !files->is_array()) {
        return std::nullopt;
    }
    ShellIntegration::InstallState state;
    state.version = version->get<std::int64_t>();
    if (auto it = root.find("installedAt"); it != root.end()) {
        if (!it->is_string()) {
            return std::nullopt;
        }
        state.installedAt = it->get<std::string>();
    }
    for (const auto& file : *files) {
        if (!file.is_object()) {
            return std::nullopt;
        }
        const std::string* path = stringAt(file, "path");
        const std::string* digest = stringAt(file, "installedSHA256");
        auto existedBefore = boolAt(file, "existedBefore");
        auto addedNewline = boolAt(file, "addedNewline");
        if (path == nullptr || digest == nullptr || !existedBefore || !addedNewline) {
            return std::nullopt;
        }
        // Fields in FileRecord's order, with backupPath left empty until its key is checked below.
        ShellIntegration::InstallState::FileRecord record{*path, *existedBefore, std::nullopt,
                                                          *addedNewline, *digest};
        if (auto it = file.find("backupPath"); it != file.end()) {
            if (!it->is_string()) {
                return std::nullopt;
            }
            record.backupPath = it->get<std::string>();
        }
        state.files.push_back(std::move(record));
    }
    return state;
}

} // namespace twinlantern
