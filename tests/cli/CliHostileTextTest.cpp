// Text from profiles, rules and `.twinlantern` files reaches the terminal escaped, and a
// cloned repository's `.twinlantern` linking out of it is never read, whichever command
// prints.
#include "tests/cli/CliFixture.h"

#include <gmock/gmock.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

using namespace twinlantern;
using namespace twinlantern::testing;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class CliHostileText : public CliFixture {};

// Any of the bidirectional controls, raw.
bool holdsBidiControl(const std::string& text) {
    for (const char* control : {"\u202A", "\u202B", "\u202C", "\u202D", "\u202E", "\u2066",
                                "\u2067", "\u2068", "\u2069", "\u200E", "\u200F", "\u061C"}) {
        if (text.find(control) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST_F(CliHostileText, BidiControlsShowEscapedInEveryCommand) {
    store({1,
           {profile("work", "Work\u202Ekrow"), profile("home", "\u2067Home\u2069\u200F")},
           {FolderRule("~/gone\u2066x/**", ProfileID("work")),
            FolderRule("~/src/**", ProfileID("home"))},
           ProfileID("work")});
    const std::string folder = dir("src/a");
    writeFile(folder + "/.twinlantern", "\u202Enobody\u061C\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> shows;
    };
    const Case cases[] = {
        {{"which"},
         {"\u201C\\u202Enobody\\u061C\u201D, but there's no profile",
          "claude  \\u2067Home\\u2069\\u200F, from the folder rule ~/src/**"}},
        {{"profile", "list"}, {"Work\\u202Ekrow (terminal default)\n", "~/gone\\u2066x/**\n"}},
        {{"doctor"}, {"~/gone\\u2066x/** \u2192 Work\\u202Ekrow."}},
        // JSON's own \u escapes: the same text to a program, escaped on a terminal.
        {{"profile", "list", "--json"}, {"\"name\": \"Work\\u202Ekrow\"", "\"~/gone\\u2066x/**\""}},
        {{"doctor", "--json"}, {"~/gone\\u2066x/** \u2192 Work\\u202Ekrow."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        const RunResult r = run(c.args, {}, folder);
        EXPECT_FALSE(holdsBidiControl(r.out + r.err)) << r.out << r.err;
        for (const std::string& shown : c.shows) {
            EXPECT_THAT(r.out, HasSubstr(shown));
        }
        if (c.args.back() == "--json") {
            EXPECT_THAT(nlohmann::json::parse(r.out).dump(), HasSubstr("Work\u202Ekrow"));
        }
    }
    const RunResult prompt =
        runProgram(resolver(), {"twinlantern-resolve", "--prompt"}, env(), {.cwd = folder});
    EXPECT_EQ(prompt.out, "\\u2067Home\\u2069\\u200F\n");
}

// /proc files report a size of 0, so the file's size limit never stopped this one.
TEST_F(CliHostileText, WhichNeverReadsADotfileLinkedOutOfItsRepository) {
    store({1, {profile("work", "Work")}, {}, {}});
    const std::string repo = dir("clone/repo");
    dir("clone/.secrets");
    writeFile(home.dir / "clone/.secrets/key", "sk-live-KEYFILE\n");
    Environment environment = env();
    environment["ANTHROPIC_API_KEY"] = "sk-ant-ENVIRONMENT";
    for (const char* target : {"/proc/self/environ", "../.secrets/key", "/dev/urandom"}) {
        SCOPED_TRACE(target);
        ::unlink((repo + "/.twinlantern").c_str());
        ASSERT_EQ(::symlink(target, (repo + "/.twinlantern").c_str()), 0);
        const RunResult r = run({"which"}, environment, repo);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr("warning: " + repo +
                                     "/.twinlantern is ignored: it links outside its folder.\n"));
        EXPECT_THAT(r.out + r.err, Not(HasSubstr("ENVIRONMENT")));
        EXPECT_THAT(r.out + r.err, Not(HasSubstr("KEYFILE")));
    }
}

// A hand-written profiles.json may hold a name of megabytes, and a rule may name a deep
// folder; `which`, `login` and the prompt quote them by their ends.
TEST_F(CliHostileText, HugeNamesAndLongRulesAreQuotedByTheirEnds) {
    const std::string name = "Big" + std::string(3'000'000, 'n') + "End";
    const std::string deep = "src/" + std::string(200, 'p') + "/" + std::string(200, 'q');
    writeProfiles(
        R"({"version": 1, "profiles": [{"id": "big", "name": ")" + name +
        R"(", "tools": ["claude-code"]}, {"id": "home", "name": "Home"}], "rules": [{"path": "~/)" +
        deep + R"(/**", "profileID": "home"}], "cliDefault": "big"})");
    const std::string folder = dir("src");
    const std::string shown =
        "Big" + std::string(29, 'n') + "\u2026" + std::string(28, 'n') + "End";

    const RunResult which = run({"which"}, {}, folder);
    EXPECT_EQ(which.exitCode, 0) << which.err;
    EXPECT_THAT(which.out, HasSubstr("claude  " + shown + ", the terminal default\n"));
    EXPECT_THAT(which.out, HasSubstr("codex   no profile: " + shown + " applies here"));
    EXPECT_LT(which.out.size(), 1'000u);

    const RunResult login = run({"login", "big", "codex"}, {}, folder);
    EXPECT_EQ(login.err,
              "twinlantern: " + shown +
                  " doesn't use Codex. Turn it on for the profile in TwinLantern first.\n");

    const RunResult prompt =
        runProgram(resolver(), {"twinlantern-resolve", "--prompt"}, env(), {.cwd = folder});
    EXPECT_EQ(prompt.out, shown + "\n");

    const RunResult ruled = run({"which"}, {}, dir(deep));
    EXPECT_EQ(ruled.exitCode, 0) << ruled.err;
    EXPECT_THAT(ruled.out, HasSubstr("claude  Home, from the folder rule ~/src/ppp"));
    EXPECT_THAT(ruled.out, HasSubstr("p\u2026q"));
    EXPECT_THAT(ruled.out, HasSubstr("qqq/**\n"));
    EXPECT_LT(ruled.out.size(), 2 * deep.size() + 1'000);
}

// The shell file's own lines around the block, shown in the plan before a change.
TEST_F(CliHostileText, ShellFilesShowEscapedInThePlan) {
    const std::string zshrc = home.dir / ".zshrc";
    writeFile(zshrc, "PS1=$'\x1B[31m%~ '  # \u202Eright to left\n");
    for (const char* verb : {"install", "uninstall"}) {
        SCOPED_TRACE(verb);
        const RunResult r = run({"shell", verb, "--yes"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_THAT(r.out, HasSubstr(" PS1=$'\\x1B[31m%~ '  # \\u202Eright to left\n"));
        EXPECT_EQ(r.out.find('\x1B'), std::string::npos);
        EXPECT_FALSE(holdsBidiControl(r.out)) << r.out;
    }
    EXPECT_EQ(readFile(zshrc), "PS1=$'\x1B[31m%~ '  # \u202Eright to left\n");
}
