/*
 * A dialog that gathers a name, the tools to use and whether to reuse existing accounts, then asks
 * the model to create the profile. follow() recomputes all derived state: installed tools, whether
 * the reuse toggle shows, the explanation and whether Create is enabled. It runs on each input
 * edit, on the relevant model changes, on the first show and again just before creating.
 * createProfile closes the dialog only when the model returns a profile, handing it to onCreate
 * first.
 */
#include "TwinLanternApp/ui/profiles/NewProfileSheet.h"

#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/profiles/UseForPicker.h"

#include "TwinLanternApp/app/ModelBridge.h"
#include "core/base/Text.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace twinlantern::ui {

// onCreate may be empty; then creating only closes the dialog.
NewProfileSheet::NewProfileSheet(app::ModelBridge& bridge, OnCreate onCreate, QWidget* parent)
    : QDialog(parent), bridge_(bridge), onCreate_(std::move(onCreate)) {
    setWindowTitle(QStringLiteral("New Profile"));
    setAccessibleName(QStringLiteral("New Profile"));
    // Wider only where large fonts need it, so no label or box is cut.
    setMinimumWidth(sheetWidth);

    auto* column = handedOver<QVBoxLayout>(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);

    QLabel* title = plainLabel(QStringLiteral("New Profile"), this);
    title->setFont(appearance::font(appearance::TextStyle::headline));
    column->addWidget(title);

    // The fields scroll when a small screen or large fonts leave them too little room;
    // the title and the buttons stay in sight.
    auto* scroll = owned<QScrollArea>(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto* body = owned<QWidget>(scroll);
    auto* fields = handedOver<QVBoxLayout>(body);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(16);
    auto* form = handedOver<QFormLayout>();
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    name_ = owned<QLineEdit>(body);
    name_->setPlaceholderText(QStringLiteral("e.g. Codex Work"));
    name_->setAccessibleName(QStringLiteral("Name"));
    form->addRow(plainLabel(QStringLiteral("Name"), body), name_);
    tools_ = owned<UseForPicker>(body);
    tools_->setAccessibleName(QStringLiteral("Use it for"));
    form->addRow(plainLabel(QStringLiteral("Use it for"), body), tools_);
    existing_ = owned<QCheckBox>(body);
    setButtonText(existing_, QStringLiteral("Use the accounts I'm already signed in to"));
    // The empty label leaves the label column blank, so the checkbox lines up with the fields
    // above.
    form->addRow(QString(), existing_);
    fields->addLayout(form);

    explanation_ = plainLabel(QString(), body);
    explanation_->setWordWrap(true);
    explanation_->setFont(appearance::font(appearance::TextStyle::callout));
    appearance::setTextColor(explanation_, appearance::secondaryLabel(palette()));
    fields->addWidget(explanation_);
    // Keeps the fields at the top when the scroll body is taller than they are.
    fields->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    auto* buttons = handedOver<QHBoxLayout>();
    buttons->addStretch(1);
    cancel_ = owned<QPushButton>(this);
    setButtonText(cancel_, QStringLiteral("Cancel"));
    // Return belongs to Create alone: a disabled Create makes Return do nothing.
    cancel_->setAutoDefault(false);
    create_ = owned<QPushButton>(this);
    setButtonText(create_, QStringLiteral("Create"));
    // As the default button, Create is what Return presses, but only while it is enabled.
    create_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(create_);
    column->addLayout(buttons);

    // Cancel closes without creating anything.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &NewProfileSheet::createProfile);
    connect(name_, &QLineEdit::textChanged, this, &NewProfileSheet::follow);
    connect(tools_, &UseForPicker::toolsChanged, this, &NewProfileSheet::follow);
    connect(existing_, &QCheckBox::toggled, this, &NewProfileSheet::follow);
    // Only these fields re-run follow(). Others leave the sheet as it is.
    connect(&bridge_, &app::ModelBridge::changed, this, [this](app::ModelField field) {
        if (field == app::ModelField::document || field == app::ModelField::context ||
            field == app::ModelField::desktopInstall) {
            follow();
        }
    });
    follow();
}

// Reuse is offered only while no profile in the document has system storage, so at most one such
// profile is made here. An empty document allows it.
bool NewProfileSheet::canUseExisting() const {
    const auto& profiles = bridge_.model().document().profiles;
    return std::none_of(profiles.begin(), profiles.end(),
                        [](const Profile& p) { return p.storage == Profile::Storage::system; });
}

Profile::Storage NewProfileSheet::storage() const {
    // A system profile that appeared while the sheet was open hides the toggle; a tick
    // left on it must not ask for a second one.
    return existing_->isChecked() && canUseExisting() ? Profile::Storage::system
                                                      : Profile::Storage::managed;
}

void NewProfileSheet::showEvent(QShowEvent* event) {
    // filled_ makes the defaults apply on the first show only, so a reopened sheet keeps its
    // choices.
    if (!filled_) {
        filled_ = true;
        if (tools_->tools().empty()) {
            const std::set<ToolKind> apps = bridge_.model().installedApps();
            // Preselects the installed apps. With none found it falls back to Claude Desktop, so
            // the picker never opens empty and Create can be enabled once a name is typed.
            tools_->setTools(apps.empty() ? std::set<ToolKind>{ToolKind::claudeDesktop} : apps);
        }
        follow();
        // Focus goes to the name, the one field that starts empty.
        name_->setFocus();
    }
    QDialog::showEvent(event);
}

// Calling it repeatedly is harmless: each call sets every derived value from current state.
void NewProfileSheet::follow() {
    const app::AppModel& model = bridge_.model();
    tools_->setInstalled(model.installedTools());
    existing_->setVisible(canUseExisting());
    setPlainText(
        explanation_,
        storage() == Profile::Storage::system
            ? QStringLiteral("Uses the logins you already have. Nothing to sign in to.")
            : QStringLiteral("Gets its own separate logins. You'll sign in once for each."));
    // Only spaces and tabs are trimmed. A name of "  " counts as empty and keeps Create disabled;
    // "Work" with no tool chosen does too.
    const bool named = !text::trimSpacesTabs(utf8(name_->text())).empty();
    create_->setEnabled(named && !tools_->tools().empty());
}

void NewProfileSheet::createProfile() {
    // Re-judges the inputs at click time, since a model change may have hidden the reuse toggle or
    // changed the tools since the last follow().
    follow();
    if (!create_->isEnabled()) {
        return;
    }
    const std::set<ToolKind> chosen = tools_->tools();
    // The name goes in untrimmed. The tool set becomes a vector in the set's sorted order.
    const std::optional<Profile> made = bridge_.model().createProfile(
        utf8(name_->text()), std::nullopt, std::vector<ToolKind>(chosen.begin(), chosen.end()),
        storage());
    // A failed creation keeps the dialog open with everything as typed.
    if (!made) {
        return; // the alert says why; the input stays
    }
    if (onCreate_) {
        onCreate_(*made);
    }
    // Accepted only after onCreate has seen the profile.
    accept();
}

} // namespace twinlantern::ui
