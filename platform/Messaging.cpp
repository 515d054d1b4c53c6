/*
 * Sends window messages through a backend pointer callers install; without one, a single
 * RecordingMessageBackend stands in, storing each post and send as an entry and answering window
 * lookups from fake windows that tests add. The free functions refuse NoWindow before any backend
 * sees the message.
 */
#include "Messaging.h"

#include <atomic>

namespace {
// Read and written without a lock; the pointer is not owned, so an installed backend must outlive
// its use.
std::atomic<MessageBackend*> installedBackend{nullptr};
}

RecordingMessageBackend& DefaultRecordingBackend() {
    // Built on first use and shared by every caller that finds no installed backend.
    static RecordingMessageBackend backend;
    return backend;
}

void SetMessageBackend(MessageBackend* backend) { installedBackend.store(backend); }

MessageBackend& CurrentMessageBackend() {
    MessageBackend* backend = installedBackend.load();
    return backend ? *backend : DefaultRecordingBackend();
}

bool PostMessageTo(WindowHandle target, unsigned message, WPARAM wParam, LPARAM lParam, std::any payload) {
    // NoWindow gives false for a post and 0 for a send, and nothing is recorded.
    if (target == NoWindow)
        return false;
    return CurrentMessageBackend().Post(target, WindowMessage{message, wParam, lParam, std::move(payload)});
}

LRESULT SendMessageTo(WindowHandle target, unsigned message, WPARAM wParam, LPARAM lParam, std::any payload) {
    if (target == NoWindow)
        return 0;
    return CurrentMessageBackend().Send(target, WindowMessage{message, wParam, lParam, std::move(payload)});
}

WindowHandle FindWindowByCaption(const std::string& caption) {
    return CurrentMessageBackend().FindWindowByCaption(caption);
}

bool IsWindowShown(WindowHandle target) { return target != NoWindow && CurrentMessageBackend().IsWindowShown(target); }

// Entries are flagged false for a post and true for a send; Send always returns 0.
bool RecordingMessageBackend::Post(WindowHandle target, WindowMessage message) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{target, std::move(message), false});
    return true;
}

LRESULT RecordingMessageBackend::Send(WindowHandle target, WindowMessage message) {
    std::lock_guard lock(mutex_);
    entries_.push_back(Entry{target, std::move(message), true});
    return 0;
}

WindowHandle RecordingMessageBackend::FindWindowByCaption(const std::string& caption) {
    std::lock_guard lock(mutex_);
    // The first fake window with the caption wins.
    for (const auto& w : windows_)
        if (w.caption == caption)
            return w.handle;
    return NoWindow;
}

bool RecordingMessageBackend::IsWindowShown(WindowHandle target) {
    std::lock_guard lock(mutex_);
    // A handle that no fake window has gives false.
    for (const auto& w : windows_)
        if (w.handle == target)
            return w.shown;
    return false;
}

std::vector<RecordingMessageBackend::Entry> RecordingMessageBackend::Take() {
    std::lock_guard lock(mutex_);
    std::vector<Entry> out;
    // Swapping empties the log under the same lock, so no entry is lost or returned twice.
    out.swap(entries_);
    return out;
}

std::vector<RecordingMessageBackend::Entry> RecordingMessageBackend::Snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

void RecordingMessageBackend::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    // Clears the fake windows as well as the log.
    windows_.clear();
}

void RecordingMessageBackend::AddFakeWindow(const std::string& caption, WindowHandle handle, bool shown) {
    std::lock_guard lock(mutex_);
    windows_.push_back(FakeWindow{caption, handle, shown});
}
