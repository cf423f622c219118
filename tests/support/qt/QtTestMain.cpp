#include "tests/support/TestSupport.h"
#include "tests/support/qt/GuiApp.h"

#include <QApplication>
#include <QFont>
#include <QSettings>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {
std::unique_ptr<QApplication> app;

// TL_TEST_SCREEN="<width>x<height>@<scale>" gives the offscreen platform one screen of
// that many device pixels, shown at that scale (QT_SCALE_FACTOR).
void screenFromEnvironment(const std::string& folder) {
    const char* wanted = std::getenv("TL_TEST_SCREEN");
    int width = 0;
    int height = 0;
    char scale[16] = {};
    if (wanted == nullptr || std::sscanf(wanted, "%dx%d@%15s", &width, &height, scale) != 3) {
        return;
    }
    const std::string config = folder + "/screens.json";
    std::ofstream(config) << "{\"screens\": [{\"name\": \"Screen\", \"x\": 0, \"y\": 0, "
                          << "\"width\": " << width << ", \"height\": " << height
                          << ", \"logicalDpi\": 96, \"logicalBaseDpi\": 96}]}\n";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    setenv("QT_SCALE_FACTOR", scale, 1);
}
} // namespace

namespace twinlantern::testing {
bool haveGuiApp() {
    return app != nullptr;
}
} // namespace twinlantern::testing

// One offscreen QApplication for the whole program, as the app has, with the look the
// app uses for its pictures (Fusion, DejaVu Sans 10 pt) and settings in a folder of the
// run's own. A child run asked to go without one has none, to show what then refuses
// instead of aborting. A run may ask for a screen of its own (screenFromEnvironment).
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    tltest::TempDir config;
    screenFromEnvironment(config.path());
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(config.path()));
    if (std::getenv(twinlantern::testing::noGuiAppVariable) == nullptr) {
        app = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(10);
        QApplication::setFont(font);
    }
    const int result = RUN_ALL_TESTS();
    app.reset();
    return result;
}
