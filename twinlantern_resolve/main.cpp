// twinlantern-resolve: run as `claude` or `codex` it becomes the real tool under the
// profile of the working folder; run under its own name it answers --prompt and --version.
#include "core/base/EnvironmentBlock.h"
#include "core/base/FileUtil.h"
#include "core/base/PathUtil.h"
#include "core/base/Paths.h"
#include "core/base/Text.h"
#include "core/rules/RuleResolver.h"
#include "core/rules/ShimInputs.h"
#include "core/rules/ShimPlan.h"
#include "core/tools/BinaryLocator.h"
#include "core/tools/ToolRegistry.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace twinlantern;

namespace {

// Compared with the last component of argv[0] to choose between answering directly and acting as a
// tool.
constexpr const char* ownName = "twinlantern-resolve";
constexpr const char* usage = "this is TwinLantern's shim. Run it as `claude` or `codex` (via "
                              "~/.twinlantern/bin), or with --prompt.";

void writeOut(int fd, std::string_view text) {
    (void)writeAll(fd, text);
}

// Exit codes follow the shell's conventions: 127 when the command can't be found, 126 when it
// can't be run, 2 for usage.
[[noreturn]] void fail(const std::string& message, int code) {
    // The message may name a folder from PATH.
    writeOut(STDERR_FILENO, "twinlantern: " + text::terminalSafe(message) + "\n");
    std::exit(code);
}

// main fills argv, invokedAs, env and paths before calling shim or direct. cwd is filled on first
// use.
struct Program {
    std::vector<std::string> argv;
    std::string invokedAs;
    Environment env;
    Paths paths;
    std::optional<std::string> cwd; // computed once

    const std::string* variable(const char* name) const {
        auto it = env.find(name);
        return it == env.end() ? nullptr : &it->second;
    }

    // Cached, so the argv[0] normalization and the folder resolution both use the same working
    // folder.
    const std::string& workingDirectory() {
        if (!cwd) {
            cwd = ShimInputs::workingFolder(env);
        }
        return *cwd;
    }

    std::optional<ProfileDocument> loadDocument() const {
        return ShimInputs::load(paths, env).document; // the doctor reports an unreadable file
    }

    // Parses the depth the previous shim exported, allowing one optional sign. For example, "+5"
    // gives 5 and "-2" gives -2, while "--2", "12x", an empty value and a number too large for
    // long long all give 0.
    long long depth() const {
        const std::string* value = variable("TWINLANTERN_SHIM_DEPTH");
        if (value == nullptr || value->empty()) {
            return 0;
        }
        std::string_view digits = *value;
        bool negative = false;
        if (digits.front() == '+' || digits.front() == '-') {
            negative = digits.front() == '-';
            digits.remove_prefix(1);
        }
        if (digits.empty() || digits.front() == '+' || digits.front() == '-') {
            return 0;
        }
        long long parsed = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
        if (error != std::errc() || end != digits.data() + digits.size()) {
            return 0;
        }
        return negative ? -parsed : parsed;
    }

    [[noreturn]] void shim() {
        const long long level = depth();
        // Each exec exports level + 1, so a shim that reads 4 stops: the fifth shim in one chain
        // exits with 127.
        if (level > 3) {
            fail("`" + invokedAs + "` keeps resolving to a shim. Run `twinlantern doctor`.", 127);
        }

        // Usually the shim folder comes up twice; each folder is resolved once.
        std::vector<std::string> excluded{paths.shimDirectory()};
        // Skips duplicates, so each folder is excluded only once.
        auto exclude = [&excluded](std::string folder) {
            if (std::find(excluded.begin(), excluded.end(), folder) == excluded.end()) {
                excluded.push_back(std::move(folder));
            }
        };
        // Only a path containing a slash names the folder this shim ran from. That folder is
        // excluded so the search can't find this same shim again under another PATH entry.
        if (argv[0].find('/') != std::string::npos) {
            exclude(PathUtil::parent(PathUtil::normalize(argv[0], workingDirectory())));
        }
        char exe[4097];
        const ssize_t exeLength = ::readlink("/proc/self/exe", exe, sizeof exe);
        // A failed or possibly truncated readlink just skips excluding the resolver's own folder.
        if (exeLength > 0 && static_cast<std::size_t>(exeLength) < sizeof exe) {
            exclude(PathUtil::parent(std::string_view(exe, static_cast<std::size_t>(exeLength))));
        }
        const std::string* searchPath = variable("PATH");
        // Without PATH, the search falls back to "/usr/bin:/bin".
        std::optional<std::string> found = BinaryLocator(searchPath ? *searchPath : "/usr/bin:/bin",
                                                         std::move(excluded), paths.home)
                                               .find(invokedAs);
        // The tool's bundled binary is tried only when PATH has no match and the name maps to a
        // known tool kind.
        if (const std::optional<ToolKind> kind = toolKindFromCommand(invokedAs); !found && kind) {
            found = ToolRegistry::adapter(*kind, ToolContext{paths, env})->bundledBinary();
        }
        if (!found) {
            fail("couldn't find the real `" + invokedAs + "` on your PATH. Is it installed?", 127);
        }

        // The document lives on into execve: freeing it would be wasted work.
        Environment newEnv;
        const std::optional<ProfileDocument> document = loadDocument();
        // Without a readable document the environment passes through unchanged, apart from the
        // depth.
        if (document) {
            const std::string& folder = workingDirectory();
            const ShimPlan::Changes changes =
                ShimPlan::changes(invokedAs, env, folder, *document, paths);
            ShimPlan::prepare(changes, invokedAs, paths, env);
            newEnv = changes.applied(env);
        } else {
            newEnv = std::move(env);
        }
        // Set last, so it replaces any depth the changes might carry.
        newEnv["TWINLANTERN_SHIM_DEPTH"] = std::to_string(level + 1);

        std::vector<char*> cArgs;
        // The real tool gets its full found path as argv[0]; the remaining arguments pass through
        // unchanged.
        cArgs.push_back(found->data());
        for (std::size_t i = 1; i < argv.size(); ++i) {
            cArgs.push_back(argv[i].data());
        }
        cArgs.push_back(nullptr);
        // The block must stay alive through execve, which only returns on failure.
        const EnvironmentBlock cEnv(newEnv);

        ::execve(found->c_str(), cArgs.data(), cEnv.data());
        // errno is saved at once because building the message below may change it.
        const int error = errno;
        // A folder on PATH may run to thousands of characters.
        fail("couldn't run " + text::shortened(*found, text::quotedPathLimit) + ": " +
                 std::strerror(error),
             126);
    }

    // Accepts only --prompt and --version; no argument, or any other one, exits with usage code 2.
    [[noreturn]] void direct() {
        if (argv.size() < 2) {
            fail(usage, 2);
        }
        if (argv[1] == "--prompt") {
            // The document lives on into std::exit: freeing it would be wasted work.
            const std::optional<ProfileDocument> document = loadDocument();
            // With no document or no matching profile, --prompt prints nothing and still exits 0.
            if (document) {
                const std::string& folder = workingDirectory();
                const Resolution resolution = resolveFolder(*document, paths.home, folder, folder);
                if (resolution.profile) {
                    // A hand-written profiles.json may hold a name of any length.
                    writeOut(STDOUT_FILENO, text::terminalSafe(text::shortened(
                                                resolution.profile->name, text::quotedNameLimit)) +
                                                "\n");
                }
            }
            std::exit(0);
        }
        if (argv[1] == "--version") {
            writeOut(STDOUT_FILENO, std::string(ownName) + " " TL_VERSION "\n");
            std::exit(0);
        }
        fail(usage, 2);
    }
};

} // namespace

// argc may be 0, leaving invokedAs empty, which is handled as usage. direct never returns, so shim
// runs only under a tool's name.
int main(int argc, char** argv) {
    Program program;
    if (argc > 0 && argv[0] != nullptr) {
        program.argv.assign(argv, argv + argc);
        program.invokedAs = PathUtil::lastComponent(program.argv[0]);
    }
    // No name to act as (the kernel turns an empty vector into one empty argument).
    if (program.invokedAs.empty()) {
        fail(usage, 2);
    }
    program.env = currentEnvironment();
    program.paths = Paths::forCurrentUser(program.env);
    if (program.invokedAs == ownName) {
        program.direct();
    }
    program.shim();
}
