/*
 * Shows the Terminal settings tab. A switch installs or removes the shell integration, a warning
 * row with a Fix button appears when a block is not last, a disclosure reveals the block's text, a
 * picker sets the terminal default profile, and a test field resolves a typed folder against the
 * profile rules. The widgets keep no state of their own: updateShell, updatePicker and
 * updateResult redraw them from the model. These run at construction and again from the model
 * observer when the shell status or document changes. User actions call the model and then re-read
 * it. confirmOff and chooseFolder return early while confirmation_ or panel_ is set.
 */
#include "TwinLanternApp/ui/terminal/TerminalTab.h"
#include "TwinLanternApp/ui/frame/Confirmation.h"

#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/ElidedLabel.h"
#include "TwinLanternApp/ui/frame/Footnote.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/profiles/ProfileFolderChooser.h"
#include "TwinLanternApp/ui/terminal/FolderAnswer.h"
#include "TwinLanternApp/ui/terminal/PromptSnippetSheet.h"
#include "core/shell/ShellIntegration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace twinlantern::ui {

namespace {

// Chosen by updateShell for the status line, and also used as the switch's accessible description.
const QString onText = QStringLiteral("On. Open a new terminal window to pick it up.");
const QString offText = QStringLiteral("Off. claude and codex use your usual accounts everywhere.");

// Strips only \n and \r from both ends, keeping inner line breaks and any spaces. Example:
// "\n\nexport X=1\r\n" becomes "export X=1". Input made only of line breaks becomes an empty
// string.
QString withoutOuterLineBreaks(std::string_view text) {
    while (!text.empty() && (text.front() == '\n' || text.front() == '\r')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return qs(text);
}

// Creates a layout owned by owner, zeroes its margins and installs it on owner, so nested rows
// line up with the content around them.
template <typename Layout> Layout* bareLayout(QWidget* owner) {
    auto* layout = owned<Layout>(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    owner->setLayout(layout);
    return layout;
}

} // namespace

TerminalTab::TerminalTab(app::AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // A form taller than the window when "What this changes" is open: it scrolls.
    auto* outer = bareLayout<QVBoxLayout>(this);
    auto* scroll = owned<QScrollArea>(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded); // what wraps or elides no further
    scroll->setFocusPolicy(Qt::NoFocus);
    outer->addWidget(scroll);
    auto* page = owned<QWidget>(scroll);
    auto* column = owned<QVBoxLayout>(page);
    page->setLayout(column);

    // The switch, the repair row and what it changes.
    auto* shell = owned<QGroupBox>(page);
    auto* shellRows = owned<QVBoxLayout>(shell);
    shell->setLayout(shellRows);
    switch_ = owned<QCheckBox>(shell);
    setButtonText(switch_, QStringLiteral("Use profiles in the terminal"));
    connect(switch_, &QCheckBox::clicked, this, [this](bool on) { switchClicked(on); });
    shellRows->addWidget(switch_);
    statusLine_ = plainLabel(QString(), shell);
    statusLine_->setWordWrap(true);
    statusLine_->setForegroundRole(QPalette::PlaceholderText);
    // Indents the status line by the check indicator's width plus the label spacing, so its text
    // starts under the switch's label rather than under the box.
    statusLine_->setContentsMargins(style()->pixelMetric(QStyle::PM_IndicatorWidth) +
                                        style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing),
                                    0, 0, 0);
    shellRows->addWidget(statusLine_);

    warningRow_ = owned<QWidget>(shell);
    auto* warning = bareLayout<QHBoxLayout>(warningRow_);
    // The warning sign is sized to the font's height so it matches one text line.
    warning->addWidget(owned<WarningSign>(warningRow_, QFontMetrics(font()).height()), 0,
                       Qt::AlignVCenter);
    warningText_ = plainLabel(
        QStringLiteral("Something in your shell file now comes after TwinLantern's line"),
        warningRow_);
    warningText_->setWordWrap(true);
    warning->addWidget(warningText_, 1);
    fix_ = owned<QPushButton>(warningRow_);
    setButtonText(fix_, QStringLiteral("Fix"));
    // Fix calls installShell again. Whether the warning row stays is decided by updateShell when
    // the model reports a shellStatus change.
    connect(fix_, &QPushButton::clicked, this, [this] { model_.installShell(); });
    warning->addWidget(fix_);
    shellRows->addWidget(warningRow_);

    disclosure_ = owned<QToolButton>(shell);
    disclosure_->setText(QStringLiteral("What this changes"));
    disclosure_->setCheckable(true);
    disclosure_->setChecked(false);
    disclosure_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    disclosure_->setArrowType(Qt::RightArrow);
    disclosure_->setAutoRaise(true);
    disclosure_->setFocusPolicy(Qt::StrongFocus);
    shellRows->addWidget(disclosure_);
    details_ = owned<QWidget>(shell);
    auto* detailRows = bareLayout<QVBoxLayout>(details_);
    detailRows->addWidget(owned<Footnote>(
        details_, "Adds `claude` and `codex` shortcuts in ~/.twinlantern and one marked block at "
                  "the end of your shell file (backed up first). Turning it off puts the file "
                  "back exactly."));
    // The shown text is ShellIntegration::block() with its outer line breaks removed, so the box
    // has no blank first or last line.
    block_ = snippetBox(withoutOuterLineBreaks(ShellIntegration::block()), details_);
    block_->setAccessibleName(QStringLiteral("Shell file block"));
    block_->setWordWrap(true); // long lines must not widen the tab past its window
    detailRows->addWidget(block_);
    // Hidden at the start to match the unchecked disclosure; the toggled handler below keeps the
    // arrow and the visibility in step.
    details_->setVisible(false);
    connect(disclosure_, &QToolButton::toggled, this, [this](bool open) {
        disclosure_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        details_->setVisible(open);
    });
    shellRows->addWidget(details_);
    column->addWidget(shell);
    column->addWidget(owned<Footnote>(
        page, "In a profile's folders, `claude` and `codex` use that profile's account. Add "
              "folders in the Profiles tab."));

    // The terminal default.
    auto* defaults = owned<QGroupBox>(page);
    auto* defaultRows = owned<QFormLayout>(defaults);
    defaults->setLayout(defaultRows);
    picker_ = owned<ElidedComboBox>(defaults);
    picker_->setAccessibleName(QStringLiteral("In other folders, use"));
    // Sized for a usual name, not the longest one, which it cuts in the middle.
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    picker_->setMinimumContentsLength(24);
    QLabel* pickerLabel = plainLabel(QStringLiteral("In other folders, use"), defaults);
    pickerLabel->setBuddy(picker_);
    defaultRows->addRow(pickerLabel, picker_);
    // activated fires only for user choices, not for setCurrentIndex, so updatePicker's selection
    // never calls pick().
    connect(picker_, &QComboBox::activated, this, [this](int index) { pick(index); });
    column->addWidget(defaults);

    // The folder test.
    auto* test = owned<QGroupBox>(page);
    test->setTitle(QStringLiteral("Test a folder"));
    auto* testRows = owned<QVBoxLayout>(test);
    test->setLayout(testRows);
    auto* field = owned<QWidget>(test);
    auto* fieldRow = bareLayout<QHBoxLayout>(field);
    folder_ = owned<QLineEdit>(field);
    folder_->setPlaceholderText(QStringLiteral("~/Work/project"));
    folder_->setAccessibleName(QStringLiteral("Folder"));
    fieldRow->addWidget(folder_, 1);
    choose_ = owned<QPushButton>(field);
    setButtonText(choose_, QStringLiteral("Choose…"));
    connect(choose_, &QPushButton::clicked, this, [this] { chooseFolder(); });
    fieldRow->addWidget(choose_);
    testRows->addWidget(field);
    result_ = owned<FolderAnswer>(test);
    testRows->addWidget(result_);
    // textChanged fires both for typing and for the setText in chooseFolder, so both paths refresh
    // the answer.
    connect(folder_, &QLineEdit::textChanged, this, [this] { updateResult(); });
    column->addWidget(test);
    column->addStretch(1);
    scroll->setWidget(page);

    // The observer stays registered while subscription_ is held. Changes to other fields are
    // ignored here.
    subscription_ = model_.observe([this](app::ModelField changed) {
        if (changed == app::ModelField::shellStatus) {
            updateShell();
        } else if (changed == app::ModelField::document) {
            updatePicker();
            updateResult();
        }
    });
    // Fills every part from the model before the first show; restyle sets the warning colour from
    // the current palette.
    updateShell();
    updatePicker();
    updateResult();
    restyle();
}

// True only when a status exists and at least one block has isLast false. No status, or no blocks,
// gives false.
bool TerminalTab::blockNotLast() const {
    const auto& status = model_.shellStatus();
    if (!status) {
        return false;
    }
    for (const auto& block : status->blocks) {
        if (!block.isLast) {
            return true;
        }
    }
    return false;
}

void TerminalTab::switchClicked(bool on) {
    if (on) {
        // Turning on goes straight to the model; turning off waits for the confirmation below.
        model_.installShell();
    } else {
        confirmOff();
    }
    // The switch holds no value of its own: it shows the model's status again, so it
    // stays on while the confirmation is open.
    updateShell();
}

void TerminalTab::confirmOff() {
    // Only one confirmation at a time; a second click while it is open does nothing.
    if (confirmation_) {
        return;
    }
    auto* box = owned<QMessageBox>(this);
    box->setIcon(QMessageBox::Question);
    box->setWindowTitle(QStringLiteral("Turn off profiles in the terminal?"));
    box->setText(QStringLiteral("Turn off profiles in the terminal?"));
    box->setInformativeText(QStringLiteral(
        "Your shell file goes back exactly as it was. Profiles and sign-ins are kept."));
    makePlain(box);
    QPushButton* turnOff = box->addButton(QStringLiteral("Turn Off"), QMessageBox::AcceptRole);
    fitTitle(box);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Return turns off, and Escape cancels.
    box->setDefaultButton(turnOff);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself after closing, so confirmation_ is cleared in the finished handler
    // rather than kept.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished fires for any way the box closes. Only the Turn Off button uninstalls; every other
    // outcome just redraws the switch, which stayed on meanwhile.
    connect(box, &QMessageBox::finished, this, [this, box, turnOff] {
        confirmation_ = nullptr;
        if (box->clickedButton() == turnOff) {
            model_.uninstallShell();
        }
        updateShell();
    });
    // Set before open(), so a click arriving while the box is up sees it and returns.
    confirmation_ = box;
    box->open();
}

void TerminalTab::chooseFolder() {
    if (panel_) {
        return;
    }
    // The chooser's callback may run after this tab is gone. The guarded pointer turns that call
    // into a no-op.
    QPointer<TerminalTab> self(this);
    panel_ = chooseProfileFolder(this, model_.paths().home, [self](const std::string& path) {
        if (self) {
            // The chosen path is shown in its abbreviated form; setting the text triggers
            // updateResult through textChanged.
            self->folder_->setText(qs(self->model_.paths().abbreviate(path)));
        }
    });
}

void TerminalTab::pick(int index) {
    // Entry 0, "My usual accounts", carries an empty id, which becomes nullopt; any other entry
    // carries a profile's raw id.
    const QString id = picker_->itemData(index).toString();
    std::optional<ProfileID> chosen;
    if (!id.isEmpty()) {
        chosen = ProfileID(utf8(id));
    }
    model_.setTerminalDefault(chosen);
    updatePicker(); // whatever the document holds after the change, or after a failure
}

void TerminalTab::updateShell() {
    const auto& status = model_.shellStatus();
    // A missing status counts as off, the same as a status that is not installed.
    const bool installed = status && status->isInstalled();
    switch_->setChecked(installed);
    const QString& line = installed ? onText : offText;
    setPlainText(statusLine_, line);
    switch_->setAccessibleDescription(line);
    warningRow_->setVisible(blockNotLast());
}

// Rebuilds the list only when it no longer matches the document, then selects the document's
// cliDefault.
void TerminalTab::updatePicker() {
    const ProfileDocument& document = model_.document();
    // The entries are made again only when the profiles changed, so a choice being
    // made keeps its list.
    bool same = picker_->count() == static_cast<int>(document.profiles.size()) + 1;
    for (std::size_t i = 0; same && i < document.profiles.size(); ++i) {
        const int entry = static_cast<int>(i) + 1;
        same = picker_->itemData(entry).toString() == qs(document.profiles[i].id.rawValue) &&
               picker_->itemText(entry) == nameText(document.profiles[i].name);
    }
    // Blocks signals for the clear, the additions and the selection, so none of them is taken as a
    // user choice.
    const QSignalBlocker quiet(picker_);
    if (!same) {
        picker_->clear();
        picker_->addItem(QStringLiteral("My usual accounts"), QString());
        for (const Profile& profile : document.profiles) {
            picker_->addItem(nameText(profile.name), qs(profile.id.rawValue));
        }
    }
    // Stays 0, "My usual accounts", when cliDefault is unset or matches no profile. If two
    // profiles matched, the later one would win.
    int selected = 0;
    for (std::size_t i = 0; i < document.profiles.size(); ++i) {
        if (document.cliDefault == document.profiles[i].id) {
            selected = static_cast<int>(i) + 1;
        }
    }
    picker_->setCurrentIndex(selected);
}

void TerminalTab::updateResult() {
    // Exactly as typed: spaces are a (relative) path, taken from the home folder.
    const std::string path = utf8(folder_->text());
    // An empty field hides the answer instead of resolving an empty path.
    result_->setVisible(!path.empty());
    if (path.empty()) {
        return;
    }
    const std::string& home = model_.paths().home;
    // home goes both to the resolver and to resolve(), and the typed text is passed without
    // expansion.
    result_->setResolution(RuleResolver{model_.document(), home}.resolve(path, home),
                           model_.paths());
}

void TerminalTab::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The warning text's colour is fixed when set, so it is taken again from the new palette.
    if (event->type() == QEvent::PaletteChange) {
        restyle();
    }
}

void TerminalTab::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // `.twinlantern` files may have changed while the tab was away.
    updateResult();
}

// The warning text is drawn in the palette's orange.
void TerminalTab::restyle() {
    appearance::setTextColor(warningText_, appearance::orange(palette()));
}

} // namespace twinlantern::ui
