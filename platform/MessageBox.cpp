/*
 * Holds one handler behind a mutex; ShowMessageBox copies it under the lock and calls it unlocked,
 * and without one DefaultMessageBox prints the box to stderr and answers with the first button.
 */
#include "MessageBox.h"

#include <cstdio>
#include <mutex>

const char* const ApplicationTitle = "VelmoraStudio";
const char* const MainFrameTitle = "VelmoraStudio(B734)";

namespace {
std::mutex handlerMutex;
MessageBoxHandler installedHandler;

int FirstButton(MbButtons buttons) {
    // YesNo and YesNoCancel answer IDYES, RetryCancel answers IDRETRY, Ok and OkCancel answer
    // IDOK.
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

int DefaultMessageBox(const MessageBoxRequest& request) {
    std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
    return FirstButton(request.buttons);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(handlerMutex);
    // The previous handler is returned so a caller can put it back later.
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
    // The handler runs outside the lock, so it may wait on a modal box or install another handler
    // without deadlock.
    return handler ? handler(request) : DefaultMessageBox(request);
}
