/*
 * Holds the runtime's working copies of rows 95 to 99 as atomics, and also keeps the lead and
 * pulse count as per-axis arrays under their own mutex. The setters for cycle time, buffer depth,
 * lead and pulses write back into the parameter table only when the table's integer part differs,
 * which ends the mutual calls with ecparam_set. The pulses-per-mm ratio is derived from the
 * table's rows 95 and 96, not from these copies.
 */
#include "EcWorkingCopies.h"

#include <array>
#include <atomic>
#include <mutex>

#include "EcParam.h"

namespace {
std::atomic<int> cycleUs{0};
std::atomic<int> bufferDepth{0};
std::atomic<int> spare{-1};
std::atomic<double> lead{0};
std::atomic<double> pulses{0};
std::atomic<double> pulsesPerMm{0};
std::atomic<bool> timerRunning{false};
std::mutex axisMutex;
std::array<double, ECMASTER_MAX_AXES> axisLead{};
std::array<double, ECMASTER_MAX_AXES> axisPulses{};
} // namespace

int ecmaster_get_cycle_us() {
    return cycleUs;
}

int ecmaster_set_cycle_us(int value) {
    // The cycle time can't change while the cycle timer runs; the -1 return leaves the table as it
    // was.
    if (timerRunning)
        return -1;
    cycleUs = value;
    if (ecparam_get_int(98) != value)
        ecparam_set(98, value);
    return 0;
}

int ecmaster_get_buffer_depth() {
    return bufferDepth;
}

int ecmaster_set_buffer_depth(int value) {
    bufferDepth = value;
    if (ecparam_get_int(97) != value)
        ecparam_set(97, value);
    return 0;
}

int ecmaster_get_spare() {
    return spare;
}

int ecmaster_set_spare(int value) {
    spare = value;
    return 0;
}

double ecmaster_get_lead(int axis) {
    // An axis outside the array reads the common value that was set last.
    if (axis < 0 || axis >= ECMASTER_MAX_AXES)
        return lead;
    std::lock_guard lock(axisMutex);
    return axisLead[axis];
}

int ecmaster_set_lead(double value) {
    lead = value;
    {
        std::lock_guard lock(axisMutex);
        axisLead.fill(value);
    }
    if (ecparam_get_int(95) != static_cast<int>(value))
        ecparam_set(95, value);
    ecmaster_recompute_pulses_per_mm();
    return 0;
}

double ecmaster_get_pulses(int axis) {
    if (axis < 0 || axis >= ECMASTER_MAX_AXES)
        return pulses;
    std::lock_guard lock(axisMutex);
    return axisPulses[axis];
}

int ecmaster_set_pulses(double value) {
    pulses = value;
    {
        std::lock_guard lock(axisMutex);
        axisPulses.fill(value);
    }
    if (ecparam_get_int(96) != static_cast<int>(value))
        ecparam_set(96, value);
    ecmaster_recompute_pulses_per_mm();
    return 0;
}

double ecmaster_pulses_per_mm() {
    return pulsesPerMm;
}

void ecmaster_recompute_pulses_per_mm() {
    double l = ecparam_get(95);
    // Example: a lead of 10 and 131072 pulses give 13107.2. A lead of 0 gives 0 instead of
    // dividing.
    pulsesPerMm = l != 0 ? ecparam_get(96) / l : 0.0;
}

bool ecmaster_cycle_timer_running() {
    return timerRunning;
}
void ecmaster_set_cycle_timer_running(bool running) {
    timerRunning = running;
}

void ecmaster_reset_working_copies() {
    cycleUs = 0;
    bufferDepth = 0;
    spare = -1;
    lead = 0;
    pulses = 0;
    pulsesPerMm = 0;
    timerRunning = false;
    std::lock_guard lock(axisMutex);
    axisLead.fill(0);
    axisPulses.fill(0);
}
