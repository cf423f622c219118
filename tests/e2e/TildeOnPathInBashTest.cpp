// bash runs a command from a PATH entry written "~/bin" (export PATH="~/bin:$PATH"): a tool
// that ran so before the shell integration must still run once the shims stand in front.
#include "tests/support/FakeTools.h"
#include "tests/support/Programs.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace twinlantern;
using namespace twinlantern::testing;

namespace {

const std::string helpers = TL_HELPERS_DIR;

} // namespace

TEST(TildeOnPathInBash, AToolThatRanBeforeTheInstallRunsThroughTheShimAfter) {
    if (!exists("/bin/bash")) {
        GTEST_SKIP() << "bash is not installed";
    }
    TempHome home;
    FakeTool claude(home.dir / "bin", "claude");
    writeFile(home.dir / ".bashrc", "# mine\n");
    const auto bash = [&](const std::string& command, const std::string& path) {
        return runProgram("/bin/bash", {"bash", "-c", command},
                          {{"HOME", home.home()}, {"PATH", path}}, {.cwd = home.home()});
    };

    RunResult r = bash("claude before", "~/bin");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(claude.calls(), std::vector<std::string>{"before"});

    r = runProgram(helpers + "/twinlantern", {"twinlantern", "shell", "install", "--yes"},
                   {{"HOME", home.home()}, {"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = bash(". ~/.bashrc; command -v claude; claude after", "~/bin");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, home.paths.shimDirectory() + "/claude\n");
    const auto got = claude.received();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->argv, (std::vector<std::string>{home.dir / "bin/claude", "after"}));
    EXPECT_EQ(got->env.at("TWINLANTERN_SHIM_DEPTH"), "1") << "went through the shim";

    // "~user" and other relative entries never count, even where the folder they name from
    // here holds the tool.
    FakeTool(home.dir / "x", "claude");
    FakeTool(home.dir / "~tl-nobody/bin", "claude");
    for (const std::string path : {"./x", "x", "~tl-nobody/bin"}) {
        r = bash(". ~/.bashrc; claude", path);
        EXPECT_EQ(r.exitCode, 127) << path;
        EXPECT_EQ(r.err,
                  "twinlantern: couldn't find the real `claude` on your PATH. Is it installed?\n")
            << path;
    }
}
