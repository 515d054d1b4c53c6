#pragma once
// The cyclic side of the ecmaster module: the periodic cycle that exchanges the axes' process
// data, the one-place request slot through which callers hand control-word, mode, output and
// target changes to the cycle, and a small ring of target positions per axis.
#include <atomic>
#include <cstdint>

#include "EcWorkingCopies.h"

struct ecmaster_request_entry {
    std::int32_t target = 0;
    std::uint32_t outputs = 0;
    std::uint16_t control = 0; // high byte: bits to clear, low byte: bits to set
    std::uint8_t mode = 0;
};

enum : std::uint8_t {
    ECMASTER_REQ_NONE = 0,
    ECMASTER_REQ_CONTROL = 1,
    ECMASTER_REQ_MODE = 2,
    ECMASTER_REQ_OUTPUTS = 3,
    ECMASTER_REQ_TARGET = 4,
    ECMASTER_REQ_TARGET_RESET = 6,
};

// Owned by the caller; a poster that does not wait keeps it alive until type reads 0.
struct ecmaster_request {
    std::atomic<signed char> axis{-1};
    std::atomic<std::uint8_t> type{0};
    ecmaster_request_entry entry[ECMASTER_MAX_AXES];
};

// Every axis in operation enabled (true with no axes only while the drive-control part runs).
extern std::atomic<bool> ecmaster_all_enabled;
// The work counter of the last receive.
extern std::atomic<int> ecmaster_last_wkc;

// Arms the cycle: working copies checked against rows 95 to 99, targets reset, the timer
// thread started once (period: the cycle in whole milliseconds; none below 1 ms). 0.
int ecmaster_init();
// One pass of the cycle (the timer thread calls it).
int ecmaster_cycle();
// Stops and joins the timer thread; nothing when none runs.
void ecmaster_kill_timer();
bool ecmaster_timer_running();
// Wake-up lateness of the timer thread in microseconds, the latest samples (up to 65536) in
// order; for measurements.
int ecmaster_timer_lateness(int* out, int capacity);
// Passes of the cycle since the program started.
long ecmaster_cycle_count();

int ecmaster_post_request(int axis, int type, ecmaster_request* record, int waitUs);
int ecmaster_apply_request();
void ecmaster_reset_target(int axis, bool viaSlot);
int ecmaster_push_target(int axis, double position, signed char tag);
int ecmaster_pop_target(int axis, std::int32_t* position);
int ecmaster_svoff();
int ecmaster_setctrl_and_chkstat(int axis, std::uint8_t clearMask, std::uint8_t setBits, std::uint16_t statusMask,
                                 std::uint16_t expected, int timeoutUs);
// The axis' four RxPDO position words from a 32-bit target; -1 without a record.
int ecmaster_pack_position(int axis, std::int32_t position);
// The axis' actual position from its four TxPDO words; -1 without a record or a valid value.
int ecmaster_unpack_position(int axis, std::int32_t* position);

std::int32_t ecmaster_actual(int axis);
std::int32_t ecmaster_target(int axis);
void ecmaster_set_target(int axis, std::int32_t target);
std::uint16_t ecmaster_status_word(int axis);
int ecmaster_ring_count(int axis);
bool ecmaster_get_all_enabled();
void ecmaster_set_all_enabled(bool enabled);
