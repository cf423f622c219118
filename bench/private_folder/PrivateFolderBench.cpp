// What one private-folder check costs on a machine with 10,000 accounts and 10,000 groups
// in its local files: for a folder only the user may write (no list is read), and for one
// that umask 002 left open to the user's own group (both lists read to the end, once per
// check). The files are generated and bind-mounted over /etc/passwd and /etc/group in a
// mount namespace of this process's own, so no account of the machine changes. Needs root.
#include "core/base/PrivateFolder.h"
#include "core/base/TwinLanternError.h"

#include <benchmark/benchmark.h>

#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr int entries = 10000;

// A mount namespace of our own. Only root can have one where / is still root's: in a user
// namespace of a user's own, root is unmapped and the check refuses every path.
bool ownMounts() {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// The lists, the user and their own group last, so that every lookup reads them whole.
bool largeAccountFiles(const std::string& dir) {
    const struct passwd* me = ::getpwuid(::geteuid());
    const std::string name = me != nullptr ? me->pw_name : "bench";
    std::ofstream passwd(dir + "/passwd");
    std::ofstream group(dir + "/group");
    for (int i = 1; i <= entries; ++i) {
        const std::string id = std::to_string(200000 + i);
        const std::string user = "user" + std::to_string(i);
        passwd << user << ":x:" << id << ":" << id << "::/home/" << user << ":/bin/sh\n";
        group << "group" << i << ":x:" << id << ":" << user << ",other" << i << "\n";
    }
    passwd << name << ":x:" << ::geteuid() << ":" << ::getegid() << "::/:/bin/sh\n";
    group << name << ":x:" << ::getegid() << ":\n";
    passwd.close();
    group.close();
    return passwd && group &&
           ::mount((dir + "/passwd").c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) == 0 &&
           ::mount((dir + "/group").c_str(), "/etc/group", nullptr, MS_BIND, nullptr) == 0;
}

void check(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(twinlantern::openPrivateFolder(path));
        } catch (const twinlantern::TwinLanternError& error) {
            state.SkipWithError(error.what());
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "bench_private_folder: skipped, it needs root to put 10,000 "
                             "accounts in place in a mount namespace of its own\n");
        return 0;
    }
    char made[] = "/tmp/tl-bench-XXXXXX";
    if (::mkdtemp(made) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = made;
    if (!ownMounts() || !largeAccountFiles(folder)) {
        std::fprintf(stderr, "can't put 10,000 accounts in place: %s\n", std::strerror(errno));
        return 1;
    }
    const mode_t previous = ::umask(0002);
    ::mkdir((folder + "/closed").c_str(), 0700);
    ::mkdir((folder + "/home").c_str(), 0775);
    ::mkdir((folder + "/home/.cache").c_str(), 0775);
    ::umask(previous);
    benchmark::RegisterBenchmark("FolderOnlyTheUserMayWrite", [&](benchmark::State& state) {
        check(state, folder + "/closed/twinlantern");
    })->Unit(benchmark::kMicrosecond);
    // The home and ~/.cache 0775: one group answered for both, the lists read once.
    benchmark::RegisterBenchmark("FolderTheUsersOwnGroupMayWrite", [&](benchmark::State& state) {
        check(state, folder + "/home/.cache/twinlantern");
    })->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
