#pragma once

#include "core/base/Paths.h"

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace twinlantern {

// What one install has changed so far, so that a failure puts every file and folder back
// as it was. Whatever a step replaces or removes is kept under a second name until the
// install is done; the destructor rolls back unless commit() or rollBack() came first.
class InstallJournal {
public:
    explicit InstallJournal(const Paths& paths) : paths_(paths) {}
    InstallJournal(const InstallJournal&) = delete;
    InstallJournal& operator=(const InstallJournal&) = delete;
    ~InstallJournal();

    // mkdir -p, remembering each folder it made. Every folder it makes gets `mode`, and so
    // does path when it is there already, whatever the umask left; a path that another
    // user owns is refused.
    void createDirectories(const std::string& path, mode_t mode);
    // Call before path is replaced or removed: the file or link there is kept to be put
    // back, and a folder too when the step removes folders (else it makes the step fail);
    // nothing there means a rollback removes what comes.
    void keep(const std::string& path, bool folderGoesToo = false);
    // The backup about to be made of a shell file: it goes with a rollback unless that
    // file can't be put back.
    void backingUp(const std::string& shellFile, const std::string& backup);
    // Call before the install record is first written; a rollback puts the old one back
    // unless a shell file can't be, and then leaves the record as the install wrote it.
    void keepRecord(const std::string& path);
    // A shell file written through its links: a rollback writes `before` back with the
    // file's mode, or removes the file the write created.
    void wroteShellFile(const std::string& path, bool existed, std::string before);
    // The install is done: the kept copies go.
    void commit();

    // A shell file a rollback couldn't put back, and why (an errno value).
    struct Left {
        std::string path;
        int error = 0;
    };
    // Undoes every step it can, newest first. A shell file it can't put back keeps its
    // backup and its entry in the record, and the folders holding them stay as the install
    // made them, so that removal can still give the file back; those files are returned.
    std::vector<Left> rollBack() noexcept;

    // The names our temporary files and kept copies get beside their file.
    static std::string keptName(const std::string& path);
    static bool isLeftover(std::string_view name);
    // The temporary file a write makes for `name` (an earlier version's too).
    static bool isTemporaryOf(std::string_view entry, std::string_view name);

private:
    enum class Kind { folder, mode, kept, record, backup, shellFile };
    struct Entry {
        Kind kind;
        std::string path;
        // Kind::kept and Kind::record: where the old item waits ("" when nothing stood
        // there); Kind::backup: the shell file it was made of.
        std::string kept{};
        bool existed = false;
        std::string before{};
        mode_t mode = 0; // Kind::mode: the folder's mode before
    };

    void keepAs(Kind kind, const std::string& path, bool folderGoesToo);
    // The item a kept entry waits with goes back to its place.
    static void putBack(const Entry& entry) noexcept;

    const Paths& paths_;
    std::vector<Entry> entries_;
    bool done_ = false;
};

} // namespace twinlantern
