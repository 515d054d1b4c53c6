/*
 * Shows and closes the wait window on the GUI thread in answer to TM_WAIT_WINDOW messages. These
 * are sent to the handle the service publishes in WaitWindowThread. WaitInterfaceDlg is the window
 * itself: a timer steps it through the six frames and counts ticks, which the service also counts
 * through an observer. Each Show reuses a window that is already open, while Close destroys it, so
 * the next Show builds a new one.
 */
#include "WaitWindowService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QScreen>
#include <any>

#include "WaitArtwork.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "platform/qt/QtPlatform.h"

WaitInterfaceDlg::WaitInterfaceDlg()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), frames_(WaitAnimationFrames()) {
    setWindowTitle("Processing");
    constexpr int margin = 5;
    animation_ = new QLabel(this);
    animation_->setGeometry(margin, margin, WaitAnimationFrameWidth, WaitAnimationFrameHeight);
    animation_->setPixmap(frames_[0]);
    // The size is 450 × 24: the 440 × 14 frame with a 5-pixel margin round it.
    setFixedSize(WaitAnimationFrameWidth + 2 * margin, WaitAnimationFrameHeight + 2 * margin);
    timer_.setInterval(WaitAnimationIntervalMs);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Advance(); });
}

WaitInterfaceDlg::~WaitInterfaceDlg() = default;

void WaitInterfaceDlg::Play() {
    if (!timer_.isActive())
        timer_.start();
}

void WaitInterfaceDlg::Stop() {
    timer_.stop();
}

void WaitInterfaceDlg::closeEvent(QCloseEvent* event) {
    // A close that comes from the window system, such as the title bar's button, is ignored; only
    // a close the program itself asks for goes through.
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void WaitInterfaceDlg::Advance() {
    // Cycles through frames 0 to 5, then starts again at 0.
    frame_ = (frame_ + 1) % WaitAnimationFrameCount;
    animation_->setPixmap(frames_[frame_]);
    ticks_.fetch_add(1);
    if (observer_)
        observer_();
}

WaitWindowService::WaitWindowService(QObject* parent) : QObject(parent) {
    handle_ = RegisterMessageTarget(this, [this](const WindowMessage& message) { return OnWaitWindow(message); });
    WaitWindowThread = handle_;
}

WaitWindowService::~WaitWindowService() {
    WindowHandle mine = handle_;
    // Clears the published handle only while it is still this service's own, so a handle published
    // by a later service stays in place.
    WaitWindowThread.compare_exchange_strong(mine, NoWindow);
    Close();
}

LRESULT WaitWindowService::OnWaitWindow(const WindowMessage& message) {
    if (message.message != TM_WAIT_WINDOW)
        return 0;
    // wParam 0 shows the window, 1 closes it, and any other value does nothing; the answer is
    // always 0.
    if (message.wParam == 0) {
        const auto* request = std::any_cast<WaitWindowRequest>(&message.payload);
        // A show without a request shows the last one again.
        Show(request ? *request : request_);
    } else if (message.wParam == 1) {
        Close();
    }
    return 0;
}

void WaitWindowService::Show(const WaitWindowRequest& request) {
    // A second show while the window is open takes the new text and place in the same window,
    // so no window is ever left behind without a close to come.
    if (!window_) {
        window_ = std::make_unique<WaitInterfaceDlg>();
        window_->SetTickObserver([this] { ticks_.fetch_add(1); });
    }
    request_ = request;
    WaitInterfaceDlg* window = window_.get();
    window->setWindowTitle(QString::fromStdString(request_.text));
    // A request at (0, 0) counts as unplaced and is centred instead; a placed window stays on top
    // of other windows.
    const bool placed = request_.x != 0 || request_.y != 0;
    // Set before show(), because changing window flags on a shown widget hides it.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, placed);
    // Placed once shown: only then does the frame around the window have its size.
    window->show();
    if (placed) {
        window->move(request_.x, request_.y);
    } else {
        QScreen* screen = nullptr;
        // Centres the window on the screen of the active window other than itself, or on the
        // primary screen when there is none.
        if (QWidget* active = QApplication::activeWindow(); active && active != window)
            screen = active->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            QRect frame = window->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->raise();
    window->Play();
}

void WaitWindowService::Close() {
    if (!window_)
        return;
    window_->Stop();
    window_->hide();
    window_.reset();
}
