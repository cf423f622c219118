#include "TwinLanternApp/ui/profiles/ProfilesTabList.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/ProfileLook.h"

#include "tests/app/ui/Contrast.h"
#include "tests/support/Profiles.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QTest>

#include <gtest/gtest.h>

using namespace twinlantern;
using namespace twinlantern::ui;
using twinlantern::ui::test::contrast;

namespace {

// How well the selected row's dot stands out from the selection: the strongest pixel of
// the dot's part of the row (left of where the name starts) against the selection.
double dotOnSelection(ProfileColor color, Look look) {
    const QPalette palette = appearance::palette(look);
    QApplication::setPalette(palette);
    Profile profile = twinlantern::testing::profile("p-1", "Work");
    profile.color = color;
    ProfileListModel rows([](const std::set<std::size_t>&, std::size_t) {});
    rows.setProfiles({profile});
    QListView list;
    list.setPalette(palette);
    list.setModel(&rows);
    list.setItemDelegate(owned<ProfileRowDelegate>(&list));
    list.resize(190, 120);
    list.setCurrentIndex(rows.index(0));
    const QRect row = list.visualRect(rows.index(0));
    const QImage image = list.viewport()->grab().toImage();

    const QColor selection = palette.color(QPalette::Highlight);
    EXPECT_EQ(image.pixelColor(row.right() - 2, row.bottom() - 2), selection);
    double best = 1.0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = row.left(); x < row.left() + 24; ++x) {
            best = std::max(best, contrast(image.pixelColor(x, y), selection));
        }
    }
    return best;
}

TEST(ProfileRowDelegate, TheSelectedRowsDotStandsOutFromTheSelection) {
    const QPalette saved = QApplication::palette();
    for (const Look look : {Look::light, Look::dark}) {
        for (const ProfileColor color : allProfileColors) {
            SCOPED_TRACE(::testing::Message() << "look " << int(look) << ", colour " << hex(color));
            EXPECT_GE(dotOnSelection(color, look), 3.0);
        }
    }
    QApplication::setPalette(saved);
}

// The selected row as drawn with the keyboard on the list and without: the strongest
// change between the two along the row's edge, where a focus ring goes.
double focusOnSelectedRow(Look look) {
    const QPalette palette = appearance::palette(look);
    QApplication::setPalette(palette);
    ProfileListModel rows([](const std::set<std::size_t>&, std::size_t) {});
    rows.setProfiles({twinlantern::testing::profile("p-1", "Work"),
                      twinlantern::testing::profile("p-2", "Personal")});
    QWidget window;
    auto* list = owned<QListView>(&window);
    auto* other = owned<QWidget>(&window);
    other->setFocusPolicy(Qt::StrongFocus);
    list->setPalette(palette);
    list->setModel(&rows);
    list->setItemDelegate(owned<ProfileRowDelegate>(list));
    list->resize(190, 120);
    other->setGeometry(0, 130, 20, 20);
    window.resize(190, 150);
    window.show();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setCurrentIndex(rows.index(0));
    other->setFocus(Qt::TabFocusReason);
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    const QImage without = list->viewport()->grab().toImage();
    list->setFocus(Qt::TabFocusReason);
    window.setAttribute(Qt::WA_KeyboardFocusChange);
    EXPECT_TRUE(list->hasFocus());
    const QImage with = list->viewport()->grab().toImage();

    const QRect row = list->visualRect(rows.index(0));
    double best = 1.0;
    for (int y = row.top(); y <= row.bottom(); ++y) {
        for (int x = row.left(); x <= row.right(); ++x) {
            const bool edge = y < row.top() + 3 || y > row.bottom() - 3 || x < row.left() + 3 ||
                              x > row.right() - 3;
            if (edge) {
                best = std::max(best, contrast(with.pixelColor(x, y), without.pixelColor(x, y)));
            }
        }
    }
    return best;
}

// The Tab key on the list shows on its selected row: a ring that reads on the selection,
// not Fusion's faint tint of the same blue.
TEST(ProfileRowDelegate, KeyboardFocusOnTheSelectedRowIsPlainToSee) {
    const QPalette saved = QApplication::palette();
    for (const Look look : {Look::light, Look::dark}) {
        SCOPED_TRACE(::testing::Message() << "look " << int(look));
        EXPECT_GE(focusOnSelectedRow(look), 3.0);
    }
    QApplication::setPalette(saved);
}

} // namespace
