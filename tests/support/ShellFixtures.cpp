/*
 * Fixtures for shell integration tests: fake helper scripts that echo their name and arguments, an
 * install into a temporary home, and a snapshot of a folder tree for comparing before and after.
 */
#include "tests/support/ShellFixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace twinlantern::testing {

FakeHelpers::FakeHelpers() {
    for (const char* name : {"twinlantern-resolve", "twinlantern", "twinlantern-launcher"}) {
        // Each script prints its own name and then its arguments, for example "twinlantern-resolve
        // a b", so a test can see which helper ran.
        writeFile(dir / name, std::string("#!/bin/sh\necho ") + name + " \"$@\"\n", 0755);
    }
}

std::vector<ShellIntegration::FileChange> ShellHome::install() const {
    return integration().install(helpers.resolver(), helpers.cli(), helpers.launcher(),
                                 "/Applications/TwinLantern.app");
}

std::map<std::string, std::string> treeState(const std::string& root) {
    std::map<std::string, std::string> items;
    std::error_code error;
    // Any error ends the walk quietly, so a root that cannot be opened gives an empty map.
    for (std::filesystem::recursive_directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        const std::string path = it->path().string();
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            continue;
        }
        // st_mode includes the file type bits, so a file replaced by a link or a folder shows up
        // as a change even when the text matches.
        std::string value = std::to_string(st.st_mode) + ":";
        if (S_ISLNK(st.st_mode)) {
            value += std::filesystem::read_symlink(path, error).string();
        } else if (S_ISREG(st.st_mode)) {
            value += readFile(path);
        }
        items[path] = value;
    }
    return items;
}

} // namespace twinlantern::testing
