#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <map>

namespace twinlantern {

// Whether anyone but this user and root may change what a folder holds. Only what can be
// shown counts as safe: a folder its group may write is this user's alone only when that
// group is shown to be the user's own private group, and a POSIX ACL entry that lets
// anyone else write makes it shared whatever the group is. One object serves one check,
// so that each group is looked up once.
class FolderWriters {
public:
    // folder: a descriptor of it (O_PATH will do); st: its fstat. Cheap for a folder its
    // group may not write; the ACL and the account lists are read only when needed.
    bool othersMayWrite(int folder, const struct stat& st);

private:
    // The user-private-group convention (useradd's USERGROUPS_ENAB, pam_umask's
    // usergroups): the group is this account's primary group and bears its name, no entry
    // with that id lists anyone else and no other account has it as its primary group.
    // A lookup that fails, a group id without an entry or a walk that breaks off is no.
    static bool isOwnPrivateGroup(gid_t gid);
    // The same, each group looked up once per check.
    bool ownPrivateGroup(gid_t gid);

    std::map<gid_t, bool> groups_;
};

} // namespace twinlantern
