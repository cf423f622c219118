/*
 * Shows a modal sheet with a prompt snippet for the chosen shell, and copies that snippet to the
 * clipboard. The constructor builds three exclusive shell buttons, a scroll area holding a
 * selectable monospace label, and Copy and Done buttons. It ends by calling choose() with shell_,
 * so the box starts filled. Each button click goes through choose(), which stores the shell,
 * fetches ShellIntegration::promptSnippet for it and sizes the scroll area to the text. copy()
 * reads back what the label shows, puts it on the clipboard, accepts the sheet and asks the model
 * for a toast.
 */
#include "TwinLanternApp/ui/terminal/PromptSnippetSheet.h"

#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "core/shell/ShellIntegration.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace twinlantern::ui {

namespace {

constexpr int snippetPadding = 8;
constexpr int snippetRadius = 6;

} // namespace

// Builds a selectable label in the monospace family at the caption style's point size, drawn on a
// rounded, padded background given by a style sheet. The terminal tab uses it for its shell block
// as well.
QLabel* snippetBox(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    QFont mono = appearance::monospace();
    mono.setPointSizeF(appearance::font(appearance::TextStyle::caption).pointSizeF());
    label->setFont(mono);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QColor fill = appearance::label(label->palette());
    fill.setAlphaF(0.05f); // a faint wash of the text colour, light or dark
    // HexArgb keeps the alpha set above in the colour's name; a plain #RRGGBB name would drop it
    // and paint a solid fill.
    label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: %2px; "
                                        "padding: %3px; }")
                             .arg(fill.name(QColor::HexArgb))
                             .arg(snippetRadius)
                             .arg(snippetPadding));
    return label;
}

// The sheet has a fixed width of sheetWidth, and its height follows the content. Window modality
// blocks only its parent window.
PromptSnippetSheet::PromptSnippetSheet(app::AppModel& model, QWidget* parent)
    : QDialog(parent), model_(model) {
    setWindowTitle(QStringLiteral("Show the Profile in Your Prompt"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* column = owned<QVBoxLayout>(this);
    column->setSpacing(12);
    column->setContentsMargins(20, 20, 20, 20);
    setLayout(column);

    QLabel* title = plainLabel(QStringLiteral("Show the Profile in Your Prompt"), this);
    title->setFont(appearance::font(appearance::TextStyle::headline));
    column->addWidget(title);

    // A segmented picker: three exclusive buttons side by side.
    auto* segments = owned<QWidget>(this);
    segments->setAccessibleName(QStringLiteral("Shell"));
    auto* segmentRow = owned<QHBoxLayout>(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    segments->setLayout(segmentRow);
    picker_ = owned<QButtonGroup>(this);
    picker_->setObjectName(QStringLiteral("Shell"));
    picker_->setExclusive(true);
    // Each pair is the segment's visible text and the value stored in its "shell" property, which
    // is what choose() receives on a click.
    const std::pair<const char*, const char*> choices[] = {
        {"zsh", "zsh"}, {"bash", "bash"}, {"Starship", "starship"}};
    for (const auto& [text, value] : choices) {
        auto* segment = owned<QToolButton>(segments);
        segment->setText(QString::fromUtf8(text));
        segment->setAccessibleName(QString::fromUtf8(text));
        segment->setCheckable(true);
        segment->setProperty("shell", QString::fromUtf8(value));
        // Only a segment whose value equals shell_ starts checked; if shell_ matches none of them,
        // no segment is checked.
        segment->setChecked(shell_ == QString::fromUtf8(value));
        segment->setFocusPolicy(Qt::StrongFocus);
        segment->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        picker_->addButton(segment);
        segmentRow->addWidget(segment);
    }
    // buttonClicked fires on user clicks, not on setChecked, so only a click reaches choose().
    connect(picker_, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton* button) { choose(button->property("shell").toString()); });
    column->addWidget(segments);

    // Shell lines must not break where a break would read as a new line: they stay whole and
    // the box scrolls sideways when one is wider than the sheet.
    scroll_ = owned<QScrollArea>(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setFocusPolicy(Qt::NoFocus);
    // Starts empty; the choose() call at the end of the constructor fills it.
    snippet_ = snippetBox(QString(), scroll_);
    snippet_->setAccessibleName(QStringLiteral("Snippet"));
    scroll_->setWidget(snippet_);
    column->addWidget(scroll_);

    auto* buttons = handedOver<QHBoxLayout>();
    buttons->addStretch(1);
    copy_ = owned<QPushButton>(this);
    setButtonText(copy_, QStringLiteral("Copy"));
    copy_->setDefault(true); // Return
    connect(copy_, &QPushButton::clicked, this, [this] { copy(); });
    buttons->addWidget(copy_);
    done_ = owned<QPushButton>(this);
    setButtonText(done_, QStringLiteral("Done"));
    connect(done_, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects too
    buttons->addWidget(done_);
    column->addLayout(buttons);

    // Must come after the scroll area and label exist, because choose() fills the label and reads
    // both widgets' sizes.
    choose(shell_);
}

void PromptSnippetSheet::choose(const QString& shell) {
    shell_ = shell;
    // promptSnippet returns an optional; a shell with no snippet shows an empty box.
    const auto text = ShellIntegration::promptSnippet(utf8(shell));
    setPlainText(snippet_, text ? qs(*text) : QString());
    // Every line in sight at once; room kept for the sideways bar so it never covers the last.
    // A screen too small for that gets a box of a few lines that scrolls.
    const int bar = scroll_->horizontalScrollBar()->sizeHint().height() + 2 * scroll_->frameWidth();
    const int whole = snippet_->sizeHint().height() + bar;
    scroll_->setMaximumHeight(whole);
    // Example: with a line spacing of 16 and a bar of 20, a long snippet whose hint is 180 gives a
    // maximum of 200 and a minimum of min(200, 68) = 68. A one-line snippet whose hint is 32 gives
    // 52 for both the minimum and the maximum.
    scroll_->setMinimumHeight(std::min(whole, 3 * snippet_->fontMetrics().lineSpacing() + bar));
}

// Copies the label's current text, so it copies what is on screen, and an empty string when there
// is no snippet. The sheet closes as accepted before the toast is requested.
void PromptSnippetSheet::copy() {
    const QString text = snippet_->text();
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    accept();
    model_.showToast("Copied. Paste it into your shell settings.");
}

} // namespace twinlantern::ui
