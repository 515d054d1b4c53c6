/*
 * Drives the wait window through its message service. A WaitWindowService publishes its handle in
 * WaitWindowThread, and ShowWaitWindow and CloseWaitWindow post requests to that handle from any
 * thread. The service then makes, moves, reuses and closes one WaitInterfaceDlg on the GUI thread.
 * Requests are queued, so each test runs the event loop before checking. RunWithWaitWindow wraps a
 * piece of work in a show and a close, and the artwork test checks the animation frames and the
 * hint icon.
 */
#include <QApplication>
#include <QImage>
#include <QScreen>
#include <atomic>
#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <thread>

#include "tests/support/QtWait.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/WaitWindow.h"
#include "core/ui/RunWithWaitWindow.h"
#include "core/ui/WaitArtwork.h"
#include "core/ui/WaitWindowService.h"

namespace {

// Topmost here means the window carries Qt's stay-on-top flag.
bool IsTopmost(QWidget* w) {
    return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

QPoint ScreenCentre() {
    return QGuiApplication::primaryScreen()->availableGeometry().center();
}

// Allows one pixel of difference on each axis between the frame's centre and the centre of the
// available screen area.
void ExpectCentred(QWidget* w) {
    QPoint centre = w->frameGeometry().center();
    EXPECT_LE(std::abs(centre.x() - ScreenCentre().x()), 1);
    EXPECT_LE(std::abs(centre.y() - ScreenCentre().y()), 1);
}

// While the service lives, its handle is the target of wait requests. Its destructor puts NoWindow
// back in WaitWindowThread, and from then on requests are dropped without effect.
TEST(WaitWindow, ServiceBecomesTheTargetOfWaitRequestsAndWithdrawsWhenGone) {
    {
        WaitWindowService service;
        EXPECT_NE(service.Handle(), NoWindow);
        EXPECT_EQ(WaitWindowThread.load(), service.Handle());
        ShowWaitWindow({"Importing parameter file", 0, 0});
        ASSERT_TRUE(ProcessEventsUntil([&] { return service.Window() && service.Window()->isVisible(); }));
    }
    EXPECT_EQ(WaitWindowThread.load(), NoWindow);
    // With no service the requests go nowhere and nothing breaks.
    ShowWaitWindow({"Importing parameter file", 0, 0});
    CloseWaitWindow();
    ProcessPendingEvents();
}

// A request at (0, 0) means no position: the window is centred on the available area, is not kept
// on top, and starts its animation at once.
TEST(WaitWindow, CaptionIsTheRequestTextAndPositionZeroCentresIt) {
    WaitWindowService service;
    ShowWaitWindow({"Exporting parameter file", 0, 0});
    ASSERT_TRUE(ProcessEventsUntil([&] { return service.Window() && service.Window()->isVisible(); }));
    WaitInterfaceDlg* window = service.Window();
    EXPECT_EQ(window->windowTitle().toStdString(), "Exporting parameter file");
    EXPECT_FALSE(IsTopmost(window));
    ExpectCentred(window);
    EXPECT_TRUE(window->IsPlaying());
    EXPECT_EQ(service.Request().text, "Exporting parameter file");
}

// A given position becomes the frame's top-left corner and keeps the window on top. The window's
// size is the animation frame plus 10 pixels in each direction.
TEST(WaitWindow, APositionPlacesTheTopLeftCornerThereAndKeepsItOnTop) {
    WaitWindowService service;
    ShowWaitWindow({"The drive is restarting", 400, 300});
    ASSERT_TRUE(ProcessEventsUntil([&] { return service.Window() && service.Window()->isVisible(); }));
    WaitInterfaceDlg* window = service.Window();
    EXPECT_EQ(window->frameGeometry().topLeft(), QPoint(400, 300));
    EXPECT_TRUE(IsTopmost(window));
    EXPECT_EQ(window->size(), QSize(WaitAnimationFrameWidth + 10, WaitAnimationFrameHeight + 10));
}

// Closes with no window open are ignored, and a second close after a real one is ignored too.
TEST(WaitWindow, ACloseWithoutAShowDoesNothing) {
    WaitWindowService service;
    CloseWaitWindow();
    CloseWaitWindow();
    ProcessPendingEvents();
    EXPECT_EQ(service.Window(), nullptr);
    // The service still works afterwards, and a second close after a show is harmless too.
    ShowWaitWindow({"A", 0, 0});
    ProcessPendingEvents();
    ASSERT_NE(service.Window(), nullptr);
    CloseWaitWindow();
    CloseWaitWindow();
    ProcessPendingEvents();
    EXPECT_EQ(service.Window(), nullptr);
}

// Each show after the first retitles and re-places the same window. Going back to (0, 0) also
// drops the stay-on-top flag and centres the window again.
TEST(WaitWindow, ASecondShowReusesTheOpenWindow) {
    WaitWindowService service;
    ShowWaitWindow({"First", 0, 0});
    ProcessPendingEvents();
    WaitInterfaceDlg* first = service.Window();
    ASSERT_NE(first, nullptr);

    ShowWaitWindow({"Second", 400, 300});
    ProcessPendingEvents();
    ASSERT_TRUE(ProcessEventsUntil([&] { return service.Window() && service.Window()->isVisible(); }));
    EXPECT_EQ(service.Window(), first);
    EXPECT_EQ(first->windowTitle().toStdString(), "Second");
    EXPECT_TRUE(IsTopmost(first));
    EXPECT_EQ(first->frameGeometry().topLeft(), QPoint(400, 300));

    ShowWaitWindow({"Third", 0, 0});
    ProcessPendingEvents();
    ASSERT_TRUE(ProcessEventsUntil([&] { return service.Window() && service.Window()->isVisible(); }));
    EXPECT_EQ(service.Window(), first);
    EXPECT_FALSE(IsTopmost(first));
    ExpectCentred(first);

    // One close is enough: no window is left behind.
    CloseWaitWindow();
    ProcessPendingEvents();
    EXPECT_EQ(service.Window(), nullptr);
}

// A TM_WAIT_WINDOW whose first argument is 2, and a message of another kind, both leave the
// service without a window.
TEST(WaitWindow, OtherRequestsAreIgnored) {
    WaitWindowService service;
    PostMessageTo(service.Handle(), TM_WAIT_WINDOW, 2, 0);
    PostMessageTo(service.Handle(), WM_CONNECTION_STATE, 0, 0);
    ProcessPendingEvents();
    EXPECT_EQ(service.Window(), nullptr);
    // A show without a request shows the last request again ("Process schedule" at first).
    PostMessageTo(service.Handle(), TM_WAIT_WINDOW, 0, 0);
    ProcessPendingEvents();
    ASSERT_NE(service.Window(), nullptr);
    EXPECT_EQ(service.Window()->windowTitle().toStdString(), "Process schedule");
}

// The requests come from a thread with no event loop, yet the window is still made and closed on
// the GUI thread that runs the service.
TEST(WaitWindowThreads, RequestsFromAWorkerThreadShowAndCloseTheWindow) {
    WaitWindowService service;
    std::thread([] { ShowWaitWindow({"From a worker", 0, 0}); }).join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return service.Window() && service.Window()->isVisible(); }));
    EXPECT_EQ(service.Window()->windowTitle().toStdString(), "From a worker");
    std::thread([] { CloseWaitWindow(); }).join();
    ASSERT_TRUE(ProcessEventsUntil([&] { return service.Window() == nullptr; }));
}

// The frame index advances once per 200 ms tick and wraps with a modulo. Eight samples are
// collected, so the check covers the step from the last frame back to frame 0 whenever the frame
// count is below eight.
TEST(WaitWindow, AnimationStepsThroughItsSixFramesInOrder) {
    WaitWindowService service;
    ShowWaitWindow({"Frames", 0, 0});
    ProcessPendingEvents();
    WaitInterfaceDlg* window = service.Window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->IntervalMs(), 200);
    std::vector<int> seen{window->CurrentFrame()};
    ASSERT_TRUE(ProcessEventsUntil([&] {
        if (window->CurrentFrame() != seen.back())
            seen.push_back(window->CurrentFrame());
        return seen.size() >= 8;
    }));
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], (seen[i - 1] + 1) % WaitAnimationFrameCount) << i;
}

// Called on the GUI thread, RunWithWaitWindow moves the work to another thread and keeps the GUI
// loop running, so animation ticks accumulate while the work sleeps. The loop waits for one full
// cycle plus one tick and gives up after 20000 sleeps of about 1 ms.
TEST(WaitWindowThreads, AnimatesWhileTheWorkRunsAndHandsTheResultBack) {
    WaitWindowService service;
    Qt::HANDLE gui = QThread::currentThreadId();
    std::atomic<bool> workOnGuiThread{true};
    std::atomic<bool> windowShownDuringWork{false};
    int result = RunWithWaitWindow({"Reading parameters", 0, 0}, [&] {
        workOnGuiThread = QThread::currentThreadId() == gui;
        // The window was made on the GUI thread before the work started and stays until it ends.
        windowShownDuringWork = service.Window() != nullptr;
        // A full cycle of the animation passes while the work runs on its own thread.
        int start = service.AnimationTicks();
        for (int i = 0; i < 20000 && service.AnimationTicks() - start < WaitAnimationFrameCount + 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return service.AnimationTicks() - start;
    });
    EXPECT_FALSE(workOnGuiThread);
    EXPECT_TRUE(windowShownDuringWork);
    EXPECT_GE(result, WaitAnimationFrameCount + 1);
    EXPECT_EQ(service.Window(), nullptr) << "the window is closed when the result comes back";
}

// The exception thrown by the work is rethrown to the caller, and the window is already closed
// when it arrives.
TEST(WaitWindowThreads, AnExceptionOfTheWorkReachesTheCallerAndClosesTheWindow) {
    WaitWindowService service;
    EXPECT_THROW(RunWithWaitWindow({"Failing", 0, 0}, []() -> void { throw std::runtime_error("port gone"); }),
                 std::runtime_error);
    EXPECT_EQ(service.Window(), nullptr);
}

// Requires that no earlier test left a service registered. With none, the work still runs and its
// result comes back unchanged.
TEST(WaitWindowThreads, WithoutAServiceTheWorkStillRuns) {
    ASSERT_EQ(WaitWindowThread.load(), NoWindow);
    EXPECT_EQ(RunWithWaitWindow({"Nobody shows this", 0, 0}, [] { return std::string("done"); }), "done");
}

// On a thread other than the GUI thread, the work runs in place and the show and close requests
// are only posted. After the join, one pass of the event loop handles both in order, leaving no
// window and the worker's text as the last request.
TEST(WaitWindowThreads, CalledOnAWorkerItRunsInPlaceWithTheWindowShown) {
    WaitWindowService service;
    std::atomic<bool> sameThread{false};
    std::thread worker([&] {
        auto id = std::this_thread::get_id();
        RunWithWaitWindow({"Worker side", 0, 0}, [&] { sameThread = std::this_thread::get_id() == id; });
    });
    // The worker posts show and close; the GUI thread sees both in order.
    worker.join();
    EXPECT_TRUE(sameThread);
    ProcessPendingEvents();
    EXPECT_EQ(service.Window(), nullptr);
    EXPECT_EQ(service.Request().text, "Worker side");
}

// Each frame has the animation size, a transparent top-left pixel and raw bytes unlike every other
// frame. The 24-pixel hint icon is opaque near the middle of its top edge and transparent at the
// middle of its left edge.
TEST(WaitArtwork, SixDistinctFramesOnATransparentGround) {
    std::vector<QPixmap> frames = WaitAnimationFrames();
    ASSERT_EQ(frames.size(), std::size_t(WaitAnimationFrameCount));
    std::set<QByteArray> distinct;
    for (const QPixmap& frame : frames) {
        EXPECT_EQ(frame.size(), QSize(WaitAnimationFrameWidth, WaitAnimationFrameHeight));
        QImage image = frame.toImage();
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        distinct.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
    }
    EXPECT_EQ(distinct.size(), frames.size());
    QImage icon = ProgressHintIcon(24).toImage();
    EXPECT_EQ(icon.size(), QSize(24, 24));
    EXPECT_GT(qAlpha(icon.pixel(12, 3)), 0);
    EXPECT_EQ(qAlpha(icon.pixel(0, 12)), 0);
}

} // namespace
