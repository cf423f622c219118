#pragma once

#include "core/base/Paths.h"
#include "core/tools/ToolStatus.h"
#include "platform/Workspace.h"

#include <string>
#include <string_view>

namespace twinlantern::SignInLauncher {

// What the user reads when no terminal ran the script.
inline constexpr std::string_view terminalRefused = "Couldn't open Terminal for sign-in.";

// The title as it may reach a terminal (text::terminalSafe), so an imported name's escape
// sequences show instead of acting.
std::string inertTitle(std::string_view title);

// The script, for /bin/sh, that deletes itself first, runs the command under the title
// and PATH, says how it ended and waits for Return.
std::string scriptText(const SignInCommand& command, std::string_view title,
                       std::string_view searchPath);

// The scratch folder for the scripts, whose path no terminal splits or expands (Debian's
// xfce4-terminal takes "-e <script>" as a command line and splits it at spaces), the
// first of these that openPrivateFolder takes (made 0700 when missing; one that someone
// else owns, may write or could swap on its way is passed over):
// "$XDG_RUNTIME_DIR/twinlantern-sign-in" when the runtime folder is the user's own,
// private and its path plain; "$XDG_CACHE_HOME/twinlantern/sign-in" when that path is
// plain; "~/.cache/twinlantern/sign-in" when plain; a private folder in $TMPDIR (plain,
// and no one else may change it or its way), the one an earlier sign-in made there while
// it is still ours alone, else a new one; else the same in /tmp. Throws the last
// candidate's TwinLanternError when none can be had.
std::string scriptDirectory(const Environment& environment, const std::string& home);

// Whether a path holds only what every terminal passes on as it is.
bool isPlainPath(std::string_view path);

// Writes the script into the scratch folder, which must pass openPrivateFolder (made 0700
// when missing), as "sign-in-XXXXXXXX.command", mode 0700, made through the folder's
// checked descriptor, and opens it in a terminal; its path. Throws TwinLanternError; a
// script the terminal refused stays.
std::string openTerminal(platform::Workspace& workspace, const SignInCommand& command,
                         std::string_view title, std::string_view searchPath,
                         const std::string& scratchDirectory);

// Takes back a script that no terminal has started: true when it was still there (a
// started one has deleted itself), and then it is gone, so a late terminal runs nothing.
bool withdrawUnstarted(const std::string& scriptPath);

} // namespace twinlantern::SignInLauncher
