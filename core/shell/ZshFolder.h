#pragma once

#include "core/base/Paths.h"

#include <string>
#include <string_view>

namespace twinlantern::ZshFolder {

// Printed by zsh around ZDOTDIR's value, so what its start-up files print is ignored.
inline constexpr std::string_view marker = "__TWINLANTERN_ZDOTDIR__";
inline constexpr double defaultTimeoutSeconds = 5;

// `environment` with ZDOTDIR as the user's zsh sets it in its .zshenv, for the places that
// choose or read the zsh file: a program run from bash or from the desktop has no ZDOTDIR,
// and zsh would never read the ~/.zshrc it would pick. Asks only when ZDOTDIR is missing
// and SHELL names an installed zsh; runs it once without a terminal, bounded by the
// timeout, and on any failure gives the environment unchanged. Blocking; the shims never
// call it.
Environment completed(const Environment& environment, const std::string& home,
                      double timeoutSeconds = defaultTimeoutSeconds);

} // namespace twinlantern::ZshFolder
