/*
 * Keeps the hot-key combination in the app settings as compact JSON bytes under the cycleShortcut
 * key and reads it back. Every malformed stored value turns into an empty result rather than an
 * error.
 */
#include "TwinLanternApp/app/ShortcutSettings.h"

#include "TwinLanternApp/app/AppSettings.h"
#include "core/base/JsonDecode.h"

namespace twinlantern::app {

QByteArray ShortcutSettings::encode(const KeyCombo& combo) {
    const std::string text = combo.toJson().dump();
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<KeyCombo> ShortcutSettings::decode(const QByteArray& bytes) {
    // With exceptions off, bad JSON yields a discarded value instead of throwing. A well-formed
    // but wrong shape is caught below as a decode error.
    const auto json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    try {
        return KeyCombo::fromJson(json);
    } catch (const JsonDecodeError&) {
        return std::nullopt;
    }
}

std::optional<KeyCombo> ShortcutSettings::combo() {
    const QVariant stored =
        AppSettings::open()->value(QString::fromLatin1(AppSettings::cycleShortcut));
    // An absent key gives an invalid QVariant, so no combination is returned.
    if (!stored.isValid()) {
        return std::nullopt;
    }
    return decode(stored.toByteArray());
}

void ShortcutSettings::setCombo(const std::optional<KeyCombo>& combo) {
    const auto settings = AppSettings::open();
    const QString key = QString::fromLatin1(AppSettings::cycleShortcut);
    if (combo) {
        settings->setValue(key, encode(*combo));
    } else {
        // Removing the key, rather than storing an empty value, makes combo() report nothing.
        settings->remove(key);
    }
}

} // namespace twinlantern::app
