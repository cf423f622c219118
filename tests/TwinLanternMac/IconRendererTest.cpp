/*
 * Tests IconRenderer, which draws a coloured badge disc with up to two characters over a base
 * icon, and badgeLayout, which chooses the text and font size. draw renders over a solid base and
 * converts the result to ARGB32, so pixel reads and whole-image comparisons do not depend on the
 * renderer's output format. discOf gives the disc geometry the tests expect: a diameter of 0.46 of
 * the icon, placed 0.52 of the size from the top left. At 512 pixels that gives d = 235.52 and a
 * centre at 266.24 + 117.76 = 384 on both axes.
 */
#include "TwinLanternMac/launchers/IconRenderer/IconRenderer.h"
#include "TwinLanternMac/launchers/IconRenderer/BadgeLayout.h"
#include "TwinLanternMac/launchers/IconRenderer/IcnsFile.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/Programs.h"
#include "tests/support/TestSupport.h"
#include "tests/support/qt/GuiApp.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <cstring>
#include <unistd.h>

namespace twinlantern {
namespace {

// A pixel equal to this colour shows that the base was left as it was.
const QColor baseColor(10, 180, 40);

QImage solidBase(int size = 512) {
    QImage base(size, size, QImage::Format_ARGB32);
    base.fill(baseColor);
    return base;
}

QImage draw(std::string_view badge, int pixels, ProfileColor color = ProfileColor::blue) {
    std::optional<QImage> out = IconRenderer::image(solidBase(), color, badge, pixels);
    // On failure EXPECT_TRUE records the error without stopping, and the empty QImage returned
    // then makes later comparisons fail.
    EXPECT_TRUE(out.has_value());
    return out ? out->convertToFormat(QImage::Format_ARGB32) : QImage();
}

struct Disc {
    double cx, cy, d;
};
Disc discOf(int pixels) {
    const double d = 0.46 * pixels;
    return {0.52 * pixels + d / 2, 0.52 * pixels + d / 2, d};
}

// Flooring picks the pixel that contains the point.
QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

bool nearWhite(const QColor& c) {
    return c.red() >= 230 && c.green() >= 230 && c.blue() >= 230;
}

// Calls f for every pixel whose centre lies within radius of the disc's centre.
template <typename F> void forEachNearCentre(const QImage& image, double radius, F f) {
    // Takes the geometry from the width alone, so the image must be square.
    const Disc disc = discOf(image.width());
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Adding 0.5 measures from the pixel's centre rather than its corner.
            const double dx = x + 0.5 - disc.cx, dy = y + 0.5 - disc.cy;
            if (dx * dx + dy * dy <= radius * radius) {
                f(image.pixelColor(x, y));
            }
        }
    }
}

TEST(IconRenderer, DiscRingAndBaseForEachColour) {
    for (const ProfileColor color : allProfileColors) {
        const QImage image = draw("AB", 512, color);
        ASSERT_EQ(image.size(), QSize(512, 512));
        const Disc disc = discOf(512);
        const RGB c = rgb(color);
        // 0.33 d above the centre (384 − 77.7 → row 306 at 512 pixels) lies inside the ring and
        // must be the profile colour. 0.465 d above (384 − 109.5 → row 274) lies just inside the
        // rim at 0.5 d and must be the white ring.
        EXPECT_EQ(at(image, disc.cx, disc.cy - 0.33 * disc.d), QColor(c.r, c.g, c.b)) << hex(color);
        EXPECT_EQ(at(image, disc.cx, disc.cy - 0.465 * disc.d), QColor(Qt::white)) << hex(color);
        EXPECT_EQ(image.pixelColor(0, 0), baseColor) << hex(color);
        EXPECT_EQ(image.pixelColor(511, 0), baseColor) << hex(color);
        // The badge sits in the lower right corner: the middle of the icon is the base.
        EXPECT_EQ(image.pixelColor(200, 200), baseColor) << hex(color);
    }
}

// No near-white pixel may lie within 0.3 d of the centre, where text would be drawn, at any icns
// size.
TEST(IconRenderer, EmptyBadgeHasNoTextAtAnySize) {
    for (const IcnsRow& row : icnsRows) {
        const QImage image = draw("", row.pixels);
        ASSERT_EQ(image.width(), row.pixels);
        int white = 0;
        forEachNearCentre(image, 0.3 * discOf(row.pixels).d,
                          [&](const QColor& c) { white += nearWhite(c) ? 1 : 0; });
        EXPECT_EQ(white, 0) << row.pixels << " px";
    }
}

TEST(IconRenderer, OnlyTheFirstTwoCharactersAreDrawn) {
    for (const int pixels : {32, 128, 512}) {
        // The third character is dropped, so the two images must be identical.
        EXPECT_EQ(draw("AB", pixels), draw("ABC", pixels)) << pixels;
    }
}

TEST(IconRenderer, SixteenPixelsCarryNoText) {
    // At 16 pixels the badge text leaves the image unchanged; at 32 pixels it changes it.
    EXPECT_EQ(draw("AB", 16), draw("", 16));
    EXPECT_NE(draw("AB", 32), draw("", 32));
}

TEST(IconRenderer, OneLetterShowsAtThirtyTwoPixels) {
    const QImage image = draw("A", 32);
    int white = 0;
    forEachNearCentre(image, 0.3 * discOf(32).d,
                      [&](const QColor& c) { white += nearWhite(c) ? 1 : 0; });
    EXPECT_GT(white, 0);
}

TEST(IconRenderer, EmojiDrawsInColour) {
    const RGB c = rgb(ProfileColor::blue);
    const QColor disc(c.r, c.g, c.b);
    const QImage image = draw("\U0001F44D\U0001F3FD", 512);
    // Antialiased white over the blue disc mixes the two, never giving more red than
    // blue; the skin tone does.
    int skin = 0;
    forEachNearCentre(image, 0.3 * discOf(512).d, [&](const QColor& p) {
        // Counts pixels that are neither near white nor the disc colour, and that are clearly
        // redder than blue.
        skin += (!nearWhite(p) && p != disc && p.red() > p.blue() + 40) ? 1 : 0;
    });
    EXPECT_GT(skin, 500);
}

TEST(IconRenderer, NothingWithoutAGuiApplication) {
    // In the child run, started below with noGuiAppVariable set, haveGuiApp() is false. There
    // image must return nullopt, and writeICNS must throw the drawing error without leaving a
    // file.
    if (!testing::haveGuiApp()) {
        // The child run: no QGuiApplication, so no font may be touched.
        EXPECT_FALSE(IconRenderer::image(solidBase(), ProfileColor::blue, "AB", 64).has_value());
        testing::TempDir dir;
        const std::string path = dir / "AppIcon.icns";
        EXPECT_EQ(testing::errorOf([&] {
                      IconRenderer::writeICNS(solidBase(), ProfileColor::blue, "AB", path);
                  }).description(),
                  "Couldn't draw the launcher icon.");
        EXPECT_FALSE(testing::exists(path));
        return;
    }
    char self[4096];
    // readlink writes no terminator, so one byte is kept back for the NUL written on the next
    // lines.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    Environment environment = {
        {"HOME", "/nonexistent"}, {testing::noGuiAppVariable, "1"}, {"PATH", "/usr/bin:/bin"}};
    const testing::RunResult run = testing::runProgram(
        self, {self, "--gtest_filter=IconRenderer.NothingWithoutAGuiApplication"}, environment);
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    // The parent checks the child's exit code and that exactly this one test passed in it.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
}

// The PNG bytes must decode to the same pixels that image() gives for the same arguments.
TEST(IconRenderer, PngIsTheImage) {
    const std::optional<std::string> bytes =
        IconRenderer::png(solidBase(), ProfileColor::orange, "Z", 256);
    ASSERT_TRUE(bytes.has_value());
    QImage decoded;
    ASSERT_TRUE(decoded.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                                     static_cast<int>(bytes->size()), "PNG"));
    EXPECT_EQ(decoded.convertToFormat(QImage::Format_ARGB32), draw("Z", 256, ProfileColor::orange));
}

TEST(BadgeLayout, SizesAndCharacters) {
    struct Case {
        std::string badge;
        int pixels;
        std::string text;
        double factor; // of the diameter; 0 for no text
    };
    const std::string thumb = "\U0001F44D\U0001F3FD";
    const std::string family = "\U0001F469\u200D\U0001F469\u200D\U0001F467";
    const std::string flag = "\U0001F1EB\U0001F1F7";
    // A single ASCII letter gets 0.46 of the diameter and two letters get 0.36. Text with an emoji
    // gets 0.55, and a skin-toned thumb, a joined family or a flag counts as one character, so a
    // letter after it is kept. At 16 pixels, or with an empty badge, there is no text and a size
    // of 0.
    const Case cases[] = {
        {"A", 512, "A", 0.46},
        {"AB", 512, "AB", 0.36},
        {"ABC", 512, "AB", 0.36},
        {"AB\U0001F600", 512, "AB", 0.55},
        {"\u2764", 512, "\u2764", 0.46}, // a heart is text unless asked otherwise
        {thumb + "X", 512, thumb + "X", 0.55},
        {family + "Y", 512, family + "Y", 0.55},
        {flag + "Z", 512, flag + "Z", 0.55},
        {"A", 32, "A", 0.46},
        {"A", 16, "", 0},
        {"", 512, "", 0},
    };
    for (const Case& c : cases) {
        const BadgeLayout layout = badgeLayout(c.badge, c.pixels);
        // The diameter is 0.46 of the icon whatever the badge is.
        EXPECT_DOUBLE_EQ(layout.diameter, 0.46 * c.pixels) << c.badge;
        EXPECT_EQ(layout.text, c.text) << c.badge;
        EXPECT_DOUBLE_EQ(layout.fontSize, c.factor * 0.46 * c.pixels) << c.badge;
    }
}

} // namespace
} // namespace twinlantern
