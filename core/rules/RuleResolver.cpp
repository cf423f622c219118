/*
 * Chooses the profile for a folder from three sources in turn: a dotfile, a folder rule, and the
 * document's cliDefault. resolveFolder normalises the folder and, when it differs, adds its real
 * path as a second candidate. Among rules whose profile exists, it keeps the one whose folder, as
 * written or real, holds a candidate and has the most components. nearestDotfile then finds the
 * nearest .twinlantern file, which wins only when its folder lies strictly below that rule's
 * folder. One RealPaths instance serves the whole call: it trusts the folder's real path, is told
 * of every rule folder through expect before any resolve, and then resolves rule folders and the
 * dotfile's folder.
 */
#include "core/rules/RuleResolver.h"

#include "core/base/PathUtil.h"
#include "core/base/Text.h"
#include "core/rules/DotfileSearch.h"
#include "core/rules/RealPaths.h"

#include <algorithm>
#include <utility>

namespace twinlantern {

namespace {

// A reference quoted in a warning is cut to a profile name's length: the file is anyone's.
constexpr std::size_t referenceQuoteLimit = 40;

std::string quotedPath(std::string_view path) {
    return text::shortened(path, text::quotedPathLimit);
}

// `PathUtil::normalize(PathUtil::expandTilde(path, home))` with one string built:
// the pieces after "~" follow the pieces of the home folder.
std::string expandedFolder(std::string_view path, std::string_view home) {
    // Only "~" and "~/..." expand; "~name" goes to PathUtil::normalize as written. Leading slashes
    // after "~" are stripped, so "~//code" with home "/home/u" is normalised as "code" with the
    // home folder as its base.
    if (path == "~" || path.starts_with("~/")) {
        path.remove_prefix(1);
        while (path.starts_with('/')) {
            path.remove_prefix(1);
        }
        return PathUtil::normalize(path, home);
    }
    return PathUtil::normalize(path);
}

// A folder as written and, when it differs, as the file system has it: the two
// forms without repeats.
struct Forms {
    std::string written;
    std::optional<std::string> real;

    std::vector<std::string> list() const {
        std::vector<std::string> out{written};
        if (real) {
            out.push_back(*real);
        }
        return out;
    }
};

// A real form equal to the written one is dropped, so list() never repeats a folder; a failed
// resolve leaves only the written form.
Forms formsOf(std::string folder, RealPaths& realPaths) {
    std::optional<std::string> real = realPaths.resolve(folder);
    if (real && *real == folder) {
        real.reset();
    }
    return {std::move(folder), std::move(real)};
}

// forms holds both forms of the winning rule's folder, so the dotfile's position can be tested
// against each. depth is the matching form's component count.
struct BestRule {
    const FolderRule* rule = nullptr;
    std::vector<std::string> forms;
    std::size_t depth = 0;
};

} // namespace

std::optional<std::string> RuleResolver::readReference(const std::string& path) {
    return readDotfileReference(path);
}

Resolution RuleResolver::resolve(const std::string& path, const std::string& cwd) const {
    return resolveFolder(document, home, path, cwd);
}

Resolution resolveFolder(const ProfileDocument& document, const std::string& home,
                         const std::string& path, const std::string& cwd) {
    const std::string normalized = PathUtil::normalize(PathUtil::expandTilde(path, home), cwd);
    RealPaths realPaths;
    std::vector<std::string> candidates{normalized};
    // The folder itself is asked of the kernel in one go; its folders then need no lookup.
    if (std::optional<std::string> real = PathUtil::realPath(normalized)) {
        if (*real != normalized) {
            candidates.push_back(*real);
        }
        realPaths.trust(std::move(*real));
    }
    // candidates.back() is the real path when one was found, and the normalised path otherwise;
    // case sensitivity is judged on that volume.
    const std::string& real = candidates.back();
    const bool caseSensitive = PathUtil::isCaseSensitiveVolume(real);
    auto inside = [caseSensitive](const std::string& p, const std::string& ancestor) {
        return PathUtil::isSameOrInside(p, ancestor, caseSensitive);
    };
    // A rule form matches when any candidate is that folder or lies inside it.
    auto matches = [&](const std::string& form) {
        for (const auto& candidate : candidates) {
            if (inside(candidate, form)) {
                return true;
            }
        }
        return false;
    };

    // A rule naming no profile is skipped; sorted ids spare a search of the profiles
    // per rule.
    std::vector<std::string_view> ids;
    ids.reserve(document.profiles.size());
    for (const auto& profile : document.profiles) {
        ids.push_back(profile.id.rawValue);
    }
    // Sorting lets each rule's profile id be checked with binary_search instead of a scan.
    std::sort(ids.begin(), ids.end());
    std::vector<std::pair<const FolderRule*, std::string>> rules;
    rules.reserve(document.rules.size());
    for (const auto& rule : document.rules) {
        if (std::binary_search(ids.begin(), ids.end(), std::string_view(rule.profileID.rawValue))) {
            rules.emplace_back(&rule, expandedFolder(rule.folderPath(), home));
            // Every rule folder is announced before the first resolve below, so the per-folder
            // counts are complete when lookups begin.
            realPaths.expect(rules.back().second);
        }
    }

    BestRule best;
    for (auto& [rule, folder] : rules) {
        const Forms forms = formsOf(std::move(folder), realPaths);
        for (const std::string* form : {&forms.written, forms.real ? &*forms.real : nullptr}) {
            if (form == nullptr || !matches(*form)) {
                continue;
            }
            const std::size_t depth = PathUtil::componentCount(*form);
            // The comparison is strict, so on equal depth the rule met first in document order
            // keeps its place.
            if (best.rule == nullptr || depth > best.depth) {
                best = {rule, forms.list(), depth};
            }
        }
    }

    Resolution result;
    const Profile* dotfileProfile = nullptr;
    std::string dotfilePath;
    std::vector<std::string> dotfileForms;
    // The search starts from each candidate, and its warnings come first in the result.
    DotfileSearch search = nearestDotfile(candidates);
    result.warnings = std::move(search.warnings);
    if (auto& found = search.found) {
        dotfileProfile = document.profileNamed(found->reference);
        // A dotfile naming an unknown profile only warns and is otherwise ignored, so a rule or
        // the default still applies.
        if (dotfileProfile == nullptr) {
            result.warnings.push_back(quotedPath(found->path) + " names \u201C" +
                                      text::shortened(found->reference, referenceQuoteLimit) +
                                      "\u201D, but there's no profile with that name.");
        } else {
            dotfilePath = std::move(found->path);
            dotfileForms = formsOf(PathUtil::parent(dotfilePath), realPaths).list();
        }
    }

    bool dotfileWins = dotfileProfile != nullptr;
    if (dotfileWins && best.rule != nullptr) {
        // Only a file strictly below the rule's folder takes over from the rule.
        dotfileWins = false;
        for (const auto& ruleForm : best.forms) {
            for (const auto& dotForm : dotfileForms) {
                // A dotfile in the rule's own folder has the same component count and loses. For a
                // rule on "/p", "/p/.twinlantern" leaves the rule in force, while
                // "/p/sub/.twinlantern" wins.
                dotfileWins = dotfileWins ||
                              (inside(dotForm, ruleForm) && PathUtil::componentCount(dotForm) >
                                                                PathUtil::componentCount(ruleForm));
            }
        }
    }

    if (dotfileWins) {
        result.profile = *dotfileProfile;
        result.source = Resolution::Source::dotfile;
        result.dotfilePath = std::move(dotfilePath);
    } else if (best.rule != nullptr) {
        // Rules were kept only when their profile id appears among document.profiles.
        result.profile = *document.profile(best.rule->profileID);
        result.source = Resolution::Source::folderRule;
        result.rule = *best.rule;
    } else if (const Profile* fallback =
                   document.cliDefault ? document.profile(*document.cliDefault) : nullptr) {
        result.profile = *fallback;
        result.source = Resolution::Source::cliDefault;
    }
    return result;
}

} // namespace twinlantern
