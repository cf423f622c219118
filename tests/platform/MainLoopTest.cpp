/*
 * Tests the two MainLoop implementations: VirtualTimeLoop, whose timers and descriptor watches run
 * only while advance moves its virtual clock forward, and PollMainLoop, which runs in real time
 * and takes posts from other threads. Both postAfter and watchReadable return a Handle, and
 * resetting or destroying that handle cancels the timer or watch. Several tests cancel from inside
 * a callback, or after the loop itself is gone. The Pipe helper supplies real descriptors, so a
 * watch fires when a byte is written and its callback can empty the pipe without blocking.
 */
#include "platform/test/PollMainLoop.h"
#include "platform/test/VirtualTimeLoop.h"

#include "core/base/UniqueFd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <thread>

using namespace twinlantern;
using namespace twinlantern::platform;
using namespace std::chrono_literals;
using platform::test::VirtualTimeLoop;

namespace {

// Both ends are non-blocking, so drain ends when the pipe is empty instead of blocking.
struct Pipe {
    UniqueFd read, write;
    Pipe() {
        int ends[2];
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        read.reset(ends[0]);
        write.reset(ends[1]);
    }
    void put(char c) { EXPECT_EQ(::write(write.get(), &c, 1), 1); }
    // Reads until read returns 0 or -1; -1 with EAGAIN is the normal way an emptied non-blocking
    // pipe ends the loop.
    std::string drain() {
        std::string got;
        char buffer[64];
        for (ssize_t n; (n = ::read(read.get(), buffer, sizeof buffer)) > 0;) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }
};

// advance(99ms) runs only "first" at 50 ms, which posts "chained" due at 50+200=250 ms. Timers due
// at the same time run in the order they were posted, and elapsed ends at 99+1000=1099 ms.
TEST(VirtualTimeLoop, TimersRunAtTheirOwnVirtualTimesInOrder) {
    VirtualTimeLoop loop;
    std::vector<std::pair<std::string, MainLoop::Duration>> ran;
    auto note = [&](std::string what) {
        return [&ran, &loop, what] {
            ran.emplace_back(what, loop.elapsed());
        };
    };
    // Each handle is kept in a variable, because dropping it would cancel its timer.
    auto late = loop.postAfter(300ms, note("late"));
    auto early = loop.postAfter(100ms, note("early"));
    auto tie = loop.postAfter(100ms, note("tie, made second"));
    // A timer that starts another from inside.
    MainLoop::Handle chained;
    auto first = loop.postAfter(50ms, [&] {
        ran.emplace_back("first", loop.elapsed());
        chained = loop.postAfter(200ms, note("chained"));
    });
    loop.advance(99ms);
    EXPECT_EQ(ran.size(), 1u);
    loop.advance(1s);
    EXPECT_EQ(ran,
              (std::vector<std::pair<std::string, MainLoop::Duration>>{{"first", 50ms},
                                                                       {"early", 100ms},
                                                                       {"tie, made second", 100ms},
                                                                       {"chained", 250ms},
                                                                       {"late", 300ms}}));
    EXPECT_EQ(loop.elapsed(), 1099ms);
}

// Only "kept" runs. "dropped" and "cancelled" lose their timers when their handles go, and
// "victim" is reset by "killer", which was posted first for the same 5 ms and so runs first.
TEST(VirtualTimeLoop, ADroppedHandleCancelsAndMayOutliveTheLoop) {
    MainLoop::Handle outlives;
    {
        VirtualTimeLoop loop;
        int runs = 0;
        auto kept = loop.postAfter(10ms, [&] { ++runs; });
        {
            auto dropped = loop.postAfter(10ms, [&] { ++runs; });
        }
        auto cancelled = loop.postAfter(10ms, [&] { ++runs; });
        cancelled.reset();
        // A timer cancelling another due at the same time.
        MainLoop::Handle victim;
        auto killer = loop.postAfter(5ms, [&] { victim.reset(); });
        victim = loop.postAfter(5ms, [&] { ++runs; });
        outlives = loop.postAfter(1h, [] { ADD_FAILURE(); });
        loop.advance(1s);
        EXPECT_EQ(runs, 1);
    }
    // Resetting a handle after its loop has been destroyed must be harmless, and the 1 h timer
    // must never run.
    outlives.reset();
}

// Data written between advances is seen at the virtual time the next advance starts from: "a" at 0
// ms, "b" and "c" together as "bc" at 40 ms, and "d" not at all, since the watch was already
// reset.
TEST(VirtualTimeLoop, RealDescriptorsAreReadAtTheVirtualTimeTheyBecameReady) {
    VirtualTimeLoop loop;
    Pipe pipe;
    std::vector<std::pair<std::string, MainLoop::Duration>> got;
    auto watch = loop.watchReadable(pipe.read.get(),
                                    [&] { got.emplace_back(pipe.drain(), loop.elapsed()); });
    pipe.put('a');
    loop.advance(40ms);
    pipe.put('b');
    pipe.put('c');
    loop.advance(40ms);
    watch.reset();
    pipe.put('d');
    loop.advance(40ms);
    EXPECT_EQ(got,
              (std::vector<std::pair<std::string, MainLoop::Duration>>{{"a", 0ms}, {"bc", 40ms}}));
}

// Both pipes are ready in the same advance. A count of 1 requires the first watch's callback to
// run first and remove the second watch before it is called.
TEST(VirtualTimeLoop, AWatchMayRemoveItselfAndOthersFromItsCallback) {
    VirtualTimeLoop loop;
    Pipe one, two;
    int calls = 0;
    MainLoop::Handle first, second;
    first = loop.watchReadable(one.read.get(), [&] {
        ++calls;
        first.reset();
        second.reset();
    });
    second = loop.watchReadable(two.read.get(), [&] { ++calls; });
    one.put('x');
    two.put('y');
    loop.advance(10ms);
    EXPECT_EQ(calls, 1);
}

// Four threads each post after 20 ms. runUntil returns true once all four posts have run, and
// onLoop records whether every one of them ran on the thread that called runUntil.
TEST(PollMainLoop, PostsFromOtherThreadsRunOnTheLoopThread) {
    PollMainLoop loop;
    const auto loopThread = std::this_thread::get_id();
    int runs = 0;
    bool onLoop = true;
    std::vector<std::thread> posters;
    for (int k = 0; k < 4; ++k) {
        posters.emplace_back([&] {
            std::this_thread::sleep_for(20ms);
            loop.post([&] {
                ++runs;
                onLoop = onLoop && loop.onLoopThread() && std::this_thread::get_id() == loopThread;
            });
        });
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(loop.runUntil([&] { return runs == 4; }, 60s));
    // Woken by the posts, not by the end of the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    for (auto& t : posters) {
        t.join();
    }
    EXPECT_TRUE(onLoop);
    // Any other thread must see onLoopThread as false.
    std::thread([&] { EXPECT_FALSE(loop.onLoopThread()); }).join();
}

// The 100 ms timer writes a byte, the watch reads it and quits the loop, and the 50 ms timer is
// cancelled before run starts, so it never fires.
TEST(PollMainLoop, TimersAndDescriptorsInRealTime) {
    using Clock = std::chrono::steady_clock;
    PollMainLoop loop;
    Pipe pipe;
    const auto start = Clock::now();
    Clock::duration timerAt{}, readAt{};
    auto timer = loop.postAfter(100ms, [&] {
        timerAt = Clock::now() - start;
        pipe.put('x');
    });
    auto watch = loop.watchReadable(pipe.read.get(), [&] {
        pipe.drain();
        readAt = Clock::now() - start;
        loop.quit();
    });
    auto never = loop.postAfter(50ms, [] { ADD_FAILURE(); });
    never.reset();
    loop.run();
    EXPECT_GE(timerAt, 100ms);
    EXPECT_GE(readAt, timerAt);
    // A loose upper bound, so that a slow machine does not fail the test.
    EXPECT_LT(readAt, 20s);
}

} // namespace
