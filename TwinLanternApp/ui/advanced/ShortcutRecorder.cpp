/*
 * Pairs a switch for the cycle shortcut with a button that records a new key combination. Turning
 * the switch writes the stored setting, tells the services and shows or hides the shortcut row. A
 * click on the button installs a filter on the whole application, which sends every key press to
 * keyPressed. recordedKey decides whether a press ends recording, waits for more keys, is refused
 * or gives a combination. A combination is stored and reported, and then recording stops. Hiding
 * the section and destroying it also stop recording, so the application-wide filter is never left
 * installed.
 */
#include "TwinLanternApp/ui/advanced/ShortcutRecorder.h"
#include "TwinLanternApp/ui/frame/LinuxWords.h"

#include "TwinLanternApp/app/AppSettings.h"
#include "TwinLanternApp/app/ShortcutSettings.h"
#include "TwinLanternApp/ui/advanced/ShortcutRecorderKeys.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "platform/KeyboardLayout.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace twinlantern::ui {

// It is installed on qApp, so while recording it sees key events meant for every object; returning
// true keeps them from their targets.
bool ShortcutRecordingFilter::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Accepted: the key goes to the focus widget as a press, which is ours below.
        event->accept();
        return true;
    case QEvent::KeyPress: {
        // The application sees one press once per receiver on its way up; the first
        // stops it.
        auto& key = static_cast<QKeyEvent&>(*event);
        onPress_(key);
        return true;
    }
    // Releases are swallowed as well as presses, so no widget gets a release whose press it never
    // saw.
    case QEvent::KeyRelease:
        return true;
    default:
        // Events other than keys pass on unchanged.
        return QObject::eventFilter(watched, event);
    }
}

// The members are initialised in the order the header declares them, so services_ is already moved
// in when layout_ asks it for makeLayout; reordering those members would break this. enabled_ and
// combo_ are read from the stored settings once, here.
ShortcutSection::ShortcutSection(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)),
      layout_(services_.makeLayout ? services_.makeLayout()
                                   : platform::makeKeyboardLayout(currentEnvironment())),
      enabled_(app::AppSettings::boolValue(app::AppSettings::cycleShortcutEnabled)),
      combo_(app::ShortcutSettings::combo()) {
    auto* rows = owned<QVBoxLayout>(this);
    rows->setContentsMargins(0, 0, 0, 0);
    setLayout(rows);

    switch_ = owned<QCheckBox>(this);
    setButtonText(switch_, QStringLiteral("Shortcut to switch the terminal default"));
    switch_->setChecked(enabled_);
    // setChecked runs before this connect, so showing the stored state neither writes the setting
    // nor calls changed.
    connect(switch_, &QCheckBox::toggled, this, [this](bool on) { setEnabledByUser(on); });
    rows->addWidget(switch_);

    shortcutRow_ = owned<QWidget>(this);
    auto* row = owned<QHBoxLayout>(shortcutRow_);
    row->setContentsMargins(0, 0, 0, 0);
    shortcutRow_->setLayout(row);
    QLabel* label = plainLabel(QStringLiteral("Shortcut"), shortcutRow_);
    row->addWidget(label);
    row->addStretch(1);
    button_ = owned<QPushButton>(shortcutRow_);
    button_->setAccessibleDescription(QStringLiteral("Shortcut"));
    label->setBuddy(button_);
    connect(button_, &QPushButton::clicked, this, [this] { toggleRecording(); });
    row->addWidget(button_);
    rows->addWidget(shortcutRow_);

    // The filter is created once and owned by the section, but it only takes effect while
    // toggleRecording has it installed.
    filter_ = owned<ShortcutRecordingFilter>(this, [this](QKeyEvent& event) { keyPressed(event); });
    // Sets the row's visibility and the button title for the state just read.
    updateRows();
}

ShortcutSection::~ShortcutSection() {
    stopRecording();
}

void ShortcutSection::hideEvent(QHideEvent* event) {
    // Another tab, or the window hidden or closed.
    stopRecording();
    QWidget::hideEvent(event);
}

void ShortcutSection::setEnabledByUser(bool on) {
    // A toggle to the value already held writes nothing and notifies nobody.
    if (on == enabled_) {
        return;
    }
    enabled_ = on;
    // Turning the switch off while recording ends the recording first, because the button is about
    // to be hidden.
    if (!on) {
        stopRecording();
    }
    // The setting is written before changed is called, so a listener that reads the settings sees
    // the new value.
    app::AppSettings::setBool(app::AppSettings::cycleShortcutEnabled, on);
    if (services_.changed) {
        services_.changed();
    }
    updateRows();
}

void ShortcutSection::toggleRecording() {
    // A second click on the button cancels the recording without keeping any key.
    if (recording_) {
        stopRecording();
        return;
    }
    recording_ = true;
    qApp->installEventFilter(filter_);
    updateRows();
}

void ShortcutSection::stopRecording() {
    // The guard makes repeated calls harmless; the destructor, hideEvent, the switch and
    // keyPressed can all reach this.
    if (!recording_) {
        return;
    }
    recording_ = false;
    qApp->removeEventFilter(filter_);
    updateRows();
}

void ShortcutSection::keyPressed(QKeyEvent& event) {
    const RecordedKey key = recordedKey(event);
    switch (key.kind) {
    case RecordedKey::Kind::escape:
        stopRecording();
        return;
    case RecordedKey::Kind::modifier:
        return; // the combination is still being pressed
    case RecordedKey::Kind::refused:
        if (services_.beep) {
            services_.beep();
        } else {
            QApplication::beep();
        }
        return;
    case RecordedKey::Kind::combo:
        break;
    }
    // The new combination is kept, stored and reported before recording stops, so updateRows shows
    // its title rather than "Press keys…".
    combo_ = key.combo;
    app::ShortcutSettings::setCombo(combo_);
    if (services_.changed) {
        services_.changed();
    }
    stopRecording();
}

void ShortcutSection::updateRows() {
    shortcutRow_->setVisible(enabled_);
    // Titles take precedence in this order: recording, then a stored combination named through
    // layout_, then "Record" when there is none.
    QString title = QStringLiteral("Record");
    if (recording_) {
        title = QStringLiteral("Press keys…");
    } else if (combo_) {
        title = qs(linuxWords::shortcutTitle(*combo_, *layout_));
    }
    setButtonText(button_, title);
    button_->setAccessibleName(title);
}

} // namespace twinlantern::ui
