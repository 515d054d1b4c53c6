#pragma once
// The runtime's own copies of parameter rows 95 to 99: screw lead and pulses per revolution
// (once globally and once per axis), target-ring depth, process-data cycle and the spare value.
// They start unset (0, or -1 for the spare) so that the cycle's start takes them from the table.
// Setting a copy writes the table back only when the table differs as an integer, so the
// table's setter and these setters never call each other in a loop.
constexpr int ECMASTER_MAX_AXES = 300;

int ecmaster_get_cycle_us();
// -1 while the cycle timer runs: the running cycle keeps its period.
int ecmaster_set_cycle_us(int cycleUs);
int ecmaster_get_buffer_depth();
int ecmaster_set_buffer_depth(int depth);
int ecmaster_get_spare();
int ecmaster_set_spare(int spare);
// axis -1: the global copy.
double ecmaster_get_lead(int axis = -1);
int ecmaster_set_lead(double lead);
double ecmaster_get_pulses(int axis = -1);
int ecmaster_set_pulses(double pulses);
// Row 96 / row 95 of the table, recomputed whenever either changes.
double ecmaster_pulses_per_mm();
void ecmaster_recompute_pulses_per_mm();

bool ecmaster_cycle_timer_running();
void ecmaster_set_cycle_timer_running(bool running);
// Back to the unset state (tests).
void ecmaster_reset_working_copies();
