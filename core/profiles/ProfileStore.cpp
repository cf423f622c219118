/*
 * Loads and saves the profile document file named by paths_. load reads the file up to
 * maxFileBytes; a missing file gives an empty document. decode turns decoder errors into store
 * errors and reports a newer format as too new rather than corrupt. updateImpl creates the support
 * folder if needed, takes the lock, loads the file and applies the change to a copy. It writes
 * only when the copy differs, stamping the current version first. write serializes the document,
 * enforces the same size limit and writes the file atomically with mode 0600.
 */
#include "core/profiles/ProfileStore.h"

#include "core/base/FileUtil.h"
#include "core/base/Json.h"
#include "core/base/JsonDecode.h"
#include "core/base/LockFile.h"
#include "core/base/TwinLanternError.h"
#include "core/profiles/ProfileDocumentReader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace twinlantern {

ProfileDocument ProfileStore::load() const {
    const std::string file = paths_.profilesFile();
    ErrorOr<std::string> read = readWholeFile(file, maxFileBytes);
    if (!read) {
        // A missing file is not an error: it reads as an empty document.
        if (read.error().value() == ENOENT) {
            return ProfileDocument::empty();
        }
        if (read.error().value() == EFBIG) {
            throw TwinLanternError::storeCorrupt(
                file, "the file is larger than " + std::to_string(maxFileBytes >> 20) + " MiB");
        }
        // A FIFO or a device is refused unopened; "Invalid argument" would not say why.
        throw TwinLanternError::io("Couldn't read " + file + ": " +
                                   (read.error().value() == EINVAL
                                        ? std::string("it isn't a regular file")
                                        : std::strerror(read.error().value())));
    }
    return decode(*read, file);
}

ProfileDocument ProfileStore::decode(std::string_view bytes, const std::string& path) {
    // One validating pass on the usual path; the version probe runs only when that
    // pass fails or finds a newer format, so a newer file is refused before its shape
    // is judged.
    std::optional<ProfileDocument> document;
    std::string shapeError;
    try {
        document = ProfileDocumentReader::decodeDocument(bytes);
        // A document that decodes but has a newer version falls through to the probe below, so it
        // is reported as too new.
        if (document->version <= ProfileDocument::currentVersion) {
            return std::move(*document);
        }
    } catch (const JsonDecodeError& e) {
        shapeError = e.what();
    }
    std::optional<std::int64_t> version;
    try {
        // A syntax error wins over shapeError: the file is reported corrupt with the syntax
        // message.
        ProfileDocumentReader::checkSyntax(bytes, version);
    } catch (const JsonDecodeError& e) {
        throw TwinLanternError::storeCorrupt(path, e.what());
    }
    if (version && *version > ProfileDocument::currentVersion) {
        throw TwinLanternError::storeTooNew(*version);
    }
    // When the version is absent or not newer, the shape error from the first pass is the one
    // reported.
    throw TwinLanternError::storeCorrupt(path, shapeError);
}

void ProfileStore::ensureSupportDirectory() const {
    const std::string dir = paths_.supportDirectory();
    struct stat st {};
    // stat follows links, so a link to a folder counts as an existing folder.
    if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return; // an existing folder keeps its mode
    }
    if (auto made = makeDirectories(dir, 0700); !made) {
        throw TwinLanternError::io("Couldn't create " + dir + ": " +
                                   std::strerror(made.error().value()));
    }
}

void ProfileStore::updateImpl(const std::function<void(ProfileDocument&)>& change) {
    ensureSupportDirectory();
    const std::string lockPath = paths_.lockFile();
    ErrorOr<LockFile, LockFileError> lock = LockFile::open(lockPath);
    if (!lock) {
        throw TwinLanternError::io("Couldn't open " + lockPath + ": " + lock.error().problem());
    }
    if (auto locked = lock->lock(); !locked) {
        throw TwinLanternError::io(std::string("Couldn't lock profiles: ") +
                                   std::strerror(locked.error().value()));
    }

    // The file is loaded only while the lock is held, so the change is applied to the latest saved
    // state.
    const ProfileDocument current = load();
    ProfileDocument changed = current;
    change(changed);
    // An unchanged document is not written: the file and its version stay as they were.
    if (changed == current) {
        return;
    }
    changed.version = ProfileDocument::currentVersion;
    changed.validate(&current);
    write(changed);
}

TwinLanternError ProfileStore::tooLargeToSave() {
    return TwinLanternError::io("Couldn't save profiles: the file would be larger than " +
                                std::to_string(maxFileBytes >> 20) + " MiB");
}

void ProfileStore::write(const ProfileDocument& document) const {
    const std::string bytes = jsonText(nlohmann::json(document));
    // Checked before writing, since load refuses any file over the same limit.
    if (bytes.size() > maxFileBytes) {
        throw tooLargeToSave();
    }
    auto written = writeFileAtomically(paths_.profilesFile(), bytes, 0600);
    if (written) {
        return;
    }
    const AtomicWriteError& failure = written.error();
    // A failure while creating the file names the temporary path; any other stage reports a
    // general save failure.
    if (failure.stage == AtomicWriteError::Stage::create) {
        throw TwinLanternError::io("Couldn't write " + failure.temporaryPath + ": " +
                                   std::strerror(failure.code.value()));
    }
    throw TwinLanternError::io(std::string("Couldn't save profiles: ") +
                               std::strerror(failure.code.value()));
}

} // namespace twinlantern
