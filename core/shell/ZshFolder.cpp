#include "core/shell/ZshFolder.h"

#include "core/base/PathUtil.h"
#include "core/tools/ProcessRunner.h"

namespace twinlantern {

Environment ZshFolder::completed(const Environment& environment, const std::string& home,
                                 double timeoutSeconds) {
    const auto shell = environment.find("SHELL");
    if (environment.contains("ZDOTDIR") || shell == environment.end() ||
        !shell->second.starts_with("/") || PathUtil::lastComponent(shell->second) != "zsh" ||
        !PathUtil::isExecutableFile(shell->second)) {
        return environment;
    }
    // Not interactive: zsh reads .zshenv, where ZDOTDIR belongs, and nothing that could
    // wait for a terminal. In a session of its own, the timeout reaches whatever
    // .zshenv started; what it printed before counts, as a child left holding the
    // output keeps the run open to the end.
    Environment child = environment;
    child["HOME"] = home;
    child["TERM"] = "dumb";
    ProcessOptions options;
    options.ownSession = true;
    const std::string print =
        "printf '" + std::string(marker) + "%s" + std::string(marker) + "' \"${ZDOTDIR-}\"";
    const ProcessResult result =
        ProcessRunner::runSync(shell->second, {"-c", print}, child, timeoutSeconds, options);
    const std::string& out = result.stdoutText;
    const auto first = out.find(marker);
    const auto start = first == std::string::npos ? first : first + marker.size();
    const auto end = start == std::string::npos ? start : out.find(marker, start);
    if (end == std::string::npos || end == start) {
        return environment;
    }
    Environment completed = environment;
    completed["ZDOTDIR"] = out.substr(start, end - start);
    return completed;
}

} // namespace twinlantern
