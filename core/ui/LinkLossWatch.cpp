#include "core/ui/LinkLossWatch.h"

#include <memory>

#include "core/LinkLostPath.h"
#include "core/ProgramState.h"
#include "platform/qt/QtPlatform.h"

namespace {
// A child of the window: the message target and the listener go with it.
class LinkLossWatch : public QObject {
public:
    LinkLossWatch(QWidget* window, std::function<void()> onLost) : QObject(window), onLost_(std::move(onLost)) {
        const WindowHandle handle = RegisterMessageTarget(this, [this](const WindowMessage& m) -> LRESULT {
            // A notice that comes after the port was opened again speaks of a link already gone;
            // acting on it would close the new one.
            if (IsLinkLostMessage(m) && onLost_ && !PortOpen)
                onLost_();
            return 0;
        });
        listener_ = std::make_unique<LinkLossListener>(handle);
    }

private:
    std::function<void()> onLost_;
    std::unique_ptr<LinkLossListener> listener_;
};
} // namespace

void WatchForLinkLoss(QWidget* window, std::function<void()> onLost) {
    new LinkLossWatch(window, std::move(onLost));
}
