/*
 * Builds the help page as a scroll area around a single column: a large title, a dimmed tagline,
 * then for each entry of the static sections table a headline title over a Markdown body, and a
 * stretch at the end. Each section's title and body label is also appended to titles_ and bodies_,
 * so the accessors return them in the same order as sections.
 */
#include "TwinLanternApp/ui/frame/HelpView.h"
#include "TwinLanternApp/ui/frame/LinuxWords.h"

#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Markdown.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace twinlantern::ui {

namespace {

QFont scaled(double factor, QFont::Weight weight) {
    QFont font = appearance::font(appearance::TextStyle::body);
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    return font;
}

} // namespace

// The third body comes from linuxWords::helpLogins; the others are fixed here, and all go through
// setMarkdown, so backticks become code spans.
const std::array<HelpView::Section, 4> HelpView::sections = {{
    {"Claude Desktop",
     "Click a profile in the menu to open its own Claude window. Sign in with your email "
     "address. Every Claude window shows the usual Claude icon; the menu shows which profile is "
     "which."},
    {"Terminal",
     "With Terminal → “Use profiles in the terminal” on, `claude` and `codex` use the profile for "
     "the folder you're in (add folders in the Profiles tab). Run `twinlantern which` in any "
     "folder to see which applies."},
    {"Your logins", linuxWords::helpLogins},
    {"Not for dodging limits",
     "Profiles keep work and personal apart. TwinLantern will never switch accounts to get "
     "around usage limits."},
}};

HelpView::HelpView(QWidget* parent) : QScrollArea(parent) {
    resize(pageWidth, pageHeight);
    // A permanent vertical scroll bar keeps the text width from changing when the page starts to
    // need scrolling.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The page follows the viewport's width, so the word-wrapped labels rewrap as the window is
    // resized.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("TwinLantern Help"));

    auto* page = owned<QWidget>(this);
    auto* column = owned<QVBoxLayout>(page);
    column->setSpacing(14);
    column->setContentsMargins(24, 24, 24, 24);
    page->setLayout(column);

    QLabel* name = plainLabel(QStringLiteral("TwinLantern"), page);
    name->setFont(scaled(2.0, QFont::Bold)); // the large title
    column->addWidget(name);
    QLabel* tagline =
        plainLabel(QStringLiteral("Work and personal AI accounts, side by side."), page);
    tagline->setFont(scaled(1.15, QFont::Normal));
    tagline->setWordWrap(true);
    tagline->setForegroundRole(QPalette::PlaceholderText); // the secondary style
    column->addWidget(tagline);

    for (const Section& section : sections) {
        // The inner layout has no parent until addLayout puts it in the column below.
        auto* rows = handedOver<QVBoxLayout>();
        rows->setSpacing(4);
        QLabel* title = plainLabel(QString::fromUtf8(section.title), page);
        title->setFont(appearance::font(appearance::TextStyle::headline));
        rows->addWidget(title);
        QLabel* body = owned<QLabel>(page);
        // setMarkdown also makes the body's tab stops and accessible name depend on its links and
        // plain words.
        setMarkdown(body, section.body); // wraps: grows downwards instead of being cut off
        body->setAlignment(Qt::AlignLeading | Qt::AlignTop);
        rows->addWidget(body);
        column->addLayout(rows);
        titles_.append(title);
        bodies_.append(body);
    }
    // The stretch takes any spare height, so the sections stay at the top of a tall window.
    column->addStretch(1);
    // The page goes into the scroll area only after it has all its labels.
    setWidget(page);
}

} // namespace twinlantern::ui
