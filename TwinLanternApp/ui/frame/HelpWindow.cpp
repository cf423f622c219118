/*
 * Builds the single help window on the first show and reuses it after; every call shows, raises
 * and activates it. window_ owns the top-level widget, and view_ points to the HelpView inside it.
 */
#include "TwinLanternApp/ui/frame/HelpWindow.h"

#include "TwinLanternApp/ui/frame/HelpView.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/ScreenFit.h"

#include <QKeySequence>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWidget>

namespace twinlantern::ui {

HelpWindow::HelpWindow() = default;
HelpWindow::~HelpWindow() = default;

void HelpWindow::show() {
    // Only the first call builds anything; later calls skip to showing.
    if (!window_) {
        // No parent and Qt::Window make it top-level; window_ destroys it together with the
        // HelpWindow.
        window_ = std::make_unique<QWidget>(nullptr, Qt::Window);
        window_->setWindowTitle(QStringLiteral("TwinLantern Help"));
        auto* layout = owned<QVBoxLayout>(window_.get());
        layout->setContentsMargins(0, 0, 0, 0);
        window_->setLayout(layout);
        view_ = owned<HelpView>(window_.get());
        layout->addWidget(view_);
        // Closed from the keyboard as other desktop windows are.
        for (const QKeySequence& keys :
             {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
            auto* shortcut = owned<QShortcut>(window_.get(), keys);
            // close() without WA_DeleteOnClose only hides the widget, so window_ and view_ stay
            // valid for the next show.
            QObject::connect(shortcut, &QShortcut::activated, window_.get(), &QWidget::close);
        }
        // Preferred size 520 × 480 and smallest 300 × 240, both from HelpView.
        fitToScreen(window_.get(), QSize(HelpView::pageWidth, HelpView::pageHeight),
                    QSize(HelpView::smallestWidth, HelpView::smallestHeight));
        revealFocusInScrollAreas(window_.get());
    }
    window_->show();
    window_->raise();
    window_->activateWindow();
}

} // namespace twinlantern::ui
