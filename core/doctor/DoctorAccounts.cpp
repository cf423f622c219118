// The deep checks: each terminal tool's sign-in status per profile, and profiles
// that share one account.
#include "core/doctor/Doctor.h"

#include "core/base/ShellQuote.h"
#include "core/base/Text.h"
#include "core/tools/ToolRegistry.h"

namespace twinlantern {

namespace {

// Joins whichever of email, organization name, plan and method are present, in that order, with "
// · " between them; for example an email and a plan with no organization or method give "email ·
// plan", and an account with none of the four gives an empty string.
std::string accountDetail(const AccountInfo& account) {
    std::string detail;
    for (const auto& field :
         {account.email, account.organizationName, account.plan, account.method}) {
        if (field) {
            detail += (detail.empty() ? "" : " · ") + *field;
        }
    }
    return detail;
}

} // namespace

// For each terminal-tool adapter, asks the status of every profile that uses that tool and makes
// one check per profile and tool pair, then adds one warning for each account key that two or more
// of those profiles share.
std::vector<DoctorCheck> Doctor::accountChecks(const ProfileDocument& document) const {
    std::vector<DoctorCheck> checks;
    for (const auto& adapter : ToolRegistry::cliAdapters(context)) {
        const ToolKind kind = adapter->kind();
        const std::string tool = rawValue(kind);
        // Account key and the names signed in to it, in the order first seen.
        std::vector<std::pair<std::string, std::vector<std::string>>> groups;
        for (const Profile& profile : document.profiles) {
            if (!profile.uses(kind)) {
                continue;
            }
            // Called once per profile, in document order, and each call finishes before the next
            // profile is asked.
            const ToolStatus status = adapter->status(profile);
            // The id joins profile id and tool name so every profile and tool pair gets its own
            // check id; the name is shortened so a very long name can't bloat the headline.
            DoctorCheck check{"status." + profile.id.rawValue + "." + tool, DoctorCheck::Level::ok,
                              text::shortened(profile.name, text::quotedNameLimit) + " · " +
                                  displayName(kind) + ": " + status.label(),
                              std::nullopt, std::nullopt};
            switch (status.state) {
            case ToolStatus::Case::signedIn:
                check.detail = accountDetail(status.account);
                // Only a signed-in status that yields an account key joins a group; a signed-in
                // status without a key still gets its check but is never compared with others.
                if (auto key = status.account.sameAccountKey()) {
                    // A linear search keeps groups in first-seen order, so names appear in
                    // document order; for example, if profiles A, B and C are signed in and A and
                    // C share a key, the warning reads "A and C".
                    auto group = std::find_if(groups.begin(), groups.end(),
                                              [&](const auto& g) { return g.first == *key; });
                    if (group == groups.end()) {
                        group = groups.insert(groups.end(), {*key, {}});
                    }
                    group->second.push_back(text::shortened(profile.name, text::quotedNameLimit));
                }
                break;
            case ToolStatus::Case::ready:
                break;
            case ToolStatus::Case::needsAttention:
                check.level = DoctorCheck::Level::warning;
                check.detail = status.message;
                // The profile name is shell-quoted so a name with spaces or quotes pastes into a
                // terminal as one word.
                check.fix = "Sign in again: `" + commandName + " login " +
                            ShellQuote::quote(profile.name) + " " + tool + "`.";
                break;
            case ToolStatus::Case::notInstalled:
            case ToolStatus::Case::notSetUp:
                check.level = DoctorCheck::Level::info;
                break;
            }
            checks.push_back(std::move(check));
        }
        // A group with one name is an ordinary sign-in and is skipped; every group of two or more
        // gives its own warning, and all of them share the id "account.same.<tool>".
        for (const auto& [key, names] : groups) {
            if (names.size() < 2) {
                continue;
            }
            checks.push_back(
                {"account.same." + tool, DoctorCheck::Level::warning,
                 text::joined(names, " and ") + " use the same " + displayName(kind) + " account",
                 "Profiles are meant to keep separate accounts apart.",
                 "Sign one of them in to a different account, or merge the profiles."});
        }
    }
    return checks;
}

} // namespace twinlantern
