/*
 * Creates, lists and removes per-profile launcher bundles in home/Applications/TwinLantern, along
 * with the desktop entries that list them. generate first checks that the target app, the launcher
 * program and the profile's data folder exist. It then builds a complete bundle in a hidden
 * staging folder (program copy, icons, Info.plist, seal) and swaps it into place. Finally it
 * rewrites the profile's entry and clears older bundles of the same profile. Bundles are
 * recognised only by the profile id that listed reads from their Info.plist. Removals delete an
 * entry before the bundles it names.
 */
#include "TwinLanternMac/launchers/LauncherGenerator.h"

#include "TwinLanternMac/apps/DesktopLocator.h"
#include "TwinLanternMac/launchers/AdHocSeal.h"
#include "TwinLanternMac/launchers/IconRenderer/LauncherIcons.h"
#include "TwinLanternMac/launchers/LauncherDesktopEntry.h"
#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/PropertyList.h"
#include "core/base/Text.h"
#include "core/base/TwinLanternError.h"
#include "core/base/UniqueFd.h"
#include "core/base/Utf8Replacing.h"
#include "core/tools/DesktopInstall.h"
#include "platform/Workspace.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <memory>
#include <optional>

namespace twinlantern {

namespace {

// Our own program, a few megabytes; the limit only keeps a wrong path from bloating us.
constexpr std::size_t maxLauncherBytes = 512u << 20;

// Extended attributes set by users on Linux live in the "user." namespace, so the quarantine
// attribute is looked up under that prefix.
const char* const quarantineAttribute = "user.com.apple.quarantine";

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

void makeFolder(const std::string& path) {
    if (auto made = makeDirectories(path, 0755); !made) {
        throw TwinLanternError::ioErrno("create " + path, made.error().value());
    }
}

void writeFile(const std::string& path, std::string_view bytes, mode_t mode) {
    if (auto written = writeFileAtomically(path, bytes, mode); !written) {
        throw TwinLanternError::ioErrno("write " + path, written.error().code.value());
    }
}

// Works on its own copy of s and returns it.
std::string replaced(std::string s, char from, char to) {
    for (char& c : s) {
        if (c == from) {
            c = to;
        }
    }
    return s;
}

// Whether XML gives the text back as it is: no C0 control but tab and line feed (a
// carriage return comes back as a line feed, the others make the file ill-formed) and
// neither U+FFFE nor U+FFFF.
bool xmlCarries(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 && c != '\t' && c != '\n') {
            return false;
        }
        // Near the end, compare with a count of 3 sees a shorter tail, which can't equal the
        // 3-byte sequence.
        if (text.compare(i, 3, "\xEF\xBF\xBE") == 0 || text.compare(i, 3, "\xEF\xBF\xBF") == 0) {
            return false;
        }
    }
    return true;
}

// An empty result stands for a failed conversion, and the caller checks for it.
std::string binaryPropertyList(plist_t node) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &bytes, &length);
    std::string out;
    if (bytes != nullptr) {
        out.assign(bytes, length);
        plist_to_bin_free(bytes);
    }
    return out;
}

// The TLProfileID of the bundle at path (links followed), when it has one.
std::optional<std::string> bundleProfileID(const std::string& path) {
    const auto info = PropertyList::readDictionary(path + "/Contents/Info.plist");
    if (!info) {
        return std::nullopt;
    }
    return info->string(LauncherGenerator::infoKeys.profileID);
}

bool somethingAt(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// Puts staging at target: exchanged with whatever stands there, which then stands at
// staging; a plain rename when nothing does.
void swapInto(const std::string& staging, const std::string& target) {
    // RENAME_EXCHANGE swaps both names in one step, so target never stands empty. The old bundle
    // ends up at staging, where the caller deletes it.
    if (somethingAt(target)) {
        if (renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) != 0) {
            throw TwinLanternError::ioErrno("move " + staging + " to " + target, errno);
        }
        return;
    }
    if (rename(staging.c_str(), target.c_str()) != 0) {
        throw TwinLanternError::ioErrno("move " + staging + " to " + target, errno);
    }
}

} // namespace

// applications_ is worked out once, from the environment given here.
LauncherGenerator::LauncherGenerator(Paths paths, std::string launcherBinary,
                                     std::string targetBundleID, Environment environment)
    : paths_(std::move(paths)), launcherBinary_(std::move(launcherBinary)),
      targetBundleID_(std::move(targetBundleID)), environment_(std::move(environment)),
      directory_(paths_.home + "/Applications/TwinLantern"),
      applications_(LauncherDesktopEntry::applicationsDirectory(environment_, paths_.home)) {}

std::string LauncherGenerator::appName(const Profile& profile) {
    // '/' and ':' become '-' so the name stays one path component: a profile named "a/b:c" gives
    // the prefix followed by "a-b-c".
    return "Claude — " + replaced(replaced(profile.name, '/', '-'), ':', '-');
}

std::string LauncherGenerator::bundleName(const Profile& profile, std::size_t limit) {
    const std::string text = utf8Replacing(appName(profile));
    std::string name;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C0 controls and DEL each become U+FFFD, which is three bytes in UTF-8.
        if (c < 0x20 || c == 0x7F) {
            name += "\uFFFD";
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            name += "\uFFFD"; // U+0080 to U+009F
            ++i;
        } else {
            name += text[i];
        }
    }
    // Four bytes are kept back for ".app", so a 255-byte limit leaves 251. A limit of 4 or less
    // leaves none and gives an empty name.
    const std::size_t budget = limit > 4 ? limit - 4 : 0;
    if (name.size() <= budget) {
        return name;
    }
    // The most user-perceived characters that fit.
    std::size_t fits = 0, beyond = text::characterCount(name);
    // Binary search on the character count. fits always fits the budget (zero does), and beyond
    // never does, since the whole name is too long. They close in until adjacent. Only whole
    // characters are kept, so no multibyte sequence is cut.
    while (beyond - fits > 1) {
        const std::size_t middle = fits + (beyond - fits) / 2;
        if (text::firstCharacters(name, middle).size() <= budget) {
            fits = middle;
        } else {
            beyond = middle;
        }
    }
    return text::firstCharacters(name, fits);
}

std::string LauncherGenerator::appPath(const Profile& profile) const {
    // pathconf gives -1 when the limit can't be found, and NAME_MAX is used then.
    const long limit = pathconf(directory_.c_str(), _PC_NAME_MAX);
    return directory_ + "/" +
           bundleName(profile, limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX) + ".app";
}

std::string LauncherGenerator::entryPath(const ProfileID& id) const {
    return LauncherDesktopEntry::path(applications_, id.rawValue);
}

std::string LauncherGenerator::generate(const Profile& profile) const {
    // The three checks below all run before anything is written, so a failure in any of them
    // leaves every file as it was.
    const std::optional<DesktopInstall> app =
        DesktopLocator::locate(*platform::makeWorkspace(paths_, environment_), targetBundleID_);
    if (!app) {
        throw TwinLanternError::unsupported(
            "Claude Desktop isn't installed, so there's nothing to make a launcher for.");
    }
    if (!PathUtil::isExecutableFile(launcherBinary_)) {
        throw TwinLanternError::io("Couldn't find twinlantern-launcher at " + launcherBinary_ +
                                   ".");
    }
    const auto dataDirectory = paths_.dataDirectory(ToolKind::claudeDesktop, profile.id);
    if (!dataDirectory) {
        throw TwinLanternError::invalidProfile(
            "“" + text::shortened(profile.id.rawValue, text::quotedNameLimit) +
            "” isn't a valid profile id.");
    }
    makeFolder(directory_);

    const std::string target = appPath(profile);
    // The staging name comes from the profile id, so each profile has its own. Leftovers from a
    // build cut short are cleared first.
    const std::string staging = directory_ + "/.staging-" + profile.id.rawValue + ".app";
    (void)removeTreeWithoutFollowing(staging);
    // This is read before the swap: the profile id of whatever bundle stands at target now, or an
    // empty string.
    const std::string displaced = bundleProfileID(target).value_or("");
    // Any failure while building or swapping clears the staging folder and rethrows. Because the
    // swap is the last step, the bundle at target then stays as it was.
    try {
        const std::string contents = staging + "/Contents";
        makeFolder(contents + "/MacOS");
        makeFolder(contents + "/Resources");

        const ErrorOr<std::string> launcher = readWholeFile(launcherBinary_, maxLauncherBytes);
        if (!launcher) {
            throw TwinLanternError::ioErrno("read " + launcherBinary_, launcher.error().value());
        }
        writeFile(contents + "/MacOS/launcher", *launcher, 0755);

        writeLauncherIcons(app->path, profile.color, profile.badge,
                           contents + "/Resources/AppIcon.icns",
                           contents + "/Resources/AppIcon.png", entryIconPixels);

        const std::string name = appName(profile);
        std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree> info(plist_new_dict());
        const auto set = [&](const char* key, plist_t value) {
            plist_dict_set_item(info.get(), key, value);
        };
        // A single value XML can't carry sets xml false for the whole list.
        bool xml = true;
        const auto setString = [&](const char* key, const std::string& value) {
            xml = xml && xmlCarries(value);
            set(key, plist_new_string(value.c_str()));
        };
        setString("CFBundleIdentifier", bundleIDPrefix + profile.id.rawValue);
        setString("CFBundleName", name);
        setString("CFBundleDisplayName", name);
        setString("CFBundleExecutable", "launcher");
        setString("CFBundleIconFile", "AppIcon");
        setString("CFBundlePackageType", "APPL");
        setString("CFBundleShortVersionString", "1.0");
        setString("CFBundleVersion", std::to_string(version));
        setString("LSMinimumSystemVersion", "14.0");
        set("LSUIElement", plist_new_bool(1));
        setString("NSAppleEventsUsageDescription",
                  "Brings this profile's Claude window back to the front.");
        setString("NSHumanReadableCopyright", "TwinLantern launcher for “" + profile.name + "”");
        setString(infoKeys.profileID, profile.id.rawValue);
        // This is an empty string for profiles whose storage is not managed.
        setString(infoKeys.dataDir,
                  profile.storage == Profile::Storage::managed ? *dataDirectory : std::string());
        setString(infoKeys.target, targetBundleID_);
        setString(infoKeys.lock, paths_.supportDirectory() + "/desktop");
        set(infoKeys.version, plist_new_uint(version));
        // A name XML can't give back exactly goes into the binary form, which holds any text.
        const std::string plist =
            xml ? propertyListXml(info.get()) : binaryPropertyList(info.get());
        if (plist.empty()) {
            throw TwinLanternError::ioErrno("write " + contents + "/Info.plist", EIO);
        }
        writeFile(contents + "/Info.plist", plist, 0644);

        // The seal is made last, after every file in Contents is written, since it hashes them
        // all.
        sealBundle(staging);
        swapInto(staging, target);
    } catch (...) {
        (void)removeTreeWithoutFollowing(staging);
        throw;
    }
    // What came out of the swap: the previous bundle at that path.
    (void)removeTreeWithoutFollowing(staging);

    // Two names can meet in one bundle path: the profile that had it keeps no entry that
    // would now open this one.
    if (!displaced.empty() && displaced != profile.id.rawValue) {
        // A different profile's bundle stood at target and has been replaced, so that profile's
        // entry is dropped.
        removeEntry(ProfileID(displaced));
    }
    // The entry names the new bundle before the old ones go: whatever fails, it runs a
    // program that is there.
    LauncherDesktopEntry::write(
        entryPath(profile.id),
        LauncherDesktopEntry::text(appName(profile), target + "/Contents/MacOS/launcher",
                                   target + "/Contents/Resources/AppIcon.png",
                                   profile.id.rawValue));
    // Other bundles of this profile under older names, as after a rename, are removed. A bundle
    // that can't be moved to staging stays.
    for (const Installed& other : installed()) {
        if (other.profileID == profile.id && other.path != target) {
            // Deleted at the staging path, which the next build clears: a deletion cut
            // short leaves no half bundle under a name that nothing lists or removes.
            if (rename(other.path.c_str(), staging.c_str()) == 0) {
                (void)removeTreeWithoutFollowing(staging);
            }
        }
    }
    LauncherDesktopEntry::noteChanged(applications_, environment_);
    return target;
}

bool LauncherGenerator::removeEntry(const ProfileID& id) const {
    // An invalid id counts as removed without touching the file system, and so does an entry that
    // is already absent. errno is read only after unlink has failed.
    return !id.isValid() || unlink(entryPath(id).c_str()) == 0 || errno == ENOENT;
}

void LauncherGenerator::removeLaunchers(const ProfileID& id) const {
    // The entry first: left behind, it would run a program that is gone. While it stays,
    // so do the bundles.
    if (removeEntry(id)) {
        // Bundles are removed only once their entry is gone.
        for (const Installed& launcher : installed()) {
            if (launcher.profileID == id) {
                (void)removeTreeWithoutFollowing(launcher.path);
            }
        }
    }
    LauncherDesktopEntry::noteChanged(applications_, environment_);
}

std::vector<LauncherGenerator::Installed> LauncherGenerator::installed() const {
    return listed(nullptr);
}

// When given, whole is set false if a read error might have hidden a launcher. A missing folder
// counts as a complete listing. Nothing here sets whole true, so the caller starts it at true.
std::vector<LauncherGenerator::Installed> LauncherGenerator::listed(bool* whole) const {
    std::vector<Installed> out;
    UniqueDir dir(opendir(directory_.c_str()));
    if (!dir) {
        if (whole != nullptr) {
            *whole = errno == ENOENT || errno == ENOTDIR;
        }
        return out;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = readdir(dir.get());
        if (entry == nullptr) {
            if (whole != nullptr && errno != 0) {
                *whole = false;
            }
            break;
        }
        const std::string name = entry->d_name;
        // Hidden names, including the ".staging-" folders, are skipped, and so are names not
        // ending in ".app".
        if (name.empty() || name.front() == '.' || name.size() < 4 ||
            name.compare(name.size() - 4, 4, ".app") != 0) {
            continue;
        }
        const std::string path = directory_ + "/" + name;
        const auto info = PropertyList::readDictionary(path + "/Contents/Info.plist");
        if (!info) {
            // Anything but "no property list there" might have hidden a launcher.
            const int error = info.error().value();
            // These errors mean that no property list is there, so they leave the listing whole.
            if (whole != nullptr && error != ENOENT && error != ENOTDIR && error != EINVAL &&
                error != EISDIR && error != EFBIG && error != ELOOP && error != ENAMETOOLONG) {
                *whole = false;
            }
            continue;
        }
        // A bundle whose Info.plist has no profile id is not listed.
        if (std::optional<std::string> id = info->string(infoKeys.profileID)) {
            out.push_back({path, ProfileID(std::move(*id)), isQuarantined(path)});
        }
    }
    return out;
}

bool LauncherGenerator::isQuarantined(const std::string& path) {
    // With a size of 0, getxattr returns the attribute's size, or -1 when the attribute is absent.
    return getxattr(path.c_str(), quarantineAttribute, nullptr, 0) >= 0;
}

void LauncherGenerator::removeAll() const {
    for (const Installed& launcher : installed()) {
        // As in removeLaunchers: no entry may outlive its bundle.
        if (removeEntry(launcher.profileID)) {
            (void)removeTreeWithoutFollowing(launcher.path);
        }
    }
    // rmdir removes only an empty folder. If anything is left the folder stays, and the error is
    // ignored.
    rmdir(directory_.c_str());
    removeStrayEntries();
}

void LauncherGenerator::removeStrayEntries() const {
    const std::string prefix = "app.twinlantern.launcher.", suffix = ".desktop";
    std::vector<ProfileID> stray;
    {
        // The folder is closed at the end of this block, before listed opens the launcher folder.
        UniqueDir dir(opendir(applications_.c_str()));
        if (!dir) {
            return;
        }
        while (const dirent* entry = readdir(dir.get())) {
            const std::string name = entry->d_name;
            // Requiring a longer name keeps the extracted id non-empty.
            if (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) &&
                name.ends_with(suffix)) {
                stray.emplace_back(
                    name.substr(prefix.size(), name.size() - prefix.size() - suffix.size()));
            }
        }
    }
    // A launcher that a failed read hid would lose its entry here.
    bool whole = true;
    for (const Installed& launcher : listed(&whole)) {
        std::erase(stray, launcher.profileID);
    }
    // When any read failed, no entry is removed.
    if (!whole) {
        return;
    }
    for (const ProfileID& id : stray) {
        removeEntry(id);
    }
    LauncherDesktopEntry::noteChanged(applications_, environment_);
}

std::vector<DoctorCheck> LauncherGenerator::doctorChecks(const ProfileDocument& document) const {
    // One listing feeds all three checks below.
    const std::vector<Installed> launchers = installed();
    std::vector<DoctorCheck> checks;
    for (const Installed& launcher : launchers) {
        // Each quarantined launcher gives one warning.
        if (launcher.quarantined) {
            checks.push_back({"launcher.quarantine", DoctorCheck::Level::warning,
                              "A Claude launcher is quarantined",
                              paths_.abbreviate(launcher.path) + " will be blocked by Gatekeeper.",
                              "Rebuild it: `twinlantern launchers install`."});
        }
    }
    for (const Installed& launcher : launchers) {
        // These are launchers whose profile id the document no longer has.
        if (document.profile(launcher.profileID) == nullptr) {
            checks.push_back({"launcher.orphan", DoctorCheck::Level::warning,
                              "A launcher belongs to a deleted profile",
                              paths_.abbreviate(launcher.path),
                              "Run `twinlantern launchers install` to tidy up."});
        }
    }
    // Each profile using ToolKind::claudeDesktop that has no launcher at all gets one info-level
    // note.
    for (const Profile& profile : document.profiles) {
        if (!profile.uses(ToolKind::claudeDesktop)) {
            continue;
        }
        bool found = false;
        for (const Installed& launcher : launchers) {
            found = found || launcher.profileID == profile.id;
        }
        if (!found) {
            checks.push_back({"launcher.missing", DoctorCheck::Level::info,
                              text::shortened(profile.name, text::quotedNameLimit) +
                                  " has no Claude launcher yet",
                              "Optional: a Dock-friendly “" +
                                  text::shortened(appName(profile), text::quotedNameLimit) +
                                  "” app.",
                              "Run `twinlantern launchers install`."});
        }
    }
    return checks;
}

} // namespace twinlantern
