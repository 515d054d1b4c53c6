/*
 * Holds the table of recordable quantities with the slot-0 registers, and builds from it the
 * copies for every axis slot that the oscilloscope reads. The copies exist in AxisWaveChannels
 * only after BuildAxisWaveChannels has run. Each run recomputes all six slots from the table.
 */
#include "AxisWaveChannels.h"

// Row order is the row index in every slot, so the same row number names the same quantity on each
// axis.
const std::array<WaveChannelRow, WaveChannelCount> AxisWaveChannelTable = {{
    {"Command Position(Pulse)", 1, 9995, 4, 3},
    {"Actual Position(Pulse)", 1, 9997, 4, 5},
    {"Position Deviation(Pulse)", 1, 9999, 4, 7},
    {"Command Speed(r/min)", 2, 10006, 2, 14},
    {"Actual Speed(r/min)", 2, 9992, 2, 0},
    {"Command Torque(%)", 4, 10007, 2, 15},
    {"Actual Torque(%)", 4, 10001, 2, 9},
    {"Peak Torque(%)", 4, 10002, 2, 10},
    {"Original Command Torque(Pulse)", 1, 9993, 4, 1},
    {"Command Torque Frequency(kHz)", 1, 10005, 2, 13},
    {"Speed Command Voltage(mV)", 2, 10008, 2, 16},
    {"Torque Command Voltage(mV)", 4, 10009, 2, 17},
    {"DI Input State(Bit0-4)", 16, 10010, 2, 18},
    {"DO Output State(Bit0-2)", 32, 10011, 2, 19},
    {"Rotor Absolute Position(Pulse)", 1, 10012, 4, 20},
    {"Accumulative load rate(%)", 8, 10014, 2, 22},
    {"Regenerative Braking Load Rate(%)", 8, 10015, 2, 23},
    {"Warning Code", 128, 10016, 2, 24},
    {"Servo Drive Code", 0, 10017, 2, 25},
    {"Busbar Voltage(V)", 8, 10018, 2, 26},
    {"Module Inner Temperature(℃)", 8, 10019, 2, 27},
    {"Multi-turn Data(Turns)", 8, 10020, 2, 28},
    {"Motor Current(A)", 64, 10003, 2, 11},
    {"Peak Current(A)", 64, 10004, 2, 12},
    {"Torque Current Command(A)", 512, 10032, 2, 40},
    {"Torque Current Feedback(A)", 512, 10033, 2, 41},
    {"U Phase Current(A)", 512, 10034, 2, 42},
    {"V Phase Current(A)", 512, 10035, 2, 43},
    {"W Phase Current(A)", 512, 10036, 2, 44},
}};

SharedValue<std::array<AxisWaveChannelList, AxisSlotCount>> AxisWaveChannels;

void BuildAxisWaveChannels() {
    // All slots are built in a local array and stored with a single Set, so AxisWaveChannels is
    // only replaced once all six are complete.
    std::array<AxisWaveChannelList, AxisSlotCount> slots{};
    for (int slot = 0; slot < AxisSlotCount; ++slot)
        for (int row = 0; row < WaveChannelCount; ++row) {
            // Each row is copied and only its address is shifted; the name pointer still points at
            // the table's literal. Example: slot 2 of the first row gets 9995 + 2 * 2048 = 14091.
            WaveChannelRow r = AxisWaveChannelTable[static_cast<std::size_t>(row)];
            r.registerAddress += slot * AxisRegisterStride;
            slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(row)] = r;
        }
    AxisWaveChannels.Set(slots);
}
