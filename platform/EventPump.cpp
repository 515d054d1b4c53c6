/*
 * Holds one pump behind a mutex; PumpEvents copies it under the lock and runs the copy unlocked,
 * so a long pump or one that installs another never deadlocks, and with none installed the call
 * does nothing.
 */
#include "EventPump.h"

#include <mutex>

namespace {
std::mutex pumpMutex;
EventPumpFunction installedPump;
} // namespace

void SetEventPump(EventPumpFunction pump) {
    std::lock_guard lock(pumpMutex);
    installedPump = std::move(pump);
}

void PumpEvents(int maxMilliseconds) {
    EventPumpFunction pump;
    {
        std::lock_guard lock(pumpMutex);
        pump = installedPump;
    }
    if (pump)
        pump(maxMilliseconds);
}
