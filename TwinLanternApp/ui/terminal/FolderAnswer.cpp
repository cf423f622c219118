/*
 * Shows which profile a folder resolves to: a colour dot, the bold profile name and a secondary
 * reason on one line, with any warnings listed beneath, each beside an orange warning sign.
 * setResolution refreshes all of it from a Resolution and Paths, reusing warning rows and hiding
 * the spare ones; warningLabels and warnings report only the rows left showing. Warning colours
 * are applied again on each palette change, and an event filter on the answer line caps the name's
 * width whenever that line resizes.
 */
#include "TwinLanternApp/ui/terminal/FolderAnswer.h"

#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/ElidedLabel.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/frame/ProfileLook.h"
#include "TwinLanternApp/ui/frame/Symbols.h"
#include "TwinLanternApp/ui/frame/WrappingLabel.h"
#include "TwinLanternApp/ui/terminal/FolderAnswerWhy.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace twinlantern::ui {

namespace {

// Dot diameter and the spacing between dot, name and reason, in pixels.
constexpr int dotSize = 10;
constexpr int rowSpacing = 6;

} // namespace

// A fixed square of the given side, painted as the warning symbol in orange.
WarningSign::WarningSign(int size, QWidget* parent) : QWidget(parent), size_(size) {
    setFixedSize(size_, size_);
}

QSize WarningSign::sizeHint() const {
    return {size_, size_};
}

void WarningSign::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    symbols::draw(painter, symbols::Symbol::warning, QRectF(rect()), appearance::orange(palette()));
}

FolderAnswer::FolderAnswer(QWidget* parent) : QWidget(parent) {
    auto* column = owned<QVBoxLayout>(this);
    column->setContentsMargins(0, 0, 0, 0);
    setLayout(column);

    answer_ = owned<QWidget>(this);
    auto* row = owned<QHBoxLayout>(answer_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(rowSpacing);
    answer_->setLayout(row);
    // Starts without a colour; setResolution gives it one.
    dot_ = owned<ProfileDot>(answer_, std::optional<ProfileColor>(), dotSize);
    row->addWidget(dot_, 0, Qt::AlignVCenter);
    name_ = owned<ElidedLabel>(answer_);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    why_ = owned<ElidedLabel>(answer_);
    why_->setForegroundRole(QPalette::PlaceholderText); // the secondary style, light or dark
    row->addWidget(why_, 1, Qt::AlignVCenter);
    column->addWidget(answer_);
    // Lets eventFilter see the answer line's resizes.
    answer_->installEventFilter(this);

    warningBox_ = owned<QWidget>(this);
    warningRows_ = owned<QVBoxLayout>(warningBox_);
    warningRows_->setContentsMargins(0, 0, 0, 0);
    warningBox_->setLayout(warningRows_);
    // Hidden until a resolution has warnings.
    warningBox_->setVisible(false);
    column->addWidget(warningBox_);
}

void FolderAnswer::setResolution(const Resolution& resolution, const Paths& paths) {
    // With no profile the dot stays colourless and the name comes from folderAnswerName.
    std::optional<ProfileColor> color;
    if (resolution.profile) {
        color = resolution.profile->color;
    }
    dot_->setColor(color);

    const QString name =
        resolution.profile ? nameText(resolution.profile->name) : qs(folderAnswerName(resolution));
    const QString why = qs(folderAnswerWhy(resolution, paths));
    setPlainText(name_, name);
    setPlainText(why_, why);
    // One element for a screen reader, read as it shows.
    answer_->setAccessibleName(qs(folderAnswerName(resolution)) + QStringLiteral(" ") + why);

    // Rows are kept and reused: the result changes with every keystroke.
    const auto count = static_cast<qsizetype>(resolution.warnings.size());
    const QFont caption = appearance::font(appearance::TextStyle::caption);
    // Grows the pool of rows up to the warning count and never shrinks it. Example: three rows
    // kept and one warning now: row 0 gets the text, rows 1 and 2 are hidden.
    while (warningLabels_.size() < count) {
        auto* line = owned<QWidget>(warningBox_);
        auto* lineRow = owned<QHBoxLayout>(line);
        lineRow->setContentsMargins(0, 0, 0, 0);
        line->setLayout(lineRow);
        // Beside the first line of a warning that wraps.
        lineRow->addWidget(owned<WarningSign>(line, QFontMetrics(caption).height()), 0,
                           Qt::AlignTop);
        QLabel* text = owned<WrappingLabel>(line); // a warning holds whole paths
        text->setFont(caption);
        lineRow->addWidget(text, 1);
        warningRows_->addWidget(line);
        warningLabels_.append(text);
    }
    for (qsizetype i = 0; i < warningLabels_.size(); ++i) {
        QLabel* text = warningLabels_[i];
        if (i < count) {
            // A warning quotes a file's text: one isolated run, so controls in it can't
            // reorder the rest.
            setPlainText(text, isolatedName(resolution.warnings[static_cast<std::size_t>(i)]));
        }
        // Visibility is set on the whole row, so sign and text hide together; a hidden row keeps
        // its old text.
        text->parentWidget()->setVisible(i < count);
    }
    warningBox_->setVisible(count > 0);
    // Newly made labels need the orange colour too.
    restyle();
}

QList<QLabel*> FolderAnswer::warningLabels() const {
    QList<QLabel*> shown;
    for (QLabel* label : warningLabels_) {
        // isHidden rather than isVisible, so rows count even while the whole widget is not on
        // screen.
        if (!label->parentWidget()->isHidden()) {
            shown.append(label);
        }
    }
    return shown;
}

QStringList FolderAnswer::warnings() const {
    QStringList texts;
    for (const QLabel* label : warningLabels()) {
        texts.append(label->text());
    }
    return texts;
}

void FolderAnswer::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

bool FolderAnswer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == answer_ && event->type() == QEvent::Resize) {
        // A long name leaves the reason at least half the row.
        name_->setMaximumWidth(std::max(name_->minimumSizeHint().width(), answer_->width() / 2));
    }
    return QWidget::eventFilter(watched, event);
}

void FolderAnswer::restyle() {
    // Applied to every pooled label, hidden ones included, so a reused row already has the current
    // colour.
    for (QLabel* label : warningLabels_) {
        appearance::setTextColor(label, appearance::orange(palette()));
    }
}

} // namespace twinlantern::ui
