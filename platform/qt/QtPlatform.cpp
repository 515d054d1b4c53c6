/*
 * Lets Qt objects act as message targets under numeric handles, and backs the platform's
 * messaging, message boxes and event pump with Qt. A mutex-guarded registry maps each handle to
 * its object, a receiver child object, the handler and the widget's last seen caption and
 * visibility. Post queues a MessageEvent to the receiver, and Send calls the handler directly or
 * blocks on the receiver's thread; both end in MessageReceiver::Dispatch. The receiver also
 * filters the target's events to keep the caption and visibility current for the lookups.
 */
#include "QtPlatform.h"

#include "platform/EventPump.h"
#include "platform/NumberFormat.h"

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <map>
#include <mutex>

namespace {

// Registered once during static initialisation, so every MessageEvent carries a type id that no
// built-in Qt event uses.
const QEvent::Type MessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent {
public:
    explicit MessageEvent(WindowMessage m) : QEvent(MessageEventType), message(std::move(m)) {}
    WindowMessage message;
};

class MessageReceiver;

// object is a QPointer, so it reads null once the QObject is gone; Post, Send and the lookups
// treat such an entry as absent even before the destroyed handler erases it. receiver is owned by
// object as its Qt child, not by the entry.
struct TargetEntry {
    QPointer<QObject> object;
    MessageReceiver* receiver = nullptr;
    MessageHandler handler;
    std::string caption;
    bool shown = false;
};

std::mutex registryMutex;
std::map<WindowHandle, TargetEntry> registry;
// Only incremented under registryMutex, so each registration gets a new handle value; erased
// handles are not given out again.
WindowHandle nextHandle = 1;

class MessageReceiver : public QObject {
public:
    // Parenting to the target puts the receiver on the target's thread and deletes it with the
    // target; the filter lets eventFilter see the target's own events.
    MessageReceiver(QObject* target, WindowHandle handle) : QObject(target), handle_(handle) {
        target->installEventFilter(this);
    }
    WindowHandle Handle() const { return handle_; }

    // The handler is copied under the lock and called after the lock is released, so a handler may
    // Post, Send or register targets without blocking on the same mutex. An erased entry or an
    // empty handler yields 0.
    LRESULT Dispatch(const WindowMessage& message) {
        MessageHandler handler;
        {
            std::lock_guard lock(registryMutex);
            auto it = registry.find(handle_);
            if (it == registry.end())
                return 0;
            handler = it->second.handler;
        }
        return handler ? handler(message) : 0;
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() == MessageEventType) {
            // Posted messages have no caller waiting, so the handler's result is dropped.
            Dispatch(static_cast<MessageEvent*>(e)->message);
            return true;
        }
        return QObject::event(e);
    }

    // Each title change, show or hide re-reads the widget's current title and visibility into the
    // entry. Returning false lets the widget still receive every event.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            switch (e->type()) {
            case QEvent::WindowTitleChange:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::ShowToParent:
            case QEvent::HideToParent: {
                std::lock_guard lock(registryMutex);
                auto it = registry.find(handle_);
                if (it != registry.end()) {
                    it->second.caption = w->windowTitle().toStdString();
                    it->second.shown = w->isVisible();
                }
                break;
            }
            default:
                break;
            }
        }
        return false;
    }

private:
    WindowHandle handle_;
};

class QtMessageBackend : public MessageBackend {
public:
    bool Post(WindowHandle target, WindowMessage message) override {
        std::lock_guard lock(registryMutex);
        auto it = registry.find(target);
        // Fails for an unknown handle or a destroyed object; otherwise Qt's queue takes ownership
        // of the event and the handler runs later on the receiver's thread, in posting order.
        if (it == registry.end() || !it->second.object)
            return false;
        QCoreApplication::postEvent(it->second.receiver, new MessageEvent(std::move(message)));
        return true;
    }

    LRESULT Send(WindowHandle target, WindowMessage message) override {
        MessageReceiver* receiver = nullptr;
        {
            std::lock_guard lock(registryMutex);
            auto it = registry.find(target);
            if (it == registry.end() || !it->second.object)
                return 0;
            receiver = it->second.receiver;
        }
        // On the receiver's own thread the handler is called directly, because a blocking queued
        // call to the current thread would never return.
        if (QThread::currentThread() == receiver->thread())
            return receiver->Dispatch(message);
        LRESULT result = 0;
        // The guard covers the receiver being deleted between the lookup and the queued call, in
        // which case the result stays 0.
        QPointer<MessageReceiver> guard(receiver);
        QMetaObject::invokeMethod(
            receiver, [&] { result = guard ? guard->Dispatch(message) : 0; }, Qt::BlockingQueuedConnection);
        return result;
    }

    WindowHandle FindWindowByCaption(const std::string& caption) override {
        std::lock_guard lock(registryMutex);
        // Returns the lowest matching handle, that is the earliest registration among windows
        // sharing the caption; entries whose object is gone are skipped.
        for (auto& [handle, entry] : registry)
            if (entry.object && entry.caption == caption)
                return handle;
        return NoWindow;
    }

    bool IsWindowShown(WindowHandle target) override {
        std::lock_guard lock(registryMutex);
        auto it = registry.find(target);
        return it != registry.end() && it->second.object && it->second.shown;
    }
};

QMessageBox::Icon ToQtIcon(MbIcon icon) {
    switch (icon) {
    case MbIcon::Information:
        return QMessageBox::Information;
    case MbIcon::Warning:
        return QMessageBox::Warning;
    case MbIcon::Error:
        return QMessageBox::Critical;
    case MbIcon::Question:
        return QMessageBox::Question;
    // Any other value shows the box without an icon.
    default:
        return QMessageBox::NoIcon;
    }
}

int RunMessageBox(const MessageBoxRequest& request) {
    QMessageBox box(ToQtIcon(request.icon), QString::fromStdString(request.caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton, QApplication::activeWindow());
    switch (request.buttons) {
    case MbButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MbButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MbButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MbButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MbButtons::RetryCancel:
        box.setStandardButtons(QMessageBox::Retry | QMessageBox::Cancel);
        break;
    }
    // Anything other than OK, Yes, No or Retry, such as Cancel or closing the box with Esc,
    // becomes IDCANCEL.
    switch (box.exec()) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Retry:
        return IDRETRY;
    default:
        return IDCANCEL;
    }
}

} // namespace

WindowHandle RegisterMessageTarget(QObject* object, MessageHandler handler) {
    WindowHandle handle;
    {
        std::lock_guard lock(registryMutex);
        handle = nextHandle++;
    }
    // The receiver is made outside the lock; the entry is added afterwards, so a message for this
    // handle sent before that finds no entry and gets 0.
    auto* receiver = new MessageReceiver(object, handle);
    {
        std::lock_guard lock(registryMutex);
        TargetEntry entry;
        entry.object = object;
        entry.receiver = receiver;
        entry.handler = std::move(handler);
        if (auto* w = qobject_cast<QWidget*>(object)) {
            entry.caption = w->windowTitle().toStdString();
            entry.shown = w->isVisible();
        }
        registry[handle] = std::move(entry);
    }
    // With no context object the lambda runs on the thread destroying the object, erasing the
    // entry during destruction.
    QObject::connect(object, &QObject::destroyed, [handle] { UnregisterMessageTarget(handle); });
    return handle;
}

void UnregisterMessageTarget(WindowHandle handle) {
    std::lock_guard lock(registryMutex);
    // Erasing an unknown handle does nothing.
    registry.erase(handle);
}

int ShowQtMessageBox(const MessageBoxRequest& request) {
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object no box can be shown, and the answer is IDCANCEL.
    if (!app)
        return IDCANCEL;
    if (QThread::currentThread() == app->thread())
        return RunMessageBox(request);
    int answer = IDCANCEL;
    // Off the application's thread, the caller blocks until the box is answered on the
    // application's thread.
    QMetaObject::invokeMethod(
        app, [&] { answer = RunMessageBox(request); }, Qt::BlockingQueuedConnection);
    return answer;
}

void InstallQtPlatformServices() {
    // QApplication gave the C library the desktop's locale; files and the wire keep the point.
    KeepCNumbers();
    // Static, so the backend outlives every caller that holds the registered pointer.
    static QtMessageBackend backend;
    SetMessageBackend(&backend);
    SetMessageBoxHandler(ShowQtMessageBox);
    SetEventPump([](int maxMilliseconds) {
        QCoreApplication* app = QCoreApplication::instance();
        // The pump works only on the application's thread and does nothing when called from any
        // other; maxMilliseconds bounds how long one call processes events.
        if (app && QThread::currentThread() == app->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, maxMilliseconds);
    });
}
