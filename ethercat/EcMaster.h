#pragma once
// The ecmaster module's bus side: bring-up to INIT and BOOT, state requests, close. One bus per
// process. Results are 0 or a negative code; on failure a message goes into the caller's
// buffer.
#include <atomic>
#include <cstdint>

// 0 closed; 1/2 cycle timer starting/armed; 3 adapter open, scanning; 20 configuring; 21 process
// data mapped; 22/23 distributed clocks; after a boot or start (lowest state & 0x0F) x 10.
extern std::atomic<int> ecmaster_state;
// Set while the cycle drives the axes; nothing in the program sets it yet.
extern std::atomic<bool> ecmaster_run;

// Opens the adapter, scans, waits, then INIT (0x11) and BOOT (0x13) for all slaves, up to 5
// requests each. 0; -2 no adapter name; -3 adapter not opened; -4 no slave; -40 a state not
// reached.
int ecmaster_boot(const char* adapterName, char* message, int messageSize);
// Up to 2 requests of the state (no acknowledge) for one slave (0: all). 0 or -40. The state
// code is not refreshed.
int ecmaster_set_state(int slave, int state, char* message, int messageSize);
// Refreshes the state code from the slaves; 1 when it changed.
int ecmaster_check_state();
// INIT for all slaves (up to 2 requests) when above INIT, then the adapter is closed and the
// counts cleared. 0, or -1 when INIT was not reached.
int ecmaster_close(char* message, int messageSize);
// The module's debug printer: its texts are discarded.
int ecmaster_print(const char* format, ...) __attribute__((format(printf, 1, 2)));

int ecmaster_slave_count();
// Total number of axes of the recognised drives (0 after a boot).
int ecmaster_axis_total();
void ecmaster_set_axis_total(int axes);

// Opens the adapter, scans, waits, recognises the drives by their vendor identifiers, numbers
// their axes, maps their process data and configures distributed clocks; the slaves stay in
// PRE-OP. 0; -1 a parameter (row 94, cycle, pulses per revolution) is wrong; -2 no adapter name;
// -3 adapter not opened; -4 no slave.
int ecmaster_start(const char* adapterName, char* message, int messageSize);
// The mapping hook of a recognised drive (PO2SOconfig): its PDO assignment and mapping by SDO.
int ecmaster_map_pdo(std::uint16_t slave);
// SDO read of an object of one axis of the slave (index + 0x800 x axis): up to 2 attempts of
// the mailbox time-out, each failure followed by the retry pause. The library's last result.
int ecmaster_sdo_read(int slave, int axis, std::uint16_t index, std::uint8_t subindex, int size, void* data);
// The same for a write, up to 3 attempts.
int ecmaster_sdo_write(int slave, int axis, std::uint16_t index, std::uint8_t subindex, int size, const void* data);
// One FoE write with the mailbox time-out; the library's result.
int ecmaster_foe_write(int slave, const char* fileName, std::uint32_t password, const void* data, int size);

// Axis tables. Axes are numbered from 0 over all recognised drives in bus order.
int ecmaster_axis_slave(int axis);        // 0 for an axis outside the table
int ecmaster_slave_first_axis(int slave); // -1 for a slave without axes
int ecmaster_slave_axes(int slave);       // -1: the total
// The axis' 23-byte RxPDO and 27-byte TxPDO records in the image; nullptr when it has none.
std::uint8_t* ecmaster_rxpdo(int axis);
std::uint8_t* ecmaster_txpdo(int axis);
constexpr int ECMASTER_RXPDO_SIZE = 23;
constexpr int ECMASTER_TXPDO_SIZE = 27;
constexpr int ECMASTER_IMAGE_SIZE = 20480;
// Last tag of each axis' target ring (-1 none).
extern std::atomic<signed char> ecmaster_last_tag[300];

// Servo off, run flag cleared, then PRE-OP for all slaves (up to 2 requests) when above PRE-OP.
// 0, or -2 when PRE-OP was not reached.
int ecmaster_stop(char* message, int messageSize);
