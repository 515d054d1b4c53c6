#pragma once
// The last step of the link-lost path for a window: it closes from the event loop, after the
// path's box, since the loss may be met inside one of the window's own handlers.
#include <QMetaObject>
#include <QPointer>
#include <functional>

template <class W, class Close> std::function<void()> QueuedClose(W* window, Close close) {
    QPointer<W> self(window);
    return [self, close] {
        QMetaObject::invokeMethod(
            self.data(),
            [self, close] {
                if (self)
                    (self.data()->*close)();
            },
            Qt::QueuedConnection);
    };
}
