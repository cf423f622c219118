/*
 * Builds the app's QMenu from the entries that menuEntries derives from the model, and rebuilds it
 * when the document, load error, statuses or running apps change. Rebuilds wait for the next turn
 * of the event loop, and several changes in one turn produce a single rebuild. A rebuild that
 * would give the same entries leaves the menu alone. Each action captures what it needs: a picker
 * choice sets the terminal default in the model, and an item calls choose, which opens a profile's
 * app or passes the request to one of the handlers.
 */
#include "TwinLanternApp/ui/frame/AppMenu.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/PlainText.h"
#include "TwinLanternApp/ui/frame/ProfileLook.h"

#include "TwinLanternApp/app/ModelBridge.h"
#include "TwinLanternApp/app/UpdaterService.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QTimer>

namespace twinlantern::ui {

// menu_ has no Qt parent and belongs to the unique_ptr. The first build happens here, so menu() is
// filled as soon as the object exists.
AppMenu::AppMenu(app::ModelBridge& bridge, Handlers handlers, QObject* parent)
    : QObject(parent), bridge_(bridge), handlers_(std::move(handlers)),
      menu_(std::make_unique<QMenu>()) {
    menu_->setTitle(QStringLiteral("TwinLantern"));
    connect(&bridge_, &app::ModelBridge::changed, this, [this](app::ModelField field) {
        using F = app::ModelField;
        if (field == F::document || field == F::loadError || field == F::statuses ||
            field == F::runningApps) {
            // Changes to any other field, such as the alert, leave the menu as it is.
            scheduleRebuild();
        }
    });
    rebuild();
}

AppMenu::~AppMenu() = default;

void AppMenu::scheduleRebuild() {
    // An action's own handler may change the model: its menu item must outlive it.
    if (!rebuildPending_) {
        rebuildPending_ = true;
        QTimer::singleShot(0, this, [this] {
            // A direct rebuild() in the meantime clears the flag, so this queued one then does
            // nothing.
            if (rebuildPending_) {
                rebuild();
            }
        });
    }
}

void AppMenu::rebuild() {
    // The flag is cleared first, so a change made during the build schedules a new rebuild.
    rebuildPending_ = false;
    // Updates count as available only when there is an updater and its controller is not null.
    const bool updates = handlers_.updater != nullptr && handlers_.updater->controller != nullptr;
    std::vector<MenuEntry> entries = menuEntries(bridge_.model(), updates);
    // When the entries are unchanged and the menu already has actions, nothing is rebuilt. The
    // second test means a first build that yields no entries still runs.
    if (entries == entries_ && !menu_->actions().isEmpty()) {
        return;
    }
    entries_ = std::move(entries);
    menu_->clear();
    for (const MenuEntry& entry : entries_) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            menu_->addSeparator();
            break;
        case MenuEntry::Kind::picker: {
            QMenu* submenu = owned<QMenu>(menu_.get(), mnemonicSafe(entry.title));
            auto* group = owned<QActionGroup>(submenu);
            // Exclusive, so checking one choice unchecks the others: the picker shows a single
            // terminal default.
            group->setExclusive(true);
            for (const MenuEntry::Choice& choice : entry.choices) {
                QAction* action = submenu->addAction(mnemonicSafe(choice.title));
                action->setCheckable(true);
                action->setChecked(choice.selected);
                group->addAction(action);
                // The id is copied into the handler; a choice with no profile passes nullopt to
                // setTerminalDefault.
                const std::optional<ProfileID> id = choice.profile;
                connect(action, &QAction::triggered, this,
                        [this, id] { bridge_.model().setTerminalDefault(id); });
            }
            menu_->addMenu(submenu);
            break;
        }
        case MenuEntry::Kind::item: {
            QString text = mnemonicSafe(entry.title);
            if (!entry.second.empty()) {
                // In a QMenu, text after a tab appears in the right-hand column.
                text += QChar(u'\t');
                text += mnemonicSafe(entry.second);
            }
            QAction* action = menu_->addAction(text);
            if (entry.dot) {
                action->setIcon(DotImage::menuIcon(entry.color, 10));
            }
            if (!entry.shortcut.empty()) {
                action->setShortcut(QKeySequence(qs(entry.shortcut)));
                // ApplicationShortcut makes the key work in any window of the app, not only while
                // the menu has focus.
                action->setShortcutContext(Qt::ApplicationShortcut);
            }
            // The entry is captured by value, because the next rebuild replaces entries_ and would
            // leave a reference dangling.
            const MenuEntry copy = entry;
            connect(action, &QAction::triggered, this, [this, copy] { choose(copy); });
            break;
        }
        }
    }
}

void AppMenu::choose(const MenuEntry& entry) {
    using Action = MenuEntry::Action;
    switch (entry.action) {
    case Action::none:
        break;
    case Action::signInNeeded:
    case Action::terminalOnly:
        showSettings(SettingsTab::profiles);
        break;
    case Action::setUp:
        if (handlers_.showOnboarding) {
            handlers_.showOnboarding();
        }
        break;
    case Action::openApp:
        // The profile is looked up again in the current document when the item is chosen; if no
        // profile has that id any more, nothing opens.
        for (const Profile& profile : bridge_.model().document().profiles) {
            if (profile.id == entry.profile) {
                bridge_.model().openApp(profile, entry.tool);
                break;
            }
        }
        break;
    case Action::settings:
        showSettings(std::nullopt);
        break;
    case Action::checkForUpdates:
        // The controller is checked again when the item is clicked, not only when the entries were
        // built.
        if (handlers_.updater != nullptr && handlers_.updater->controller) {
            handlers_.updater->controller->checkForUpdates();
        }
        break;
    case Action::quit:
        if (handlers_.quit) {
            handlers_.quit();
        }
        break;
    }
}

void AppMenu::showSettings(std::optional<SettingsTab> tab) {
    if (tab) {
        // The tab is stored before openSettings is called, so the window can read it as it opens.
        storeSettingsTab(*tab);
    }
    if (handlers_.openSettings) {
        handlers_.openSettings();
    }
    // Statuses are refreshed even when no openSettings handler is set.
    bridge_.model().refreshStatuses();
}

} // namespace twinlantern::ui
