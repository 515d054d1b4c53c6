#include "shell/TerminationSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "shell/MainFrame.h"

namespace {
sigset_t TerminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}
} // namespace

void BlockTerminationSignals() {
    sigset_t set = TerminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignalWatcher::TerminationSignalWatcher(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
    sigset_t set = TerminationSet();
    fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0) {
        // Nobody would read them: they end the program the default way instead of never.
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { ReadSignals(); });
}

TerminationSignalWatcher::~TerminationSignalWatcher() {
    delete notifier_;
    if (fd_ >= 0)
        close(fd_);
}

void TerminationSignalWatcher::ReadSignals() {
    signalfd_siginfo info{};
    while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
        if (onSignal_)
            onSignal_(static_cast<int>(info.ssi_signo));
}

void CloseProgramAsExit() {
    // A modal window runs an event loop of its own inside the one below it; each is closed and
    // the next step waits until its loop has returned.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->close();
        QTimer::singleShot(10, [] { CloseProgramAsExit(); });
        return;
    }
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        QTimer::singleShot(10, [] { CloseProgramAsExit(); });
        return;
    }
    if (CMainFrame* frame = CMainFrame::Instance()) {
        // A trial window's close may wait for running drive work or show a box (a write-back the
        // drive did not take): until the frame's close has gone through, the next look closes
        // whatever box stands and asks again.
        QTimer::singleShot(10, frame, [frame] {
            if (!frame->CloseHandled())
                CloseProgramAsExit();
        });
        frame->close();
    } else
        QCoreApplication::quit();
}
