#pragma once
// Runs a long piece of work on a worker thread while the wait window shows, and hands its
// result (or its exception, such as a vanished serial port) back to the calling thread.
//
// On the GUI thread the call returns when the work is done, so its caller reads the result on
// the next line; meanwhile the GUI thread keeps painting, animating and delivering posted messages, but
// takes no user input. Called on any other thread it shows the window, runs the work in place
// and closes the window. Without a wait-window service the work simply runs.
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/WaitWindow.h"

namespace WaitWindowDetail {
bool OnGuiThread();
void ShowNow(const WaitWindowRequest& request);
void CloseNow();
// Runs job on a worker thread; returns when it has finished (GUI thread only).
void RunOnWorker(const std::function<void()>& job);
} // namespace WaitWindowDetail

// Runs job on a worker thread without the wait window: the GUI thread keeps painting but takes
// no user input until the job is done (GUI thread only).
inline void RunOffGuiThread(const std::function<void()>& job) {
    WaitWindowDetail::RunOnWorker(job);
}

template <typename Work>
auto RunWithWaitWindow(const WaitWindowRequest& request, Work&& work) -> std::invoke_result_t<Work&> {
    using Result = std::invoke_result_t<Work&>;
    struct Closer {
        ~Closer() { WaitWindowDetail::CloseNow(); }
    };
    WaitWindowDetail::ShowNow(request);
    Closer closer;
    if (!WaitWindowDetail::OnGuiThread())
        return work();

    std::exception_ptr error;
    if constexpr (std::is_void_v<Result>) {
        WaitWindowDetail::RunOnWorker([&] {
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<Result> result;
        WaitWindowDetail::RunOnWorker([&] {
            try {
                result.emplace(work());
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}
