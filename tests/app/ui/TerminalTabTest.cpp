/*
 * Drives the terminal settings tab over a real model whose temporary home holds a built bundle, so
 * the shell switch writes and restores actual rc files. Each test writes files into the home
 * first. start() then writes the profile document, starts the model and shows the tab at 620 by
 * 500. Calling reload() on the model stands in for changes made by other processes. The tests
 * cover the switch and its status line, the warning and fix when something follows an installed
 * block, and the turn-off confirmation. They also cover the default profile picker, the folder
 * test's result row, the folder panel, the block details and accessibility.
 */
#include "TwinLanternApp/ui/terminal/TerminalTab.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/ProfileLook.h"
#include "TwinLanternApp/ui/terminal/FolderAnswer.h"

#include "core/base/Text.h"
#include "core/profiles/ProfileStore.h"
#include "core/shell/ShellIntegration.h"
#include "tests/app/ui/Accessibility.h"
#include "tests/app/ui/ShownNames.h"
#include "tests/app/ui/UiTest.h"
#include "tests/support/Profiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>

#include <unistd.h>

using namespace twinlantern;
using namespace twinlantern::ui;
using test::UiModel;

namespace {

const Profile work = tltest::profile("work-1", "Work");
// A second profile with its own colour, so its dot can be told apart from the first profile's.
const Profile personal = [] {
    Profile p = tltest::profile("home-1", "Personal");
    p.color = ProfileColor::green;
    return p;
}();

// A real model over a temporary home whose bundle holds the built resolver, so turning
// the integration on and off writes the real shell files.
struct TerminalTabTest : ::testing::Test {
    UiModel ui;
    std::unique_ptr<TerminalTab> tab;

    // Files the home needs must be written before this call, since the model reads them when it
    // starts.
    void start(const ProfileDocument& document = {}) {
        ui.fixture.makeBundle();
        ui.fixture.writeDocument(document);
        ui.start();
        tab = std::make_unique<TerminalTab>(*ui.model);
        tab->resize(620, 500);
        test::showActive(tab.get());
    }
    void TearDown() override { tab.reset(); }

    std::string home() const { return ui.fixture.home.home(); }
    std::string read(const char* file) const { return tltest::readFile(home() + "/" + file); }
    // Clears the field first, so each call tests exactly the given text; keyClicks types it, so
    // the result follows keystrokes.
    void type(const QString& text) {
        tab->folderField()->clear();
        QTest::keyClicks(tab->folderField(), text);
    }
    QString why() const { return tab->result()->whyLabel()->text(); }
    QString name() const { return tab->result()->nameLabel()->text(); }
    // The confirmation that turning the switch off opens, once it is on screen.
    QMessageBox* switchOff() {
        tab->shellSwitch()->click();
        QMessageBox* box = tab->confirmation();
        EXPECT_NE(box, nullptr);
        // Waits only when a box exists; the EXPECT above has already recorded the failure
        // otherwise.
        if (box) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box, tltest::patienceMs));
        }
        return box;
    }
    // Finds a button by its shown text, as needed for "Turn Off", which is not a standard button;
    // returns nullptr if none matches.
    static QAbstractButton* buttonNamed(QMessageBox* box, const QString& text) {
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == text) {
                return button;
            }
        }
        return nullptr;
    }
};

TEST_F(TerminalTabTest, NothingInstalledAndBinariesWithoutABlockBothReadOff) {
    start();
    const QString off = QStringLiteral("Off. claude and codex use your usual accounts everywhere.");
    EXPECT_FALSE(tab->shellSwitch()->isChecked());
    EXPECT_EQ(tab->statusLine()->text(), off);
    EXPECT_EQ(tab->statusLine()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(tab->warningRow()->isHidden());
    // With the folder field empty, the result row stays hidden.
    EXPECT_TRUE(tab->result()->isHidden()); // an empty field shows no result

    // A .zshrc with one line of its own, for the switch to add to.
    tltest::writeFile(home() + "/.zshrc", "export A=1\n");
    tab->shellSwitch()->click();
    // Prints the alert text if turning on failed.
    ASSERT_FALSE(ui.model->alert()) << *ui.model->alert();
    EXPECT_TRUE(tab->shellSwitch()->isChecked());
    EXPECT_EQ(tab->statusLine()->text(),
              QStringLiteral("On. Open a new terminal window to pick it up."));

    // The shortcuts stay, the block goes: installed means both.
    tltest::writeFile(home() + "/.zshrc", "export A=1\n");
    // After .zshrc is rewritten without the block, the binaries are still installed, but the
    // switch reads off because installed means both.
    ui.model->reload();
    ASSERT_TRUE(ui.model->shellStatus()->binariesInstalled);
    EXPECT_FALSE(tab->shellSwitch()->isChecked());
    EXPECT_EQ(tab->statusLine()->text(), off);
    EXPECT_TRUE(tab->warningRow()->isHidden());
}

TEST_F(TerminalTabTest, ALineAfterTheSecondFilesBlockShowsTheWarningUntilFix) {
    // Only .bashrc is written before start.
    tltest::writeFile(ui.fixture.home.home() + "/.bashrc", "alias ll='ls -l'\n");
    start();
    tab->shellSwitch()->click();
    ASSERT_TRUE(ui.model->shellStatus()->isInstalled());
    EXPECT_TRUE(tab->warningRow()->isHidden());

    // Appends a PATH line after the installed block.
    tltest::writeFile(home() + "/.bashrc", read(".bashrc") + "export PATH=/opt/bin:$PATH\n");
    ui.model->reload();
    const auto& blocks = ui.model->shellStatus()->blocks;
    // There are two blocks: the first stays last, and the second, now followed by a line, does
    // not, which shows the warning.
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_TRUE(blocks[0].isLast);
    EXPECT_FALSE(blocks[1].isLast);
    EXPECT_FALSE(tab->warningRow()->isHidden());
    EXPECT_EQ(tab->warningText()->text(),
              QStringLiteral("Something in your shell file now comes after TwinLantern's line"));
    EXPECT_EQ(tab->warningText()->palette().color(QPalette::WindowText),
              appearance::orange(tab->palette()));
    // The warning does not turn the switch off.
    EXPECT_TRUE(tab->shellSwitch()->isChecked()); // still installed

    // Fix moves each block back to the end; both files are then checked directly on disk.
    tab->fixButton()->click();
    for (const auto& block : ui.model->shellStatus()->blocks) {
        EXPECT_TRUE(block.isLast) << block.path;
    }
    EXPECT_TRUE(ShellIntegration::blockIsLast(read(".bashrc")));
    EXPECT_TRUE(ShellIntegration::blockIsLast(read(".zshrc")));
    EXPECT_TRUE(tab->warningRow()->isHidden());
}

TEST_F(TerminalTabTest, OffAsksFirstCancelChangesNothingTurnOffGivesTheFilesBack) {
    // The .zshrc has no final newline, so turning off must give back its exact bytes, not a
    // normalized copy.
    const std::map<std::string, std::string> before{
        {".zshrc", "export A=1\n# no newline at the end"}, {".bashrc", "alias ll='ls -l'\n"}};
    for (const auto& [file, bytes] : before) {
        tltest::writeFile(ui.fixture.home.home() + "/" + file, bytes);
    }
    start();
    tab->shellSwitch()->click();
    ASSERT_TRUE(ui.model->shellStatus()->isInstalled());
    // The installed contents are kept to show that cancelling leaves them untouched.
    const std::string zshInstalled = read(".zshrc");
    const std::string bashInstalled = read(".bashrc");

    QMessageBox* box = switchOff();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(tab->shellSwitch()->isChecked()); // on while the question is open
    EXPECT_EQ(box->text(), QStringLiteral("Turn off profiles in the terminal?"));
    EXPECT_GE(box->width(), test::titleBarNeed(box)); // the title shows whole
    EXPECT_EQ(box->informativeText(),
              QStringLiteral(
                  "Your shell file goes back exactly as it was. Profiles and sign-ins are kept."));
    QAbstractButton* cancel = box->button(QMessageBox::Cancel);
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(buttonNamed(box, QStringLiteral("Turn Off")), nullptr);
    // Turn Off carries the accept role.
    EXPECT_EQ(box->buttonRole(buttonNamed(box, QStringLiteral("Turn Off"))),
              QMessageBox::AcceptRole);
    // Cancel closes the box, keeps the switch on and leaves both files as installed.
    cancel->click();
    QApplication::processEvents();
    EXPECT_EQ(tab->confirmation(), nullptr);
    EXPECT_TRUE(tab->shellSwitch()->isChecked());
    EXPECT_TRUE(ui.model->shellStatus()->isInstalled());
    EXPECT_EQ(read(".zshrc"), zshInstalled);
    EXPECT_EQ(read(".bashrc"), bashInstalled);

    // Escape is Cancel too.
    box = switchOff();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(box, Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(tab->confirmation(), nullptr);
    EXPECT_TRUE(tab->shellSwitch()->isChecked());
    EXPECT_EQ(read(".zshrc"), zshInstalled);

    box = switchOff();
    ASSERT_NE(box, nullptr);
    // Turning off restores each file to exactly the bytes it had before the switch was turned on.
    buttonNamed(box, QStringLiteral("Turn Off"))->click();
    QApplication::processEvents();
    EXPECT_FALSE(ui.model->alert()) << *ui.model->alert();
    EXPECT_FALSE(tab->shellSwitch()->isChecked());
    for (const auto& [file, bytes] : before) {
        EXPECT_EQ(read(file.c_str()), bytes) << file;
    }
}

TEST_F(TerminalTabTest, ThePickerShowsTheDefaultAndMyUsualAccountsWritesNone) {
    // Two profiles with personal as the default, so the picker opens on entry 2; "My usual
    // accounts" is entry 0.
    start({1, {work, personal}, {}, personal.id});
    QComboBox* picker = tab->defaultPicker();
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->itemText(0), QStringLiteral("My usual accounts"));
    EXPECT_EQ(picker->itemText(1), test::alone("Work"));
    EXPECT_EQ(picker->itemText(2), test::alone("Personal"));
    EXPECT_EQ(picker->currentIndex(), 2);

    picker->setFocus();
    // Home selects entry 0, which saves no default: the stored file and the model's document both
    // read nullopt.
    QTest::keyClick(picker, Qt::Key_Home);
    EXPECT_EQ(ProfileStore(ui.fixture.home.paths).load().cliDefault, std::nullopt);
    EXPECT_EQ(ui.model->document().cliDefault, std::nullopt);
    EXPECT_EQ(picker->currentIndex(), 0);

    // Down from entry 0 selects Work and saves its id.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(ProfileStore(ui.fixture.home.paths).load().cliDefault, work.id);
    EXPECT_EQ(picker->currentIndex(), 1);

    // Another process renames a profile: the entries follow.
    ProfileStore(ui.fixture.home.paths).update([](ProfileDocument& document) {
        // profiles[1] is Personal, renamed to markup that must show verbatim.
        document.profiles[1].name = "<b>R&D</b>";
    });
    ui.model->reload();
    EXPECT_EQ(picker->itemText(2), test::alone("<b>R&D</b>"));
    // The selection stays on Work, at index 1, through the rename.
    EXPECT_EQ(picker->currentIndex(), 1);

    // A change that can't be saved: the alert, and the picker shows what is stored.
    tltest::removeTree(ui.fixture.home.paths.profilesFile());
    // A directory where the profiles file belongs makes the next save fail.
    tltest::makeDirs(ui.fixture.home.paths.profilesFile());
    QTest::keyClick(picker, Qt::Key_Down);
    // The failure raises the model's alert, and the picker stays at 1, what is still stored,
    // instead of moving to 2.
    EXPECT_TRUE(ui.model->alert());
    EXPECT_EQ(picker->currentIndex(), 1);
}

TEST_F(TerminalTabTest, EachReasonFollowsTheTypedFolderAndTheDocument) {
    tltest::makeDirs(ui.fixture.home.home() + "/Work/project");
    tltest::makeDirs(ui.fixture.home.home() + "/Side/deep");
    tltest::makeDirs(ui.fixture.home.home() + "/Elsewhere");
    // A .twinlantern naming Personal, one folder above the folder the test types.
    tltest::writeFile(ui.fixture.home.home() + "/Side/.twinlantern", "# mine\nPersonal\n");
    start({1, {work, personal}, {FolderRule("~/Work/**", work.id)}, {}});

    struct Case {
        QString typed, name, why;
        std::optional<ProfileColor> color;
    };
    // The absolute path with a trailing slash gives the same answer as its ~ form. ~/Side/deep
    // finds the file in ~/Side, and ~/Elsewhere matches nothing.
    const Case cases[] = {
        {"~/Work/project", "Work", "because of ~/Work", work.color},
        {home().c_str() + QStringLiteral("/Work/project/"), "Work", "because of ~/Work",
         work.color},
        {"~/Side/deep", "Personal", "because of ~/Side/.twinlantern", personal.color},
        {"~/Elsewhere", "Usual accounts", "(no profile applies)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type(c.typed);
        EXPECT_FALSE(tab->result()->isHidden());
        // Names with a colour come wrapped by test::alone; the no-profile name is compared as it
        // is.
        EXPECT_EQ(name(), c.color ? test::alone(c.name.toStdString()) : c.name);
        EXPECT_EQ(why(), c.why);
        EXPECT_EQ(tab->result()->dot()->color(), c.color);
        EXPECT_EQ(tab->result()->nameLabel()->textFormat(), Qt::PlainText);
        EXPECT_EQ(tab->result()->whyLabel()->textFormat(), Qt::PlainText);
        EXPECT_TRUE(tab->result()->warnings().isEmpty());
        // The row's accessible name joins the name and reason with one space, for example "Work
        // because of ~/Work".
        EXPECT_EQ(tab->result()->answerRow()->accessibleName(), c.name + " " + c.why);
    }

    // The default is set elsewhere: the same field now reads it, with no keystroke.
    ProfileStore(ui.fixture.home.paths).update([](ProfileDocument& document) {
        document.cliDefault = personal.id;
    });
    // After the reload the field still holds ~/Elsewhere from the last case, which now answers
    // Personal with "(default)".
    ui.model->reload();
    EXPECT_EQ(name(), test::alone("Personal"));
    EXPECT_EQ(why(), QStringLiteral("(default)"));
    EXPECT_EQ(tab->result()->dot()->color(), personal.color);

    // An emptied field hides the result again.
    tab->folderField()->clear();
    EXPECT_TRUE(tab->result()->isHidden());
}

TEST_F(TerminalTabTest, AFileNamingNoProfileGivesAnOrangeRowVerbatim) {
    tltest::makeDirs(ui.fixture.home.home() + "/Odd/inner");
    // A file naming no profile, with markup to show it stays verbatim.
    tltest::writeFile(ui.fixture.home.home() + "/Odd/.twinlantern", "<b>Nobody</b> & co\n");
    start({1, {work}, {}, {}});
    type(QStringLiteral("~/Odd/inner"));
    // The expected warnings come from the resolver itself, each bidi-isolated the way the tab
    // shows them.
    const Resolution expected =
        RuleResolver{ui.model->document(), home()}.resolve("~/Odd/inner", home());
    ASSERT_FALSE(expected.warnings.empty());
    QStringList texts;
    for (const std::string& warning : expected.warnings) {
        texts.append(QString::fromStdString(text::bidiIsolated(warning)));
    }
    EXPECT_EQ(tab->result()->warnings(), texts);
    for (QLabel* label : tab->result()->warningLabels()) {
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_EQ(label->palette().color(QPalette::WindowText), appearance::orange(tab->palette()));
        EXPECT_TRUE(label->isVisible());
    }
    // A warning picks no profile: the name is the plain usual-accounts answer.
    EXPECT_EQ(name(), QStringLiteral("Usual accounts"));

    // Gone with the next keystroke that leaves the folder.
    type(QStringLiteral("~"));
    EXPECT_TRUE(tab->result()->warnings().isEmpty());
}

// A file's text can't reorder the folder test's answer, and a `.twinlantern` linking out
// of its folder is named, never read.
TEST_F(TerminalTabTest, HostileFilesShowIsolatedAndLinksOutAreNotRead) {
    const std::string repo = home() + "/clone/repo";
    tltest::makeDirs(repo);
    tltest::makeDirs(home() + "/Odd");
    // File content that opens with a right-to-left override.
    tltest::writeFile(home() + "/Odd/.twinlantern", "\u202Eydobon\u2069\n");
    // The file the link points at; its contents must never show up in a warning.
    tltest::writeFile(home() + "/clone/key", "sk-live-KEYFILE\n");
    // A .twinlantern in the repo that links to ../key, outside its own folder.
    ASSERT_EQ(::symlink("../key", (repo + "/.twinlantern").c_str()), 0);
    // A profile name that also begins with a right-to-left override.
    Profile odd = tltest::profile("odd-1", "\u202Ekrow");
    start({1, {work, odd}, {FolderRule("~/Odd/**", odd.id)}, {}});
    struct Case {
        QString typed;
        std::string warning;
    };
    const Case cases[] = {
        {"~/Odd", home() + "/Odd/.twinlantern names \u201C\u202Eydobon\u2069\u201D, but there's "
                           "no profile with that name."},
        {"~/clone/repo", repo + "/.twinlantern is ignored: it links outside its folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type(c.typed);
        EXPECT_EQ(tab->result()->warnings(),
                  QStringList{QString::fromStdString(text::bidiIsolated(c.warning))});
        EXPECT_FALSE(tab->result()->warnings().join("").contains(QChar(0x202E)));
    }
    // The ~/Odd folder rule picks the odd profile, whose name must show isolated.
    type(QStringLiteral("~/Odd"));
    EXPECT_EQ(name(), QString::fromStdString("\u200E\u2068krow\u2069")); // isolated
}

TEST_F(TerminalTabTest, SpacesAndRelativePathsResolveFromTheHomeFolder) {
    tltest::makeDirs(ui.fixture.home.home() + "/Work/project");
    tltest::writeFile(ui.fixture.home.home() + "/.twinlantern", "Personal\n");
    start({1, {work, personal}, {FolderRule("~/Work/**", work.id)}, {}});
    // Spaces alone count as the home folder, so ~/.twinlantern answers Personal.
    type(QStringLiteral("   "));
    EXPECT_FALSE(tab->result()->isHidden());
    EXPECT_EQ(name(), test::alone("Personal"));
    EXPECT_EQ(why(), QStringLiteral("because of ~/.twinlantern"));

    // A path without ~ is also taken from home, and it matches the ~/Work rule.
    type(QStringLiteral("Work/project"));
    EXPECT_EQ(name(), test::alone("Work"));
    EXPECT_EQ(why(), QStringLiteral("because of ~/Work"));
}

TEST_F(TerminalTabTest, ThePanelFillsTheFieldAbbreviatedAndCancelKeepsIt) {
    start();
    tltest::makeDirs(home() + "/Work");
    // Typed text that a cancelled panel must leave alone.
    type(QStringLiteral("typed"));
    tab->chooseButton()->click();
    QFileDialog* panel = tab->folderPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->fileMode(), QFileDialog::Directory);
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Choose"));
    // Rejecting the panel keeps "typed" in the field.
    panel->reject();
    QApplication::processEvents();
    EXPECT_EQ(tab->folderField()->text(), QStringLiteral("typed"));

    // Home is shown as "~", and a folder inside it as "~/Work".
    for (const auto& [folder, shown] :
         {std::pair<std::string, QString>{home(), "~"}, {home() + "/Work", "~/Work"}}) {
        tab->chooseButton()->click();
        panel = tab->folderPanel();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(panel, tltest::patienceMs));
        panel->setDirectory(QString::fromStdString(folder));
        QPushButton* choose = nullptr;
        // Picks the panel's button labelled Choose, taking the last one if there are several.
        for (QPushButton* button : panel->findChildren<QPushButton*>()) {
            choose = button->text() == QStringLiteral("Choose") ? button : choose;
        }
        ASSERT_NE(choose, nullptr);
        choose->click();
        QApplication::processEvents();
        // Choosing writes the abbreviated path and runs the folder test, so the result row shows.
        EXPECT_EQ(tab->folderField()->text(), shown);
        EXPECT_FALSE(tab->result()->isHidden());
    }
}

TEST_F(TerminalTabTest, DetailsStartClosedAndShowTheBlockPlainWithoutOuterBreaks) {
    start();
    EXPECT_FALSE(tab->disclosure()->isChecked());
    EXPECT_TRUE(tab->details()->isHidden());
    tab->disclosure()->click();
    EXPECT_TRUE(tab->details()->isVisible());
    QLabel* block = tab->blockText();
    const QString text = block->text();
    // The text starts and ends without a newline, and otherwise matches the block once both are
    // trimmed.
    EXPECT_FALSE(text.startsWith('\n'));
    EXPECT_FALSE(text.endsWith('\n'));
    EXPECT_EQ(text.trimmed(), QString::fromStdString(ShellIntegration::block()).trimmed());
    // It also opens with the begin marker itself.
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(ShellIntegration::beginMarker.data(),
                                                  ShellIntegration::beginMarker.size())));
    EXPECT_EQ(block->textFormat(), Qt::PlainText);
    // Drawn in the system's fixed font, monospaced: fontconfig gives some monospace
    // fonts no spacing flag, so the advances show it, not QFontInfo::fixedPitch().
    EXPECT_EQ(QFontInfo(block->font()).family(),
              QFontInfo(QFontDatabase::systemFont(QFontDatabase::FixedFont)).family());
    const QFontMetrics metrics(block->font());
    EXPECT_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
              metrics.horizontalAdvance(QLatin1Char('W')));
    // Selectable, so the block can be copied.
    EXPECT_TRUE(block->textInteractionFlags() & Qt::TextSelectableByMouse);
    tab->disclosure()->click();
    EXPECT_TRUE(tab->details()->isHidden());
}

TEST_F(TerminalTabTest, EveryControlIsNamedAndReachedByTab) {
    // Brings up every optional part at once before the accessibility checks. That means the switch
    // on, the warning row from a line after the block, and the details open. It also means a
    // folder warning from a file that names no profile.
    tltest::writeFile(ui.fixture.home.home() + "/.bashrc", "alias ll='ls -l'\n");
    start({1, {work}, {}, {}});
    tab->shellSwitch()->click();
    tltest::writeFile(home() + "/.bashrc", read(".bashrc") + "export B=2\n");
    ui.model->reload();
    tab->disclosure()->click();
    tltest::makeDirs(home() + "/Odd");
    tltest::writeFile(home() + "/Odd/.twinlantern", "Nobody\n");
    type(QStringLiteral("~/Odd"));
    ASSERT_FALSE(tab->warningRow()->isHidden());
    ASSERT_FALSE(tab->result()->warnings().isEmpty());
    EXPECT_EQ(test::unnamedControls(tab.get()), std::vector<std::string>{});
    test::expectTabReachesEveryControl(tab.get());
}

} // namespace
