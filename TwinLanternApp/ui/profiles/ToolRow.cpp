/*
 * Shows one tool of one profile as a painted two-line text block followed by a row of buttons. On
 * each refresh ToolRow asks ToolRowFacts for the tool's state in the current model and derives
 * name, caption, attention and the wanted buttons from it; refresh runs at construction, in
 * setProfile and on the bridge's status-related changes. Buttons are rebuilt only when their kinds
 * change and otherwise updated in place, and a click runs the matching model action for the row's
 * profile and tool. ToolRowText paints the name over the caption and offers the full caption as a
 * tooltip only when it is cut.
 */
#include "TwinLanternApp/ui/profiles/ToolRow.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"

#include "TwinLanternApp/app/ModelBridge.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

namespace twinlantern::ui {

namespace {
// Pixels between the name line and the caption line.
constexpr int lineGap = 2;

QFont nameFont() {
    return appearance::font(appearance::TextStyle::body);
}
QFont captionFont() {
    return appearance::font(appearance::TextStyle::caption);
}
} // namespace

ToolRowText::ToolRowText(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Unchanged input returns early, so frequent refreshes cause no relayout or repaint.
void ToolRowText::set(const QString& name, const QString& caption, bool attention) {
    if (name == name_ && caption == caption_ && attention == attention_) {
        return;
    }
    name_ = name;
    caption_ = caption;
    attention_ = attention;
    // One accessible name for the painted text, "name, caption", or the name alone when there is
    // no caption.
    setAccessibleName(caption_.isEmpty() ? name_ : name_ + QStringLiteral(", ") + caption_);
    updateToolTip();
    // The size hint depends on both texts, so layouts must ask for it again.
    updateGeometry();
    update();
}

QSize ToolRowText::sizeHint() const {
    const QFontMetrics names(nameFont());
    const QFontMetrics captions(captionFont());
    // Wide enough for the longer line plus 2 pixels, tall enough for both lines and the gap
    // between them.
    return {std::max(names.horizontalAdvance(name_), captions.horizontalAdvance(caption_)) + 2,
            names.height() + lineGap + captions.height()};
}

QSize ToolRowText::minimumSizeHint() const {
    const QFontMetrics names(nameFont());
    // The tool's name whole; only the caption elides, with a tooltip.
    return {names.horizontalAdvance(name_) + 2, sizeHint().height()};
}

QString ToolRowText::shownCaption() const {
    // An email address can be of any length; the middle goes, both ends stay.
    return QFontMetrics(captionFont()).elidedText(caption_, Qt::ElideMiddle, width());
}

void ToolRowText::updateToolTip() {
    // A tooltip only when the caption as shown was shortened.
    setToolTip(shownCaption() == caption_ ? QString() : plainToolTip(caption_));
}

void ToolRowText::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The width decides the eliding, so the tooltip is decided again on every resize.
    updateToolTip();
}

void ToolRowText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QFontMetrics names(nameFont());
    const QFontMetrics captions(captionFont());
    painter.setFont(nameFont());
    painter.setPen(appearance::label(palette()));
    painter.drawText(QRect(0, 0, width(), names.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     names.elidedText(name_, Qt::ElideRight, width()));
    painter.setFont(captionFont());
    // Captions that need attention are painted orange instead of the secondary colour.
    painter.setPen(attention_ ? appearance::orange(palette())
                              : appearance::secondaryLabel(palette()));
    painter.drawText(QRect(0, names.height() + lineGap, width(), captions.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, shownCaption());
}

ToolRow::ToolRow(app::ModelBridge& bridge, Profile profile, ToolKind tool, QWidget* parent)
    : QWidget(parent), bridge_(bridge), profile_(std::move(profile)), tool_(tool) {
    auto* row = handedOver<QHBoxLayout>(this);
    row->setContentsMargins(0, 4, 0, 4);
    text_ = owned<ToolRowText>(this);
    row->addWidget(text_, 1, Qt::AlignVCenter);
    row->addStretch(0);
    buttonArea_ = handedOver<QHBoxLayout>();
    buttonArea_->setSpacing(10);
    row->addLayout(buttonArea_);
    // Refreshes on the model fields the row's state may depend on; the profile itself changes only
    // through setProfile.
    connect(&bridge_, &app::ModelBridge::changed, this, [this](app::ModelField field) {
        using F = app::ModelField;
        if (field == F::statuses || field == F::signingIn || field == F::runningApps ||
            field == F::usage || field == F::context) {
            refresh();
        }
    });
    refresh();
}

void ToolRow::setProfile(const Profile& profile) {
    profile_ = profile;
    refresh();
}

void ToolRow::refresh() {
    const ToolRowFacts facts = ToolRowFacts::of(bridge_.model(), profile_, tool_);
    text_->set(qs(toolRowName(tool_)), qs(toolRowCaption(facts)), captionNeedsAttention(facts));
    std::vector<ToolRowButton> wanted = toolRowButtons(facts);
    // Equal buttons, titles and states included, need nothing more; the text above was already
    // refreshed.
    if (wanted == shown_) {
        return;
    }
    // Same buttons with new titles or states are updated in place, so focus stays.
    const bool sameKinds = wanted.size() == shown_.size() &&
                           std::equal(wanted.begin(), wanted.end(), shown_.begin(),
                                      [](const ToolRowButton& a, const ToolRowButton& b) {
                                          return a.action == b.action;
                                      });
    // A different count or kind of button: old ones are hidden at once and deleted later, and new
    // ones are made in the wanted order.
    if (!sameKinds) {
        for (QPushButton* button : buttons_) {
            button->hide();
            button->deleteLater();
        }
        buttons_.clear();
        for (const ToolRowButton& spec : wanted) {
            auto* button = owned<QPushButton>(this);
            // Link-style buttons are flat and take the palette's link colour as their text colour.
            if (spec.link) {
                button->setFlat(true);
                button->setCursor(Qt::PointingHandCursor);
                QPalette p = button->palette();
                p.setColor(QPalette::ButtonText, p.color(QPalette::Link));
                button->setPalette(p);
            }
            // Only the action is captured, since wanted is moved into shown_ below.
            const ToolRowButton::Action action = spec.action;
            connect(button, &QPushButton::clicked, this, [this, action] { run(action); });
            buttonArea_->addWidget(button);
            buttons_.push_back(button);
        }
    }
    // Runs on both paths; buttons_ has exactly wanted's size here.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        setButtonText(buttons_[i], qs(wanted[i].title));
        buttons_[i]->setToolTip(plainToolTip(qs(wanted[i].help)));
        buttons_[i]->setEnabled(wanted[i].enabled);
    }
    shown_ = std::move(wanted);
    // Only newly made buttons change the focus chain, so in-place updates send no signal.
    if (!sameKinds) {
        emit buttonsChanged();
    }
}

void ToolRow::run(ToolRowButton::Action action) {
    app::AppModel& model = bridge_.model();
    switch (action) {
    case ToolRowButton::Action::openApp:
        model.openApp(profile_, tool_);
        break;
    case ToolRowButton::Action::signIn:
        model.signIn(profile_, tool_);
        break;
    case ToolRowButton::Action::signInWithGoogle:
        // Google sign-in takes only the profile; the other actions also take the tool.
        model.signInWithGoogle(profile_);
        break;
    }
}

} // namespace twinlantern::ui
