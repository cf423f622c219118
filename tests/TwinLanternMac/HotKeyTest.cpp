/*
 * Tests HotKey registrations against a real X server that XvfbServer starts: the fixture points
 * the hot-key service at that display alone, and a second X connection, the typist, sends the key
 * events. Each test registers a combination through registerCounting, types, then pumps
 * PollMainLoop with waitForPresses or deliver before it checks the press count and that the action
 * ran on the loop's thread. Later cases cover refusals, unregistering, an action that destroys its
 * own hot key, and the server going away. A parameterised suite checks environments with no usable
 * X display, and a last test applies the same rules to FakeHotKeyService.
 */
#include "TwinLanternMac/services/HotKey.h"

#include "platform/HotKeyService.h"
#include "platform/test/FakeHotKeyService.h"
#include "platform/test/PollMainLoop.h"
#include "tests/support/TestSupport.h"
#include "tests/support/x11/XClient.h"
#include "tests/support/x11/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace twinlantern;
using namespace std::chrono_literals;
using platform::HotKeyService;
using tltest::XClient;

namespace {

// Shared by most tests. The typist taps it as Control, Alt and K, so the Option modifier is
// expected to be grabbed as Alt here.
constexpr KeyCombo controlOptionK{40, KeyCombo::controlKey | KeyCombo::optionKey};

class HotKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        TL_REQUIRE_XVFB(xvfb);
        // The environment holds only DISPLAY, so no Wayland variable can stop the service from
        // using the Xvfb server.
        service = platform::makeHotKeyService(loop, {{"DISPLAY", xvfb.display()}});
        ASSERT_EQ(service->availability(), HotKeyService::Availability::available);
        // A separate X connection, so the events it sends reach the service's grabs from outside
        // the process, as a keyboard's would.
        typist = std::make_unique<XClient>(xvfb.display());
        ASSERT_TRUE(typist->connected());
    }

    // Returns null when HotKey::create refuses. If the action ever runs away from the loop thread
    // or the test's thread, it clears onLoopThread for the rest of the test.
    std::unique_ptr<HotKey> registerCounting(const KeyCombo& combo = controlOptionK) {
        return HotKey::create(*service, combo, [this] {
            ++presses;
            onLoopThread =
                onLoopThread && loop.onLoopThread() && std::this_thread::get_id() == testThread;
        });
    }

    // Lets the loop take in whatever the server sends for a while.
    void deliver(std::chrono::milliseconds quiet = 300ms) { loop.runFor(quiet); }
    // Returns false if tltest::patience passes first. It cannot show that no further presses
    // follow, so tests that need an exact count call deliver() afterwards.
    bool waitForPresses(int count) {
        return loop.runUntil([&] { return presses >= count; }, tltest::patience);
    }

    tltest::XvfbServer xvfb;
    platform::PollMainLoop loop;
    std::unique_ptr<HotKeyService> service;
    std::unique_ptr<XClient> typist;
    int presses = 0;
    bool onLoopThread = true;
    // Set when the fixture is built; gtest runs the test body on that same thread.
    std::thread::id testThread = std::this_thread::get_id();
};

// The final deliver() gives any duplicate event time to arrive, so the count must still be exactly
// 2.
TEST_F(HotKeyTest, ControlOptionKRunsTheActionOncePerPressOnTheLoopThread) {
    auto hotKey = registerCounting();
    ASSERT_NE(hotKey, nullptr);
    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    ASSERT_TRUE(waitForPresses(1));
    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    ASSERT_TRUE(waitForPresses(2));
    deliver();
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(onLoopThread);
}

TEST_F(HotKeyTest, LocksOnStillMatch) {
    auto hotKey = registerCounting();
    ASSERT_NE(hotKey, nullptr);
    struct Case {
        const char* locks;
        std::vector<std::uint8_t> toggles;
    };
    // Each case turns its locks on, taps once, then toggles them off again so the next case starts
    // with no locks; three cases give three presses.
    for (const Case& c :
         {Case{"Num Lock", {XClient::numLockKey}}, Case{"Caps Lock", {XClient::capsLockKey}},
          Case{"both", {XClient::numLockKey, XClient::capsLockKey}}}) {
        SCOPED_TRACE(c.locks);
        for (auto key : c.toggles) {
            typist->toggle(key);
        }
        // XCB_MOD_MASK_LOCK is the Caps Lock bit and XCB_MOD_MASK_2 the Num Lock bit, so at least
        // one lock must be on before the tap.
        EXPECT_NE(typist->lockState() & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), 0);
        const int before = presses;
        typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
        EXPECT_TRUE(waitForPresses(before + 1));
        for (auto key : c.toggles) {
            typist->toggle(key);
        }
        EXPECT_EQ(typist->lockState() & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2), 0);
    }
    deliver();
    EXPECT_EQ(presses, 3);
}

// Each tap either lacks a modifier or adds Shift or Super, and none may fire the plain
// Control-Option combination.
TEST_F(HotKeyTest, OtherModifiersDoNotMatch) {
    auto hotKey = registerCounting();
    ASSERT_NE(hotKey, nullptr);
    typist->tap({XClient::kKey});
    typist->tap({XClient::controlKey, XClient::kKey});
    typist->tap({XClient::altKey, XClient::kKey});
    typist->tap({XClient::controlKey, XClient::altKey, XClient::shiftKey, XClient::kKey});
    typist->tap({XClient::controlKey, XClient::altKey, XClient::superKey, XClient::kKey});
    deliver();
    EXPECT_EQ(presses, 0);
    // The same combination with Shift is one of its own.
    auto withShift = registerCounting({40, controlOptionK.modifiers | KeyCombo::shiftKey});
    ASSERT_NE(withShift, nullptr);
    // Both registrations share the presses counter, but only the Shift registration matches, so
    // exactly one press is awaited.
    typist->tap({XClient::controlKey, XClient::altKey, XClient::shiftKey, XClient::kKey});
    ASSERT_TRUE(waitForPresses(1));
}

TEST_F(HotKeyTest, CommandMeansSuper) {
    // Command is expected to be grabbed as the Super modifier on X.
    auto hotKey = registerCounting({40, KeyCombo::cmdKey});
    ASSERT_NE(hotKey, nullptr);
    typist->tap({XClient::superKey, XClient::kKey});
    ASSERT_TRUE(waitForPresses(1));
}

TEST_F(HotKeyTest, AKeyHeldASecondIsOnePress) {
    auto hotKey = registerCounting();
    ASSERT_NE(hotKey, nullptr);
    typist->press(XClient::controlKey);
    typist->press(XClient::altKey);
    typist->press(XClient::kKey);
    typist->sync();
    loop.runFor(1200ms); // past the server's repeat delay: repeats arrive meanwhile
    typist->release(XClient::kKey);
    typist->release(XClient::altKey);
    typist->release(XClient::controlKey);
    typist->sync();
    deliver();
    // The key repeats that arrived while K was held must not count as further presses.
    EXPECT_EQ(presses, 1);
    // And the next press counts again.
    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    ASSERT_TRUE(waitForPresses(2));
}

TEST_F(HotKeyTest, ACombinationAnotherClientHoldsIsRefusedAndNothingStaysGrabbed) {
    XClient other(xvfb.display());
    // The other client holds it with Num Lock on only, so some of our grabs succeed first.
    ASSERT_TRUE(
        other.grab(XClient::kKey, XCB_MOD_MASK_CONTROL | XClient::altMask | XCB_MOD_MASK_2));
    // The other client's grab covers only the Num Lock variant, so the service's earlier variants
    // succeed before it meets the conflict and returns null.
    EXPECT_EQ(registerCounting(), nullptr);
    // What we grabbed on the way was let go: a third client can have the plain combination.
    XClient third(xvfb.display());
    // These grabs succeed only if the refused registration released the variants it had already
    // taken.
    EXPECT_TRUE(third.grab(XClient::kKey, XCB_MOD_MASK_CONTROL | XClient::altMask));
    EXPECT_TRUE(
        third.grab(XClient::kKey, XCB_MOD_MASK_CONTROL | XClient::altMask | XCB_MOD_MASK_LOCK));
}

// A second registration of the same combination in one process returns null, and the first keeps
// exactly one press per tap.
TEST_F(HotKeyTest, ACombinationThisProcessHoldsIsRefused) {
    auto first = registerCounting();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(registerCounting(), nullptr);
    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    ASSERT_TRUE(waitForPresses(1));
    deliver();
    EXPECT_EQ(presses, 1);
}

TEST_F(HotKeyTest, UnregisterTwiceIsHarmlessAndStopsPresses) {
    auto hotKey = registerCounting();
    ASSERT_NE(hotKey, nullptr);
    // A second unregister must do nothing; the tap that follows must not reach the action.
    hotKey->unregister();
    hotKey->unregister();
    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    deliver();
    EXPECT_EQ(presses, 0);
    hotKey.reset();
    // Free again for this process, too.
    auto again = registerCounting();
    EXPECT_NE(again, nullptr);
}

TEST_F(HotKeyTest, DestroyedWithoutUnregisterFreesTheKey) {
    auto hotKey = registerCounting();
    ASSERT_NE(hotKey, nullptr);
    hotKey.reset();
    XClient other(xvfb.display());
    // The other client's grab succeeds only if destroying the HotKey released it.
    EXPECT_TRUE(other.grab(XClient::kKey, XCB_MOD_MASK_CONTROL | XClient::altMask));
    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    deliver();
    EXPECT_EQ(presses, 0);
}

TEST_F(HotKeyTest, AnActionMayDestroyItsOwnHotKey) {
    std::unique_ptr<HotKey> hotKey;
    hotKey = HotKey::create(*service, controlOptionK, [&] {
        ++presses;
        // Resets the unique_ptr that owns this HotKey while its own action is running. The second
        // tap may already be queued, yet it must not run once the HotKey is gone.
        hotKey.reset();
    });
    ASSERT_NE(hotKey, nullptr);
    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    typist->tap({XClient::controlKey, XClient::altKey, XClient::kKey});
    ASSERT_TRUE(waitForPresses(1));
    deliver();
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(hotKey, nullptr);
}

TEST_F(HotKeyTest, TheServerGoingAwayStopsDeliveryWithoutACrash) {
    auto hotKey = registerCounting();
    ASSERT_NE(hotKey, nullptr);
    typist.reset();
    // deliver() lets the loop read the broken connection. After that, availability reports
    // connectionLost, new registrations are refused, and unregistering and destroying the old
    // HotKey must not crash.
    xvfb.kill();
    deliver();
    EXPECT_EQ(service->availability(), HotKeyService::Availability::connectionLost);
    EXPECT_EQ(registerCounting({41, KeyCombo::controlKey}), nullptr);
    hotKey->unregister();
    hotKey.reset();
    EXPECT_EQ(presses, 0);
}

TEST_F(HotKeyTest, TheServerGoingAwayUnnoticedStillDoesNotCrash) {
    auto hotKey = registerCounting();
    ASSERT_NE(hotKey, nullptr);
    typist.reset();
    xvfb.kill();
    // Nothing read yet: the first the service hears of it is a failed write.
    hotKey.reset();
    EXPECT_EQ(registerCounting({41, KeyCombo::controlKey}), nullptr);
    deliver();
}

// Names the instantiation through the name generator below, so each value must be a unique, valid
// gtest name.
struct WithoutX {
    const char* what;
    Environment environment;
    HotKeyService::Availability expected;
};

class HotKeyWithoutX : public ::testing::TestWithParam<WithoutX> {};

// Both a Control-Option and a Command combination are refused, and no action runs during 50 ms of
// the loop.
TEST_P(HotKeyWithoutX, EveryRegistrationFailsAndTheServiceSaysWhy) {
    platform::PollMainLoop loop;
    auto service = platform::makeHotKeyService(loop, GetParam().environment);
    EXPECT_EQ(service->availability(), GetParam().expected);
    bool ran = false;
    EXPECT_EQ(HotKey::create(*service, controlOptionK, [&] { ran = true; }), nullptr);
    EXPECT_EQ(HotKey::create(*service, {49, KeyCombo::cmdKey}, [&] { ran = true; }), nullptr);
    loop.runFor(50ms);
    EXPECT_FALSE(ran);
}

// An absent DISPLAY and an empty one both count as no display. WAYLAND_DISPLAY or
// XDG_SESSION_TYPE=wayland gives wayland even with DISPLAY set. A display with no server, or a
// name that cannot be parsed, gives connectionFailed.
INSTANTIATE_TEST_SUITE_P(
    Environments, HotKeyWithoutX,
    ::testing::Values(
        WithoutX{"NoDisplay", {}, HotKeyService::Availability::noDisplay},
        WithoutX{"EmptyDisplay", {{"DISPLAY", ""}}, HotKeyService::Availability::noDisplay},
        WithoutX{"WaylandDisplay",
                 {{"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
                 HotKeyService::Availability::wayland},
        WithoutX{"WaylandSession",
                 {{"DISPLAY", ":0"}, {"XDG_SESSION_TYPE", "wayland"}},
                 HotKeyService::Availability::wayland},
        WithoutX{
            "NoServer", {{"DISPLAY", ":31999"}}, HotKeyService::Availability::connectionFailed},
        WithoutX{"Garbage", {{"DISPLAY", "::::"}}, HotKeyService::Availability::connectionFailed}),
    [](const auto& param) { return std::string(param.param.what); });

} // namespace

namespace {

// The same rules without a display server, for the app's own tests.
TEST(HotKeyFake, RefusalsAndUnregisteringOnDestruction) {
    // heldElsewhere stands for a combination another client owns. press returns whether a
    // registered action ran, registered() counts live registrations, and setting state makes
    // create refuse.
    platform::test::FakeHotKeyService service;
    int presses = 0;
    service.heldElsewhere.insert({49, KeyCombo::cmdKey});
    EXPECT_EQ(HotKey::create(service, {49, KeyCombo::cmdKey}, [&] { ++presses; }), nullptr);
    auto hotKey = HotKey::create(service, controlOptionK, [&] { ++presses; });
    ASSERT_NE(hotKey, nullptr);
    EXPECT_EQ(HotKey::create(service, controlOptionK, [&] { ++presses; }), nullptr);
    EXPECT_TRUE(service.press(40, controlOptionK.modifiers));
    EXPECT_EQ(presses, 1);
    hotKey.reset();
    EXPECT_FALSE(service.press(40, controlOptionK.modifiers));
    EXPECT_EQ(service.registered(), 0u);
    service.state = HotKeyService::Availability::wayland;
    EXPECT_EQ(HotKey::create(service, controlOptionK, [] {}), nullptr);
}

} // namespace
