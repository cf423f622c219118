/*
 * Keeps at most one first-run window open. show brings an open one forward, or else builds a Frame
 * around an OnboardingView, sizes and centres it and records it in a watching pointer. Frame
 * clears that pointer once its close is accepted, so window() and view() return null from then on
 * and the next show builds a new window. The view's close callback closes the frame and then runs
 * afterDone.
 */
#include "TwinLanternApp/ui/onboarding/OnboardingWindow.h"
#include "TwinLanternApp/ui/frame/Owned.h"
#include "TwinLanternApp/ui/frame/ScreenFit.h"
#include "TwinLanternApp/ui/onboarding/OnboardingView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace twinlantern::ui::OnboardingWindow {
namespace {

// Lets go of the window as soon as it closes, not only when Qt deletes it later, so a
// show right after a close makes a fresh one.
class Frame final : public QWidget {
public:
    explicit Frame(QWidget* parent) : QWidget(parent) {}
    OnboardingView* view = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;
};

// A function-local static, so the pointer exists from first use; being a QPointer, it also goes
// null once Qt deletes the frame.
QPointer<Frame>& current() {
    static QPointer<Frame> frame;
    return frame;
}

void Frame::closeEvent(QCloseEvent* event) {
    QWidget::closeEvent(event);
    // Only an accepted close of the recorded frame clears it; a refused close, or an older frame
    // closing, leaves the current one in place.
    if (event->isAccepted() && current() == this) {
        current() = nullptr;
    }
}

// Shown first, so raising and activating act on a visible window.
void bringForward(QWidget* frame) {
    frame->show();
    frame->raise();
    frame->activateWindow();
}

} // namespace

void show(app::ModelBridge& bridge, Tray tray, std::function<void()> afterDone) {
    if (Frame* open = current()) {
        bringForward(open);
        return;
    }
    // Top level and deleted on close; the pointer above only watches it.
    Frame* frame = owned<Frame>(static_cast<QWidget*>(nullptr));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    // CustomizeWindowHint limits the decorations to the hints named: a title and a close button.
    frame->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint);
    frame->setWindowTitle(QStringLiteral("Welcome to TwinLantern"));
    frame->setAccessibleName(QStringLiteral("Welcome to TwinLantern"));
    auto* layout = handedOver<QVBoxLayout>(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    frame->view = owned<OnboardingView>(
        frame, bridge,
        [frame, afterDone = std::move(afterDone)] {
            // Closing clears current(), so afterDone runs with no window recorded and may show a
            // new one.
            frame->close();
            if (afterDone) {
                afterDone();
            }
        },
        OnboardingView::Step::profiles, tray);
    layout->addWidget(frame->view);
    // Sized before centring, so the centred rectangle uses the final size.
    fitToScreen(frame, QSize(OnboardingView::viewWidth, OnboardingView::viewHeight),
                QSize(OnboardingView::smallestWidth, OnboardingView::smallestHeight));
    revealFocusInScrollAreas(frame);
    // Centred on the primary screen's available area; without a screen the window stays where the
    // window manager puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect placed(QPoint(), frame->size());
        placed.moveCenter(screen->availableGeometry().center());
        frame->move(placed.topLeft());
    }
    current() = frame;
    bringForward(frame);
}

QWidget* window() {
    return current();
}

OnboardingView* view() {
    Frame* frame = current();
    // Null when no first-run window is open.
    return frame != nullptr ? frame->view : nullptr;
}

} // namespace twinlantern::ui::OnboardingWindow
