#pragma once

#include "TwinLanternMac/services/KeyCombo.h"

#include <QByteArray>

#include <optional>

namespace twinlantern::app {

// The stored hot-key combination ("cycleShortcut").
struct ShortcutSettings {
    // Nothing when absent or not a well-formed combination (never reported).
    static std::optional<KeyCombo> combo();
    // Nothing removes the key.
    static void setCombo(const std::optional<KeyCombo>& combo);

    // The stored bytes: compact JSON, {"keyCode":40,"modifiers":6144}.
    static QByteArray encode(const KeyCombo& combo);
    // Members in any order, extras ignored; both must be unsigned 32-bit integers.
    static std::optional<KeyCombo> decode(const QByteArray& bytes);
};

} // namespace twinlantern::app
