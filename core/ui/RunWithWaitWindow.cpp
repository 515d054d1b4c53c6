#include "RunWithWaitWindow.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <thread>

#include "core/Messages.h"
#include "core/ProgramState.h"

namespace WaitWindowDetail {

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

// On the GUI thread the service's handler runs at once, so the window is up before the work
// starts and gone when the result is handed back; elsewhere the request is posted.
void ShowNow(const WaitWindowRequest& request) {
    if (OnGuiThread())
        SendMessageTo(WaitWindowThread, TM_WAIT_WINDOW, 0, 0, request);
    else
        ShowWaitWindow(request);
}

void CloseNow() {
    if (OnGuiThread())
        SendMessageTo(WaitWindowThread, TM_WAIT_WINDOW, 1, 1);
    else
        CloseWaitWindow();
}

void RunOnWorker(const std::function<void()>& job) {
    QEventLoop loop;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        job();
        done = true;
        // Queued: it is delivered once the loop runs, or dropped with the loop when the work
        // ended before the loop started.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    worker.join();
}

} // namespace WaitWindowDetail
