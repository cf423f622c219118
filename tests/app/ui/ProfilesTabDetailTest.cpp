/*
 * Tests for the profile editor in the Profiles tab, driven through real widgets and key and mouse
 * events. Each test builds a ProfileViewsFixture from a ProfileDocument, opens a ProfilesTabWindow
 * on it and reads back what was saved through f.stored() or the raw profiles file. f.elsewhere
 * changes the stored document from outside the window, and the fixture's scheduler stands in for
 * the passage of time. The tests cover name commits and rejections, colour and tool changes, tool
 * and folder rows, the folder chooser, in-place redraws while the user is typing, and keyboard tab
 * order.
 */
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/profiles/ColourPicker.h"
#include "TwinLanternApp/ui/profiles/NewProfileSheet.h"
#include "TwinLanternApp/ui/profiles/ProfileFolderChooser.h"
#include "TwinLanternApp/ui/profiles/ProfilesTabList.h"
#include "TwinLanternApp/ui/profiles/ToolRow.h"
#include "TwinLanternApp/ui/profiles/UseForPicker.h"

#include "tests/app/ui/Accessibility.h"
#include "tests/app/ui/ProfilesTabFixture.h"
#include "tests/support/Profiles.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace twinlantern;
using namespace twinlantern::ui;
using namespace std::chrono_literals;
using test::ProfilesTabWindow;
using test::ProfileViewsFixture;

namespace {

// Only the profiles are filled in; rules and every other field keep their defaults, and tests that
// need rules set them afterwards.
ProfileDocument documentOf(std::vector<Profile> profiles) {
    ProfileDocument document;
    document.profiles = std::move(profiles);
    return document;
}

// Clears the field with key events, as a user would, rather than with setText. Select-all followed
// by Backspace leaves it empty, so an empty text argument produces a blank field.
void retype(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Four inputs that all come to the stored name or to nothing once trimmed: padded "Work", empty,
// spaces and a tab, and "Work" itself. Comparing the file's raw bytes shows that no write happened
// at all, not just that the content is equal.
TEST(ProfilesTabDetail, ABlankOrUnchangedNameSavesNothingAndPutsTheStoredNameBack) {
    const ProfileDocument document = documentOf({tltest::profile("work-1", "Work")});
    ProfileViewsFixture f(false, &document);
    ProfilesTabWindow w(f);
    QLineEdit* name = w.detail()->nameField();
    EXPECT_EQ(name->placeholderText(), QStringLiteral("e.g. Codex Work"));
    const std::string before = tltest::readFile(f.app.home.paths.profilesFile());
    for (const QString& typed :
         {QStringLiteral("  Work  "), QString(), QStringLiteral(" \t "), QStringLiteral("Work")}) {
        // Labels each failure with the input that caused it.
        SCOPED_TRACE(utf8(typed));
        retype(name, typed);
        // Return is what commits the name here; leaving the editor commits it in the next test.
        QTest::keyClick(name, Qt::Key_Return);
        EXPECT_EQ(name->text(), QStringLiteral("Work"));
        EXPECT_EQ(tltest::readFile(f.app.home.paths.profilesFile()), before);
        EXPECT_EQ(f.model->alert(), std::nullopt);
    }
}

// The old badge "XY" does not survive a rename: the trimmed "Personal Mac" gives the initials
// "PM", and the profile keeps its id.
TEST(ProfilesTabDetail, ARenameReplacesAnyBadgeWithTheNewNamesInitials) {
    Profile codex = tltest::profile("codex-work-1", "Codex Work");
    codex.badge = "XY";
    const ProfileDocument document = documentOf({codex});
    ProfileViewsFixture f(false, &document);
    ProfilesTabWindow w(f);
    QLineEdit* name = w.detail()->nameField();
    retype(name, QStringLiteral(" Personal Mac  "));
    QTest::keyClick(name, Qt::Key_Return);
    const Profile stored = f.stored().profiles.at(0);
    EXPECT_EQ(stored.name, "Personal Mac");
    EXPECT_EQ(stored.badge, "PM");
    EXPECT_EQ(stored.id, codex.id);
    // The field keeps what was typed; the sidebar shows the saved name.
    EXPECT_EQ(name->text(), QStringLiteral(" Personal Mac  "));
    // Row 0 is the renamed profile's sidebar entry, which shows the trimmed, saved name.
    EXPECT_EQ(w.tab->rows()->index(0).data(Qt::DisplayRole).toString(),
              QStringLiteral("Personal Mac"));
}

// Leaving the editor saves its name: another profile, another tab, the window hidden.
TEST(ProfilesTabDetail, LeavingTheEditorCommitsTheName) {
    using Leave = std::function<void(ProfilesTabWindow&)>;
    // Each entry is a way of leaving the editor, run after "Office" is typed without pressing
    // Return; every one of them must save the name.
    const std::vector<std::pair<std::string, Leave>> ways{
        {"another profile",
         [](ProfilesTabWindow& w) {
             const QRect row = w.tab->list()->visualRect(w.tab->rows()->index(1));
             QTest::mouseClick(w.tab->list()->viewport(), Qt::LeftButton, {}, row.center());
         }},
        {"another tab",
         [](ProfilesTabWindow& w) {
             w.window->tabs()->setCurrentIndex(1);
         }},
        {"the window closed",
         [](ProfilesTabWindow& w) {
             w.window->close();
         }},
        {"the window hidden",
         [](ProfilesTabWindow& w) {
             w.window->hide();
         }},
    };
    // Each way gets a fresh document, fixture and window, so a save made by one way cannot show up
    // in the next; work-1 starts out selected.
    for (const auto& [way, leave] : ways) {
        SCOPED_TRACE(way);
        const ProfileDocument document =
            documentOf({tltest::profile("work-1", "Work"), tltest::profile("home-1", "Home")});
        ProfileViewsFixture f(false, &document);
        ProfilesTabWindow w(f);
        ASSERT_EQ(w.tab->selection(), ProfileID("work-1"));
        retype(w.detail()->nameField(), QStringLiteral("Office"));
        leave(w);
        const ProfileDocument stored = f.stored();
        EXPECT_EQ(stored.profiles.at(0).name, "Office");
        // A single word gives a one-letter badge: "Office" becomes "O".
        EXPECT_EQ(stored.profiles.at(0).badge, "O");
        EXPECT_EQ(stored.profiles.at(1).name, "Home");
        // Only a click on the sidebar moves the selection, and the editor then shows the other
        // profile's name.
        if (way == "another profile") {
            EXPECT_EQ(w.tab->selection(), ProfileID("home-1"));
            EXPECT_EQ(w.detail()->nameField()->text(), QStringLiteral("Home"));
        }
    }
}

// Leaving an editor whose field was never edited must not rename the profile back.
TEST(ProfilesTabDetail, ARenameFromElsewhereShowsInAnUntouchedFieldAndStays) {
    const ProfileDocument document =
        documentOf({tltest::profile("work-1", "Work"), tltest::profile("home-1", "Home")});
    ProfileViewsFixture f(false, &document);
    ProfilesTabWindow w(f);
    // Renames profile 0 to "Job" from outside the window. The untouched field must follow, and
    // switching profiles and then closing the window must not write "Work" back.
    f.elsewhere([](ProfileDocument& d) { d.profiles[0].name = "Job"; });
    EXPECT_EQ(w.detail()->nameField()->text(), QStringLiteral("Job"));
    w.tab->select(ProfileID("home-1"));
    w.window->close();
    const ProfileDocument stored = f.stored();
    EXPECT_EQ(stored.profiles.at(0).name, "Job");
    EXPECT_EQ(stored.profiles.at(1).name, "Home");
}

// "home" differs from the existing "Home" only in case, and it is rejected. rfind with position 0
// checks that the alert starts with the given text.
TEST(ProfilesTabDetail, ARejectedNameStaysInTheFieldUnderTheAlert) {
    const ProfileDocument document =
        documentOf({tltest::profile("work-1", "Work"), tltest::profile("home-1", "Home")});
    ProfileViewsFixture f(false, &document);
    ProfilesTabWindow w(f);
    QLineEdit* name = w.detail()->nameField();
    retype(name, QStringLiteral("home"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(f.model->alert());
    EXPECT_EQ(f.model->alert()->rfind("There's already a profile called", 0), 0u);
    EXPECT_NE(w.window->alerts(), nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("home"));
    // The whole stored document still equals the starting one, so nothing was written.
    EXPECT_EQ(f.stored(), document);
}

// Neither the colour nor the tools need Return: each click is stored straight away.
TEST(ProfilesTabDetail, AColourClickAndEveryToolUntickedAreSavedAtOnce) {
    const ProfileDocument document = documentOf({tltest::profile(
        "work-1", "Work", Profile::Storage::managed, {ToolKind::claudeDesktop, ToolKind::codex})});
    ProfileViewsFixture f(false, &document);
    ProfilesTabWindow w(f);
    ProfileDetailView* detail = w.detail();
    // blue is the colour the profile starts with.
    EXPECT_TRUE(detail->colours()->swatch(ProfileColor::blue)->isChecked());
    QTest::mouseClick(detail->colours()->swatch(ProfileColor::purple), Qt::LeftButton);
    EXPECT_EQ(f.stored().profiles.at(0).color, ProfileColor::purple);
    EXPECT_TRUE(detail->colours()->swatch(ProfileColor::purple)->isChecked());
    EXPECT_FALSE(detail->colours()->swatch(ProfileColor::blue)->isChecked());

    UseForPicker* tools = detail->tools();
    EXPECT_EQ(tools->tools(), (std::set<ToolKind>{ToolKind::claudeDesktop, ToolKind::codex}));
    QTest::mouseClick(tools->checkBox(ToolKind::claudeCode), Qt::LeftButton);
    // The claudeCode tick lands between the other two tools, not at the end in click order.
    EXPECT_EQ(
        f.stored().profiles.at(0).tools(),
        (std::vector<ToolKind>{ToolKind::claudeDesktop, ToolKind::claudeCode, ToolKind::codex}));
    // Unticks every tool. An empty tool set is accepted with no alert, leaves no tool rows and
    // shows "Nothing yet" as the sidebar's second line.
    for (ToolKind kind : {ToolKind::codex, ToolKind::claudeDesktop, ToolKind::claudeCode}) {
        QTest::mouseClick(tools->checkBox(kind), Qt::LeftButton);
    }
    EXPECT_TRUE(f.stored().profiles.at(0).tools().empty());
    EXPECT_EQ(f.model->alert(), std::nullopt);
    EXPECT_TRUE(detail->toolRows().empty());
    EXPECT_EQ(w.tab->rows()->index(0).data(ProfileListModel::secondLineRole).toString(),
              QStringLiteral("Nothing yet"));
}

// The tool of each shown row, in display order.
std::vector<ToolKind> rowsShown(const ProfileDetailView* detail) {
    std::vector<ToolKind> shown;
    for (const ToolRow* row : detail->toolRows()) {
        shown.push_back(row->tool());
    }
    return shown;
}

// Before any status has been read, both tools get a row. A notInstalled status removes
// claudeDesktop's row, and notSetUp brings it back.
TEST(ProfilesTabDetail, AToolFoundNotInstalledHasNoRowButOneNotYetReadHas) {
    const Profile work = tltest::profile("work-1", "Work", Profile::Storage::managed,
                                         {ToolKind::claudeDesktop, ToolKind::codex});
    const ProfileDocument document = documentOf({work});
    ProfileViewsFixture f(false, &document);
    ProfilesTabWindow w(f);
    EXPECT_EQ(rowsShown(w.detail()),
              (std::vector<ToolKind>{ToolKind::claudeDesktop, ToolKind::codex}));
    // Kept so the test can check that the codex row survives the change as the same object.
    ToolRow* codexRow = w.detail()->toolRows().back();
    f.model->storeStatus(work.id, ToolKind::claudeDesktop, ToolStatus::notInstalled());
    EXPECT_EQ(rowsShown(w.detail()), std::vector<ToolKind>{ToolKind::codex});
    EXPECT_EQ(w.detail()->toolRows().back(), codexRow); // kept, not made anew
    f.model->storeStatus(work.id, ToolKind::claudeDesktop, ToolStatus::notSetUp());
    EXPECT_EQ(rowsShown(w.detail()),
              (std::vector<ToolKind>{ToolKind::claudeDesktop, ToolKind::codex}));
}

TEST(ProfilesTabDetail, FolderRowsDropTheirEndingShowMissingAndRemoveTheirRule) {
    const Profile work = tltest::profile("work-1", "Work");
    const Profile home = tltest::profile("home-1", "Home");
    ProfileDocument document = documentOf({work, home});
    document.rules = {{"~/code/**", work.id}, {"~/elsewhere", home.id}, {"~/gone/**", work.id}};
    ProfileViewsFixture f(false, &document);
    // Only ~/code exists on disk; ~/gone never does.
    tltest::makeDirs(f.app.home.home() + "/code");
    ProfilesTabWindow w(f);
    const std::vector<FolderRow>& rows = w.detail()->folderRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].path->text(), QStringLiteral("~/code"));
    EXPECT_EQ(rows[1].path->text(), QStringLiteral("~/gone"));
    EXPECT_FALSE(rows[0].missing->isVisible());
    EXPECT_TRUE(rows[1].missing->isVisible());
    EXPECT_EQ(rows[1].missing->text(), QStringLiteral("missing"));
    EXPECT_EQ(rows[1].missing->palette().color(QPalette::WindowText),
              appearance::orange(rows[1].missing->palette()));
    // The remove button's accessible name includes the path, so screen readers can tell the rows
    // apart.
    EXPECT_EQ(rows[1].remove->accessibleName(), QStringLiteral("Remove ~/gone"));

    QTest::mouseClick(rows[1].remove, Qt::LeftButton);
    // Only the clicked rule goes; the other two keep their order.
    EXPECT_EQ(f.stored().rules,
              (std::vector<FolderRule>{{"~/code/**", work.id}, {"~/elsewhere", home.id}}));
    ASSERT_EQ(w.detail()->folderRows().size(), 1u);
    EXPECT_EQ(w.detail()->folderRows()[0].path->text(), QStringLiteral("~/code"));

    // A folder that goes away is "missing" from the model's next refresh on, and comes
    // back with the window.
    tltest::removeTree(f.app.home.home() + "/code");
    // After deleting ~/code, the model's running refresh is what makes the row show "missing".
    f.model->refreshRunning();
    EXPECT_TRUE(w.detail()->folderRows()[0].missing->isVisible());
    tltest::makeDirs(f.app.home.home() + "/code");
    // Hiding and showing the window makes the editor check again, so the recreated folder loses
    // its mark.
    w.window->hide();
    w.window->show();
    EXPECT_FALSE(w.detail()->folderRows()[0].missing->isVisible());
}

// The shown row follows its folder at the model's next tick, with no other change and
// without the editor being shown again.
TEST(ProfilesTabDetail, AFolderDeletedOrMadeWhileItsRowShowsChangesAtTheNextRefresh) {
    // Same as above, but the refresh comes from the model's own timer rather than from a direct
    // call.
    const Profile work = tltest::profile("work-1", "Work");
    ProfileDocument document = documentOf({work});
    document.rules = {{"~/code/**", work.id}};
    ProfileViewsFixture f(false, &document);
    const std::string code = f.app.home.home() + "/code";
    tltest::makeDirs(code);
    // The model as the app runs it, with its timers.
    f.bridge.reset();
    f.model = f.app.model(true);
    f.bridge = std::make_unique<app::ModelBridge>(*f.model);
    ProfilesTabWindow w(f);
    // Lets pending startup work finish, so the row starts from the folder's real state: present.
    f.app.scheduler.settle();
    const FolderRow& row = w.detail()->folderRows().at(0);
    ASSERT_FALSE(row.missing->isVisible());
    // The first pass deletes the folder and the second recreates it. Before the 5-second advance
    // the label still shows the old state (hidden, then shown), and afterwards it is flipped.
    for (const bool there : {false, true}) {
        SCOPED_TRACE(there ? "made again" : "deleted");
        there ? tltest::makeDirs(code) : tltest::removeTree(code);
        EXPECT_EQ(row.missing->isVisible(), there) << "not before the refresh";
        f.app.scheduler.advance(5s);
        EXPECT_EQ(row.missing->isVisible(), !there);
    }
}

// Clicks Add folder and checks the dialog it opens: window-modal, picking directories, a "Choose"
// button and profileFolderMessage as its title. Returns null, with the failure already recorded,
// if no dialog is found.
QFileDialog* openFolderChooser(ProfilesTabWindow& w) {
    QTest::mouseClick(w.detail()->addFolderButton(), Qt::LeftButton);
    QFileDialog* panel = w.window->findChild<QFileDialog*>();
    EXPECT_NE(panel, nullptr);
    if (panel != nullptr) {
        EXPECT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
        EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
        EXPECT_EQ(utf8(panel->windowTitle()), profileFolderMessage);
    }
    return panel;
}

// Changes the process's working folder for the length of the test; the chooser must still open in
// the fixture's home folder.
TEST(ProfilesTabDetail, TheFolderChooserOpensInTheHomeFolderWhereverTheAppWasStarted) {
    const ProfileDocument document = documentOf({tltest::profile("work-1", "Work")});
    ProfileViewsFixture f(false, &document);
    tltest::TempDir elsewhere;
    const tltest::WorkingFolder startedIn(elsewhere.path());
    ProfilesTabWindow w(f);
    QFileDialog* panel = openFolderChooser(w);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->directory().absolutePath().toStdString(), f.app.home.home());
    panel->reject();
    // Runs the pending deferred deletions, so the dialog is destroyed before the fixture is torn
    // down.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ProfilesTabDetail, TheFolderChooserAddsTheChosenFolderAndCancellingAddsNothing) {
    const ProfileDocument document = documentOf({tltest::profile("work-1", "Work")});
    ProfileViewsFixture f(false, &document);
    const std::string folder = f.app.home.home() + "/Projects/site";
    tltest::makeDirs(folder);
    ProfilesTabWindow w(f);
    EXPECT_EQ(w.detail()->addFolderButton()->text(), QStringLiteral("Add folder\u2026"));

    // The first pass selects the folder and then cancels: no rule is added, and after the deferred
    // deletions run the dialog is gone.
    QFileDialog* panel = openFolderChooser(w);
    ASSERT_NE(panel, nullptr);
    panel->setDirectory(qs(f.app.home.home() + "/Projects"));
    panel->selectFile(qs(folder));
    panel->reject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(f.stored().rules.empty());
    EXPECT_EQ(w.window->findChild<QFileDialog*>(), nullptr);

    panel = openFolderChooser(w);
    ASSERT_NE(panel, nullptr);
    panel->setDirectory(qs(f.app.home.home() + "/Projects"));
    panel->selectFile(qs(folder));
    static_cast<QDialog*>(panel)->accept(); // QFileDialog hides it
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(f.stored().rules,
              (std::vector<FolderRule>{{"~/Projects/site", ProfileID("work-1")}}));
    ASSERT_EQ(w.detail()->folderRows().size(), 1u);
    EXPECT_EQ(w.detail()->folderRows()[0].path->text(), QStringLiteral("~/Projects/site"));
    EXPECT_FALSE(w.detail()->folderRows()[0].missing->isVisible());
}

// The running refresh, a status refresh and reloads (one with a change from another
// process) redraw the editor in place: the Name field keeps its text, cursor and focus,
// and open dialogs stay open.
TEST(ProfilesTabDetail, ModelChangesWhileTypingKeepTheNameFieldAndOpenDialogs) {
    // Typing " Mac" at the end gives "Work Mac" (8 characters), and Left puts the cursor at 7.
    // Each check below confirms that the same editor object still holds that text, cursor position
    // and focus.
    const Profile work = tltest::profile("work-1", "Work", Profile::Storage::managed,
                                         {ToolKind::claudeCode, ToolKind::codex});
    const ProfileDocument document = documentOf({work});
    ProfileViewsFixture f(false, &document);
    ProfilesTabWindow w(f);
    ProfileDetailView* detail = w.detail();
    QLineEdit* name = detail->nameField();
    name->setFocus();
    QTest::keyClick(name, Qt::Key_End);
    QTest::keyClicks(name, QStringLiteral(" Mac"));
    QTest::keyClick(name, Qt::Key_Left);
    const auto unchanged = [&](const char* after) {
        SCOPED_TRACE(after);
        EXPECT_EQ(w.detail(), detail);
        EXPECT_EQ(name->text(), QStringLiteral("Work Mac"));
        EXPECT_EQ(name->cursorPosition(), 7);
        EXPECT_TRUE(name->hasFocus());
    };

    // Each model event below is followed by the same check.
    f.app.scheduler.advance(5s); // the running refresh
    unchanged("the running refresh");
    f.model->refreshStatuses();
    f.app.scheduler.settle();
    unchanged("a status refresh");
    // A change from outside reaches the editor in place: the new rule gets a row and the pink
    // swatch is ticked, while the Name field keeps its typing.
    f.elsewhere([&](ProfileDocument& d) {
        d.rules.emplace_back("~/side", work.id);
        d.profiles[0].color = ProfileColor::pink;
    });
    unchanged("a reload with a change");
    EXPECT_EQ(detail->folderRows().size(), 1u);
    EXPECT_TRUE(detail->colours()->swatch(ProfileColor::pink)->isChecked());

    // Open dialogs survive the same.
    QTest::mouseClick(detail->deleteButton(), Qt::LeftButton);
    // The delete confirmation must stay open through a reload and a timer tick.
    QMessageBox* box = detail->deleteConfirmation();
    ASSERT_NE(box, nullptr);
    f.model->reload();
    f.app.scheduler.advance(5s);
    EXPECT_TRUE(box->isVisible());
    box->reject();
    // The new-profile sheet keeps its typed text through an outside rename, and the editor behind
    // it is neither rebuilt nor reset.
    w.tab->showNewProfile();
    NewProfileSheet* sheet = w.tab->newProfileSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), QStringLiteral("Side"));
    f.elsewhere([](ProfileDocument& d) { d.profiles[0].name = "Job"; });
    f.app.scheduler.advance(5s);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->nameField()->text(), QStringLiteral("Side"));
    EXPECT_EQ(w.detail(), detail);
    EXPECT_EQ(name->text(), QStringLiteral("Work Mac"));
    sheet->reject();
}

// Tab goes down the editor as it reads: the form, each account's buttons, the folders,
// "Add folder…", "Delete Profile…"; also after a status gives a row a new button and a
// new folder gets a row, both made after everything else.
TEST(ProfilesTabDetail, TabGoesDownTheEditorAsItReadsAlsoAfterNewButtonsAndFolders) {
    // Signed in, claudeCode's row has no buttons; notSetUp gives it one. The second folder row is
    // also added after the window is built, so both widgets are created after everything else.
    const Profile work =
        tltest::profile("work-1", "Work", Profile::Storage::managed,
                        {ToolKind::claudeDesktop, ToolKind::claudeCode, ToolKind::codex});
    ProfileDocument document = documentOf({work});
    document.rules = {{"~/code/**", work.id}};
    ProfileViewsFixture f(false, &document);
    ProfilesTabWindow w(f);
    f.model->storeStatus(work.id, ToolKind::claudeCode,
                         ToolStatus::signedIn(AccountInfo{"me@example.com", {}, {}, {}, {}}));
    ASSERT_TRUE(w.detail()->toolRows()[1]->buttons().empty());
    f.model->storeStatus(work.id, ToolKind::claudeCode, ToolStatus::notSetUp());
    ASSERT_EQ(w.detail()->toolRows()[1]->buttons().size(), 1u);
    f.model->addRule(f.app.home.home() + "/later", work.id);
    ASSERT_EQ(w.detail()->folderRows().size(), 2u);

    // Expected order: each tool row's buttons from top to bottom, then each folder's remove
    // button, then Add folder and Delete.
    std::vector<QWidget*> wanted;
    for (ToolRow* row : w.detail()->toolRows()) {
        wanted.insert(wanted.end(), row->buttons().begin(), row->buttons().end());
    }
    for (const FolderRow& row : w.detail()->folderRows()) {
        wanted.push_back(row.remove);
    }
    wanted.push_back(w.detail()->addFolderButton());
    wanted.push_back(w.detail()->deleteButton());
    ASSERT_EQ(wanted.size(), 8u); // Google and Open, two Sign In, two folders, and the two
    // The full tab walk is filtered down to the wanted widgets, so other stops in the walk do not
    // affect the comparison.
    const std::vector<QWidget*> visited = test::walkTabOrder(w.window.get()).visited;
    std::vector<QWidget*> seen;
    for (QWidget* widget : visited) {
        if (std::find(wanted.begin(), wanted.end(), widget) != wanted.end()) {
            seen.push_back(widget);
        }
    }
    // Compared as descriptions rather than pointers, so a failure shows readable widget names.
    std::vector<std::string> expected, got;
    for (QWidget* widget : wanted) {
        expected.push_back(test::describe(widget));
    }
    for (QWidget* widget : seen) {
        got.push_back(test::describe(widget));
    }
    EXPECT_EQ(got, expected);
    // And the form before them all.
    const auto name = std::find(visited.begin(), visited.end(), w.detail()->nameField());
    const auto first = std::find(visited.begin(), visited.end(), wanted.front());
    EXPECT_LT(name - visited.begin(), first - visited.begin());
}

} // namespace
