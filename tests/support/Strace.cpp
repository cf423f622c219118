/*
 * Checks whether strace is installed and can actually trace here, and builds the argv that runs a
 * command under strace with chosen calls logged and, optionally, made to fail.
 */
#include "tests/support/Strace.h"

#include "tests/support/Programs.h"
#include "tests/support/TestSupport.h"

namespace twinlantern::testing::Strace {

std::string whyNot() {
    if (!exists(program)) {
        return "strace is not installed (scripts/install-deps installs it)";
    }
    const RunResult probe =
        runProgram(program, {"strace", "-qq", "-o", "/dev/null", "/bin/true"}, {});
    return probe.exitCode == 0 ? std::string() : "strace can't trace here: " + probe.err;
}

std::vector<std::string> argv(const std::string& log, const std::string& trace,
                              const std::string& fail, const std::string& when,
                              const std::vector<std::string>& command, const std::string& how) {
    std::vector<std::string> out{"strace", "-qq", "-o", log, "-e", "trace=" + trace};
    if (!when.empty()) {
        // For example fail "write", when "3" and the default how give
        // "inject=write:error=ENOSPC:when=3".
        out.insert(out.end(), {"-e", "inject=" + fail + ":" + how + ":when=" + when});
    }
    out.insert(out.end(), command.begin(), command.end());
    return out;
}

} // namespace twinlantern::testing::Strace
