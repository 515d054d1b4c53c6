#pragma once
// The "Processing" window and the service that shows and closes it on TM_WAIT_WINDOW.
// Qt keeps every widget on the GUI thread, so the window lives there rather than on a thread of
// its own: any thread posts its requests (core/WaitWindow.h), and the long work runs on a worker
// (RunWithWaitWindow.h) while the GUI thread is free to animate the window.
#include <QDialog>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/WaitWindow.h"
#include "platform/Messaging.h"

class QLabel;

inline constexpr int WaitAnimationIntervalMs = 200;

// The wait window: its request's text as caption and the six-frame animation.
class WaitInterfaceDlg : public QDialog {
public:
    WaitInterfaceDlg();
    ~WaitInterfaceDlg() override;

    void Play();
    void Stop();
    bool IsPlaying() const { return timer_.isActive(); }
    int IntervalMs() const { return timer_.interval(); }
    int CurrentFrame() const { return frame_; }
    // Frames advanced since the window was made; readable from any thread.
    int AnimationTicks() const { return ticks_.load(); }
    // Called on every frame advance (GUI thread).
    void SetTickObserver(std::function<void()> observer) { observer_ = std::move(observer); }

protected:
    // It goes away when its sender's work ends, not when the user asks.
    void reject() override {}
    void closeEvent(QCloseEvent* event) override;

private:
    void Advance();

    QLabel* animation_ = nullptr;
    std::vector<QPixmap> frames_;
    QTimer timer_;
    int frame_ = 0;
    std::atomic<int> ticks_{0};
    std::function<void()> observer_;
};

// Registers itself as the WaitWindowThread message target on construction (on the GUI thread,
// after the application object exists) and withdraws on destruction, closing an open window.
class WaitWindowService : public QObject {
public:
    explicit WaitWindowService(QObject* parent = nullptr);
    ~WaitWindowService() override;

    WindowHandle Handle() const { return handle_; }
    // The open window, or null.
    WaitInterfaceDlg* Window() const { return window_.get(); }
    // The copy of the last show request.
    const WaitWindowRequest& Request() const { return request_; }
    // Frames advanced by every window this service showed; readable from any thread.
    int AnimationTicks() const { return ticks_.load(); }

    void Show(const WaitWindowRequest& request);
    // Does nothing when no window is open.
    void Close();

private:
    LRESULT OnWaitWindow(const WindowMessage& message);

    WindowHandle handle_ = NoWindow;
    std::unique_ptr<WaitInterfaceDlg> window_;
    WaitWindowRequest request_{"Process schedule", 0, 0};
    std::atomic<int> ticks_{0};
};
