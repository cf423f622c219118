// A directory service for tests, loaded as the NSS module "tltest" into a test's own
// process: it answers lookups by id and name from the passwd- and group-format files that
// TLTEST_NSS_PASSWD and TLTEST_NSS_GROUP name, and never lists its entries, as SSSD and
// many LDAP setups don't. A database whose variable is unset or whose file can't be read
// is down: every lookup fails as a service out of reach does.
#include <grp.h>
#include <nss.h>
#include <pwd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
nss_status _nss_tltest_getpwuid_r(uid_t uid, passwd* result, char* buffer, size_t size,
                                  int* errnop);
nss_status _nss_tltest_getpwnam_r(const char* name, passwd* result, char* buffer, size_t size,
                                  int* errnop);
nss_status _nss_tltest_getgrgid_r(gid_t gid, group* result, char* buffer, size_t size, int* errnop);
nss_status _nss_tltest_getgrnam_r(const char* name, group* result, char* buffer, size_t size,
                                  int* errnop);
}

namespace {

// The first entry of the database's file that matches; Entry is passwd or group.
template <typename Entry, typename Read, typename Matches>
nss_status find(const char* variable, Entry* result, char* buffer, size_t size, int* errnop,
                Read read, Matches matches) {
    const char* path = std::getenv(variable);
    FILE* file = path != nullptr ? std::fopen(path, "re") : nullptr;
    if (file == nullptr) {
        *errnop = ENOENT;
        return NSS_STATUS_UNAVAIL;
    }
    nss_status status = NSS_STATUS_NOTFOUND;
    Entry* entry = nullptr;
    int error = 0;
    while ((error = read(file, result, buffer, size, &entry)) == 0 && entry != nullptr) {
        if (matches(*entry)) {
            status = NSS_STATUS_SUCCESS;
            break;
        }
    }
    if (error == ERANGE) {
        *errnop = ERANGE;
        status = NSS_STATUS_TRYAGAIN;
    }
    std::fclose(file);
    return status;
}

nss_status findUser(passwd* result, char* buffer, size_t size, int* errnop,
                    bool (*matches)(const passwd&, const void*), const void* key) {
    return find("TLTEST_NSS_PASSWD", result, buffer, size, errnop, ::fgetpwent_r,
                [&](const passwd& entry) { return matches(entry, key); });
}

nss_status findGroup(group* result, char* buffer, size_t size, int* errnop,
                     bool (*matches)(const group&, const void*), const void* key) {
    return find("TLTEST_NSS_GROUP", result, buffer, size, errnop, ::fgetgrent_r,
                [&](const group& entry) { return matches(entry, key); });
}

} // namespace

nss_status _nss_tltest_getpwuid_r(uid_t uid, passwd* result, char* buffer, size_t size,
                                  int* errnop) {
    return findUser(
        result, buffer, size, errnop,
        [](const passwd& entry, const void* key) {
            return entry.pw_uid == *static_cast<const uid_t*>(key);
        },
        &uid);
}

nss_status _nss_tltest_getpwnam_r(const char* name, passwd* result, char* buffer, size_t size,
                                  int* errnop) {
    return findUser(
        result, buffer, size, errnop,
        [](const passwd& entry, const void* key) {
            return std::strcmp(entry.pw_name, static_cast<const char*>(key)) == 0;
        },
        name);
}

nss_status _nss_tltest_getgrgid_r(gid_t gid, group* result, char* buffer, size_t size,
                                  int* errnop) {
    return findGroup(
        result, buffer, size, errnop,
        [](const group& entry, const void* key) {
            return entry.gr_gid == *static_cast<const gid_t*>(key);
        },
        &gid);
}

nss_status _nss_tltest_getgrnam_r(const char* name, group* result, char* buffer, size_t size,
                                  int* errnop) {
    return findGroup(
        result, buffer, size, errnop,
        [](const group& entry, const void* key) {
            return std::strcmp(entry.gr_name, static_cast<const char*>(key)) == 0;
        },
        name);
}
