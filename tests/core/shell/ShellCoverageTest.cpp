/*
 * Checks, one table row at a time, what uncoveredShell reports for the login shell named in SHELL.
 * The result is either nothing, when that shell reads a file the block is written to, or the
 * shell's name plus the line to add by hand. Each row gets a fresh ShellHome, where the listed
 * dotfiles are written with placeholder text. The row's extra variables are merged into the home's
 * environment, SHELL is set only when the row gives one, and the result is compared with the
 * expected value.
 */
#include "core/shell/ShellCoverage.h"
#include "tests/support/ShellFixtures.h"

#include <gtest/gtest.h>

using namespace twinlantern;
using namespace twinlantern::testing;

// Which login shells read a file the block goes in, and what the others are told to add.
TEST(ShellCoverage, EachShellAndWhatItNeedsByHand) {
    // Shared start of every hand-edit message; the shell-specific instruction follows after ": ",
    // or after ", " for a shell with no known start-up file.
    const std::string put = "Put ~/.twinlantern/bin first on its PATH by hand";
    // sh, dash, ksh and a bash that has only .profile all expect this same ~/.profile instruction.
    const std::string profile =
        put + ": add `export PATH=\"$HOME/.twinlantern/bin:$PATH\"` at the end of ~/.profile";
    // One row: a trace label, the SHELL value, the dotfiles to create, extra environment variables
    // and the expected report.
    struct Case {
        const char* name;
        // nullopt means the loop never assigns SHELL for this row.
        std::optional<std::string> shell;
        // Names relative to the home folder; each is created with the same placeholder line, so
        // only a file's presence matters.
        std::vector<std::string> files;
        Environment more;
        // nullopt when the block reaches the shell, and also for a missing or empty SHELL.
        std::optional<UncoveredShell> expected;
    };
    // The rows fix several rules. The reported name is the last component of SHELL, so
    // "/usr/bin/nu" gives "nu". An absolute XDG_CONFIG_HOME with a trailing slash still yields a
    // single slash before "fish". A relative one such as "conf" is ignored in favour of ~/.config.
    const Case cases[] = {
        {"zsh, no file yet", "/bin/zsh", {}, {}, std::nullopt},
        {"zsh elsewhere", "/opt/homebrew/bin/zsh", {}, {}, std::nullopt},
        {"bash with .bashrc", "/bin/bash", {".bashrc"}, {}, std::nullopt},
        {"bash with only .bash_profile", "/bin/bash", {".bash_profile"}, {}, std::nullopt},
        {"bash with only .profile", "/bin/bash", {".profile"}, {}, UncoveredShell{"bash", profile}},
        // A login bash reads .bash_login instead of .profile when it is there.
        {"bash with .bash_login",
         "/bin/bash",
         {".bash_login", ".profile"},
         {},
         UncoveredShell{"bash", put + ": add `export PATH=\"$HOME/.twinlantern/bin:$PATH\"` at "
                                      "the end of ~/.bash_login"}},
        {"sh", "/bin/sh", {".profile"}, {}, UncoveredShell{"sh", profile}},
        {"dash", "/usr/bin/dash", {}, {}, UncoveredShell{"dash", profile}},
        {"ksh", "/bin/ksh", {}, {}, UncoveredShell{"ksh", profile}},
        {"fish",
         "/usr/bin/fish",
         {".bashrc"},
         {},
         UncoveredShell{"fish", put + ": add `fish_add_path --path --move ~/.twinlantern/bin` at "
                                      "the end of ~/.config/fish/config.fish"}},
        {"fish with its config elsewhere",
         "/usr/bin/fish",
         {},
         {{"XDG_CONFIG_HOME", "/etc/xdg-user/"}},
         UncoveredShell{"fish", put + ": add `fish_add_path --path --move ~/.twinlantern/bin` at "
                                      "the end of /etc/xdg-user/fish/config.fish"}},
        {"fish with a relative config folder",
         "/usr/bin/fish",
         {},
         {{"XDG_CONFIG_HOME", "conf"}},
         UncoveredShell{"fish", put + ": add `fish_add_path --path --move ~/.twinlantern/bin` at "
                                      "the end of ~/.config/fish/config.fish"}},
        {"tcsh",
         "/bin/tcsh",
         {},
         {},
         UncoveredShell{"tcsh", put + ": add `set path = ( ~/.twinlantern/bin $path )` at the "
                                      "end of ~/.tcshrc"}},
        // tcsh reads .cshrc only while there is no .tcshrc: a new .tcshrc would hide it.
        {"tcsh with only .cshrc",
         "/bin/tcsh",
         {".cshrc"},
         {},
         UncoveredShell{"tcsh", put + ": add `set path = ( ~/.twinlantern/bin $path )` at the "
                                      "end of ~/.cshrc"}},
        {"tcsh with both",
         "/bin/tcsh",
         {".cshrc", ".tcshrc"},
         {},
         UncoveredShell{"tcsh", put + ": add `set path = ( ~/.twinlantern/bin $path )` at the "
                                      "end of ~/.tcshrc"}},
        {"csh",
         "/bin/csh",
         {},
         {},
         UncoveredShell{"csh", put + ": add `set path = ( ~/.twinlantern/bin $path )` at the "
                                     "end of ~/.cshrc"}},
        {"a shell we don't know",
         "/usr/bin/nu",
         {},
         {},
         UncoveredShell{"nu", put + ", in its start-up file"}},
        {"no SHELL", std::nullopt, {}, {}, std::nullopt},
        {"empty SHELL", "", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellHome home;
        // Placeholder content only; an existing .bashrc or .bash_profile is what lets bash count
        // as covered.
        for (const std::string& file : c.files) {
            writeFile(home.path(file), "# mine\n");
        }
        // Copied so the row's additions never leak into the next row's fresh home.
        Environment environment = home.environment;
        environment.insert(c.more.begin(), c.more.end());
        if (c.shell) {
            environment["SHELL"] = *c.shell;
        }
        // The integration supplies the home layout, and the environment supplies SHELL and
        // XDG_CONFIG_HOME.
        EXPECT_EQ(uncoveredShell(home.integration(), environment), c.expected);
    }
}
