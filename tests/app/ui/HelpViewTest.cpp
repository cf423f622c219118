/*
 * Tests the help page and its window. HelpView lays out four titled sections whose body labels
 * hold rich text. HelpWindow creates its top-level window only on the first show, brings the same
 * window back after it is closed, and closes on Escape or Ctrl+W. The helpers parse a label's HTML
 * into a QTextDocument to read back the words a reader sees and which runs use a monospaced font.
 */
#include "TwinLanternApp/ui/frame/HelpView.h"
#include "TwinLanternApp/ui/frame/HelpWindow.h"

#include "tests/app/ui/Accessibility.h"
#include "tests/app/ui/UiTest.h"

#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <map>

using namespace twinlantern;
using namespace twinlantern::ui;

namespace {

// Whether each fragment of the label's text is monospaced, by its text.
std::map<QString, bool> monospacedFragments(const QLabel* label) {
    // Re-parsing the label's HTML splits the text into fragments wherever the character format
    // changes, so a code span like "claude" becomes its own fragment keyed by its text.
    QTextDocument document;
    document.setHtml(label->text());
    std::map<QString, bool> out;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            // Fragments with the same text share one key, so the last one wins. A fragment counts
            // as monospaced if it asks for fixed pitch or names the monospace family.
            out[it.fragment().text()] =
                format.fontFixedPitch() ||
                format.fontFamilies().toStringList().contains(QStringLiteral("monospace"));
        }
    }
    return out;
}

// Parsing the HTML the same way lets the tests compare the words a reader sees, with markup and
// character entities turned into text.
QString plain(const QLabel* label) {
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

TEST(HelpView, FourSectionsInOrderWithTheTerminalsCodeSpansMonospaced) {
    HelpView view;
    EXPECT_EQ(view.size(), QSize(520, 480));
    QStringList titles;
    for (const QLabel* title : view.titleLabels()) {
        EXPECT_EQ(title->textFormat(), Qt::PlainText);
        titles.append(title->text());
    }
    EXPECT_EQ(titles,
              (QStringList{"Claude Desktop", "Terminal", "Your logins", "Not for dodging limits"}));
    // This is an ASSERT rather than an EXPECT because the fixed indexes below would run past the
    // list with fewer labels.
    ASSERT_EQ(view.bodyLabels().size(), 4);
    EXPECT_EQ(plain(view.bodyLabels()[1]),
              QStringLiteral("With Terminal → “Use profiles in the terminal” on, claude and codex "
                             "use the profile for the folder you're in (add folders in the "
                             "Profiles tab). Run twinlantern which in any folder to see which "
                             "applies."));
    const auto spans = monospacedFragments(view.bodyLabels()[1]);
    for (const char* code : {"claude", "codex", "twinlantern which"}) {
        ASSERT_TRUE(spans.contains(QString::fromUtf8(code))) << code;
        EXPECT_TRUE(spans.at(QString::fromUtf8(code))) << code;
    }
    // The text between the code spans must stay proportional, which shows that only the spans are
    // marked and not the whole paragraph.
    EXPECT_FALSE(spans.at(QStringLiteral(" and ")));
    EXPECT_EQ(plain(view.bodyLabels()[2]),
              QStringLiteral("Each tool keeps its own login in your system keyring. TwinLantern "
                             "never sees your passwords, and nothing leaves this computer."));
    // Screen readers get the words.
    EXPECT_EQ(view.bodyLabels()[3]->accessibleName(),
              QStringLiteral("Profiles keep work and personal apart. TwinLantern will never "
                             "switch accounts to get around usage limits."));
}

TEST(HelpView, ScrollsToTheLastSectionWhenShorterThanItsContent) {
    HelpView view;
    // A fixed 160-pixel height makes the content overflow, so the scroll bar must show and the
    // last body must start out of view.
    view.setFixedHeight(160);
    test::showActive(&view);
    QScrollBar* bar = view.verticalScrollBar();
    EXPECT_TRUE(bar->isVisible());
    ASSERT_GT(bar->maximum(), 0);
    QLabel* last = view.bodyLabels().back();
    EXPECT_TRUE(last->visibleRegion().isEmpty());
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    EXPECT_FALSE(last->visibleRegion().isEmpty());
    // Wrapped, not cut: the whole body is inside the page.
    EXPECT_LE(last->mapTo(view.widget(), QPoint(0, last->height())).y(), view.widget()->height());
    EXPECT_LE(last->width(), 520);
}

TEST(HelpWindow, OneWindowTitledHelpShownAgainAndNamedThroughout) {
    HelpWindow help;
    // No window exists before the first show.
    EXPECT_EQ(help.window(), nullptr);
    help.show();
    QWidget* window = help.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, tltest::patienceMs));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("TwinLantern Help"));
    EXPECT_EQ(window->size(), help.view()->size()); // the size of its content
    window->close();
    EXPECT_FALSE(window->isVisible());
    help.show();
    // Showing again after a close must return the same pointer, not a new window.
    EXPECT_EQ(help.window(), window);
    EXPECT_TRUE(window->isVisible());
    int titled = 0;
    // Counting every top-level widget by its title catches a second help window created on the
    // reshow.
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        titled += top->windowTitle() == QStringLiteral("TwinLantern Help") ? 1 : 0;
    }
    EXPECT_EQ(titled, 1);
    EXPECT_EQ(test::unnamedControls(window), std::vector<std::string>{});
    test::expectTabReachesEveryControl(window);
}

TEST(HelpWindow, EscapeOrCtrlWClosesIt) {
    HelpWindow help;
    for (const auto& [key, modifiers] :
         {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers()},
          std::pair{Qt::Key_W, Qt::KeyboardModifiers(Qt::ControlModifier)}}) {
        help.show();
        // Each round reshows the window that the previous key closed, and makes it active so the
        // key click reaches it.
        test::showActive(help.window());
        ASSERT_TRUE(help.window()->isVisible());
        QTest::keyClick(help.window(), key, modifiers);
        QApplication::processEvents();
        EXPECT_FALSE(help.window()->isVisible())
            << QKeySequence(key | modifiers).toString().toStdString();
    }
}

} // namespace
