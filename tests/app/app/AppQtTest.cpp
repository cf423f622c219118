/*
 * Tests the Qt scheduler and the bridge that turns model notices into Qt signals, on a real Qt
 * event loop. Nothing runs until a test spins the loop, so every asynchronous check waits through
 * spin() and then sometimes waits longer to show that nothing more arrives. Closures capture test
 * locals by reference, which is why each scheduler lives inside its test and outlives all it
 * posts.
 */
#include "TwinLanternApp/app/ModelBridge.h"
#include "TwinLanternApp/app/QtScheduler.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace twinlantern;
using namespace twinlantern::app;
using namespace std::chrono_literals;

namespace {

// Runs the event loop until `done` holds or the guard runs out.
bool spin(const std::function<bool()>& done, std::chrono::milliseconds guard = tltest::patience) {
    // qWaitFor keeps processing events and returns false if the guard time passes first, so
    // callers wrap it in ASSERT_TRUE and stop instead of reading stale state.
    return QTest::qWaitFor(done, static_cast<int>(guard.count()));
}

TEST(QtScheduler, TimersFireInOrderAndACancelledOneNever) {
    QtScheduler scheduler;
    std::vector<std::string> ran;
    // Posted out of order on purpose: the 10ms timer must run before the 60ms one, whatever the
    // order they were posted in.
    auto late = scheduler.postAfter(60ms, [&] { ran.push_back("late"); });
    auto early = scheduler.postAfter(10ms, [&] { ran.push_back("early"); });
    auto cancelled = scheduler.postAfter(20ms, [&] { ran.push_back("cancelled"); });
    // Resetting the handle cancels the timer, and the second reset checks that cancelling twice
    // does no harm.
    cancelled.reset();
    cancelled.reset();
    ASSERT_TRUE(spin([&] { return ran.size() == 2; }));
    // The extra 50ms gives a cancelled or repeated timer time to show up before the list is
    // compared.
    QTest::qWait(50);
    EXPECT_EQ(ran, (std::vector<std::string>{"early", "late"}));
    early.reset(); // after it ran: harmless
}

TEST(QtScheduler, ARepeatStopsWhenItsHandleGoesFromInside) {
    QtScheduler scheduler;
    int ticks = 0;
    // Declared before the assignment so the closure can capture it by reference and drop its own
    // handle on the third tick.
    platform::MainLoop::Handle repeat;
    repeat = scheduler.repeatEvery(5ms, [&] {
        if (++ticks == 3) {
            repeat.reset();
        }
    });
    ASSERT_TRUE(spin([&] { return ticks == 3; }));
    // At a 5ms period, 40ms would give several more ticks if the reset had not stopped the repeat.
    QTest::qWait(40);
    EXPECT_EQ(ticks, 3);
}

TEST(QtScheduler, JobsRunOnThePoolAndComeBackToTheGuiThread) {
    QtScheduler scheduler;
    // Held in an optional so the spin condition can tell whether the completion has arrived.
    std::optional<JobResult<int>> got;
    std::thread::id jobThread;
    bool onMain = false;
    scheduler.background(
        [&] {
            jobThread = std::this_thread::get_id();
            return 7;
        },
        [&](JobResult<int> result) {
            onMain = scheduler.onLoopThread();
            got = std::move(result);
        });
    std::optional<JobResult<int>> failed;
    // The thrown exception does not escape; its message comes back in the result's error field.
    scheduler.background([]() -> int { throw std::runtime_error("broke"); },
                         [&](JobResult<int> result) { failed = std::move(result); });
    ASSERT_TRUE(spin([&] { return got && failed; }));
    EXPECT_EQ(got->value, 7);
    EXPECT_TRUE(onMain);
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_EQ(failed->error, "broke");
    // A post from another thread lands on the GUI thread.
    bool posted = false;
    // The thread is joined before spinning, so the post is only queued, and it runs when this
    // thread processes events.
    std::thread([&] { scheduler.post([&] { posted = scheduler.onLoopThread(); }); }).join();
    ASSERT_TRUE(spin([&] { return posted; }));
}

TEST(ModelBridge, EmitsOnceForEachNotice) {
    QtScheduler scheduler;
    tltest::TempHome home;
    AppModel model(home.paths, std::nullopt, false,
                   AppServices{&scheduler, {{"PATH", "/usr/bin:/bin"}}, ""});
    ModelBridge bridge(model);
    QSignalSpy spy(&bridge, &ModelBridge::changed);
    // Setting the same alert twice gives one signal, so only a change is reported.
    model.setAlert("Oops");
    model.setAlert("Oops");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<ModelField>(), ModelField::alert);

    // Usage always notifies, after its job came back.
    model.refreshUsage();
    // refreshUsage finishes through a background job, so its signal arrives only while the loop is
    // spun.
    ASSERT_TRUE(spin([&] { return spy.count() == 2; }));
    EXPECT_EQ(spy.at(1).at(0).value<ModelField>(), ModelField::usage);

    // Unlike the alert, storing an identical status twice gives two signals, taking the count from
    // 2 to 4.
    model.storeStatus(ProfileID("p-1"), ToolKind::codex, ToolStatus::notSetUp());
    model.storeStatus(ProfileID("p-1"), ToolKind::codex, ToolStatus::notSetUp());
    EXPECT_EQ(spy.count(), 4);
}

} // namespace
