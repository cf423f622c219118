/*
 * Writes a resource seal for a bundle. Every regular file under Contents is found recursively with
 * lstat, so links and other kinds are left out, and each is hashed with SHA-256. The digests go
 * into a property list under "files2", each relative path mapped to a dictionary holding its
 * "hash2". The list is written as XML to Contents/_CodeSignature/CodeResources, replacing any
 * earlier seal atomically. An unreadable folder or file, or a failed write, throws.
 */
#include "TwinLanternMac/launchers/AdHocSeal.h"

#include "core/base/FileUtil.h"
#include "core/base/PropertyList.h"
#include "core/base/Sha256.h"
#include "core/base/TwinLanternError.h"
#include "core/base/UniqueFd.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

namespace twinlantern {

namespace {

// A launcher binary is a few megabytes; the icon file less.
constexpr std::size_t maxSealedFileBytes = 512u << 20;

const char* const sealFolder = "_CodeSignature";

// Regular files below folder, as paths relative to it.
void listFiles(const std::string& folder, const std::string& relative,
               std::vector<std::string>& out) {
    const std::string path = relative.empty() ? folder : folder + "/" + relative;
    UniqueDir dir(opendir(path.c_str()));
    if (!dir) {
        throw TwinLanternError::ioErrno("read " + path, errno);
    }
    // readdir returns null both at the end and on error, and only errno tells them apart. errno is
    // therefore cleared here and again after each entry, since lstat and recursion may set it.
    errno = 0;
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        const std::string child = relative.empty() ? name : relative + "/" + name;
        struct stat st {};
        if (lstat((folder + "/" + child).c_str(), &st) != 0) {
            throw TwinLanternError::ioErrno("read " + folder + "/" + child, errno);
        }
        if (S_ISDIR(st.st_mode)) {
            listFiles(folder, child, out);
        } else if (S_ISREG(st.st_mode)) {
            out.push_back(child);
        }
        errno = 0;
    }
    if (errno != 0) {
        throw TwinLanternError::ioErrno("read " + path, errno);
    }
}

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

} // namespace

void sealBundle(const std::string& bundlePath) {
    const std::string contents = bundlePath + "/Contents";
    const std::string sealPath = contents + "/" + sealFolder + "/CodeResources";
    std::vector<std::string> files;
    listFiles(contents, "", files);
    // An earlier seal is not hashed into the new one that replaces it.
    std::erase(files, std::string(sealFolder) + "/CodeResources");
    // Sorting gives files a fixed byte-wise order for reading and entering.
    std::sort(files.begin(), files.end());

    std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree> root(plist_new_dict());
    plist_t files2 = plist_new_dict();
    // root owns the dictionary set into it from here on, so freeing root alone frees every entry.
    plist_dict_set_item(root.get(), "files2", files2);
    for (const std::string& file : files) {
        const std::string path = contents + "/" + file;
        const ErrorOr<std::string> read = readWholeFile(path, maxSealedFileBytes);
        if (!read) {
            throw TwinLanternError::ioErrno("read " + path, read.error().value());
        }
        const std::optional<Sha256Digest> digest = sha256Digest(*read);
        if (!digest) {
            throw TwinLanternError::ioErrno("read " + path, EIO);
        }
        plist_t entry = plist_new_dict();
        plist_dict_set_item(
            entry, "hash2",
            plist_new_data(reinterpret_cast<const char*>(digest->data()), digest->size()));
        plist_dict_set_item(files2, file.c_str(), entry);
    }
    const std::string xml = propertyListXml(root.get());
    if (xml.empty()) {
        throw TwinLanternError::ioErrno("write " + sealPath, EIO);
    }
    const std::string folder = contents + "/" + sealFolder;
    // mkdir's mode is cut by the umask, so chmod then sets 0755 exactly. A folder left by an
    // earlier seal is accepted as it is.
    if (mkdir(folder.c_str(), 0755) == 0) {
        chmod(folder.c_str(), 0755);
    } else if (errno != EEXIST) {
        throw TwinLanternError::ioErrno("write " + sealPath, errno);
    }
    if (auto written = writeFileAtomically(sealPath, xml, 0644); !written) {
        throw TwinLanternError::ioErrno("write " + sealPath, written.error().code.value());
    }
}

} // namespace twinlantern
