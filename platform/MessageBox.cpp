#include "MessageBox.h"

#include <cstdio>
#include <mutex>

const char* const ApplicationTitle = "VelmoraStudio";
const char* const MainFrameTitle = "VelmoraStudio(B734)";

namespace {
std::mutex handlerMutex;
MessageBoxHandler installedHandler;

int FirstButton(MbButtons buttons) {
    switch (buttons) {
    case MbButtons::YesNo:
    case MbButtons::YesNoCancel:
        return IDYES;
    case MbButtons::RetryCancel:
        return IDRETRY;
    default:
        return IDOK;
    }
}
} // namespace

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(handlerMutex);
    MessageBoxHandler previous = std::move(installedHandler);
    installedHandler = std::move(handler);
    return previous;
}

int ShowMessageBox(const std::string& text, const std::string& caption, MbIcon icon, MbButtons buttons) {
    MessageBoxHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = installedHandler;
    }
    MessageBoxRequest request{text, caption, icon, buttons};
    if (handler)
        return handler(request);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    return FirstButton(buttons);
}
