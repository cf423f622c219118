#include "core/base/FolderWriters.h"

#include <grp.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace twinlantern {

namespace {

// Grows buf and asks again while an account lookup says it is too small.
template <typename Lookup> int withBuffer(std::vector<char>& buf, Lookup lookup) {
    int rc = 0;
    while ((rc = lookup(buf)) == ERANGE && buf.size() < (std::size_t(1) << 24)) {
        buf.resize(buf.size() * 2);
    }
    return rc;
}

bool onlyMember(char** members, const std::string& name) {
    for (char** member = members; *member != nullptr; ++member) {
        if (name != *member) {
            return false;
        }
    }
    return true;
}

// Walks a whole account list (getgrent_r, getpwent_r) for an entry that found() takes;
// true only when the walk reached the list's end without one.
template <typename Entry, typename Next, typename Found>
bool noneOf(std::vector<char>& buf, Entry& entry, Next next, Found found) {
    for (;;) {
        Entry* read = nullptr;
        const int error = withBuffer(
            buf, [&](std::vector<char>& b) { return next(&entry, b.data(), b.size(), &read); });
        if (error != 0 || read == nullptr) {
            return error == 0 || error == ENOENT;
        }
        if (found(entry)) {
            return false;
        }
    }
}

// The kernel's POSIX ACL extended attribute: a little-endian version, then entries of a
// tag, permissions and an id.
constexpr std::uint32_t aclVersion = 2;
constexpr std::size_t aclHeader = 4;
constexpr std::size_t aclEntry = 8;
enum AclTag : std::uint16_t {
    userObj = 0x01,
    namedUser = 0x02,
    groupObj = 0x04,
    namedGroup = 0x08,
    mask = 0x10,
    other = 0x20,
};
constexpr std::uint16_t aclWrite = 0x02;
constexpr std::size_t maxAclBytes = 1 << 20;

std::uint32_t little(const unsigned char* bytes, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// The raw access ACL; empty when there is none (or the file system has none); nothing
// when it can't be read.
std::optional<std::string> accessAcl(int folder) {
    // The descriptor may be O_PATH, which the f*xattr calls refuse; its /proc link is not.
    const std::string path = "/proc/self/fd/" + std::to_string(folder);
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n =
            ::getxattr(path.c_str(), "system.posix_acl_access", buffer.data(), buffer.size());
        if (n >= 0) {
            buffer.resize(std::size_t(n));
            return buffer;
        }
        if (errno == ENODATA || errno == EOPNOTSUPP) {
            return std::string();
        }
        if (errno != ERANGE || buffer.size() >= maxAclBytes) {
            return std::nullopt;
        }
        buffer.resize(buffer.size() * 4);
    }
}

// The groups that may write to a folder whose mode lets its group write (with an ACL the
// mode's group bits are its mask): the owning group without an ACL, else the groups the
// ACL lets write. Nothing when a user but the owner and root may, or the ACL can't be
// read or makes no sense.
std::optional<std::vector<gid_t>> groupWriters(int folder, const struct stat& st) {
    const std::optional<std::string> acl = accessAcl(folder);
    if (!acl) {
        return std::nullopt;
    }
    if (acl->empty()) {
        return std::vector<gid_t>{st.st_gid};
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(acl->data());
    if (acl->size() < aclHeader || (acl->size() - aclHeader) % aclEntry != 0 ||
        little(bytes, 4) != aclVersion) {
        return std::nullopt;
    }
    std::vector<gid_t> groups;
    for (std::size_t at = aclHeader; at < acl->size(); at += aclEntry) {
        const auto tag = static_cast<std::uint16_t>(little(bytes + at, 2));
        const bool writes = (little(bytes + at + 2, 2) & aclWrite) != 0;
        const std::uint32_t id = little(bytes + at + 4, 4);
        switch (tag) {
        case namedUser:
            if (writes && id != st.st_uid && id != 0) {
                return std::nullopt;
            }
            break;
        case groupObj:
            if (writes) {
                groups.push_back(st.st_gid);
            }
            break;
        case namedGroup:
            if (writes) {
                groups.push_back(gid_t(id));
            }
            break;
        case userObj:
        case mask:
        case other: // the mode's bits, judged already
            break;
        default:
            return std::nullopt;
        }
    }
    return groups;
}

} // namespace

bool FolderWriters::othersMayWrite(int folder, const struct stat& st) {
    if ((st.st_mode & S_IWOTH) != 0) {
        return true;
    }
    if ((st.st_mode & S_IWGRP) == 0) {
        return false; // no group and no named ACL entry gets past the mask
    }
    if (st.st_uid != ::geteuid()) {
        return true; // root's folder open to a group: anyone could be in it
    }
    const auto groups = groupWriters(folder, st);
    if (!groups) {
        return true;
    }
    for (const gid_t gid : *groups) {
        if (!ownPrivateGroup(gid)) {
            return true;
        }
    }
    return false;
}

bool FolderWriters::ownPrivateGroup(gid_t gid) {
    const auto known = groups_.find(gid);
    if (known != groups_.end()) {
        return known->second;
    }
    const bool own = isOwnPrivateGroup(gid);
    groups_.emplace(gid, own);
    return own;
}

bool FolderWriters::isOwnPrivateGroup(gid_t gid) {
    const uid_t me = ::geteuid();
    std::vector<char> buf(16 * 1024);
    struct passwd pw {};
    struct passwd* account = nullptr;
    if (withBuffer(buf,
                   [&](std::vector<char>& b) {
                       return ::getpwuid_r(me, &pw, b.data(), b.size(), &account);
                   }) != 0 ||
        account == nullptr || pw.pw_gid != gid) {
        return false;
    }
    const std::string myName = pw.pw_name;
    struct group gr {};
    struct group* group = nullptr;
    if (withBuffer(buf,
                   [&](std::vector<char>& b) {
                       return ::getgrgid_r(gid, &gr, b.data(), b.size(), &group);
                   }) != 0 ||
        group == nullptr || myName != gr.gr_name || !onlyMember(gr.gr_mem, myName)) {
        return false;
    }
    // The lists are read through one stream each for the whole process. A second entry
    // with the same id (groupadd -o) may list others.
    static std::mutex lists;
    const std::lock_guard lock(lists);
    ::setgrent();
    const bool noMember = noneOf(buf, gr, ::getgrent_r, [&](const struct group& entry) {
        return entry.gr_gid == gid && !onlyMember(entry.gr_mem, myName);
    });
    ::endgrent();
    if (!noMember) {
        return false;
    }
    ::setpwent();
    const bool noAccount = noneOf(buf, pw, ::getpwent_r, [&](const struct passwd& entry) {
        return entry.pw_gid == gid && entry.pw_uid != me;
    });
    ::endpwent();
    return noAccount;
}

} // namespace twinlantern
