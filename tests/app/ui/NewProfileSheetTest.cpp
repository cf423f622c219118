/*
 * Tests for the new-profile sheet, built over a ProfileViewsFixture whose model and store the
 * sheet reads and writes. The Sheet helper builds the sheet with a callback that records each
 * reported profile, then shows it as the active window. Each test drives the sheet with real key
 * and mouse events. It then checks three places: the sheet's controls, the profiles the callback
 * reported, and what the fixture has stored. The cases cover default tool ticks, Create being
 * disabled, a name that clashes, the system-storage toggle (also when an outside change hides it),
 * Escape, and accessibility.
 */
#include "TwinLanternApp/ui/profiles/NewProfileSheet.h"
#include "TwinLanternApp/ui/profiles/UseForPicker.h"

#include "tests/app/ui/Accessibility.h"
#include "tests/app/ui/ProfilesTabFixture.h"
#include "tests/support/Profiles.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace twinlantern;
using namespace twinlantern::ui;
using test::ProfileViewsFixture;

namespace {

// Builds one sheet for a test. created is declared before owner, so it is constructed before the
// callback can run and destroyed after the sheet, which keeps the captured this valid for the
// sheet's whole life.
struct Sheet {
    std::vector<Profile> created;
    std::unique_ptr<NewProfileSheet> owner;
    // Plain alias of owner.get(), so tests can write s.sheet-> instead of s.owner->.
    NewProfileSheet* sheet;
    explicit Sheet(ProfileViewsFixture& f)
        : owner(std::make_unique<NewProfileSheet>(
              *f.bridge, [this](const Profile& p) { created.push_back(p); })),
          sheet(owner.get()) {
        test::showActive(sheet);
    }
};

// Both desktop apps: the sheet ticks these by default when the fixture reports them installed.
const std::set<ToolKind> bothApps{ToolKind::claudeDesktop, ToolKind::chatGPTApp};

// Each block builds its own fixture, so each sheet sees a different set of installed tools.
TEST(NewProfileSheet, PreTicksTheInstalledAppsOrClaudeDesktopAndNeverATerminalTool) {
    {
        ProfileViewsFixture f; // claude and codex on PATH, no app
        // Guards the point of the case: codex is installed, and it still must not be pre-ticked.
        ASSERT_TRUE(f.model->installedTools().contains(ToolKind::codex));
        Sheet s(f);
        EXPECT_EQ(s.sheet->tools()->tools(), std::set<ToolKind>{ToolKind::claudeDesktop});
    }
    {
        // With true, the fixture also has both apps, so both are ticked and no terminal tool is.
        ProfileViewsFixture f(true);
        Sheet s(f);
        EXPECT_EQ(s.sheet->tools()->tools(), bothApps);
        EXPECT_EQ(s.sheet->width(), NewProfileSheet::sheetWidth);
    }
}

TEST(NewProfileSheet, CreateIsDisabledForABlankNameOrNoToolsAndReturnThenDoesNothing) {
    ProfileViewsFixture f;
    Sheet s(f);
    QPushButton* create = s.sheet->createButton();
    EXPECT_FALSE(create->isEnabled());
    // Only spaces and a tab: the name counts as blank, so Create stays disabled.
    QTest::keyClicks(s.sheet->nameField(), QStringLiteral(" \t "));
    EXPECT_FALSE(create->isEnabled());
    // Return while Create is disabled must neither close nor create; the sheet stays visible.
    QTest::keyClick(s.sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(s.sheet->isVisible());

    s.sheet->nameField()->setText(QStringLiteral("Side"));
    EXPECT_TRUE(create->isEnabled());
    // Unticking the only pre-ticked tool leaves no tools, which disables Create even with a valid
    // name.
    QTest::mouseClick(s.sheet->tools()->checkBox(ToolKind::claudeDesktop), Qt::LeftButton);
    EXPECT_TRUE(s.sheet->tools()->tools().empty());
    EXPECT_FALSE(create->isEnabled());
    QTest::keyClick(s.sheet->nameField(), Qt::Key_Return);
    EXPECT_TRUE(s.sheet->isVisible());
    // Nothing reached the callback and nothing reached the store.
    EXPECT_TRUE(s.created.empty());
    EXPECT_TRUE(f.stored().profiles.empty());
}

TEST(NewProfileSheet, ReturnCreatesAManagedProfileReportsItAndCloses) {
    ProfileViewsFixture f;
    Sheet s(f);
    // Surrounding spaces are typed on purpose; the stored name is expected trimmed to "Codex
    // Work".
    QTest::keyClicks(s.sheet->nameField(), QStringLiteral("  Codex Work "));
    // codex is added to the pre-ticked claudeDesktop, so two tools are expected, with
    // claudeDesktop first.
    QTest::mouseClick(s.sheet->tools()->checkBox(ToolKind::codex), Qt::LeftButton);
    EXPECT_EQ(s.sheet->explanation()->text(),
              QStringLiteral("Gets its own separate logins. You'll sign in once for each."));
    QTest::keyClick(s.sheet->nameField(), Qt::Key_Return);

    const ProfileDocument stored = f.stored();
    ASSERT_EQ(stored.profiles.size(), 1u);
    const Profile made = stored.profiles[0];
    EXPECT_EQ(made.name, "Codex Work");
    EXPECT_EQ(made.color, ProfileColor::blue);
    EXPECT_EQ(made.storage, Profile::Storage::managed);
    EXPECT_EQ(made.tools(), (std::vector<ToolKind>{ToolKind::claudeDesktop, ToolKind::codex}));
    // The callback gets exactly the profile that was stored, once.
    EXPECT_EQ(s.created, std::vector<Profile>{made});
    EXPECT_FALSE(s.sheet->isVisible());
    EXPECT_EQ(s.sheet->result(), QDialog::Accepted);
}

TEST(NewProfileSheet, ADuplicateNameKeepsTheSheetAndItsInputUnderTheAlert) {
    ProfileDocument document;
    document.profiles.push_back(tltest::profile("work-1", "Work"));
    ProfileViewsFixture f(false, &document);
    Sheet s(f);
    // Lower-case "work" against the stored "Work": the clash is found regardless of case.
    QTest::keyClicks(s.sheet->nameField(), QStringLiteral("work"));
    QTest::mouseClick(s.sheet->createButton(), Qt::LeftButton);
    EXPECT_TRUE(s.sheet->isVisible());
    EXPECT_EQ(s.sheet->nameField()->text(), QStringLiteral("work"));
    EXPECT_EQ(s.sheet->tools()->tools(), std::set<ToolKind>{ToolKind::claudeDesktop});
    EXPECT_TRUE(s.created.empty());
    ASSERT_TRUE(f.model->alert());
    // rfind with position 0 is a starts-with check on the alert's text.
    EXPECT_EQ(f.model->alert()->rfind("There's already a profile called", 0), 0u);
    // The stored document is unchanged: still only the seeded profile.
    EXPECT_EQ(f.stored(), document);
}

TEST(NewProfileSheet, TheToggleMakesASystemProfileWithItsOwnExplanation) {
    ProfileViewsFixture f;
    Sheet s(f);
    // The fixture starts with no system profile, so the toggle is offered.
    ASSERT_TRUE(s.sheet->existingToggle()->isVisible());
    QTest::mouseClick(s.sheet->existingToggle(), Qt::LeftButton);
    EXPECT_EQ(s.sheet->explanation()->text(),
              QStringLiteral("Uses the logins you already have. Nothing to sign in to."));
    QTest::keyClicks(s.sheet->nameField(), QStringLiteral("Home"));
    QTest::mouseClick(s.sheet->createButton(), Qt::LeftButton);
    ASSERT_EQ(f.stored().profiles.size(), 1u);
    EXPECT_EQ(f.stored().profiles[0].storage, Profile::Storage::system);
}

// A system profile that appears while the sheet is open (from the terminal) hides the
// ticked toggle; Create must then make a managed profile, not ask the store for a
// second system one that the user could no longer untick.
TEST(NewProfileSheet, ATickedToggleThatHidesNoLongerCounts) {
    // Starts with an empty store, so the profile made through elsewhere comes first and Side
    // second.
    ProfileViewsFixture f;
    Sheet s(f);
    QTest::mouseClick(s.sheet->existingToggle(), Qt::LeftButton);
    ASSERT_TRUE(s.sheet->existingToggle()->isChecked());
    // Changes the stored document from outside the sheet, which must then react to the new system
    // profile.
    f.elsewhere([](ProfileDocument& d) {
        d.profiles.push_back(tltest::profile("mine-1", "Mine", Profile::Storage::system));
    });
    EXPECT_FALSE(s.sheet->existingToggle()->isVisible());
    // The explanation goes back to the managed wording once the toggle is hidden, even though it
    // stays checked.
    EXPECT_EQ(s.sheet->explanation()->text(),
              QStringLiteral("Gets its own separate logins. You'll sign in once for each."));
    QTest::keyClicks(s.sheet->nameField(), QStringLiteral("Side"));
    QTest::mouseClick(s.sheet->createButton(), Qt::LeftButton);
    // No alert: the store was not asked for a second system profile.
    EXPECT_EQ(f.model->alert(), std::nullopt);
    const ProfileDocument stored = f.stored();
    ASSERT_EQ(stored.profiles.size(), 2u);
    EXPECT_EQ(stored.profiles[1].name, "Side");
    EXPECT_EQ(stored.profiles[1].storage, Profile::Storage::managed);
    EXPECT_FALSE(s.sheet->isVisible());
}

TEST(NewProfileSheet, EscapeCancelsAndCreatesNothing) {
    ProfileViewsFixture f;
    Sheet s(f);
    QTest::keyClicks(s.sheet->nameField(), QStringLiteral("Side"));
    // Escape goes to the name field, yet it closes the whole sheet as a rejection.
    QTest::keyClick(s.sheet->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(s.sheet->isVisible());
    EXPECT_EQ(s.sheet->result(), QDialog::Rejected);
    EXPECT_TRUE(f.stored().profiles.empty());
}

// Accessibility: unnamedControls must come back empty, and Tab must reach every control.
TEST(NewProfileSheet, EveryControlIsNamedAndReachedByTab) {
    ProfileViewsFixture f;
    Sheet s(f);
    EXPECT_EQ(test::unnamedControls(s.sheet), std::vector<std::string>{});
    test::expectTabReachesEveryControl(s.sheet);
}

} // namespace
