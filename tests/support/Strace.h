#pragma once

#include <string>
#include <vector>

namespace twinlantern::testing {

// strace runs a program with chosen system calls made to fail, for tests of what a
// failure at each step leaves behind.
namespace Strace {

inline constexpr const char* program = "/usr/bin/strace";

// Empty when strace can trace here, else why not, for GTEST_SKIP().
std::string whyNot();

// The argv that runs command under strace, writing the calls of `trace` (a comma-separated
// list) to log, with those of `fail` numbered as `when` says (strace's "when=") failing
// as `how` says ("error=ENOSPC", "signal=SIGKILL"); nothing fails when `when` is empty.
std::vector<std::string> argv(const std::string& log, const std::string& trace,
                              const std::string& fail, const std::string& when,
                              const std::vector<std::string>& command,
                              const std::string& how = "error=ENOSPC");

} // namespace Strace

} // namespace twinlantern::testing
