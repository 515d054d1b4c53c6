#pragma once
// The ecmaster module's bus side: bring-up to INIT and BOOT, state requests, close. One bus per
// process. Results are 0 or a negative code; on failure a message goes into the caller's
// buffer.
#include <atomic>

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

// What the close must stop before the adapter goes (the process-data cycle's timer).
void ecmaster_set_close_hook(void (*hook)());
