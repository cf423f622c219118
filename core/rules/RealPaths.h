#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace twinlantern {

// realpath with every resolved prefix remembered: a hundred rules under one folder
// cost one lookup each instead of one per component.
class RealPaths {
public:
    // Every folder above a real path is real as written, so paths that lead to it
    // need no lookup at all.
    void trust(std::string real) { trusted_ = std::move(real); }

    // Folders that hold many of the paths to come are listed once up front.
    void expect(std::string_view path);

    // `absolute` is normalised: no "." or ".." pieces. Its folder is asked of the
    // kernel in one go; the last piece is looked up in that folder, which many rules
    // share.
    std::optional<std::string> resolve(const std::string& absolute);

private:
    static constexpr int maxLinks = 40;

    const std::optional<std::string>& folderReal(std::string_view folder);

    // `base` is already real; every step below it is looked up once.
    std::optional<std::string> walk(std::string base, std::string_view rest, int& links);

    std::optional<std::string> child(const std::string& base, std::string_view name, int& links);

    enum class Kind { unknown, missing, link, other };

    using Entries = std::map<std::string, unsigned char, std::less<>>;

    static bool list(const std::string& folder, Entries& entries);

    // A listing costs about as much as this many single lookups.
    static constexpr int listAfter = 5;
    static constexpr std::size_t maxListed = 512;

    struct Folder {
        int expected = 0;
        int lookups = 0;
        bool tried = false;
        bool listed = false;
        Entries entries;
    };

    using Reals = std::map<std::string, std::optional<std::string>, std::less<>>;

    std::string trusted_;
    Reals known_;       // real folder + name
    Reals folderReals_; // as asked
    Reals::iterator lastFolder_ = folderReals_.end();
    std::map<std::string, Folder, std::less<>> folders_; // real folders
    decltype(folders_)::iterator lastExpected_ = folders_.end();
    decltype(folders_)::iterator lastChild_ = folders_.end();
};

} // namespace twinlantern
