#pragma once

#include "TwinLanternApp/model/Scheduler.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace twinlantern::app {
class AppModel;
class ModelBridge;
} // namespace twinlantern::app

namespace twinlantern::ui {

// The menu-bar extra: a tray icon in the terminal default's colour, the label text as
// its tooltip, and the interface's menu, which a click of either button opens. Only
// where the desktop has a tray; the app works without one, and shows the icon when a
// tray comes up later (a login start often comes before the panel).
class TrayIcon final : public QObject {
    Q_OBJECT
public:
    // How often the app looks whether a tray came up or went.
    static constexpr std::chrono::seconds trayLookInterval{2};

    explicit TrayIcon(app::ModelBridge& bridge, QObject* parent = nullptr);
    ~TrayIcon() override;

    // "TwinLantern, terminal default <name>", or "… none".
    static std::string labelText(const app::AppModel& model);

    // Shows the icon when a tray exists; false when there is none.
    bool show();
    // Shows the icon now when a tray exists (true). Then looks again every
    // trayLookInterval: once a tray is there, shows the icon and calls `appeared`; once
    // it has gone (the panel quit), calls `gone`.
    bool showWhenTrayAppears(app::Scheduler& scheduler, std::function<void()> appeared,
                             std::function<void()> gone = {});
    bool shown() const;
    // The menu the icon opens; the windows own it. Null removes it.
    void setMenu(QMenu* menu);
    QSystemTrayIcon* icon() const { return icon_.get(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();
    void openMenu();

    app::ModelBridge& bridge_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    platform::MainLoop::Handle looking_;
    bool inTray_ = false;
};

} // namespace twinlantern::ui
