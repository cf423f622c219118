#pragma once

#include "core/shell/ShellIntegration.h"

#include <optional>
#include <string>
#include <vector>

namespace twinlantern {

// The user's shell when it reads none of the files the block goes in (.zshrc, .bashrc,
// .bash_profile), so its `claude` and `codex` still run the real tools.
struct UncoveredShell {
    std::string name; // SHELL's last component: "fish", "bash", ...
    // What to do by hand, as a sentence without its full stop: "Put ~/.twinlantern/bin
    // first on its PATH by hand: add `…` at the end of ~/.config/fish/config.fish".
    std::string byHand;

    friend bool operator==(const UncoveredShell&, const UncoveredShell&) = default;
};

// SHELL, unless it is zsh, or bash with a .bashrc or .bash_profile; none when SHELL is
// unset or empty.
std::optional<UncoveredShell> uncoveredShell(const ShellIntegration& shell,
                                             const Environment& environment);

// The files that get the block which SHELL reads: the zsh file for zsh, the bash files for
// bash, every one when SHELL is unset or empty, none for other shells.
std::vector<std::string> filesReadByShell(const ShellIntegration& shell,
                                          const Environment& environment);

// For bash when ~/.bash_profile isn't there to hold the block: the file a login bash reads
// instead (~/.bash_login, else ~/.profile), which may read .bashrc and then change PATH after
// its block; none when neither is there.
std::optional<std::string> bashLoginFile(const ShellIntegration& shell,
                                         const Environment& environment);

// The line that puts the shim folder first in a POSIX shell's start-up file.
inline constexpr std::string_view posixShimLine = "export PATH=\"$HOME/.twinlantern/bin:$PATH\"";

// "a", "a and b", "a, b and c".
std::string joinedWithAnd(const std::vector<std::string>& items);

} // namespace twinlantern
