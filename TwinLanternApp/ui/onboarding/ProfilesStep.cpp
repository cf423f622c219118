/*
 * Builds the first onboarding step: one editable row per plan entry, an "Add another profile" link
 * and a note. Each PlanRowView writes its controls' changes straight into its entry of the shared
 * plan and reports through `edited`. ProfilesStep answers by calling sync on every row, which
 * copies the plan back into the controls, and then passes the edit on to the view. Rows address
 * their entry by index, and adding places the new entry last. Model changes to the context or
 * desktop install resync every row.
 */
#include "TwinLanternApp/ui/onboarding/ProfilesStep.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/ElidedLabel.h"
#include "TwinLanternApp/ui/frame/LinuxWords.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/frame/ProfileLook.h"
#include "TwinLanternApp/ui/onboarding/StepHeading.h"
#include "TwinLanternApp/ui/profiles/ProfileFolderChooser.h"
#include "TwinLanternApp/ui/profiles/UseForPicker.h"

#include "TwinLanternApp/app/ModelBridge.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace twinlantern::ui {
namespace {

// The left inset of a row's details under its header.
constexpr int indent = 30;
// A fixed width for the name field, so the fields of all rows line up.
constexpr int nameWidth = 180;

// A small padlock before the Keychain note, in the note's colour. Decoration only.
class LockGlyph final : public QWidget {
public:
    // The fixed size is the 12 × 14 area the paths below are drawn in.
    explicit LockGlyph(QWidget* parent) : QWidget(parent) { setFixedSize(12, 14); }

protected:
    // Draws the shackle as an open stroke and the body as a filled rounded rectangle, both in the
    // palette's secondary label colour, so the colour follows the palette at each paint.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor color = appearance::secondaryLabel(palette());
        QPen pen(color, 1.4);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        QPainterPath shackle;
        shackle.moveTo(3.2, 7);
        shackle.lineTo(3.2, 4.6);
        // Qt's angles run counterclockwise from three o'clock, so starting at 180° and sweeping
        // -180° draws the upper half of the oval, from x 3.2 over the top to x 8.8.
        shackle.arcTo(QRectF(3.2, 1.2, 5.6, 6.4), 180, -180);
        shackle.lineTo(8.8, 7);
        p.drawPath(shackle);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        // The body starts at y 6.5, just above the shackle's ends at y 7, so the two meet with no
        // gap.
        p.drawRoundedRect(QRectF(1, 6.5, 10, 7), 1.5, 1.5);
    }
};

} // namespace

// Builds a header (include box, colour dot, name) over details (tool picker, existing-accounts
// toggle, folder row), then connects each control to write its own field of the entry and call
// edited_.
PlanRowView::PlanRowView(app::ModelBridge& bridge, app::ProfilePlan& plan, std::size_t index,
                         std::function<void()> edited, QWidget* parent)
    : QWidget(parent), bridge_(bridge), plan_(plan), index_(index), edited_(std::move(edited)) {
    auto* column = handedOver<QVBoxLayout>(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = handedOver<QHBoxLayout>();
    header->setSpacing(10);
    include_ = owned<QCheckBox>(this);
    dot_ = owned<ProfileDot>(this, entry().color, 12);
    name_ = owned<QLineEdit>(this);
    name_->setPlaceholderText(QStringLiteral("e.g. Codex Work"));
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setFixedWidth(nameWidth);
    // Set before the textChanged connection below, so the starting text writes nothing back.
    name_->setText(qs(entry().name));
    header->addWidget(include_, 0, Qt::AlignVCenter);
    header->addWidget(dot_, 0, Qt::AlignVCenter);
    header->addWidget(name_, 0, Qt::AlignVCenter);
    header->addStretch(1);
    column->addLayout(header);

    // Grouped in one widget so that sync can disable all the details at once for a row that is not
    // included.
    details_ = owned<QWidget>(this);
    auto* below = handedOver<QVBoxLayout>(details_);
    below->setContentsMargins(indent, 0, 0, 0);
    below->setSpacing(8);
    tools_ = owned<UseForPicker>(details_);
    tools_->setAccessibleName(QStringLiteral("Use it for"));
    below->addWidget(tools_);
    existing_ = owned<QCheckBox>(details_);
    setButtonText(existing_, QStringLiteral("Use the accounts I'm already signed in to"));
    below->addWidget(existing_);
    folderRow_ = owned<QWidget>(details_);
    auto* folder = handedOver<QHBoxLayout>(folderRow_);
    folder->setContentsMargins(0, 0, 0, 0);
    folder->setSpacing(8);
    folderButton_ = owned<QPushButton>(folderRow_);
    folderText_ = owned<ElidedLabel>(folderRow_);
    folderText_->setFont(appearance::font(appearance::TextStyle::body));
    folderText_->setForegroundRole(QPalette::PlaceholderText); // the secondary style
    folder->addWidget(folderButton_);
    folder->addWidget(folderText_, 1);
    below->addWidget(folderRow_);
    column->addWidget(details_);

    // Each handler writes only its own field; edited_ then makes ProfilesStep resync every row.
    connect(include_, &QCheckBox::toggled, this, [this](bool on) {
        row().include = on;
        edited_();
    });
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        row().name = utf8(text);
        edited_();
    });
    connect(tools_, &UseForPicker::toolsChanged, this, [this] {
        row().tools = tools_->tools();
        edited_();
    });
    connect(existing_, &QCheckBox::toggled, this, [this](bool on) {
        row().existing = on;
        edited_();
    });
    connect(folderButton_, &QPushButton::clicked, this, &PlanRowView::chooseFolder);
}

// The toggle shows on the row that has it ticked, or on any row while no other included row has
// it. With rows A (included, existing) and B, A shows it and B hides it; unticking A's include
// shows it on B again.
bool PlanRowView::toggleShown() const {
    if (entry().existing) {
        return true;
    }
    return std::none_of(plan_.entries.begin(), plan_.entries.end(),
                        [this](const app::ProfilePlan::Entry& other) {
                            return other.id != entry().id && other.include && other.existing;
                        });
}

// The checkboxes are set with their signals blocked, so a sync does not write back and call
// edited_, which would sync every row again.
void PlanRowView::sync() {
    const app::ProfilePlan::Entry& shown = entry();
    {
        const QSignalBlocker quiet(include_);
        include_->setChecked(shown.include);
    }
    include_->setAccessibleName(QStringLiteral("Create ") + qs(shown.name));
    // The name is replaced only when it differs, so a sync during typing leaves the field as it
    // is.
    if (utf8(name_->text()) != shown.name) {
        const QSignalBlocker quiet(name_);
        name_->setText(qs(shown.name));
    }
    dot_->setColor(shown.color);
    if (tools_->tools() != shown.tools) {
        tools_->setTools(shown.tools);
    }
    // Refreshed at every sync, so changes in the installed tools reach the picker.
    tools_->setInstalled(bridge_.model().installedTools());
    {
        const QSignalBlocker quiet(existing_);
        existing_->setChecked(shown.existing);
    }
    existing_->setVisible(toggleShown());
    // A folder chosen before the row kept the accounts stays in the row; only the
    // control goes.
    folderRow_->setVisible(!shown.existing);
    setButtonText(folderButton_, shown.folder ? QStringLiteral("Change folder…")
                                              : QStringLiteral("Choose its folder…"));
    folderText_->setText(shown.folder ? qs(bridge_.model().paths().abbreviate(*shown.folder))
                                      : QStringLiteral("optional, for the terminal"));
    // Disabling details_ disables everything below the header; the include box stays usable, so
    // the row can be included again.
    details_->setEnabled(shown.include);
}

void PlanRowView::chooseFolder() {
    // The plan changes only when the chooser calls back with a path.
    chooseProfileFolder(this, bridge_.model().paths().home, [this](const std::string& path) {
        row().folder = path;
        edited_();
    });
}

ProfilesStep::ProfilesStep(app::ModelBridge& bridge, app::ProfilePlan& plan,
                           std::function<void()> edited, QWidget* parent)
    : QWidget(parent), bridge_(bridge), plan_(plan), edited_(std::move(edited)) {
    // Each showing gives the rows that have no tools the installed apps.
    plan_.fillEmptyTools(bridge_.model().installedApps());

    auto* column = handedOver<QVBoxLayout>(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);

    column->addLayout(stepHeading(
        QStringLiteral("Your profiles"),
        QStringLiteral("Name each one and choose what it's for, e.g. “Codex Work” for Codex only."),
        this));

    auto* scroll = owned<QScrollArea>(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded); // what wraps or elides no further
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Tab goes through the rows, which the area scrolls into view; it is no stop itself.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* content = owned<QWidget>(scroll);
    auto* stack = handedOver<QVBoxLayout>(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    list_ = handedOver<QVBoxLayout>();
    list_->setSpacing(16);
    stack->addLayout(list_);
    add_ = owned<QPushButton>(content);
    setButtonText(add_, QStringLiteral("Add another profile"));
    add_->setFlat(true);
    add_->setCursor(Qt::PointingHandCursor);
    QPalette link = add_->palette();
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    add_->setPalette(link);
    stack->addWidget(add_, 0, Qt::AlignLeft);
    stack->addStretch(1);
    scroll->setWidget(content);
    column->addWidget(scroll, 1);

    auto* note = handedOver<QHBoxLayout>();
    note->setSpacing(6);
    note->addWidget(owned<LockGlyph>(this), 0, Qt::AlignVCenter);
    note->addWidget(secondaryLabel(QString::fromUtf8(linuxWords::loginsStayHere), this,
                                   appearance::TextStyle::callout),
                    1);
    column->addLayout(note);

    // One row per entry, each with its entry's position as index.
    for (std::size_t i = 0; i < plan_.entries.size(); ++i) {
        addRow(i);
    }
    connect(add_, &QPushButton::clicked, this, [this] {
        // The new entry goes last, so its row takes the last index.
        plan_.addEntry(bridge_.model().installedApps());
        addRow(plan_.entries.size() - 1);
        // Resyncs every row, since a new row can change where the existing-accounts toggle shows,
        // and lets the view recheck the plan.
        rowEdited();
    });
    connect(&bridge_, &app::ModelBridge::changed, this, [this](app::ModelField field) {
        // Other fields leave the rows as they are.
        if (field == app::ModelField::context || field == app::ModelField::desktopInstall) {
            for (PlanRowView* row : rows_) {
                row->sync();
            }
        }
    });
}

// Chains Tab from the previous row's folder button through this row's controls to the add link.
// For a second row: first row's folder → include → name → the app boxes → the other tool boxes →
// existing toggle → folder → "Add another profile".
void ProfilesStep::addRow(std::size_t index) {
    auto* row =
        owned<PlanRowView>(list_->parentWidget(), bridge_, plan_, index, [this] { rowEdited(); });
    list_->addWidget(row);
    if (isVisible()) {
        row->show(); // the layout alone would show it only on the next turn of the loop
    }
    // A row added later joins the focus chain at its end; Tab goes through it after the
    // rows before it, then to "Add another profile". Qt leaves a hidden widget where it
    // is, so the order is set before the row hides what it doesn't show.
    std::vector<QWidget*> order;
    if (!rows_.empty()) {
        order.push_back(rows_.back()->folderButton());
    }
    order.push_back(row->includeBox());
    order.push_back(row->nameField());
    for (const bool apps : {true, false}) { // the picker's two lines
        for (const ToolKind kind : allToolKinds) {
            if (isApp(kind) == apps) {
                order.push_back(row->tools()->checkBox(kind));
            }
        }
    }
    order.push_back(row->existingToggle());
    order.push_back(row->folderButton());
    order.push_back(add_);
    for (std::size_t i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
    // Pushed into rows_ after its first sync, so later edits anywhere resync it too.
    row->sync();
    rows_.push_back(row);
}

void ProfilesStep::rowEdited() {
    // The toggle's rule spans the rows, so every row looks again.
    for (PlanRowView* row : rows_) {
        row->sync();
    }
    // The view's callback is optional.
    if (edited_) {
        edited_();
    }
}

} // namespace twinlantern::ui
