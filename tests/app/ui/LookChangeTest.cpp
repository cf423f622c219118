#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/profiles/NewProfileSheet.h"
#include "TwinLanternApp/ui/windows/SettingsWindow.h"

#include "tests/app/ui/Contrast.h"
#include "tests/app/ui/UiTest.h"
#include "tests/support/Profiles.h"

#include <QApplication>
#include <QLabel>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace twinlantern;
using namespace twinlantern::ui;
using test::UiModel;

namespace {

// Every shown label's text against the window it sits on, in the look now in force.
std::vector<std::string> faintLabels(QWidget* root, Look look) {
    const QColor window = appearance::palette(look).color(QPalette::Window);
    std::vector<std::string> faint;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || !label->pixmap().isNull()) {
            continue;
        }
        const QColor text = label->palette().color(label->foregroundRole());
        const double ratio = test::contrast(text, window);
        if (ratio < 3.0) {
            faint.push_back(label->text().toStdString() + " (" + text.name().toStdString() + ", " +
                            std::to_string(ratio) + ":1)");
        }
    }
    return faint;
}

// The portal's answer comes after the windows are made, and the desktop may change its
// scheme at any time: the windows already open take the new look, coloured captions
// and warnings included, and back again.
TEST(LookChange, OpenWindowsTakeTheDesktopsNewLookCaptionsIncluded) {
    const QPalette saved = QApplication::palette();
    AppearanceFollower follower;
    UiModel ui;
    ProfileDocument doc;
    doc.profiles = {tltest::profile("work-1", "Work"), tltest::profile("home-1", "Home")};
    ui.fixture.writeDocument(doc);
    ui.start();
    ui.refreshStatuses();
    SettingsWindow settings(*ui.bridge);
    test::showActive(&settings);
    NewProfileSheet sheet(
        *ui.bridge, [](const Profile&) {}, &settings);
    sheet.show();
    ui.settle();

    for (const Look look : {Look::dark, Look::light}) {
        SCOPED_TRACE(look == Look::dark ? "dark" : "light");
        follower.apply(look == Look::dark ? 1 : 0);
        QCoreApplication::processEvents();
        for (int tab = 0; tab < settings.tabs()->count(); ++tab) {
            settings.tabs()->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            const auto faint = faintLabels(&settings, look);
            EXPECT_TRUE(faint.empty()) << "tab " << tab << ": " << ::testing::PrintToString(faint);
        }
        const auto faint = faintLabels(&sheet, look);
        EXPECT_TRUE(faint.empty()) << "new profile sheet: " << ::testing::PrintToString(faint);
    }
    QApplication::setPalette(saved);
}

} // namespace
