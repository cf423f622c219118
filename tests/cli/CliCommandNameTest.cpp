// Commands the messages name can be pasted: `twinlantern` when PATH finds this program,
// its path otherwise (a first install runs from the build, before it is on PATH).
#include "tests/cli/CliFixture.h"

#include "core/doctor/DoctorCheck.h"
#include "core/shell/ShellIntegration.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

using namespace twinlantern;
using namespace twinlantern::testing;
using ::testing::HasSubstr;

namespace {

class CliCommandName : public CliFixture {
protected:
    // PATH with the fake tools but not the built programs.
    Environment withoutTool() const {
        return {{"HOME", home.home()}, {"PATH", tools + ":/usr/bin:/bin"}};
    }
    RunResult paste(const std::string& command, const Environment& e) const {
        return runProgram("/bin/sh", {"sh", "-c", command}, e, {.cwd = home.home()});
    }
    std::vector<DoctorCheck> checks(const Environment& e) const {
        const RunResult r = run({"doctor", "--json"}, e);
        return nlohmann::json::parse(r.out).get<std::vector<DoctorCheck>>();
    }
};

TEST_F(CliCommandName, AFirstInstallFromTheBuildNamesThePathAndItRuns) {
    const Environment e = withoutTool();
    const RunResult refused = run({"shell", "install"}, e);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "twinlantern: Not asking without a terminal, so nothing was changed. "
                           "Run `" +
                               program() + " shell install --yes` to go ahead.\n");
    const std::vector<std::string> quoted = backquoted(refused.err);
    ASSERT_EQ(quoted.size(), 1u);
    const RunResult pasted = paste(quoted[0], e);
    EXPECT_EQ(pasted.exitCode, 0) << pasted.err;
    EXPECT_TRUE(ShellIntegration(home.paths, e).status().isInstalled());

    const RunResult removal = run({"shell", "uninstall"}, e);
    EXPECT_THAT(removal.err, HasSubstr("`" + program() + " shell uninstall --yes`"));
    const RunResult usage = run({"shell", "bogus"}, e);
    EXPECT_THAT(usage.err, HasSubstr("Run `" + program() + " shell --help` for more."));
}

// What PATH finds decides: this very file (through a linked folder too) is plain
// `twinlantern`; another program of that name is not.
TEST_F(CliCommandName, PlainOnlyWhenPathFindsThisSameProgram) {
    const std::string linked = home.dir / "linked";
    ASSERT_EQ(::symlink(helpers().c_str(), linked.c_str()), 0);
    const std::string other = home.dir / "other";
    writeFile(other + "/twinlantern", "#!/bin/sh\necho an older twinlantern\n", 0755);
    struct Case {
        const char* name;
        std::string path;
        std::string command;
    };
    const Case cases[] = {
        {"the build on PATH", helpers() + ":/usr/bin:/bin", "twinlantern"},
        {"a linked folder", linked + ":/usr/bin:/bin", "twinlantern"},
        {"an entry \"~/…\", as bash reads it", "~/linked:/usr/bin:/bin", "twinlantern"},
        {"another twinlantern first", other + ":" + helpers() + ":/usr/bin:/bin", program()},
        {"no PATH", "", program()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Environment e{{"HOME", home.home()}};
        if (!c.path.empty()) {
            e["PATH"] = c.path;
        }
        EXPECT_THAT(run({"shell", "install"}, e).err,
                    HasSubstr("Run `" + c.command + " shell install --yes` to go ahead."));
    }
}

// A path the shell would split is quoted, and still runs as pasted.
TEST_F(CliCommandName, APathWithSpacesIsQuoted) {
    const std::string folder = home.dir / "my tools";
    writeFile(folder + "/twinlantern", readFile(program()), 0755);
    const RunResult usage = runProgram(folder + "/twinlantern", {"twinlantern", "shell", "bogus"},
                                       withoutTool(), {.cwd = home.home()});
    EXPECT_THAT(usage.err, HasSubstr("Run `'" + folder + "/twinlantern' shell --help` for more."));
    const std::vector<std::string> quoted = backquoted(usage.err);
    ASSERT_EQ(quoted.size(), 1u);
    const RunResult help = paste(quoted[0], withoutTool());
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_THAT(help.out, HasSubstr("install"));
}

// The doctor's fixes, its own and the launchers', name the same; the rule's fix runs.
TEST_F(CliCommandName, TheDoctorsFixesNameThePath) {
    store({1,
           {profile("work", "Work", Profile::Storage::managed,
                    {ToolKind::claudeCode, ToolKind::claudeDesktop})},
           {FolderRule("~/gone/**", ProfileID("work"))},
           {}});
    const Environment e = withoutTool();
    std::map<std::string, std::string> fixes;
    for (const DoctorCheck& check : checks(e)) {
        fixes[check.id] = check.fix.value_or("");
    }
    EXPECT_EQ(fixes["rule.missing"],
              "Update or remove the rule: `" + program() + " rule remove '~/gone/**'`.");
    EXPECT_EQ(fixes["launcher.missing"], "Run `" + program() + " launchers install`.");
    EXPECT_THAT(fixes["shim.claude-code"], HasSubstr("`" + program() + " shell install`"));
    const RunResult removed = paste(backquoted(fixes["rule.missing"]).at(0), e);
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_TRUE(load().rules.empty());
}

// The errors the core raises name the command the same way, and it runs as pasted.
TEST_F(CliCommandName, ErrorsNameThePath) {
    store({1, {profile("work", "Work")}, {}, {}});
    const Environment e = withoutTool();
    const RunResult unknown = run({"login", "Nobody", "codex"}, e);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.err, "twinlantern: There's no profile called \u201CNobody\u201D. Run `" +
                               program() + " profile list` to see them.\n");
    const RunResult listed = paste(backquoted(unknown.err).at(0), e);
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("Work"));

    // With the tool on PATH the plain name stays.
    Environment onPath = e;
    onPath["PATH"] = helpers() + ":" + e.at("PATH");
    EXPECT_THAT(run({"login", "Nobody", "codex"}, onPath).err,
                HasSubstr("Run `twinlantern profile list` to see them."));
}

} // namespace
