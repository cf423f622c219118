#pragma once

#include "core/base/UniqueFd.h"

#include <string>

namespace twinlantern {

// A folder only this user can change: a real folder at path (not a link there), owned
// by this user, that neither its group nor others may write, on a way no one else can
// change either. The way is walked from "/" a name at a time, links followed here (at
// most 40): every folder passed, those of a link's target too, belongs to root or this
// user and is open to others' writes only with the sticky bit (as /tmp is), and a link
// met in such a shared folder belongs to root or this user (its owner could swap it).
// A missing folder is made 0700 with its missing parents (0700 too; existing parents are
// left as they are), and only once the way to it was found sound, so nothing is made
// where someone else could reach it.
// Gives its descriptor, so that files are made in the folder that was checked. Throws
// TwinLanternError: "Couldn't create <path>: <reason>" when it can't be made or opened,
// "Couldn't use <path>: <why>." when it is not private, its own faults named before the
// way's ("other users may write to <the folder or link on the way>").
UniqueFd openPrivateFolder(const std::string& path);

// A new private folder "<parent>/<prefix>XXXXXX" (mkdtemp), made only when parent and the
// way to it are sound as above (a shared folder with the sticky bit, such as /tmp, is);
// its path, checked with openPrivateFolder. Throws TwinLanternError: "Couldn't use
// <parent>: other users may write to <it or a folder on its way>." or "Couldn't use
// <parent>: <reason>" when it can't be reached; "Couldn't create <folder>: <reason>".
std::string makePrivateFolderIn(const std::string& parent, const std::string& prefix);

} // namespace twinlantern
