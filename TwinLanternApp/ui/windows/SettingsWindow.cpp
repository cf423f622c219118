/*
 * Provides the settings window: a tab widget with the Profiles, Terminal and Advanced views, a
 * menu bar made on first need, a toast, and an alert presenter tied to the model bridge. Tab index
 * i is read as allSettingsTabs[i] by currentTab, select and refreshIcons, so tabs must be added in
 * that array's order. The current tab is stored on each change and restored at construction, and a
 * SettingsTabNotice broadcast selects a tab. The first show fits the window to the screen once,
 * and each non-spontaneous show asks the model to refresh statuses.
 */
#include "TwinLanternApp/ui/windows/SettingsWindow.h"
#include "TwinLanternApp/ui/advanced/AdvancedTab.h"
#include "TwinLanternApp/ui/frame/AlertPresenter.h"
#include "TwinLanternApp/ui/frame/Appearance.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/ProfileLook.h"
#include "TwinLanternApp/ui/frame/ScreenFit.h"
#include "TwinLanternApp/ui/frame/Toast.h"
#include "TwinLanternApp/ui/onboarding/OnboardingWindow.h"
#include "TwinLanternApp/ui/profiles/ProfilesTab.h"
#include "TwinLanternApp/ui/terminal/TerminalTab.h"

#include "TwinLanternApp/app/ModelBridge.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QShowEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace twinlantern::ui {
namespace {

symbols::Symbol symbolOf(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::profiles:
        return symbols::Symbol::people;
    case SettingsTab::terminal:
        return symbols::Symbol::terminal;
    case SettingsTab::advanced:
        return symbols::Symbol::gear;
    }
    // Reached only for a value outside the listed enumerators.
    return symbols::Symbol::people;
}

} // namespace

void nameApplication() {
    // The display name falls back to this one.
    QApplication::setApplicationName(QStringLiteral("TwinLantern"));
}

SettingsWindow::SettingsWindow(app::ModelBridge& bridge, AdvancedTabServices advanced,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), bridge_(bridge) {
    setWindowTitle(QStringLiteral("TwinLantern Settings"));
    layout_ = handedOver<QVBoxLayout>(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    tabs_ = owned<QTabWidget>(this);
    tabs_->setDocumentMode(true);
    layout_->addWidget(tabs_);

    // The tabs' views, made with the bridge.
    addTab(owned<ProfilesTab>(this, bridge_), SettingsTab::profiles, QStringLiteral("Profiles"));
    addTab(owned<TerminalTab>(tabs_, bridge_.model()), SettingsTab::terminal,
           QStringLiteral("Terminal"));
    addTab(owned<AdvancedTab>(tabs_, bridge_.model(), std::move(advanced)), SettingsTab::advanced,
           QStringLiteral("Advanced"));
    refreshIcons();

    // Restored before currentChanged is connected, and select also blocks signals, so restoring
    // never writes the store back.
    select(storedSettingsTab());
    connect(tabs_, &QTabWidget::currentChanged, this,
            [this](int) { storeSettingsTab(currentTab()); });
    connect(&SettingsTabNotice::instance(), &SettingsTabNotice::stored, this,
            [this](SettingsTab tab) { select(tab); });

    toast_ = owned<Toast>(this);
    // Shows any toast the model already holds, then each later toast through the changed signal.
    toast_->present(bridge_.model().toast());
    connect(&bridge_, &app::ModelBridge::changed, this, [this](app::ModelField field) {
        if (field == app::ModelField::toast) {
            toast_->present(bridge_.model().toast());
        }
    });
    // The onboarding window shows the alert while it is open; a tray menu's failure
    // shows even while this window is hidden.
    alerts_ = owned<AlertPresenter>(
        this, bridge_,
        AlertPresenter::Rules{[] { return OnboardingWindow::window() != nullptr; }, true});
}

void SettingsWindow::addTab(QWidget* view, SettingsTab tab, const QString& title) {
    // Tags each view with its tab's raw value as a Latin-1 string.
    view->setProperty("settingsTab", QString::fromLatin1(rawValue(tab)));
    tabs_->addTab(view, title);
}

SettingsTab SettingsWindow::currentTab() const {
    const int index = tabs_->currentIndex();
    // A missing current tab (index −1) or an index past the array falls back to profiles.
    return index >= 0 && index < int(allSettingsTabs.size()) ? allSettingsTabs[std::size_t(index)]
                                                             : SettingsTab::profiles;
}

void SettingsWindow::select(SettingsTab tab) {
    // The tab's position in allSettingsTabs is its tab index; with profiles, terminal, advanced,
    // terminal gives 1. Signals are blocked so a selection made from code is not stored again.
    const int index = int(std::find(allSettingsTabs.begin(), allSettingsTabs.end(), tab) -
                          allSettingsTabs.begin());
    if (tabs_->currentIndex() != index) {
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(index);
    }
}

QMenuBar* SettingsWindow::ensureMenuBar() {
    // Made on first call and installed as the layout's menu bar, above the tabs; the F10 shortcut
    // is connected only this once.
    if (menuBar_ == nullptr) {
        menuBar_ = owned<QMenuBar>(this);
        layout_->setMenuBar(menuBar_);
        // F10 opens the bar's first menu, as in other desktop apps.
        auto* f10 = owned<QShortcut>(this, QKeySequence(Qt::Key_F10));
        connect(f10, &QShortcut::activated, menuBar_, [this] {
            if (!menuBar_->actions().isEmpty()) {
                menuBar_->setActiveAction(menuBar_->actions().constFirst());
            }
        });
    }
    return menuBar_;
}

void SettingsWindow::setAppMenu(QMenu* menu) {
    QMenuBar* bar = ensureMenuBar();
    // Removing first means a repeat call moves the menu instead of adding it twice.
    bar->removeAction(menu->menuAction());
    menu->setTitle(QStringLiteral("&TwinLantern"));
    // actions().value(0) is null on an empty bar, and inserting before null appends, so the app
    // menu always ends up first.
    bar->insertAction(bar->actions().value(0), menu->menuAction());
}

void SettingsWindow::addMenu(QMenu* menu) {
    // Alt and the title's first letter open it.
    if (!menu->title().contains(u'&')) {
        menu->setTitle(QStringLiteral("&") + menu->title());
    }
    ensureMenuBar()->addMenu(menu);
}

QSize SettingsWindow::sizeHint() const {
    // The content size plus the menu bar's height, once a bar exists.
    const int bar = menuBar_ != nullptr ? menuBar_->sizeHint().height() : 0;
    return {contentWidth, contentHeight + bar};
}

void SettingsWindow::fitOnce() {
    // Runs only on the first show, and only when this widget is a top-level window.
    if (fitted_ || !isWindow()) {
        return;
    }
    fitted_ = true;
    // The tabs at their size where the screen has room; on a small screen or with large
    // fonts the window is smaller and the tabs scroll.
    const int bar = menuBar_ != nullptr ? menuBar_->sizeHint().height() : 0;
    // The menu bar's height is added to the smallest size as well, so the tabs keep their minimum
    // room under it.
    fitToScreen(this, sizeHint(), QSize(smallestWidth, smallestHeight + bar));
    revealFocusInScrollAreas(this);
}

void SettingsWindow::showEvent(QShowEvent* event) {
    fitOnce();
    QWidget::showEvent(event);
    // Shows that come from the window system, such as restoring from minimised, do not refresh;
    // shows the app asks for do.
    if (!event->spontaneous()) {
        bridge_.model().refreshStatuses();
    }
}

void SettingsWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refreshIcons();
    }
}

void SettingsWindow::refreshIcons() {
    // Icons are tinted with the window text colour and redrawn on palette change. The loop stops
    // at whichever is shorter, the array or the tab count.
    const QColor color = palette().color(QPalette::WindowText);
    for (std::size_t i = 0; i < allSettingsTabs.size() && int(i) < tabs_->count(); ++i) {
        tabs_->setTabIcon(int(i), symbolIcon(symbolOf(allSettingsTabs[i]), color));
    }
}

} // namespace twinlantern::ui
