#pragma once
// Lets a handshake that polls the drive keep the window alive: it processes the GUI's pending
// events for at most the given time. Without a GUI (tests of the core) it does nothing.
#include <functional>

using EventPumpFunction = std::function<void(int maxMilliseconds)>;

void SetEventPump(EventPumpFunction pump);
void PumpEvents(int maxMilliseconds);
