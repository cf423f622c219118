/*
 * Runs the two-step first-run flow: a profiles step that edits plan_, then a sign-in step for the
 * profiles that plan created. The constructor puts the step in a scroll area above a fixed footer;
 * showStep swaps the step widget, relabels the footer and resets the tab order; follow keeps the
 * main button enabled only while it can act; advance applies the plan or finishes. The step
 * widgets are rebuilt at every switch, so the state they edit (plan_, created_, useTerminal_)
 * lives here and survives going back and forth.
 */
#include "TwinLanternApp/ui/onboarding/OnboardingView.h"
#include "TwinLanternApp/ui/frame/AlertPresenter.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/onboarding/ProfilesStep.h"
#include "TwinLanternApp/ui/onboarding/SignInStep.h"

#include "TwinLanternApp/app/AppSettings.h"
#include "TwinLanternApp/app/ModelBridge.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace twinlantern::ui {

// Maps a stored integer back to a step: 1 gives signIn, while 2 or -1 give nothing, so callers
// must handle an unknown value.
std::optional<OnboardingView::Step> OnboardingView::stepFromRawValue(int raw) {
    switch (raw) {
    case 0:
        return Step::profiles;
    case 1:
        return Step::signIn;
    default:
        return std::nullopt;
    }
}

OnboardingView::OnboardingView(app::ModelBridge& bridge, std::function<void()> close, Step start,
                               Tray tray, QWidget* parent)
    : QWidget(parent), bridge_(bridge), close_(std::move(close)), tray_(tray) {
    // Only a starting size; the window that holds the view sets the final one with fitToScreen.
    resize(viewWidth, viewHeight);
    auto* column = handedOver<QVBoxLayout>(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // A step taller or wider than a small window (a small screen, large fonts) scrolls;
    // the footer with the main button stays in sight.
    auto* scroll = owned<QScrollArea>(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    // The step widget stretches to the area's width and scrolls only when its own minimum size
    // exceeds the area.
    scroll->setWidgetResizable(true);
    auto* stepHolder = owned<QWidget>(scroll);
    stepArea_ = handedOver<QVBoxLayout>(stepHolder);
    stepArea_->setContentsMargins(28, 28, 28, 28);
    scroll->setWidget(stepHolder);
    column->addWidget(scroll, 1);

    auto* footer = handedOver<QHBoxLayout>();
    footer->setContentsMargins(16, 16, 16, 16);
    stepLabel_ = plainLabel(QString(), this);
    stepLabel_->setFont(appearance::font(appearance::TextStyle::caption));
    stepLabel_->setForegroundRole(QPalette::PlaceholderText);
    footer->addWidget(stepLabel_, 0, Qt::AlignVCenter);
    footer->addStretch(1);
    // "Back" only ever returns to the profiles step, and showStep shows it only on the sign-in
    // step.
    back_ = owned<QPushButton>(this);
    setButtonText(back_, QStringLiteral("Back"));
    footer->addWidget(back_, 0, Qt::AlignVCenter);
    main_ = owned<QPushButton>(this);
    main_->setDefault(true);
    footer->addWidget(main_, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    connect(back_, &QPushButton::clicked, this, [this] { showStep(Step::profiles); });
    connect(main_, &QPushButton::clicked, this, &OnboardingView::advance);
    alerts_ = owned<AlertPresenter>(this, bridge_);
    // Comes last because showStep needs stepArea_, stepLabel_, back_ and main_ to exist.
    showStep(start);
}

void OnboardingView::showStep(Step step) {
    // Set first, since follow and footerLastInTabOrder read it.
    step_ = step;
    if (stepView_ != nullptr) {
        // Not at once: the key or click that got here may still be inside it.
        stepView_->hide();
        stepView_->deleteLater();
    }
    // Both cleared so that only the new step's pointer is non-null; footerLastInTabOrder chooses
    // its anchor by that.
    profilesStep_ = nullptr;
    signInStep_ = nullptr;
    if (step == Step::profiles) {
        // The profiles step edits plan_ in place and calls follow on each edit, so the main button
        // tracks the plan's validity.
        profilesStep_ =
            owned<ProfilesStep>(stepArea_->parentWidget(), bridge_, plan_, [this] { follow(); });
        stepView_ = profilesStep_;
    } else {
        // The sign-in step gets the created profiles, the current terminal choice and a setter for
        // it, so the choice survives going Back and forward again.
        signInStep_ = owned<SignInStep>(
            stepArea_->parentWidget(), bridge_, created_, useTerminal_,
            [this](bool on) { useTerminal_ = on; }, tray_);
        // Whenever the sign-in step reorders its own controls, the footer is put last again.
        connect(signInStep_, &SignInStep::focusOrderChanged, this,
                &OnboardingView::footerLastInTabOrder);
        stepView_ = signInStep_;
    }
    stepArea_->addWidget(stepView_);
    setPlainText(stepLabel_, step == Step::profiles ? QStringLiteral("Step 1 of 2")
                                                    : QStringLiteral("Step 2 of 2"));
    back_->setVisible(step == Step::signIn);
    setButtonText(main_,
                  step == Step::profiles ? QStringLiteral("Continue") : QStringLiteral("Done"));
    footerLastInTabOrder();
    follow();
    // A step added while the view is hidden appears when the view is shown; the focus moves to the
    // main button only when the view is already visible.
    if (isVisible()) {
        stepView_->show();
        main_->setFocus(Qt::OtherFocusReason);
    }
}

// The anchor is the step's last control: the add button on profiles, the terminal toggle on
// sign-in. On profiles this gives add button → main; on sign-in, terminal toggle → Back → main.
void OnboardingView::footerLastInTabOrder() {
    // A step made after the footer joins the focus chain behind it; the footer goes last.
    // Qt leaves a hidden widget where it is: "Back" is placed each time it shows.
    QWidget* previous = profilesStep_ != nullptr
                            ? static_cast<QWidget*>(profilesStep_->addButton())
                            : static_cast<QWidget*>(signInStep_->terminalToggle());
    for (QWidget* button : {static_cast<QWidget*>(back_), static_cast<QWidget*>(main_)}) {
        if (button != back_ || step_ == Step::signIn) {
            setTabOrder(previous, button);
            previous = button;
        }
    }
}

void OnboardingView::follow() {
    // The sign-in step can always finish; the profiles step can go on only while plan_ is valid.
    main_->setEnabled(step_ == Step::signIn || plan_.isValid());
}

void OnboardingView::advance() {
    app::AppModel& model = bridge_.model();
    if (step_ == Step::profiles) {
        if (!plan_.isValid()) {
            return;
        }
        // Once per window: after "Back", the plan's later edits make nothing new.
        if (created_.empty()) {
            created_ = plan_.apply(model, model.installedTools());
        }
        // An apply that created nothing leaves the view on the profiles step, and a later press
        // tries again with the plan as it stands.
        if (!created_.empty()) {
            showStep(Step::signIn);
        }
        return;
    }
    if (useTerminal_) {
        const auto& status = model.shellStatus();
        // A missing status counts as not installed, so the shell is installed then too.
        if (!status || !status->isInstalled()) {
            model.installShell();
        }
    }
    // The flag is saved before closing, so onboarding counts as done even when close_ is empty.
    app::AppSettings::setBool(app::AppSettings::onboardingDone, true);
    if (close_) {
        close_();
    }
}

void OnboardingView::keyPressEvent(QKeyEvent* event) {
    // Both the main Return key and the keypad Enter press the button; the event is accepted even
    // while the button is disabled, so it goes no further.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Not a dialog, so no default button of Qt's: Return reaches here from any field.
        if (main_->isEnabled()) {
            main_->click();
        }
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace twinlantern::ui
