/*
 * Computes the WCAG contrast ratio that the appearance tests compare against their thresholds.
 */
#pragma once

#include <QColor>

#include <algorithm>
#include <cmath>

namespace twinlantern::ui::test {

// WCAG's contrast ratio of two colours, from their relative luminance.
inline double contrast(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) {
            // Undoes sRGB gamma per channel: a linear part near black, a power curve above it.
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) +
               0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // Ranges from 1 for equal colours to 21 for black on white: (1+0.05)/(0+0.05).
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace twinlantern::ui::test
