#pragma once
// Waiting for the GUI in tests: events are processed until the condition holds. The bound only
// keeps a broken build from hanging; no test depends on how fast anything happens.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

template <typename Condition>
bool ProcessEventsUntil(Condition condition, int boundMs = 120000) {
    QElapsedTimer elapsed;
    elapsed.start();
    while (!condition()) {
        if (elapsed.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

inline void ProcessPendingEvents() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}
