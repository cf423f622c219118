/*
 * Tests how one running instance is kept per home folder. The tests cover naming the lock and
 * socket from a digest of the home path, picking a private folder from the environment, holding an
 * exclusive lock file, turning a later start's arguments into protocol lines, and parsing those
 * lines back. The server tests run InstanceServer on this thread's Qt event loop. Meanwhile
 * SingleInstance::forward or a raw socket exchange runs on another thread through std::async. This
 * thread keeps pumping events with QTest::qWait until that future is ready, because the server
 * accepts and reads only while the loop runs.
 */
#include "TwinLanternApp/app/SingleInstance.h"

#include "core/base/Sha256.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/OtherUser.h"
#include "tests/support/TestSupport.h"
#include "tests/support/UnixSocket.h"

#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <future>
#include <thread>

using namespace twinlantern;
using namespace twinlantern::app;
using namespace std::chrono_literals;
using Command = SingleInstance::Command;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The stem is the given folder, then "twinlantern-", then the first 16 hex characters of the home
// path's SHA-256. The home is hashed exactly as given, spaces included, so homes differing by one
// letter get different stems.
TEST(SingleInstance, TheNameIsSixteenHexOfTheHomesDigest) {
    const std::string home = "/home/a b";
    EXPECT_EQ(SingleInstance::stem("/run/user/7", home),
              "/run/user/7/twinlantern-" + sha256Hex(home).substr(0, 16));
    EXPECT_NE(SingleInstance::stem("/r", "/home/a"), SingleInstance::stem("/r", "/home/b"));
}

// messages skips the program argument even when it looks like a link, and drops flags and plain
// words. It emits one "open <link>" per remaining link in argument order, or the single line
// "reopen" when no link is left.
TEST(SingleInstance, ALaterStartSaysOpenPerLinkInOrderElseReopen) {
    EXPECT_THAT(SingleInstance::messages({"TwinLantern"}), ElementsAre("reopen"));
    EXPECT_THAT(SingleInstance::messages({"TwinLantern", "--launched-at-login", "not a link"}),
                ElementsAre("reopen"));
    EXPECT_THAT(SingleInstance::messages(
                    {"claude://ignored-as-program", "claude://a/cb?code=1", "-x", "https://b/c"}),
                ElementsAre("open claude://a/cb?code=1", "open https://b/c"));
    // One that the instance would refuse as too long is not sent.
    const std::string huge = "claude://x/" + std::string(SingleInstance::maxLineBytes, 'a');
    // The link alone is already maxLineBytes long, so its "open " line would pass the limit; it is
    // dropped and the start falls back to "reopen".
    EXPECT_THAT(SingleInstance::messages({"TwinLantern", huge}), ElementsAre("reopen"));
}

// parse is exact and case-sensitive: "reopen" alone, or "open " followed by a non-empty argument.
// No trailing space or carriage return is tolerated, and the whole line must fit in maxLineBytes.
TEST(SingleInstance, OnlyTheTwoCommandsAreHonoured) {
    // "open " is 5 bytes, so "open " + longest is exactly maxLineBytes and is accepted; one more
    // byte is refused, which makes the limit inclusive.
    const std::string longest(SingleInstance::maxLineBytes - 5, 'a');
    // The last case is built with an explicit length so its NUL byte is part of the line; the
    // argument keeps it, while the line with high bytes before it is refused.
    const std::pair<std::string, std::optional<Command>> cases[] = {
        {"reopen", Command{Command::Kind::reopen, {}}},
        {"open claude://x", Command{Command::Kind::open, "claude://x"}},
        {"open " + longest, Command{Command::Kind::open, longest}},
        {"open " + longest + "a", std::nullopt},
        {"open ", std::nullopt},
        {"open", std::nullopt},
        {"reopen ", std::nullopt},
        {"Reopen", std::nullopt},
        {"reopen\r", std::nullopt},
        {"quit", std::nullopt},
        {"", std::nullopt},
        {"open claude://\xff\xfe", std::nullopt},
        {std::string("open a\0b", 8), Command{Command::Kind::open, std::string("a\0b", 3)}},
    };
    for (const auto& [line, command] : cases) {
        // Only the first 40 bytes are printed, so the near-limit cases don't flood the failure
        // output.
        EXPECT_EQ(SingleInstance::parse(line), command) << line.substr(0, 40);
    }
}

// acquire creates the lock file with mode 0600. A second acquire while the first file is open
// reports held, which is contention rather than an error.
TEST(SingleInstance, TheLockIsHeldOnceAndFreedWithItsHolder) {
    tltest::TempDir dir;
    const std::string path = dir / "x.lock";
    auto first = SingleInstance::acquire(path);
    ASSERT_TRUE(first.acquired());
    EXPECT_EQ(tltest::fileMode(path), 0600);
    const auto second = SingleInstance::acquire(path);
    EXPECT_FALSE(second.acquired());
    EXPECT_TRUE(second.held);
    // Closing the holder's file is what frees the lock; no separate release call exists here.
    first.file.close();
    EXPECT_TRUE(SingleInstance::acquire(path).acquired());

    // A directory at the lock path fails with held false and a nonzero error, so failure is told
    // apart from another instance holding the lock.
    tltest::makeDirs(dir / "folder.lock");
    const auto refused = SingleInstance::acquire(dir / "folder.lock");
    EXPECT_FALSE(refused.acquired());
    EXPECT_FALSE(refused.held);
    EXPECT_NE(refused.error, 0);
    // The link points at a path that doesn't exist; acquire must refuse it without creating the
    // target by following the link.
    ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "link.lock").c_str()), 0);
    EXPECT_FALSE(SingleInstance::acquire(dir / "link.lock").acquired());
    EXPECT_FALSE(tltest::exists(dir / "elsewhere"));
}

// privateStem tries XDG_RUNTIME_DIR first, then XDG_CACHE_HOME/twinlantern, or
// home/.cache/twinlantern when that variable is missing or relative. Last comes
// TMPDIR/twinlantern-<euid>. Whichever folder is used ends with mode 0700.
TEST(SingleInstance, TheLockAndSocketLiveInAPrivateFolderNeverOnAnEmptyOne) {
    tltest::TempDir dir;
    const std::string home = dir / "home";
    const std::string hash = sha256Hex(home).substr(0, 16);
    // The effective uid in the name keeps users who share one temporary folder apart.
    const std::string fallback = "twinlantern-" + std::to_string(::geteuid());
    tltest::makeDirs(dir / "run");
    ::chmod((dir / "run").c_str(), 0700);
    // Sticky and world-writable, like a system temporary folder, so it may hold the per-user
    // fallback.
    tltest::makeDirs(dir / "tmp");
    ::chmod((dir / "tmp").c_str(), 01777);
    // World-writable without the sticky bit: any folder here counts as one others may write.
    tltest::makeDirs(dir / "open");
    ::chmod((dir / "open").c_str(), 0777);
    // A 100-character component makes any socket path under it longer than sockaddr_un's sun_path
    // can hold.
    const std::string deep = dir / std::string(100, 'd');
    // The cases show a trailing slash on the runtime folder dropped, an empty runtime value
    // skipped, and relative values for both variables ignored in favour of home/.cache.
    const std::pair<Environment, std::string> cases[] = {
        {{{"XDG_RUNTIME_DIR", dir / "run"}, {"XDG_CACHE_HOME", dir / "cache"}}, dir / "run"},
        {{{"XDG_RUNTIME_DIR", dir / "run/"}}, dir / "run"},
        {{{"XDG_RUNTIME_DIR", ""}, {"XDG_CACHE_HOME", dir / "cache"}}, dir / "cache/twinlantern"},
        {{{"XDG_RUNTIME_DIR", "run"}, {"XDG_CACHE_HOME", "rel"}}, home + "/.cache/twinlantern"},
        {{}, home + "/.cache/twinlantern"},
        // A runtime folder too deep for a socket, or one others may write, is passed over.
        {{{"XDG_RUNTIME_DIR", deep}}, home + "/.cache/twinlantern"},
        {{{"XDG_RUNTIME_DIR", dir / "open"}, {"XDG_CACHE_HOME", dir / "cache"}},
         dir / "cache/twinlantern"},
        // Neither will do: a folder of this user's own in the temporary folder.
        {{{"XDG_CACHE_HOME", dir / "open"}, {"TMPDIR", dir / "tmp"}}, dir / ("tmp/" + fallback)},
        {{{"XDG_CACHE_HOME", deep}, {"TMPDIR", dir / "tmp"}}, dir / ("tmp/" + fallback)},
    };
    for (const auto& [environment, folder] : cases) {
        EXPECT_EQ(SingleInstance::privateStem(environment, home), folder + "/twinlantern-" + hash)
            << folder;
        // Found folders and created ones alike must end private.
        EXPECT_EQ(tltest::fileMode(folder), 0700u) << folder;
    }
    // Passing over the world-writable folder must leave nothing behind in it.
    EXPECT_EQ(tltest::folderEntries(dir / "open"), std::vector<std::string>{});
    // The too-deep candidates are rejected before anything is made.
    EXPECT_FALSE(tltest::exists(deep));

    // Only when the last one won't do either, the app says why it can't start.
    EXPECT_EQ(tltest::errorOf([&] {
                  // With every candidate too deep, the error names the last one tried, TMPDIR plus
                  // the per-user name.
                  SingleInstance::privateStem(
                      {{"XDG_RUNTIME_DIR", deep}, {"XDG_CACHE_HOME", deep}, {"TMPDIR", deep}},
                      home);
              }).description(),
              "TwinLantern can't start: the path of its socket in " + deep + "/" + fallback +
                  " is longer than a socket allows. Set XDG_RUNTIME_DIR to a private folder "
                  "with a shorter path.");
    // When the temporary folder itself is writable by others, the app refuses the fallback rather
    // than creating its folder there (checked again just below).
    EXPECT_EQ(tltest::errorOf([&] {
                  SingleInstance::privateStem(
                      {{"XDG_CACHE_HOME", dir / "open"}, {"TMPDIR", dir / "open"}}, home);
              }).description(),
              "TwinLantern can't start without a private folder for its lock and socket. "
              "Couldn't use " +
                  dir / ("open/" + fallback) + ": other users may write to " + dir / "open" + ".");
    EXPECT_EQ(tltest::folderEntries(dir / "open"), std::vector<std::string>{});
}

// The runtime folder taken, links and files planted by a second local account: the app
// uses none of them, and says why it can't start when its last place is theirs too.
TEST(SingleInstance, NothingAnotherUserPlantedIsUsed) {
    // OtherUser can hand files to a second local account; where no such account can be used, the
    // test is skipped.
    tltest::OtherUser other;
    if (!other.available()) {
        GTEST_SKIP() << other.skipReason();
    }
    tltest::TempDir dir;
    const std::string home = dir / "home";
    const std::string hash = sha256Hex(home).substr(0, 16);
    const std::string theirs = dir / "theirs";
    // Setup: a folder owned by the other user, a link to it that they also own, and a cache entry
    // of ours that is a link into their folder.
    tltest::makeDirs(theirs + "/twinlantern");
    other.give(theirs);
    other.give(theirs + "/twinlantern");
    const std::string linked = dir / "linked";
    ASSERT_EQ(::symlink(theirs.c_str(), linked.c_str()), 0);
    other.give(linked);
    tltest::makeDirs(dir / "cache");
    ASSERT_EQ(::symlink(theirs.c_str(), (dir / "cache/twinlantern").c_str()), 0);
    // The temporary folder, as /tmp, where they made our folder's name first.
    const std::string tmp = dir / "tmp";
    const std::string fallback = tmp + "/twinlantern-" + std::to_string(::geteuid());
    // The per-user fallback name is made first in the temporary folder and then handed to the
    // other user, so even the last resort is theirs.
    tltest::makeDirs(fallback);
    ::chmod(tmp.c_str(), 01777);
    other.give(fallback);
    const std::pair<Environment, const char*> cases[] = {
        {{{"XDG_RUNTIME_DIR", theirs}, {"XDG_CACHE_HOME", theirs}}, "their folders"},
        {{{"XDG_RUNTIME_DIR", linked}, {"XDG_CACHE_HOME", dir / "cache"}}, "links to them"},
        {{{"XDG_CACHE_HOME", linked}}, "a way through their link"},
    };
    for (const auto& [planted, what] : cases) {
        Environment environment = planted;
        // The last place, theirs too: nothing can be had.
        environment["TMPDIR"] = tmp;
        // Every route through their folders or links is rejected. The failure reported comes from
        // the last candidate, which they own.
        EXPECT_EQ(
            tltest::errorOf([&] { SingleInstance::privateStem(environment, home); }).description(),
            "TwinLantern can't start without a private folder for its lock and socket. "
            "Couldn't use " +
                fallback + ": it belongs to another user.")
            << what;
        // Without it, their places are passed over for ours.
        environment["TMPDIR"] = dir / "ours";
        // Once TMPDIR points at a folder not yet made, the fallback is created there and used.
        EXPECT_EQ(SingleInstance::privateStem(environment, home),
                  dir /
                      ("ours/twinlantern-" + std::to_string(::geteuid()) + "/twinlantern-" + hash))
            << what;
        // Nothing may be written inside their folder by any of the attempts.
        EXPECT_EQ(tltest::folderEntries(theirs + "/twinlantern"), std::vector<std::string>{});
    }

    // A lock file of theirs in our folder is not ours to hold.
    const std::string stem = SingleInstance::privateStem({{"XDG_RUNTIME_DIR", dir / "run"}}, home);
    // A 0666 lock file owned by the other user in our own folder is refused: not held, with a
    // stated problem rather than an error code.
    tltest::writeFile(stem + ".lock", "", 0666);
    other.give(stem + ".lock");
    const auto refused = SingleInstance::acquire(stem + ".lock");
    EXPECT_FALSE(refused.acquired());
    EXPECT_FALSE(refused.held);
    EXPECT_EQ(refused.problem, "it belongs to another user");
}

// The instance's end on this thread's event loop; later starts from other threads.
class InstanceServerTest : public ::testing::Test {
protected:
    // dir is declared before socketPath and socketPath before server, so each member is
    // initialised from one that already exists.
    tltest::TempDir dir;
    std::string socketPath = dir / "t.sock";
    std::vector<Command> received;
    // Each parsed command the server accepts is appended to received in arrival order.
    InstanceServer server{socketPath, [this](const Command& c) {
                              received.push_back(c);
                          }};

    // Runs forward() on another thread while this one serves.
    bool forwardFrom(std::vector<std::string> lines, std::chrono::milliseconds timeout = 10s) {
        // lines is copied into the task, while socketPath and timeout are captured by reference;
        // both outlive the task because the loop below waits for it.
        auto done = std::async(std::launch::async, [&, lines] {
            return SingleInstance::forward(socketPath, lines, timeout);
        });
        // Pumping the event loop in 5 ms steps instead of calling get() at once lets this thread's
        // server accept and answer the connection.
        while (done.wait_for(0ms) != std::future_status::ready) {
            QTest::qWait(5);
        }
        return done.get();
    }

    // Sends raw bytes from another thread while this one serves; what comes back until
    // the server closes, `wanted` bytes came or `quiet` passed with nothing more.
    std::string raw(const std::string& bytes, std::chrono::milliseconds quiet = 300ms,
                    std::size_t wanted = std::string::npos) {
        // Same pattern as forwardFrom: the exchange runs elsewhere while this thread keeps the
        // server served.
        auto done = std::async(std::launch::async, [&] {
            return tltest::exchangeOverUnixSocket(socketPath, bytes, quiet, wanted);
        });
        while (done.wait_for(0ms) != std::future_status::ready) {
            QTest::qWait(5);
        }
        return done.get();
    }
};

TEST_F(InstanceServerTest, ALaterStartsLinesArriveInOrderAndAreAnswered) {
    ASSERT_EQ(server.listen(), std::nullopt);
    // No group or other permission bits may be set on the socket.
    EXPECT_EQ(tltest::fileMode(socketPath) & 0077, 0);
    // Each forward returns true only after its lines were answered, and the three commands arrive
    // in send order across two connections.
    EXPECT_TRUE(forwardFrom({"open claude://a/1", "open claude://a/2"}));
    EXPECT_TRUE(forwardFrom({"reopen"}));
    EXPECT_THAT(received, ElementsAre(Command{Command::Kind::open, "claude://a/1"},
                                      Command{Command::Kind::open, "claude://a/2"},
                                      Command{Command::Kind::reopen, {}}));
}

TEST_F(InstanceServerTest, GarbageChangesNothingAndGetsNoAnswer) {
    ASSERT_EQ(server.listen(), std::nullopt);
    // Unknown commands, a bare "open", high bytes and a "reopen" with extra words each get no
    // reply and no command.
    EXPECT_EQ(raw("quit\nopen\n\xff\xfe\nreopen now\n"), "");
    EXPECT_EQ(raw(std::string(SingleInstance::maxLineBytes + 100, 'x')), "");
    // A line over the limit spoils the rest of that connection: the valid "reopen" after it is not
    // honoured either.
    EXPECT_EQ(raw("open " + std::string(SingleInstance::maxLineBytes, 'y') + "\nreopen\n"), "");
    // A line without its newline is never complete, so it is never run.
    EXPECT_EQ(raw("reopen"), ""); // never finished
    EXPECT_THAT(received, IsEmpty());
    // And it still serves.
    EXPECT_EQ(raw("junk\nreopen\n", tltest::patience, 3), "ok\n");
    EXPECT_THAT(received, ElementsAre(Command{Command::Kind::reopen, {}}));
}

TEST_F(InstanceServerTest, AStaleSocketIsReplacedAndAClosedOneRemoved) {
    // A plain file sitting at the socket path is replaced by listen.
    tltest::writeFile(socketPath, "stale");
    ASSERT_EQ(server.listen(), std::nullopt);
    EXPECT_TRUE(forwardFrom({"reopen"}));
    // close removes the socket file it made.
    server.close();
    EXPECT_FALSE(tltest::exists(socketPath));
}

TEST_F(InstanceServerTest, NoAnswerWithinTheTimeIsAFailure) {
    // Nobody listens.
    const auto started = std::chrono::steady_clock::now();
    // With no listener, forward keeps trying until its 300 ms timeout, so at least about that long
    // passes before it fails.
    EXPECT_FALSE(SingleInstance::forward(socketPath, {"reopen"}, 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    // Listening but never served: this thread doesn't run the loop.
    ASSERT_EQ(server.listen(), std::nullopt);
    // A socket that accepts but whose loop never runs also ends in failure at the timeout, well
    // inside 10 s.
    EXPECT_FALSE(SingleInstance::forward(socketPath, {"reopen"}, 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(InstanceServerTest, AnInstanceThatStartsListeningLateIsStillReached) {
    // forward starts 300 ms before anything listens and still succeeds, so it keeps retrying the
    // connection within its timeout.
    auto later = std::async(std::launch::async,
                            [&] { return SingleInstance::forward(socketPath, {"reopen"}, 10s); });
    QTest::qWait(300);
    ASSERT_EQ(server.listen(), std::nullopt);
    while (later.wait_for(0ms) != std::future_status::ready) {
        QTest::qWait(5);
    }
    EXPECT_TRUE(later.get());
}

} // namespace
