/*
 * Exercises the shortcut recorder section inside a two-tab QTabWidget, feeding synthetic key
 * events to whichever widget has focus. The Services hooks count changes and beeps. They also
 * supply a fake keyboard layout that names key 40 "k" and key 12 "q", which is where the "K" and
 * "Q" in button titles and the key codes in stored combinations come from. Settings start fresh
 * for each test. Most tests call open(), then turnOn() to show the record row, then click the
 * record button to start recording. They then check the stored combination, the button title, the
 * counters and whether keys leaked into the text fields.
 */
#include "TwinLanternApp/ui/advanced/ShortcutRecorder.h"

#include "TwinLanternApp/ui/frame/Owned.h"

#include "TwinLanternApp/app/AppSettings.h"
#include "TwinLanternApp/app/ShortcutSettings.h"
#include "platform/test/FakeKeyboardLayout.h"
#include "tests/app/ui/Accessibility.h"
#include "tests/app/ui/UiTest.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace twinlantern;
using namespace twinlantern::ui;

namespace {

// X keycodes as a PC keyboard gives them.
constexpr std::uint32_t xK = 45, xQ = 24, xEscape = 9, xControl = 37, xAlt = 64, xSuper = 133,
                        xShift = 50;

// A window with a text field beside the section on one tab, and a second tab; beeps and
// changes counted, settings fresh.
class ShortcutRecorderTest : public ::testing::Test {
protected:
    // Fresh settings for each test, so an absent setting really reads as absent.
    test::FreshSettings settings;
    int beeps = 0;
    int changes = 0;
    // Owns the whole widget tree; field, otherField and section point into it and are only valid
    // between open() and TearDown.
    std::unique_ptr<QTabWidget> window;
    QLineEdit* field = nullptr;
    QLineEdit* otherField = nullptr;
    ShortcutSection* section = nullptr;

    // changed and beep only count their calls; makeLayout builds a new fake layout each time it is
    // called.
    ShortcutSection::Services services() {
        return {.changed = [this] { ++changes; },
                .beep = [this] { ++beeps; },
                .makeLayout =
                    [] {
                        auto layout = std::make_unique<platform::test::FakeKeyboardLayout>();
                        // Emplaced, not `keys[n] = "k"`: GCC 12 at -O3 takes that for an
                        // overlapping copy.
                        layout->keys.emplace(40, std::string(1, 'k'));
                        layout->keys.emplace(12, std::string(1, 'q'));
                        return layout;
                    }};
    }
    void TearDown() override { window.reset(); }

    // Tab 0 holds a field above the section, and tab 1 holds a second field. The window is shown
    // active and the first field is given focus, so keys the recorder lets through land somewhere
    // a test can read.
    void open() {
        window = std::make_unique<QTabWidget>();
        auto* page = owned<QWidget>(window.get());
        auto* column = owned<QVBoxLayout>(page);
        page->setLayout(column);
        field = owned<QLineEdit>(page);
        field->setAccessibleName(QStringLiteral("Field"));
        column->addWidget(field);
        section = owned<ShortcutSection>(page, services());
        column->addWidget(section);
        window->addTab(page, QStringLiteral("Advanced"));
        auto* other = owned<QWidget>(window.get());
        auto* otherColumn = owned<QVBoxLayout>(other);
        other->setLayout(otherColumn);
        otherField = owned<QLineEdit>(other);
        otherField->setAccessibleName(QStringLiteral("Other"));
        otherColumn->addWidget(otherField);
        window->addTab(other, QStringLiteral("Other"));
        test::showActive(window.get());
        field->setFocus();
        QApplication::processEvents();
    }

    // As the window system delivers a key: the shortcut override first, then the press
    // and the release, each to the focus widget.
    void key(std::uint32_t scanCode, int qtKey, Qt::KeyboardModifiers modifiers,
             const QString& text = {}) {
        QWidget* focus = QApplication::focusWidget();
        // An ASSERT in a void helper ends only this helper, not the test that called it.
        ASSERT_NE(focus, nullptr);
        QKeyEvent override(QEvent::ShortcutOverride, qtKey, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(focus, &override);
        QKeyEvent press(QEvent::KeyPress, qtKey, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, modifiers, scanCode, 0, 0, text);
        QApplication::sendEvent(focus, &release);
    }

    // One click from the absent-means-off start must turn the switch on; the assertion catches a
    // switch that starts on.
    void turnOn() {
        section->enabledSwitch()->click();
        ASSERT_TRUE(section->enabledSwitch()->isChecked());
    }
    QString title() const { return section->recordButton()->text(); }
    // Reads the raw setting, so an absent key (nullopt) stays distinct from a stored false.
    std::optional<bool> storedEnabled() const {
        const QVariant value = app::AppSettings::open()->value(
            QString::fromLatin1(app::AppSettings::cycleShortcutEnabled));
        return value.isValid() ? std::optional(value.toBool()) : std::nullopt;
    }
};

TEST_F(ShortcutRecorderTest, AbsentSettingIsOffWithTheRowHidden) {
    open();
    EXPECT_FALSE(section->enabledSwitch()->isChecked());
    // Either form of hidden passes, since isVisible is also false when an ancestor is hidden.
    EXPECT_TRUE(section->recordButton()->isHidden() || !section->recordButton()->isVisible());
    EXPECT_EQ(changes, 0);
    // Opening writes nothing: the key stays absent rather than being stored as false.
    EXPECT_FALSE(storedEnabled());
}

// Each toggle writes the setting and calls changed once: 1 after on, 2 after off.
TEST_F(ShortcutRecorderTest, SwitchWritesTheSettingAndCallsTheHookEachTime) {
    open();
    turnOn();
    EXPECT_EQ(storedEnabled(), true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(section->recordButton()->isVisible());
    EXPECT_EQ(title(), QStringLiteral("Record"));
    section->enabledSwitch()->click();
    EXPECT_EQ(storedEnabled(), false);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(section->recordButton()->isVisible());
}

TEST_F(ShortcutRecorderTest, LettersAloneOrWithShiftBeepAndModifierPressesAreIgnored) {
    open();
    turnOn();
    // Reset so that only changes made while recording count, not the one turnOn made.
    changes = 0;
    section->recordButton()->click();
    EXPECT_EQ(title(), QStringLiteral("Press keys…"));
    // A bare letter and Shift+letter each beep, giving 2.
    key(xK, Qt::Key_K, Qt::NoModifier, QStringLiteral("k"));
    key(xK, Qt::Key_K, Qt::ShiftModifier, QStringLiteral("K"));
    EXPECT_EQ(beeps, 2);
    // Ctrl, Alt, Super and Shift pressed on their way to a combination.
    key(xControl, Qt::Key_Control, Qt::ControlModifier);
    key(xAlt, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    key(xSuper, Qt::Key_Super_L, Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    key(xShift, Qt::Key_Shift, Qt::ControlModifier | Qt::ShiftModifier);
    // The four modifier presses add no beep and end nothing: still 2, still recording, nothing
    // stored.
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(section->recording());
    EXPECT_EQ(title(), QStringLiteral("Press keys…"));
    EXPECT_FALSE(app::ShortcutSettings::combo());
    EXPECT_EQ(changes, 0);
    // None of it reached the field.
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(ShortcutRecorderTest, KeysWithoutAPositionBeep) {
    open();
    turnOn();
    section->recordButton()->click();
    // Scan codes 0 and 250, each with Ctrl held, both beep, and recording stays on.
    key(0, Qt::Key_K, Qt::ControlModifier);
    key(250, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(section->recording());
    EXPECT_FALSE(app::ShortcutSettings::combo());
}

TEST_F(ShortcutRecorderTest, EscapeStopsAndChangesNothing) {
    // Seeded as KeyCombo{12, 4096}, which the title shows as Ctrl+Q, so Escape can be seen to
    // leave it intact.
    app::ShortcutSettings::setCombo(KeyCombo{12, 4096});
    open();
    turnOn();
    changes = 0;
    EXPECT_EQ(title(), QStringLiteral("Ctrl+Q"));
    section->recordButton()->click();
    // Escape ends recording with no beep, no store and no call to changed.
    key(xEscape, Qt::Key_Escape, Qt::NoModifier);
    EXPECT_FALSE(section->recording());
    EXPECT_EQ(title(), QStringLiteral("Ctrl+Q"));
    EXPECT_EQ(app::ShortcutSettings::combo(), (KeyCombo{12, 4096}));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(beeps, 0);
    // Recording is over: keys reach the field again.
    key(xK, Qt::Key_K, Qt::NoModifier, QStringLiteral("k"));
    EXPECT_EQ(field->text(), QStringLiteral("k"));
}

TEST_F(ShortcutRecorderTest, OptionCommandAndKeyIsStoredOnce) {
    open();
    turnOn();
    changes = 0;
    section->recordButton()->click();
    // Alt and Super are pressed first, then K with both held; only that last press completes the
    // combination.
    key(xAlt, Qt::Key_Alt, Qt::AltModifier);
    key(xSuper, Qt::Key_Super_L, Qt::AltModifier | Qt::MetaModifier);
    key(xK, Qt::Key_K, Qt::AltModifier | Qt::MetaModifier, QStringLiteral("k"));
    EXPECT_FALSE(section->recording());
    // Key 40 is the fake layout's k; the modifiers 2048 | 256 make 2304, the number in the stored
    // JSON below.
    EXPECT_EQ(app::ShortcutSettings::combo(), (KeyCombo{40, 2048 | 256}));
    // changed runs once for the whole combination, not once per key.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(title(), QStringLiteral("Alt+Super+K"));
    EXPECT_EQ(beeps, 0);
    // The K that completed the combination never reaches the field.
    EXPECT_TRUE(field->text().isEmpty());
    // Stored as the hot key reads it.
    EXPECT_EQ(app::AppSettings::open()
                  ->value(QString::fromLatin1(app::AppSettings::cycleShortcut))
                  .toByteArray(),
              QByteArray(R"({"keyCode":40,"modifiers":2304})"));
}

TEST_F(ShortcutRecorderTest, WhileRecordingNoShortcutOrControlSeesAKey) {
    open();
    turnOn();
    section->recordButton()->click();
    // Ctrl with the key the fake layout names q.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Q, Qt::ControlModifier, xQ, 0, 0);
    // It starts ignored, so acceptance afterwards can only come from the recorder.
    override.ignore();
    QApplication::sendEvent(field, &override);
    EXPECT_TRUE(override.isAccepted()); // the shortcut map then leaves the key alone
    key(xQ, Qt::Key_Q, Qt::ControlModifier, QStringLiteral("q"));
    // The whole key then records as {12, 4096}, Ctrl+Q, and the field stays empty.
    EXPECT_EQ(app::ShortcutSettings::combo(), (KeyCombo{12, 4096}));
    EXPECT_TRUE(field->text().isEmpty());
}

TEST_F(ShortcutRecorderTest, ButtonAgainStopsWithoutStoring) {
    open();
    turnOn();
    changes = 0;
    section->recordButton()->click();
    // A second click ends recording and restores "Record" with no combination stored.
    section->recordButton()->click();
    EXPECT_FALSE(section->recording());
    EXPECT_EQ(title(), QStringLiteral("Record"));
    // Ctrl+Alt+K after stopping stores nothing, showing the recorder really let go of the keys.
    key(xK, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(app::ShortcutSettings::combo());
    EXPECT_EQ(changes, 0);
}

TEST_F(ShortcutRecorderTest, SwitchOffWhileRecordingHidesTheRowAndStops) {
    open();
    turnOn();
    section->recordButton()->click();
    // Switching off mid-recording both stops recording and hides the row.
    section->enabledSwitch()->click();
    EXPECT_FALSE(section->recording());
    EXPECT_FALSE(section->recordButton()->isVisible());
    // Focus is set on the field explicitly so the key below has a known target.
    field->setFocus();
    key(xK, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_FALSE(app::ShortcutSettings::combo());
    EXPECT_EQ(beeps, 0);
}

TEST_F(ShortcutRecorderTest, AnotherTabStopsAndKeysReachItsControls) {
    open();
    turnOn();
    section->recordButton()->click();
    // Switching to the second tab ends recording; a k typed afterwards reaches that tab's field
    // with no beep.
    window->setCurrentIndex(1);
    EXPECT_FALSE(section->recording());
    otherField->setFocus();
    QApplication::processEvents();
    key(xK, Qt::Key_K, Qt::NoModifier, QStringLiteral("k"));
    EXPECT_EQ(otherField->text(), QStringLiteral("k"));
    EXPECT_EQ(beeps, 0);
}

TEST_F(ShortcutRecorderTest, ClosingTheWindowStops) {
    open();
    turnOn();
    section->recordButton()->click();
    // Closing the window alone must be enough to end recording.
    window->close();
    EXPECT_FALSE(section->recording());
}

TEST_F(ShortcutRecorderTest, EveryControlIsNamedAndReachedByTab) {
    open();
    // Switched on so the record button is shown and counted among the controls.
    turnOn();
    EXPECT_EQ(test::unnamedControls(window.get()), std::vector<std::string>{});
    test::expectTabReachesEveryControl(window.get());
}

} // namespace
