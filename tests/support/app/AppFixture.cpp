/*
 * Sets up a temporary home for app model tests: fake claude and codex scripts that log each call's
 * start and end and report sign-in state from the profile's own folder, an xdg-open that only
 * records its arguments, and a login shell that prints a fixed PATH. The fixture's scheduler,
 * environment and executable become the AppServices of every model it makes. Tests steer the fake
 * tools through files in a profile's data folder: "signed-in" holds the email to report, and
 * "gate" makes the tool wait, up to 3000 polls of 10 ms, about 30 seconds. The destructor removes
 * every gate, so no script waits past the test.
 */
#include "tests/support/app/AppFixture.h"

#include "core/base/PathUtil.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

namespace twinlantern::app::test {

namespace {

// One script for both tools; the name picks the answer.
// The model may hand the tool a PATH of fake tools only: the script's own commands
// (basename, sleep) must still be found, or the gate stops holding.
constexpr const char* fakeTool = R"SH(#!/bin/sh
PATH="$PATH:/usr/bin:/bin"
name=$(basename "$0")
if [ "$name" = claude ]; then dir="$CLAUDE_CONFIG_DIR"; else dir="$CODEX_HOME"; fi
echo "start $name $(basename "$dir")" >> "@LOG@"
i=0
while [ -e "$dir/gate" ] && [ $i -lt 3000 ]; do sleep 0.01; i=$((i+1)); done
echo "end $name $(basename "$dir")" >> "@LOG@"
if [ "$name" = claude ]; then
  if [ -f "$dir/signed-in" ]; then
    printf '{"loggedIn": true, "email": "%s"}\n' "$(cat "$dir/signed-in")"
  else
    echo '{"loggedIn": false}'
  fi
else
  if [ -f "$dir/signed-in" ]; then echo "Logged in using ChatGPT"; else echo "Not logged in"; fi
fi
)SH";

} // namespace

// home is declared before bin, log and executable, so home.home() is ready when they are
// initialised.
AppFixture::AppFixture()
    : bin(home.home() + "/bin"), log(home.home() + "/calls.log"),
      executable(home.home() + "/app/TwinLantern") {
    writeFakeTool(bin, "claude");
    writeFakeTool(bin, "codex");
    // Folders shown in the file manager are only recorded.
    tltest::writeFile(bin + "/xdg-open",
                      "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + revealed() + "'\n", 0755);
    // This assignment replaces the whole environment, so it must come before loginShellAnswers,
    // whose SHELL entry it would otherwise wipe out.
    environment = {{"PATH", bin + ":/usr/bin:/bin"}, {"LANG", "C"}};
    loginShellAnswers(bin + ":/usr/bin:/bin");
}

void AppFixture::loginShellAnswers(const std::string& path) {
    const std::string shell = home.home() + "/login-shell";
    // The shell prints the path between two markers, for example
    // "__TWINLANTERN_PATH__/h/bin:/usr/bin:/bin__TWINLANTERN_PATH__", whatever arguments it is
    // given.
    tltest::writeFile(
        shell, "#!/bin/sh\nprintf '__TWINLANTERN_PATH__%s__TWINLANTERN_PATH__' '" + path + "'\n",
        0755);
    environment["SHELL"] = shell;
}

AppFixture::~AppFixture() {
    releaseAll();
}

AppServices AppFixture::services() {
    AppServices services{&scheduler, environment, executable};
    // onReport is read at each report, not when services() runs, so a handler set after the model
    // was made still hears it; the lambda holds this, so the fixture must outlive its models.
    services.report = [this](const std::string& message) {
        if (onReport) {
            onReport(message);
        }
    };
    return services;
}

std::string AppFixture::makeBundle(bool helpers) {
    const std::string bundle = home.home() + "/TwinLantern.app";
    tltest::makeDirs(bundle + "/Contents/MacOS");
    // executable is reassigned, so services and models created after this point use the bundle's
    // executable.
    executable = bundle + "/Contents/MacOS/TwinLantern";
    tltest::writeFile(executable, "#!/bin/sh\nexit 0\n", 0755);
    if (helpers) {
        const std::string folder = bundle + "/Contents/Helpers";
        tltest::makeDirs(folder);
        for (const char* built : {"twinlantern-resolve", "twinlantern-launcher"}) {
            // The resolver and launcher are copies of the real built helpers; only the
            // command-line tool is a stub that exits 0.
            tltest::writeFile(folder + "/" + built,
                              tltest::readFile(std::string(TL_HELPERS_DIR "/") + built), 0755);
        }
        tltest::writeFile(folder + "/twinlantern", "#!/bin/sh\nexit 0\n", 0755);
    }
    return bundle;
}

std::string AppFixture::revealed() const {
    return home.home() + "/revealed.log";
}

std::vector<std::string> AppFixture::revealedFolders() const {
    // The log exists only after the fake xdg-open has run once.
    return tltest::exists(revealed()) ? tltest::lines(tltest::readFile(revealed()))
                                      : std::vector<std::string>{};
}

void AppFixture::captureFeedback() {
    onReport = [this](const std::string& message) {
        posted.push_back(message);
    };
}

std::unique_ptr<AppModel> AppFixture::model(bool watch, std::optional<std::string> searchPath) {
    return std::make_unique<AppModel>(home.paths, std::move(searchPath), watch, services());
}

void AppFixture::writeFakeTool(const std::string& folder, const std::string& name) const {
    tltest::makeDirs(folder);
    // The tools get a filtered environment, so the log's place is written in.
    std::string script = fakeTool;
    // Every "@LOG@" is replaced; 5 is that marker's length.
    for (std::size_t at; (at = script.find("@LOG@")) != std::string::npos;) {
        script.replace(at, 5, log);
    }
    tltest::writeFile(folder + "/" + name, script, 0755);
}

void AppFixture::writeDocument(const ProfileDocument& document) const {
    tltest::makeDirs(home.paths.supportDirectory());
    // The document goes through its JSON conversion and is written with mode 0600.
    tltest::writeFile(home.paths.profilesFile(), nlohmann::json(document).dump(), 0600);
}

std::string AppFixture::folder(ToolKind kind, const std::string& id) const {
    const std::string path = home.paths.dataDirectory(kind, ProfileID(id)).value();
    tltest::makeDirs(path);
    return path;
}

void AppFixture::signIn(ToolKind kind, const std::string& id, const std::string& email) const {
    // The fake claude prints this file's contents as the email; the fake codex only checks that
    // the file exists.
    tltest::writeFile(folder(kind, id) + "/signed-in", email);
}

void AppFixture::hold(ToolKind kind, const std::string& id) const {
    // An empty file: its existence alone holds the call.
    tltest::writeFile(folder(kind, id) + "/gate", "");
}

void AppFixture::release(ToolKind kind, const std::string& id) const {
    ::unlink((folder(kind, id) + "/gate").c_str());
}

void AppFixture::releaseAll() const {
    for (const auto& tool : {ToolKind::claudeCode, ToolKind::codex}) {
        // The parent of a sample profile's folder, "x", is the folder holding every profile folder
        // of that tool; unlink on a folder without a gate simply fails.
        const std::string root =
            PathUtil::parent(home.paths.dataDirectory(tool, ProfileID("x")).value());
        for (const auto& entry : tltest::folderEntries(root)) {
            ::unlink((root + "/" + entry + "/gate").c_str());
        }
    }
}

std::vector<std::string> AppFixture::calls() const {
    if (!tltest::exists(log)) {
        return {};
    }
    // Each line is one "start" or "end" record in the order the scripts appended them.
    return tltest::lines(tltest::readFile(log));
}

} // namespace twinlantern::app::test
