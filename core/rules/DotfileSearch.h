#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace twinlantern {

struct FoundDotfile {
    std::string path;
    std::string reference;
};

// The search for the nearest `.twinlantern` file that names something and is to be
// trusted, with a warning for each one it passes over.
class DotfileSearch {
public:
    std::optional<FoundDotfile> found;
    std::vector<std::string> warnings; // the files ignored below the one found

    // The files in `folder` and each folder above it. Paths that fit PATH_MAX are asked
    // as they are, nearest first; the folders below that length are opened one at a time
    // relative to their parent, so a folder of any depth has its files read too.
    void walk(const std::string& folder);

private:
    // Each folder of `folder` below its first `from` bytes, deepest trusted file winning.
    void walkDown(const std::string& folder, std::size_t from);

    // The file in the folder `at` (`folderPath` as searched): true when it names something
    // and is to be trusted; a file that names something but isn't, and a link out of the
    // folder, add their warning. `known` is the file's lstat when the caller took it.
    bool probe(int at, const std::string& file, std::string_view folderPath,
               const struct stat* known = nullptr);

    // Once per file, however many candidate paths lead to it.
    void warn(const struct stat& file, std::string warning);

    std::set<std::pair<dev_t, ino_t>> seen_;
};

// The nearest trusted file that names something: each candidate in turn, from its own
// folder up to "/".
DotfileSearch nearestDotfile(const std::vector<std::string>& candidates);

// The first line that is neither blank nor a comment, trimmed; nothing when the file is
// not a regular file of at most 4096 bytes of UTF-8, or has no such line.
std::optional<std::string> readDotfileReference(const std::string& path);

} // namespace twinlantern
