/*
 * An editor for one profile: name, colour and tools in a form, then one account row per tool, the
 * folder rules with remove buttons, and add-folder and delete buttons. Edits go straight to the
 * model. The view learns the results through ModelBridge::changed and setProfile, and refresh()
 * rebuilds only what differs: tool rows are keyed by tool and reused, folder rows are compared
 * rule by rule. orderFocus() re-threads Tab after each rebuild, because new widgets join the chain
 * at the window's end. Deletion goes through a window-modal confirmation and calls onDeleted only
 * once the profile has left the document.
 */
#include "TwinLanternApp/ui/profiles/ProfileDetailView.h"
#include "TwinLanternApp/ui/frame/Confirmation.h"

#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/ElidedLabel.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/profiles/ColourPicker.h"
#include "TwinLanternApp/ui/profiles/ProfileFolderChooser.h"
#include "TwinLanternApp/ui/profiles/ToolRow.h"
#include "TwinLanternApp/ui/profiles/UseForPicker.h"

#include "TwinLanternApp/app/ModelBridge.h"
#include "core/base/Text.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace twinlantern::ui {
namespace {

// The side of the square remove button in pixels; the circle is drawn 1 px inside it.
constexpr int removeSize = 16;

QLabel* sectionHeader(const QString& title, QWidget* parent) {
    QLabel* header = plainLabel(title, parent);
    header->setFont(appearance::font(appearance::TextStyle::headline));
    return header;
}

// The grey comes from the parent's palette when the label is made and is not re-read later.
QLabel* dimmed(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, parent);
    label->setWordWrap(true);
    appearance::setTextColor(label, appearance::secondaryLabel(parent->palette()));
    return label;
}

} // namespace

// StrongFocus lets both Tab and a click focus the button. Its size is fixed to its sizeHint.
RemoveFolderButton::RemoveFolderButton(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize RemoveFolderButton::sizeHint() const {
    return {removeSize, removeSize};
}

// The circle's box runs from 1 to 15, 14 px across. Insetting it by 4.5 puts the cross arms from
// 5.5 to 10.5, a 5 px cross centred in the circle. The accent ring is drawn only while the button
// has focus.
void RemoveFolderButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(1, 1, removeSize - 2, removeSize - 2);
    painter.setPen(hasFocus() ? QPen(appearance::accent(palette()), 1.5) : Qt::NoPen);
    painter.setBrush(appearance::tertiaryLabel(palette()));
    painter.drawEllipse(box);
    // The cross uses the Base colour, so it reads as cut out of the filled circle.
    QPen cross(palette().color(QPalette::Base), 1.6);
    cross.setCapStyle(Qt::RoundCap);
    painter.setPen(cross);
    const QRectF arms = box.adjusted(4.5, 4.5, -4.5, -4.5);
    painter.drawLine(arms.topLeft(), arms.bottomRight());
    painter.drawLine(arms.topRight(), arms.bottomLeft());
}

ProfileDetailView::ProfileDetailView(app::ModelBridge& bridge, Profile profile, OnDeleted onDeleted,
                                     QWidget* parent)
    : QWidget(parent), bridge_(bridge), profile_(std::move(profile)),
      onDeleted_(std::move(onDeleted)) {
    auto* outer = handedOver<QVBoxLayout>(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = owned<QScrollArea>(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded); // what wraps or elides no further
    outer->addWidget(scroll);
    auto* content = owned<QWidget>(scroll);
    auto* column = handedOver<QVBoxLayout>(content);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(8);

    auto* form = handedOver<QFormLayout>();
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // A field too wide beside its label goes under it rather than past the window.
    form->setRowWrapPolicy(QFormLayout::WrapLongRows);
    name_ = owned<QLineEdit>(content);
    name_->setPlaceholderText(QStringLiteral("e.g. Codex Work"));
    name_->setAccessibleName(QStringLiteral("Name"));
    // shownName_ is the model's name as the field last showed it. setProfile compares the field
    // with it to tell whether the user has typed.
    shownName_ = qs(profile_.name);
    name_->setText(shownName_);
    form->addRow(plainLabel(QStringLiteral("Name"), content), name_);
    // The colour callback captures the ID and the bridge rather than the view, and writes straight
    // to the model. The picker's selection is set again from profile_ on each refresh.
    const ProfileID id = profile_.id;
    app::ModelBridge* model = &bridge_;
    colours_ = owned<ColourPicker>(content, profile_.color, [model, id](ProfileColor color) {
        model->model().edit(id, [color](Profile& p) { p.color = color; });
    });
    colours_->setAccessibleName(QStringLiteral("Colour"));
    form->addRow(plainLabel(QStringLiteral("Colour"), content), colours_);
    tools_ = owned<UseForPicker>(content);
    tools_->setAccessibleName(QStringLiteral("Use it for"));
    form->addRow(plainLabel(QStringLiteral("Use it for"), content), tools_);
    column->addLayout(form);

    column->addSpacing(10);
    column->addWidget(sectionHeader(QStringLiteral("Accounts"), content));
    systemNote_ =
        dimmed(QStringLiteral("Uses the accounts you were already signed in to."), content);
    column->addWidget(systemNote_);
    toolArea_ = handedOver<QVBoxLayout>();
    toolArea_->setSpacing(0);
    column->addLayout(toolArea_);

    column->addSpacing(10);
    column->addWidget(sectionHeader(QStringLiteral("Folders"), content));
    folderArea_ = handedOver<QVBoxLayout>();
    folderArea_->setSpacing(4);
    column->addLayout(folderArea_);
    addFolder_ = owned<QPushButton>(content);
    setButtonText(addFolder_, QStringLiteral("Add folder\u2026"));
    column->addWidget(addFolder_, 0, Qt::AlignLeft);

    column->addSpacing(10);
    delete_ = owned<QPushButton>(content);
    setButtonText(delete_, QStringLiteral("Delete Profile\u2026"));
    {
        QPalette red = delete_->palette();
        red.setColor(QPalette::ButtonText, QColor(0xd7, 0x3a, 0x31));
        delete_->setPalette(red);
    }
    column->addWidget(delete_, 0, Qt::AlignLeft);
    column->addStretch(1);
    scroll->setWidget(content);

    // The name is committed on Return and on hide, not on each keystroke.
    connect(name_, &QLineEdit::returnPressed, this, &ProfileDetailView::commitName);
    // A change to the tools is written at once, as a vector in the set's sorted order.
    connect(tools_, &UseForPicker::toolsChanged, this, [this] {
        const std::set<ToolKind> chosen = tools_->tools();
        bridge_.model().edit(profile_.id, [&chosen](Profile& p) {
            p.setTools(std::vector<ToolKind>(chosen.begin(), chosen.end()));
        });
    });
    connect(addFolder_, &QPushButton::clicked, this, &ProfileDetailView::chooseFolder);
    connect(delete_, &QPushButton::clicked, this, &ProfileDetailView::confirmDelete);
    // These fields can change which tools have rows and what the rows show, so they refresh
    // everything. Any other field re-reads only the folders.
    connect(&bridge_, &app::ModelBridge::changed, this, [this](app::ModelField field) {
        using F = app::ModelField;
        if (field == F::statuses || field == F::context || field == F::desktopInstall ||
            field == F::runningApps) {
            refresh();
        } else {
            // Among them the model's missing folders, which each refresh finds anew.
            refreshFolders();
        }
    });
    refresh();
}

// Example: the field shows "Work" and the model renames the profile to "Home". Untouched, the
// field becomes "Home" and shownName_ follows. If the user had typed "Job", the field keeps "Job"
// and shownName_ stays "Work". If the user had typed "Home", shownName_ catches up.
void ProfileDetailView::setProfile(const Profile& profile) {
    profile_ = profile;
    // A field the user never edited shows a rename made elsewhere; an edited one is left
    // as typed.
    const QString stored = qs(profile_.name);
    if (name_->text() == shownName_ && stored != shownName_) {
        name_->setText(stored);
    }
    if (name_->text() == stored) {
        shownName_ = stored;
    }
    refresh();
}

void ProfileDetailView::refresh() {
    colours_->setSelection(profile_.color);
    tools_->setTools(std::set<ToolKind>(profile_.tools().begin(), profile_.tools().end()));
    tools_->setInstalled(bridge_.model().installedTools());
    systemNote_->setVisible(profile_.storage == Profile::Storage::system);
    refreshToolRows();
    refreshFolders();
}

// After refreshToolRows, every tool in shownTools_ has an entry in toolRows_, so at() finds each
// one. Rows come back in shown order.
std::vector<ToolRow*> ProfileDetailView::toolRows() const {
    std::vector<ToolRow*> rows;
    for (ToolKind tool : shownTools_) {
        rows.push_back(toolRows_.at(tool));
    }
    return rows;
}

// A tool is hidden only when its status is known to be notInstalled; an unknown status keeps the
// row.
void ProfileDetailView::refreshToolRows() {
    const app::AppModel& model = bridge_.model();
    std::vector<ToolKind> wanted;
    for (ToolKind tool : profile_.tools()) {
        const auto status = model.status(profile_, tool);
        if (!status || status->state != ToolStatus::Case::notInstalled) {
            wanted.push_back(tool);
        }
    }
    if (wanted != shownTools_) {
        // Rows of tools that stay are kept, so their buttons keep focus.
        for (auto it = toolRows_.begin(); it != toolRows_.end();) {
            // Every row leaves the layout, and those that stay are added back in wanted order, so
            // the layout follows the profile's tool order.
            toolArea_->removeWidget(it->second);
            if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
                it->second->hide();
                it->second->deleteLater();
                it = toolRows_.erase(it);
            } else {
                ++it;
            }
        }
        for (ToolKind tool : wanted) {
            auto found = toolRows_.find(tool);
            if (found == toolRows_.end()) {
                // Parented to the content widget inside the scroll area, the same parent as the
                // note.
                found = toolRows_
                            .emplace(tool, owned<ToolRow>(systemNote_->parentWidget(), bridge_,
                                                          profile_, tool))
                            .first;
                // Buttons a row adds later must also be threaded into the Tab chain.
                connect(found->second, &ToolRow::buttonsChanged, this,
                        &ProfileDetailView::orderFocus);
            }
            toolArea_->addWidget(found->second);
            // Children added after their parent is visible start hidden, so each row is shown
            // explicitly.
            found->second->show();
        }
        shownTools_ = std::move(wanted);
        orderFocus();
    }
    // Reused rows also get the new profile whenever it differs, so a rename or recolour reaches
    // rows kept from before.
    for (auto& [tool, row] : toolRows_) {
        if (!(row->profile() == profile_)) {
            row->setProfile(profile_);
        }
    }
}

// The rows are rebuilt only when the rules differ from those shown in count, order or content. The
// missing marks are set on every call, because missing folders can change while the rules stay the
// same.
void ProfileDetailView::refreshFolders() {
    const app::AppModel& model = bridge_.model();
    const std::vector<FolderRule> rules = model.document().rulesFor(profile_.id);
    const bool same =
        std::equal(rules.begin(), rules.end(), folders_.begin(), folders_.end(),
                   [](const FolderRule& a, const FolderRow& b) { return a == b.rule; });
    QWidget* content = systemNote_->parentWidget();
    if (!same) {
        for (FolderRow& old : folders_) {
            folderArea_->removeWidget(old.row);
            old.row->hide();
            old.row->deleteLater();
        }
        folders_.clear();
        for (const FolderRule& rule : rules) {
            FolderRow row;
            row.rule = rule;
            row.row = owned<QWidget>(content);
            auto* line = handedOver<QHBoxLayout>(row.row);
            line->setContentsMargins(0, 0, 0, 0);
            const QString folder = qs(rule.folderPath());
            row.path = owned<ElidedLabel>(row.row);
            row.path->setText(folder);
            line->addWidget(row.path, 0, Qt::AlignVCenter);
            row.missing = plainLabel(QStringLiteral("missing"), row.row);
            row.missing->setFont(appearance::font(appearance::TextStyle::caption));
            appearance::setTextColor(row.missing, appearance::orange(palette()));
            line->addWidget(row.missing, 0, Qt::AlignVCenter);
            line->addStretch(1);
            row.remove = owned<RemoveFolderButton>(row.row);
            row.remove->setAccessibleName(QStringLiteral("Remove ") + folder);
            row.remove->setToolTip(plainToolTip(QStringLiteral("Remove ") + folder));
            app::ModelBridge* bridge = &bridge_;
            connect(row.remove, &QAbstractButton::clicked, this,
                    [bridge, rule] { bridge->model().removeRule(rule); });
            line->addWidget(row.remove, 0, Qt::AlignVCenter);
            folderArea_->addWidget(row.row);
            row.row->show(); // now, not after the layout's queued show
            folders_.push_back(row);
        }
    }
    // Focus is re-threaded only after a rebuild; marking folders missing adds no focusable widget.
    if (!same) {
        orderFocus();
    }
    for (FolderRow& row : folders_) {
        row.missing->setVisible(model.missingFolders().contains(row.rule.folderPath()));
    }
}

void ProfileDetailView::orderFocus() {
    // Rows and buttons made after the form join the focus chain at the window's end; Tab
    // goes through them as they are shown, the accounts' buttons before the folders.
    QWidget* previous = tools_;
    // The picker may hold several focusable children. The loop stops at the first widget in the
    // chain outside it, leaving previous on the picker's last one.
    for (QWidget* next = tools_->nextInFocusChain(); tools_->isAncestorOf(next);
         next = next->nextInFocusChain()) {
        previous = next;
    }
    std::vector<QWidget*> order;
    for (ToolRow* row : toolRows()) {
        order.insert(order.end(), row->buttons().begin(), row->buttons().end());
    }
    for (const FolderRow& row : folders_) {
        order.push_back(row.remove);
    }
    order.push_back(addFolder_);
    order.push_back(delete_);
    for (QWidget* next : order) {
        setTabOrder(previous, next);
        previous = next;
    }
}

void ProfileDetailView::commitName() {
    const std::string typed = utf8(name_->text());
    const std::string trimmed(text::trimSpacesTabs(typed));
    // An empty or unchanged name puts the stored name back. For example, "  " reverts to the
    // current name and writes nothing.
    if (trimmed.empty() || trimmed == profile_.name) {
        shownName_ = qs(profile_.name);
        if (name_->text() != shownName_) {
            name_->setText(shownName_);
        }
        return;
    }
    // A new name also resets the badge to its default for that name. shownName_ is updated when
    // setProfile brings the change back.
    bridge_.model().edit(profile_.id, [&trimmed](Profile& p) {
        p.name = trimmed;
        p.badge = Profile::defaultBadge(trimmed);
    });
}

void ProfileDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The folders as they are now, not as the last tick found them.
    bridge_.model().refreshRunning();
    refreshFolders();
}

void ProfileDetailView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Unless retired_ is set, hiding commits the typed name, so moving away from the editor saves
    // it.
    if (!retired_) {
        commitName();
    }
}

void ProfileDetailView::chooseFolder() {
    app::ModelBridge* bridge = &bridge_;
    const ProfileID id = profile_.id;
    // The panel belongs to the window and may outlive this editor.
    chooseProfileFolder(
        this, bridge_.model().paths().home,
        [bridge, id](const std::string& folder) { bridge->model().addRule(folder, id); });
}

void ProfileDetailView::confirmDelete() {
    // While a confirmation is open, another click brings it forward instead of opening a second
    // one.
    if (confirmation_) {
        confirmation_->raise();
        return;
    }
    const QString name = isolatedName(profile_.name);
    const QString title = QStringLiteral("Delete ") + name + QStringLiteral("?");
    auto* box =
        owned<QMessageBox>(window(), QMessageBox::NoIcon, title, QString(), QMessageBox::NoButton);
    box->setText(title);
    box->setInformativeText(profile_.storage == Profile::Storage::system
                                ? QStringLiteral("Your existing accounts aren't touched.")
                                : QStringLiteral("Signs ") + name +
                                      QStringLiteral(" out and deletes its data, including its "
                                                     "Claude Desktop chats."));
    makePlain(box);
    QPushButton* confirm = box->addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
    markDestructive(confirm);
    fitTitle(box);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so Return and Esc never delete.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    confirmation_ = box;
    connect(confirm, &QPushButton::clicked, this, &ProfileDetailView::deleteConfirmed);
    // open() returns at once. The window-modal box blocks only this window, and the deletion runs
    // from the Delete button's signal.
    box->open();
}

void ProfileDetailView::deleteConfirmed() {
    app::ModelBridge* bridge = &bridge_;
    const ProfileID id = profile_.id;
    // The editor goes away when the profile leaves the document, before the deletion
    // reports back: what runs then holds no pointer to it.
    bridge_.model().deleteProfile(profile_, [bridge, id, onDeleted = onDeleted_] {
        // Checks the document again, so onDeleted runs only if the profile is really gone.
        // onDeleted was copied into the lambda, not read from the editor.
        if (bridge->model().document().profile(id) == nullptr && onDeleted) {
            onDeleted();
        }
    });
}

} // namespace twinlantern::ui
