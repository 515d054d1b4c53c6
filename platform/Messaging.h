#pragma once
// Window and thread messages with fixed numbers, as the windows of the program exchange them.
// The core posts through this interface without knowing the GUI; the GUI installs a backend
// that queues a Qt event to the target window's thread. Without a backend, posts are recorded
// (see RecordingMessageBackend) so the core can be tested without a display.
#include <any>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

// A registered window or message target; 0 is "no window".
using WindowHandle = std::uint32_t;
constexpr WindowHandle NoWindow = 0;

struct WindowMessage {
    unsigned message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::any payload; // data passed by value with the message
};

class MessageBackend {
public:
    virtual ~MessageBackend() = default;
    // Queues the message; false when the target does not exist.
    virtual bool Post(WindowHandle target, WindowMessage message) = 0;
    // Runs the target's handler before it returns (blocking the caller when on another thread).
    virtual LRESULT Send(WindowHandle target, WindowMessage message) = 0;
    // The first registered window whose caption is exactly this text, or NoWindow.
    virtual WindowHandle FindWindowByCaption(const std::string& caption) = 0;
    virtual bool IsWindowShown(WindowHandle target) = 0;
};

// Installs the backend (not owned); nullptr restores the recording default.
void SetMessageBackend(MessageBackend* backend);
MessageBackend& CurrentMessageBackend();

bool PostMessageTo(WindowHandle target, unsigned message, WPARAM wParam = 0, LPARAM lParam = 0, std::any payload = {});
LRESULT SendMessageTo(WindowHandle target, unsigned message, WPARAM wParam = 0, LPARAM lParam = 0,
                      std::any payload = {});
WindowHandle FindWindowByCaption(const std::string& caption);
bool IsWindowShown(WindowHandle target);

// The default backend: records every post and send, answers sends with 0, finds nothing.
// Tests of the core read what was posted from it.
class RecordingMessageBackend : public MessageBackend {
public:
    struct Entry {
        WindowHandle target;
        WindowMessage message;
        bool sent;
    };
    bool Post(WindowHandle target, WindowMessage message) override;
    LRESULT Send(WindowHandle target, WindowMessage message) override;
    WindowHandle FindWindowByCaption(const std::string& caption) override;
    bool IsWindowShown(WindowHandle target) override;

    std::vector<Entry> Take(); // returns and clears what was recorded
    std::vector<Entry> Snapshot() const;
    void Clear();

    // Captions the test pretends are open: (caption, handle, shown).
    void AddFakeWindow(const std::string& caption, WindowHandle handle, bool shown);

private:
    struct FakeWindow {
        std::string caption;
        WindowHandle handle;
        bool shown;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> entries_;
    std::vector<FakeWindow> windows_;
};

RecordingMessageBackend& DefaultRecordingBackend();
