/*
 * Tests the window message layer. RegisterMessageTarget binds a handler to a widget and returns a
 * WindowHandle. PostMessageTo queues a message for the GUI thread, while SendMessageTo waits until
 * the handler has run and returns its result. Handlers run on the GUI thread, posts keep their
 * order, payloads are copied when posted, and windows are found by title and visibility. A
 * destroyed widget's handle takes no more messages. ProcessEventsUntil pumps the event loop until
 * a condition holds.
 */
#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWidget>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "core/Messages.h"
#include "tests/support/QtWait.h"
#include "platform/Messaging.h"
#include "platform/qt/QtPlatform.h"


TEST(Messaging, PostsFromWorkerArriveOnGuiThreadInOrder) {
    QWidget window;
    std::vector<WPARAM> received;
    bool allOnGuiThread = true;
    // The thread is checked on every call, and one failure keeps the flag false.
    WindowHandle h = RegisterMessageTarget(&window, [&](const WindowMessage& m) -> LRESULT {
        allOnGuiThread = allOnGuiThread && QThread::currentThread() == qApp->thread();
        EXPECT_EQ(m.message, WM_CONNECTION_STATE);
        received.push_back(m.wParam);
        return 0;
    });
    std::thread worker([h] {
        for (WPARAM i = 0; i < 200; ++i)
            ASSERT_TRUE(PostMessageTo(h, WM_CONNECTION_STATE, i, 7));
    });
    worker.join();
    ProcessEventsUntil([&] { return received.size() == 200; });
    ASSERT_EQ(received.size(), 200u);
    for (WPARAM i = 0; i < 200; ++i)
        EXPECT_EQ(received[i], i);
    EXPECT_TRUE(allOnGuiThread);
}

TEST(Messaging, SendFromWorkerRunsHandlerBeforeReturning) {
    QWidget window;
    std::atomic<int> handled{0};
    WindowHandle h = RegisterMessageTarget(&window, [&](const WindowMessage& m) -> LRESULT {
        EXPECT_EQ(QThread::currentThread(), qApp->thread());
        ++handled;
        return static_cast<LRESULT>(m.wParam + m.lParam);
    });
    LRESULT result = -1;
    int handledWhenReturned = -1;
    std::thread worker([&] {
        // The worker blocks until the GUI thread runs the handler, so it gets 40 + 2 = 42 and
        // handled is already 1.
        result = SendMessageTo(h, WM_LINK_STATUS, 40, 2);
        handledWhenReturned = handled.load();
    });
    // The worker cannot finish until the GUI thread processes events, so joining it first would
    // deadlock.
    ProcessEventsUntil([&] { return handledWhenReturned >= 0; });
    worker.join();
    EXPECT_EQ(result, 42);
    EXPECT_EQ(handledWhenReturned, 1);
    // On the GUI thread the handler runs directly.
    EXPECT_EQ(SendMessageTo(h, WM_LINK_STATUS, 1, 1), 2);
}

TEST(Messaging, PayloadTravelsByValue) {
    QWidget window;
    std::string seen;
    WindowHandle h = RegisterMessageTarget(&window, [&](const WindowMessage& m) -> LRESULT {
        seen = std::any_cast<std::string>(m.payload);
        return 0;
    });
    {
        std::string text = "Processing";
        // The string travels as a std::any payload, so the later change to text never reaches the
        // handler.
        PostMessageTo(h, TM_WAIT_WINDOW, 0, 0, text);
        text = "changed after posting";
    }
    ProcessEventsUntil([&] { return !seen.empty(); });
    EXPECT_EQ(seen, "Processing");
}

TEST(Messaging, WindowsAreFoundByCaptionAndVisibility) {
    QWidget jog;
    jog.setWindowTitle("Trial operation");
    WindowHandle h = RegisterMessageTarget(&jog, [](const WindowMessage&) -> LRESULT { return 0; });
    EXPECT_EQ(FindWindowByCaption("Trial operation"), h);
    EXPECT_EQ(FindWindowByCaption("Gain adjustment"), NoWindow);
    // IsWindowShown follows show and hide. After a title change, only the new caption finds the
    // window.
    EXPECT_FALSE(IsWindowShown(h));
    jog.show();
    EXPECT_TRUE(IsWindowShown(h));
    jog.hide();
    EXPECT_FALSE(IsWindowShown(h));
    jog.setWindowTitle("Renamed");
    EXPECT_EQ(FindWindowByCaption("Trial operation"), NoWindow);
    EXPECT_EQ(FindWindowByCaption("Renamed"), h);
}

TEST(Messaging, DestroyedWindowNoLongerReceives) {
    WindowHandle h;
    {
        QWidget window;
        window.setWindowTitle("Short lived");
        h = RegisterMessageTarget(&window, [](const WindowMessage&) -> LRESULT { return 1; });
        EXPECT_TRUE(PostMessageTo(h, WM_USER + 1));
    }
    QCoreApplication::processEvents(); // the pending post must not reach a deleted handler
    // Once the widget is gone, a post fails, a send returns 0 without any handler, and the caption
    // is no longer found.
    EXPECT_FALSE(PostMessageTo(h, WM_USER + 1));
    EXPECT_EQ(SendMessageTo(h, WM_USER + 1), 0);
    EXPECT_EQ(FindWindowByCaption("Short lived"), NoWindow);
    EXPECT_FALSE(PostMessageTo(NoWindow, WM_USER + 1));
}
