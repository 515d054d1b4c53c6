#pragma once
// Waiting in Qt-free tests for what another thread does. The bound only keeps a broken build
// from hanging; no test depends on how fast anything happens.
#include <chrono>
#include <thread>

template <typename Condition> bool WaitFor(Condition condition) {
    for (int i = 0; i < 30000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return condition();
}
