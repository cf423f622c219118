/*
 * Shows the onboarding step where each newly created profile with managed storage gets a group: a
 * coloured dot, a bold name and one ToolRow per tool, with an optional terminal checkbox below.
 * The list follows the model. The constructor and every document change call follow(), which
 * rebuilds the groups only when the profiles to sign in differ from those already shown. Focus
 * order is rebuilt after each rebuild and, queued, after status-like changes, so buttons that rows
 * add in the same notice are included. Each non-spontaneous show asks the model to refresh
 * statuses.
 */
#include "TwinLanternApp/ui/onboarding/SignInStep.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/ElidedLabel.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/frame/ProfileLook.h"
#include "TwinLanternApp/ui/onboarding/StepHeading.h"
#include "TwinLanternApp/ui/profiles/ToolRow.h"

#include "TwinLanternApp/app/ModelBridge.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

namespace twinlantern::ui {
// created holds the IDs to follow, in display order; IDs no longer in the document are skipped by
// profiles(). onTerminal, if set, hears every toggle of the checkbox.
SignInStep::SignInStep(app::ModelBridge& bridge, std::vector<ProfileID> created, bool useTerminal,
                       OnTerminal onTerminal, Tray tray, QWidget* parent)
    : QWidget(parent), bridge_(bridge), created_(std::move(created)) {
    auto* column = handedOver<QVBoxLayout>(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    column->addLayout(stepHeading(
        QStringLiteral("Sign in"),
        QStringLiteral("Once per account. Each button opens that profile's own window: sign in "
                       "there (for Claude, use your email address)."),
        this));

    // Visible only while follow() finds no profile to sign in; follow() sets this even when it
    // returns early.
    nothing_ = secondaryLabel(
        QStringLiteral("Nothing to sign in: you're using the accounts you already have."), this);
    column->addWidget(nothing_);

    auto* scroll = owned<QScrollArea>(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded); // what wraps or elides no further
    scroll->setFocusPolicy(Qt::NoFocus);
    list_ = owned<QWidget>(scroll);
    listLayout_ = handedOver<QVBoxLayout>(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(12);
    // The stretch stays last: follow() inserts groups at indexes 0, 1, 2… before it, so they stack
    // at the top in list order.
    listLayout_->addStretch(1);
    scroll->setWidget(list_);
    column->addWidget(scroll, 1);

    terminal_ = owned<QCheckBox>(this);
    setButtonText(terminal_, QStringLiteral("Also use profiles in the terminal (optional, for "
                                            "claude and codex commands)"));
    terminal_->setToolTip(plainToolTip(
        QStringLiteral("Adds one marked block at the end of your shell file. You can turn it "
                       "off any time in Settings → Terminal.")));
    terminal_->setChecked(useTerminal);
    column->addWidget(terminal_);
    column->addWidget(secondaryLabel(QString::fromUtf8(linuxWords::whereItLives(tray)), this,
                                     appearance::TextStyle::callout));

    // The callback is moved into the lambda. If it is empty, a toggle changes only the check
    // state.
    connect(terminal_, &QCheckBox::toggled, this, [onTerminal = std::move(onTerminal)](bool on) {
        if (onTerminal) {
            onTerminal(on);
        }
    });
    // Document changes can add, drop or alter profiles, so they rebuild the list. The other listed
    // fields change only what existing rows show.
    connect(&bridge_, &app::ModelBridge::changed, this, [this](app::ModelField field) {
        using F = app::ModelField;
        if (field == F::document) {
            follow();
        } else if (field == F::statuses || field == F::signingIn || field == F::runningApps ||
                   field == F::usage || field == F::context) {
            // A tool row may make new buttons for this notice, after this slot.
            QMetaObject::invokeMethod(this, &SignInStep::orderFocus, Qt::QueuedConnection);
        }
    });
    // The first fill, so the list is right before the step is first shown.
    follow();
}

// Returns copies in created_ order and drops any ID the document no longer holds, such as a
// profile deleted since it was created.
std::vector<Profile> SignInStep::profiles() const {
    std::vector<Profile> out;
    const ProfileDocument& document = bridge_.model().document();
    for (const ProfileID& id : created_) {
        if (const Profile* profile = document.profile(id)) {
            out.push_back(*profile);
        }
    }
    return out;
}

// Only managed profiles need signing in; those with system storage use the accounts already there.
// The order from profiles() is kept.
std::vector<Profile> SignInStep::toSignIn() const {
    std::vector<Profile> out;
    for (Profile& profile : profiles()) {
        if (profile.storage == Profile::Storage::managed) {
            out.push_back(std::move(profile));
        }
    }
    return out;
}

void SignInStep::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window. Only
    // shows the app itself causes refresh the statuses.
    if (!event->spontaneous()) {
        bridge_.model().refreshStatuses();
    }
}

void SignInStep::follow() {
    std::vector<Profile> wanted = toSignIn();
    nothing_->setVisible(wanted.empty());
    // Equal lists keep the current groups and the focus inside them. A difference rebuilds every
    // group.
    if (wanted == listed_) {
        return;
    }
    listed_ = std::move(wanted);
    // Hiding takes the old group off screen now. deleteLater defers destruction to the event loop,
    // so a row whose signal led here is not destroyed under it.
    for (QWidget* old : listWidgets_) {
        old->hide();
        old->deleteLater();
    }
    listWidgets_.clear();
    // These pointers point into the old groups, so they are dropped before orderFocus() could walk
    // them.
    toolRows_.clear();
    int at = 0;
    for (const Profile& profile : listed_) {
        auto* group = owned<QWidget>(list_);
        auto* rows = handedOver<QVBoxLayout>(group);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(4);
        auto* header = handedOver<QHBoxLayout>();
        header->setSpacing(8);
        header->addWidget(owned<ProfileDot>(group, profile.color, 10), 0, Qt::AlignVCenter);
        auto* name = owned<ElidedLabel>(group);
        name->setText(nameText(profile.name));
        QFont bold = appearance::font(appearance::TextStyle::body);
        bold.setWeight(QFont::Bold);
        name->setFont(bold);
        header->addWidget(name, 1, Qt::AlignVCenter);
        rows->addLayout(header);
        for (const ToolKind tool : profile.tools()) {
            auto* row = owned<ToolRow>(group, bridge_, profile, tool);
            // The 18 px indent matches the header above: a 10 px dot plus 8 px spacing, so the
            // tool rows line up under the name.
            row->setContentsMargins(18, 0, 0, 0);
            rows->addWidget(row);
            toolRows_.push_back(row);
        }
        // at counts the groups inserted so far, so they stay in listed_ order ahead of the
        // trailing stretch.
        listLayout_->insertWidget(at++, group);
        listWidgets_.push_back(group);
    }
    // The new buttons joined the focus chain at the window's end and must be put back in order.
    orderFocus();
}

void SignInStep::orderFocus() {
    // Rows and buttons made after the step join the focus chain at the window's end; they
    // go back in list order after the list itself, before the terminal toggle. The list
    // takes focus only for this, as the fixed point to order from.
    list_->setFocusPolicy(Qt::TabFocus);
    QWidget* previous = list_;
    for (ToolRow* row : toolRows_) {
        for (QPushButton* button : row->buttons()) {
            setTabOrder(previous, button);
            previous = button;
        }
    }
    setTabOrder(previous, terminal_);
    // Restored at once, so Tab never stops on the bare list.
    list_->setFocusPolicy(Qt::NoFocus);
    // Tells listeners that the chain has changed, after the terminal toggle is linked.
    emit focusOrderChanged();
}

} // namespace twinlantern::ui
