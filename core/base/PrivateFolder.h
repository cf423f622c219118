#pragma once

#include "core/base/UniqueFd.h"

#include <string>

namespace twinlantern {

// A folder only this user can change: a real folder at path (not a link there), owned
// by this user, that no one else may write, on a way no one else can change either. A
// folder its group may write counts as one only this user may when that group is shown
// to be this user's own private group and no ACL entry lets anyone else write
// (FolderWriters), as Debian and Ubuntu set a user up with a umask of 002. The way is
// walked from "/" a name at a time, links followed here (at most 40): every folder
// passed, those of a link's target too, belongs to root or this user and is open to
// others' writes only with the sticky bit (as /tmp is), and a link met in such a shared
// folder belongs to root or this user (its owner could swap it).
// A missing folder is made 0700 with its missing parents (0700 too; existing parents are
// left as they are), and only once the way to it was found sound, so nothing is made
// where someone else could reach it.
// Gives its descriptor, so that files are made in the folder that was checked. Throws
// TwinLanternError: "Couldn't create <path>: <reason>" when it can't be made or opened,
// "Couldn't use <path>: <why>." when it is not private, its own faults named before the
// way's ("other users may write to <folder>", "<folder or link> is owned by another
// user").
UniqueFd openPrivateFolder(const std::string& path);

// A new private folder "<parent>/<prefix>XXXXXX" (mkdtemp), made only when parent and the
// way to it are sound as above (a shared folder with the sticky bit, such as /tmp, is);
// its path, checked with openPrivateFolder. Throws TwinLanternError: "Couldn't use
// <parent>: <why>." as above (<it> for parent itself), or "Couldn't use <parent>:
// <reason>" when it can't be reached; "Couldn't create <folder>: <reason>".
std::string makePrivateFolderIn(const std::string& parent, const std::string& prefix);

} // namespace twinlantern
