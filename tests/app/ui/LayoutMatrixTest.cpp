// Every window and tab over a matrix of desktops: a 1366 × 768 screen at the scale this
// run was started with (QT_SCALE_FACTOR, one ctest entry each), and fonts of 9, 14 and
// 16 points, each in light and dark and in the C and German locales (paired: six cells,
// to keep the run short). Each window fits the screen's available area, can be made
// smaller, and at its size and at its smallest every control lies inside it (or is
// reached by scrolling) with its text whole; Tab goes through the controls as they read,
// top to bottom and left to right, and every control shows its focus.
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/AppearanceStyle.h"
#include "TwinLanternApp/ui/frame/ElidedLabel.h"
#include "TwinLanternApp/ui/frame/HelpWindow.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/onboarding/OnboardingView.h"
#include "TwinLanternApp/ui/onboarding/OnboardingWindow.h"
#include "TwinLanternApp/ui/profiles/NewProfileSheet.h"
#include "TwinLanternApp/ui/profiles/ProfileDetailView.h"
#include "TwinLanternApp/ui/profiles/ProfilesTab.h"
#include "TwinLanternApp/ui/profiles/ToolRow.h"
#include "TwinLanternApp/ui/terminal/PromptSnippetSheet.h"
#include "TwinLanternApp/ui/windows/SettingsWindow.h"

#include "tests/app/ui/Accessibility.h"
#include "tests/app/ui/ProfilesTabFixture.h"
#include "tests/app/ui/UiTest.h"
#include "tests/support/Profiles.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOption>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace twinlantern;
using namespace twinlantern::ui;
using test::describe;
using test::ProfileViewsFixture;

namespace {

// The room a desktop's title bar and borders take around a window's client area.
constexpr int titleBar = 32;
constexpr int border = 2;

struct Cell {
    double points;
    Look look;
    const char* locale;
};

std::string cellName(const Cell& cell) {
    std::string name = std::to_string(int(cell.points)) + "pt_";
    name += cell.look == Look::light ? "light_" : "dark_";
    name += cell.locale[0] == 'C' ? "C" : "de";
    return name;
}

std::string testName(const ::testing::TestParamInfo<Cell>& info) {
    return cellName(info.param);
}

void PrintTo(const Cell& cell, std::ostream* out) {
    *out << cellName(cell);
}

// The cell's font, look and locale for as long as it lives, as the app's windows get them.
class CellScope {
public:
    explicit CellScope(const Cell& cell)
        : font_(QApplication::font()), palette_(QApplication::palette()) {
        QFont font = font_;
        font.setPointSizeF(cell.points);
        QApplication::setFont(font);
        QApplication::setPalette(appearance::palette(cell.look));
        appearance::installStyle(); // the app's, as its start-up installs it
        QLocale::setDefault(QLocale(QString::fromLatin1(cell.locale)));
    }
    ~CellScope() {
        QApplication::setFont(font_);
        QApplication::setPalette(palette_);
        QLocale::setDefault(QLocale::c());
    }
    CellScope(const CellScope&) = delete;
    CellScope& operator=(const CellScope&) = delete;

private:
    QFont font_;
    QPalette palette_;
};

void settleLayout() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QApplication::processEvents();
    }
}

// The scroll area whose content holds the widget, if any.
QAbstractScrollArea* scrolledIn(const QWidget* widget) {
    for (const QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(up->parentWidget());
            area != nullptr && area->viewport() == up) {
            return area;
        }
        if (up->isWindow()) {
            break;
        }
    }
    return nullptr;
}

std::string at(const QWidget* widget, const QWidget* window) {
    const QRect box(widget->mapTo(window, QPoint(0, 0)), widget->size());
    return " at " + std::to_string(box.x()) + "," + std::to_string(box.y()) + " " +
           std::to_string(box.width()) + "×" + std::to_string(box.height()) + " in " +
           std::to_string(window->width()) + "×" + std::to_string(window->height());
}

// A shown control whose text is cut: wider or taller than its text needs, unless it
// elides by design with the whole text in its tooltip.
std::string clippedText(const QWidget* widget) {
    if (const auto* elided = qobject_cast<const ElidedLabel*>(widget)) {
        return elided->isElided() && elided->toolTip().isEmpty() ? "elided without a tooltip" : "";
    }
    if (const auto* text = qobject_cast<const ToolRowText*>(widget)) {
        const int need = QFontMetrics(appearance::font(appearance::TextStyle::body))
                             .horizontalAdvance(text->name());
        return need > text->width() ? "the tool's name is cut" : "";
    }
    QSize need;
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty()) {
            return "";
        }
        if (label->wordWrap()) {
            return label->heightForWidth(label->width()) > label->height() ? "wrapped text is cut"
                                                                           : "";
        }
        need = label->sizeHint();
    } else if (const auto* push = qobject_cast<const QPushButton*>(widget)) {
        if (push->text().isEmpty()) {
            return "";
        }
        // Its text and the style's padding: a narrower button than Fusion's smallest is
        // no cut.
        QStyleOptionButton option;
        option.initFrom(push);
        const QSize text = push->fontMetrics().size(Qt::TextShowMnemonic, push->text());
        need = push->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, push);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (button->text().isEmpty()) {
            return "";
        }
        need = button->sizeHint();
    } else {
        return "";
    }
    if (need.width() > widget->width() || need.height() > widget->height()) {
        return "its text needs " + std::to_string(need.width()) + "×" +
               std::to_string(need.height());
    }
    return "";
}

// Every shown widget that sticks out of its parent where no scroll bar reaches it, and
// every control whose text is cut.
std::vector<std::string> layoutFaults(QWidget* window) {
    std::vector<std::string> found;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (widget->isWindow() || !widget->isVisibleTo(window)) {
            continue;
        }
        const QWidget* parent = widget->parentWidget();
        const QRect box = widget->geometry();
        const auto* area = qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
        const bool content = area != nullptr && area->viewport() == parent;
        const auto reaches = [&](Qt::ScrollBarPolicy policy, const QScrollBar* bar, int over) {
            return content && policy != Qt::ScrollBarAlwaysOff && bar->maximum() >= over;
        };
        const int right = box.right() + 1 - parent->width();
        const int bottom = box.bottom() + 1 - parent->height();
        const bool across =
            box.left() < 0 ||
            (right > 0 &&
             !reaches(area ? area->horizontalScrollBarPolicy() : Qt::ScrollBarAlwaysOff,
                      area ? area->horizontalScrollBar() : nullptr, right));
        const bool down =
            box.top() < 0 ||
            (bottom > 0 && !reaches(area ? area->verticalScrollBarPolicy() : Qt::ScrollBarAlwaysOff,
                                    area ? area->verticalScrollBar() : nullptr, bottom));
        if (across || down) {
            found.push_back(describe(widget) + " sticks out" + at(widget, window));
        }
        if (const std::string cut = clippedText(widget); !cut.empty()) {
            found.push_back(describe(widget) + " is clipped: " + cut + at(widget, window));
        }
    }
    return found;
}

// Inside the screen's available area with room for a title bar, and resizable down to a
// minimum that fits it too.
void expectFitsTheScreen(QWidget* window, bool resizable = true) {
    const QRect available = window->screen()->availableGeometry();
    SCOPED_TRACE("screen area " + std::to_string(available.width()) + "×" +
                 std::to_string(available.height()));
    EXPECT_LE(window->width() + 2 * border, available.width());
    EXPECT_LE(window->height() + titleBar + border, available.height());
    EXPECT_TRUE(available.contains(window->geometry()))
        << window->geometry().x() << "," << window->geometry().y();
    if (resizable) {
        EXPECT_NE(window->minimumSize(), window->maximumSize()) << "the window can't be resized";
    }
    EXPECT_LE(window->minimumHeight() + titleBar + border, available.height());
    EXPECT_LE(window->minimumWidth() + 2 * border, available.width());
}

// The window at its size and at its smallest: every control in it and unclipped.
void expectLaidOut(QWidget* window, const std::string& what,
                   const std::function<void()>& again = {}) {
    settleLayout();
    EXPECT_EQ(layoutFaults(window), std::vector<std::string>{}) << what << " at its size";
    const QSize before = window->size();
    window->resize(window->minimumSize());
    settleLayout();
    if (again) {
        again();
    }
    EXPECT_EQ(layoutFaults(window), std::vector<std::string>{}) << what << " at its smallest";
    window->resize(before);
    settleLayout();
}

// Where a control sits, in the coordinates of the scrolled content holding it (or of the
// window), so scrolling doesn't move it.
struct Place {
    const QWidget* area;
    QRect box;
};

Place placeOf(QWidget* widget, QWidget* window) {
    QAbstractScrollArea* area = scrolledIn(widget);
    QWidget* origin = window;
    if (auto* scroll = qobject_cast<QScrollArea*>(area); scroll && scroll->widget()) {
        origin = scroll->widget();
    }
    return {area, QRect(widget->mapTo(origin, QPoint(0, 0)), widget->size())};
}

// Tab through the window once: it goes through each scrolled area in one run, top to
// bottom and left to right within each, and every control looks different focused.
std::vector<std::string> focusFaults(QWidget* window) {
    std::vector<std::string> found;
    const test::TabWalk walk = test::walkTabOrder(window);
    if (walk.focusable.empty()) {
        return found;
    }
    if (!walk.wrapped) {
        found.push_back("Tab does not go round every control once");
    }
    std::vector<QWidget*> order{walk.focusable.front()};
    order.insert(order.end(), walk.visited.begin(), walk.visited.end() - 1);
    std::set<const QWidget*> left;
    for (std::size_t i = 1; i < order.size(); ++i) {
        const Place a = placeOf(order[i - 1], window);
        const Place b = placeOf(order[i], window);
        if (a.area != b.area) {
            if (a.area != nullptr) {
                left.insert(a.area);
            }
            if (b.area != nullptr && left.count(b.area) != 0) {
                found.push_back("Tab comes back into a scrolled area at " + describe(order[i]) +
                                ", after " + describe(order[i - 1]));
            }
            continue;
        }
        const bool sameLine = b.box.top() < a.box.bottom() && a.box.top() < b.box.bottom();
        if ((sameLine && b.box.left() < a.box.left()) || (!sameLine && b.box.top() < a.box.top())) {
            found.push_back("Tab goes back from " + describe(order[i - 1]) + " to " +
                            describe(order[i]));
        }
    }
    // With each press the control left behind is drawn again without the focus.
    QWidget* first = order.front();
    first->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    for (std::size_t i = 0; i <= order.size(); ++i) {
        QWidget* focused = QApplication::focusWidget();
        if (focused == nullptr) {
            break;
        }
        const QImage with = focused->grab().toImage();
        QTest::keyClick(focused, Qt::Key_Tab);
        QApplication::processEvents();
        // The first was focused by hand, before the window took the keyboard's focus.
        if (i > 0 && focused->grab().toImage() == with) {
            found.push_back(describe(focused) + " shows no focus");
        }
    }
    return found;
}

void expectFocusInOrderAndVisible(QWidget* window, const std::string& what) {
    EXPECT_EQ(focusFaults(window), std::vector<std::string>{}) << what;
}

ProfileDocument settingsDocument() {
    const Profile work = tltest::profile(
        "work-1", "Work", Profile::Storage::managed,
        {ToolKind::claudeDesktop, ToolKind::chatGPTApp, ToolKind::claudeCode, ToolKind::codex});
    ProfileDocument document;
    document.profiles = {work, tltest::profile("home-1", "Personal", Profile::Storage::system,
                                               {ToolKind::claudeDesktop})};
    document.rules = {{"~/Projects/acme/**", work.id}, {"~/gone", work.id}};
    document.cliDefault = work.id;
    return document;
}

class LayoutMatrix : public ::testing::TestWithParam<Cell> {};

TEST_P(LayoutMatrix, TheSettingsWindowAndEachOfItsTabs) {
    const CellScope scope(GetParam());
    const ProfileDocument document = settingsDocument();
    ProfileViewsFixture f(true, &document);
    tltest::makeDirs(f.app.home.home() + "/Projects/acme");
    SettingsWindow window(*f.bridge);
    // Without a tray the menu sits in the window's bar.
    QMenu menu;
    menu.addAction(QStringLiteral("Settings…"));
    window.setAppMenu(&menu);
    auto* help = new QMenu(QStringLiteral("Help"), &window); // owned by the window
    help->addAction(QStringLiteral("TwinLantern Help"));
    window.addMenu(help);
    test::showActive(&window);
    settleLayout();
    expectFitsTheScreen(&window);
    for (int i = 0; i < window.tabs()->count(); ++i) {
        window.tabs()->setCurrentIndex(i);
        const std::string tab = utf8(window.tabs()->tabText(i)) + " tab";
        expectLaidOut(&window, tab);
        expectFocusInOrderAndVisible(&window, tab);
    }
}

TEST_P(LayoutMatrix, TheOnboardingWindowInBothSteps) {
    const CellScope scope(GetParam());
    ProfileViewsFixture f(true, nullptr,
                          [](app::test::AppFixture& fixture) { fixture.makeBundle(); });
    OnboardingWindow::show(*f.bridge, Tray::none);
    QWidget* window = OnboardingWindow::window();
    ASSERT_NE(window, nullptr);
    test::showActive(window);
    settleLayout();
    expectFitsTheScreen(window);
    expectLaidOut(window, "the profiles step");
    expectFocusInOrderAndVisible(window, "the profiles step");

    OnboardingView* view = OnboardingWindow::view();
    view->mainButton()->click();
    ASSERT_EQ(view->step(), OnboardingView::Step::signIn);
    settleLayout();
    expectLaidOut(window, "the sign-in step");
    expectFocusInOrderAndVisible(window, "the sign-in step");
    window->close();
}

// The sheets keep their size: what they hold fits it at every font.
TEST_P(LayoutMatrix, TheNewProfileAndPromptSheets) {
    const CellScope scope(GetParam());
    ProfileViewsFixture f(true);
    SettingsWindow window(*f.bridge);
    test::showActive(&window);
    std::vector<QDialog*> sheets{owned<NewProfileSheet>(&window, *f.bridge, [](const Profile&) {}),
                                 owned<PromptSnippetSheet>(&window, *f.model)};
    for (QDialog* sheet : sheets) {
        const std::string what = utf8(sheet->windowTitle());
        sheet->open();
        test::showActive(sheet);
        settleLayout();
        expectFitsTheScreen(sheet, false);
        EXPECT_EQ(layoutFaults(sheet), std::vector<std::string>{}) << what;
        expectFocusInOrderAndVisible(sheet, what);
        sheet->close();
    }
}

TEST_P(LayoutMatrix, TheHelpWindow) {
    const CellScope scope(GetParam());
    HelpWindow help;
    help.show();
    test::showActive(help.window());
    settleLayout();
    expectFitsTheScreen(help.window());
    expectLaidOut(help.window(), "the help window");
}

INSTANTIATE_TEST_SUITE_P(Desktops, LayoutMatrix,
                         ::testing::Values(Cell{9, Look::light, "C"}, Cell{9, Look::dark, "de_DE"},
                                           Cell{14, Look::light, "de_DE"},
                                           Cell{14, Look::dark, "C"}, Cell{16, Look::light, "C"},
                                           Cell{16, Look::dark, "de_DE"}),
                         testName);

} // namespace
