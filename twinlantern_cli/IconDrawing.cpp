/*
 * Supplies writeLauncherIcons for the command line by running a separate helper program and
 * turning its failure into one message. An IconDrawing object registers its helper path and
 * environment as the current ones for as long as it lives, and writeLauncherIcons refuses to draw
 * while none is registered. iconHelperPath chooses that helper: the one beside this program, else
 * the one inside the app bundle that shell integration recorded.
 */
#include "twinlantern_cli/IconDrawing.h"

#include "TwinLanternMac/launchers/IconRenderer/LauncherIcons.h"
#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/TwinLanternError.h"
#include "core/shell/ShellIntegration.h"
#include "core/tools/ProcessRunner.h"

#include <cerrno>
#include <utility>

namespace twinlantern {

namespace {

constexpr const char* helperName = "twinlantern-icons";
// Drawing takes a moment; only a hung helper reaches this, even on a loaded machine.
constexpr double helperTimeoutSeconds = 300;

// Only one registration is held: a newer IconDrawing replaces it, and destroying any of them
// clears it.
const cli::IconDrawing* current = nullptr;

} // namespace

void writeLauncherIcons(const std::string& appBundlePath, ProfileColor color,
                        std::string_view badge, const std::string& icnsPath,
                        const std::string& pngPath, int pngPixels) {
    if (current == nullptr) {
        throw TwinLanternError::io("Couldn't draw the launcher icon.");
    }
    // Checked before running, so a missing helper gives an ENOENT error that names its path.
    if (!PathUtil::isExecutableFile(current->helper())) {
        throw TwinLanternError::ioErrno("run " + current->helper(), ENOENT);
    }
    const ProcessResult result =
        ProcessRunner::runSync(current->helper(),
                               {appBundlePath, rawValue(color), std::string(badge), icnsPath,
                                pngPath, std::to_string(pngPixels)},
                               current->environment(), helperTimeoutSeconds);
    // A timeout counts as failure whatever exit code was reported.
    if (result.exitCode == 0 && !result.timedOut) {
        return;
    }
    // The helper prints the renderer's own error, the sentence to show.
    std::string message = result.timedOut ? std::string() : result.stderrText;
    // Trailing line feeds are cut first, so "Bad badge.\n" still counts as a single line.
    while (!message.empty() && message.back() == '\n') {
        message.pop_back();
    }
    // Empty or multi-line output, and any timeout, fall back to the fixed sentence; a single line
    // is shown as it is.
    throw TwinLanternError::io(message.empty() || message.find('\n') != std::string::npos
                                   ? "Couldn't draw the launcher icon."
                                   : message);
}

namespace cli {

IconDrawing::IconDrawing(std::string helper, Environment environment)
    : helper_(std::move(helper)), environment_(std::move(environment)) {
    current = this;
}

IconDrawing::~IconDrawing() {
    current = nullptr;
}

std::string iconHelperPath(const Cli& cli) {
    const std::string beside = PathUtil::parent(bundledPrograms().cli) + "/" + helperName;
    if (PathUtil::isExecutableFile(beside)) {
        return beside;
    }
    const ShellIntegration shell(cli.paths, cli.environment);
    const ErrorOr<std::string> recorded = readWholeFile(shell.appPathFile(), 64 * 1024);
    // The recorded app path counts only when it ends in a line feed, which is then dropped; the
    // read is capped at 64 KiB.
    if (recorded && recorded->ends_with("\n")) {
        const std::string app = recorded->substr(0, recorded->size() - 1);
        const std::string inApp = app + "/Contents/Helpers/" + helperName;
        if (!app.empty() && PathUtil::isExecutableFile(inApp)) {
            return inApp;
        }
    }
    // Falls back to the path beside this program even if it is missing, so the later error names
    // that path.
    return beside;
}

} // namespace cli
} // namespace twinlantern
