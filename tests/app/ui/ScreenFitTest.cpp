#include "TwinLanternApp/ui/frame/ScreenFit.h"
#include "TwinLanternApp/ui/frame/Owned.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace twinlantern::ui;

namespace {

// A window too small for its content, as with large fonts on a small screen: a scroll
// area whose row ends in a button far right, and a footer below the area.
struct CrampedWindow {
    QWidget window;
    QScrollArea* area = nullptr;
    QPushButton* far = nullptr;
    QPushButton* footer = nullptr;

    CrampedWindow() {
        auto* column = handedOver<QVBoxLayout>(&window);
        area = owned<QScrollArea>(&window);
        auto* content = owned<QWidget>(area);
        auto* row = handedOver<QHBoxLayout>(content);
        auto* wide = owned<QWidget>(content);
        wide->setFixedSize(900, 40);
        row->addWidget(wide);
        far = owned<QPushButton>(content, QStringLiteral("Open"));
        row->addWidget(far);
        area->setWidget(content);
        column->addWidget(area);
        footer = owned<QPushButton>(&window, QStringLiteral("Done"));
        column->addWidget(footer);
        area->setFocusPolicy(Qt::NoFocus);
        QWidget::setTabOrder(far, footer);
        QWidget::setTabOrder(footer, far);
        window.resize(300, 160);
    }

    bool farInSight() const {
        const QRect shown(far->mapTo(area->viewport(), QPoint()), far->size());
        return area->viewport()->rect().contains(shown);
    }
};

// Tab from the footer into the area reaches the button out of sight: the area scrolls it
// into view, so the focus shows. A control already in sight doesn't move the area.
TEST(ScreenFit, TabIntoAScrollAreaFromOutsideBringsTheControlIntoSight) {
    CrampedWindow cramped;
    revealFocusInScrollAreas(&cramped.window);
    cramped.window.show();
    cramped.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&cramped.window));
    cramped.footer->setFocus(Qt::TabFocusReason);
    cramped.area->horizontalScrollBar()->setValue(0);
    ASSERT_FALSE(cramped.farInSight());

    QTest::keyClick(cramped.footer, Qt::Key_Tab);
    ASSERT_TRUE(cramped.far->hasFocus());
    EXPECT_TRUE(cramped.farInSight());

    const int scrolled = cramped.area->horizontalScrollBar()->value();
    QTest::keyClick(cramped.far, Qt::Key_Tab);
    ASSERT_TRUE(cramped.footer->hasFocus());
    cramped.far->setFocus(Qt::MouseFocusReason);
    EXPECT_EQ(cramped.area->horizontalScrollBar()->value(), scrolled);
}

} // namespace
