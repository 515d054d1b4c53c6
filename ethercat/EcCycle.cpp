/*
 * Runs the master's process-data cycle and passes commands from other threads into it. A timer
 * thread calls ecmaster_cycle once per period. Each cycle exchanges process data, refreshes the
 * actual positions and applies at most one request posted through the slot pointer. While an axis
 * reports enabled, the cycle also feeds its target from a ring of pushed set points, then packs
 * all targets into the outputs. Other threads post records with ecmaster_post_request and may wait
 * until the cycle marks a record done by clearing its type. ecmaster_init settles the cycle
 * settings and starts the timer.
 */
#include "EcCycle.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <time.h>

#include "EcBase.h"
#include "EcMaster.h"
#include "EcMotion.h"
#include "EcParam.h"
#include "EcProcessData.h"
#include "PackedPosition.h"

// Set by each cycle that exchanges process data, from whether every axis reports enabled; cleared
// while the state is below 40.
std::atomic<bool> ecmaster_all_enabled{false};
// Work counter of the last process-data receive.
std::atomic<int> ecmaster_last_wkc{0};

namespace {

// Per-axis queue of pushed set points. value and tag form a circle of depth entries, of which
// count are filled. accumulator keeps the fractional part left over from the last push.
struct TargetRing {
    std::int32_t value[10] = {};
    signed char tag[10] = {};
    int read = 0;
    int write = 0;
    int count = 0;
    int depth = 3;
    double accumulator = 0;
};

// Shared with the cycle thread: the actual position read from the inputs, the target packed into
// the outputs, and the 32-bit word copied to each axis's outputs.
std::atomic<std::int32_t> actual[ECMASTER_MAX_AXES];
std::atomic<std::int32_t> target[ECMASTER_MAX_AXES];
std::atomic<std::uint32_t> outputs[ECMASTER_MAX_AXES];
TargetRing rings[ECMASTER_MAX_AXES];
// Holds at most one posted request. A new post replaces the pointer, whatever was still pending.
std::atomic<ecmaster_request*> slot{nullptr};
std::atomic<long> cycles{0};

// Byte offsets into an axis's inputs (tx) and outputs (rx). The first 16 bytes of both hold the
// packed position words.
constexpr int StatusOffset = 24;
constexpr int ModeDisplayOffset = 26;
constexpr int OutputsOffset = 16;
constexpr int ControlOffset = 20;
constexpr int ModeOffset = 22;

std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

bool ValidAxis(int axis) {
    return axis >= 0 && axis < ECMASTER_MAX_AXES;
}

// The indices are reset together with depth, so the modulo arithmetic stays consistent when
// parameter 97 changes. A depth outside 1..10 falls back to 3.
void EmptyRing(int axis) {
    TargetRing& r = rings[axis];
    r.read = r.write = r.count = 0;
    int depth = ecparam_get_int(97);
    r.depth = depth >= 1 && depth <= 10 ? depth : 3;
    r.accumulator = 0;
}

// Largest step one cycle may make: 1000 revolutions per second.
double StepLimit(int axis) {
    // For example, a 1000 us cycle with 10000 pulses gives 1e-3 * 10000 * 1000 = 10000 pulses per
    // cycle.
    return ecmaster_get_cycle_us() * 1e-6 * ecmaster_get_pulses(axis) * 1000;
}

// Lateness of each wake-up in microseconds, kept in a circle of 65536 slots. latenessCount keeps
// counting past that size.
constexpr int LatenessSamples = 65536;
std::atomic<int> latenessUs[LatenessSamples];
std::atomic<long> latenessCount{0};

// The periodic timer: a thread on CLOCK_MONOTONIC with absolute deadlines, alone raised to
// SCHED_FIFO where the system allows it.
class CycleTimer {
public:
    bool Running() const { return thread_.joinable(); }
    void Start(int periodMs) {
        stop_ = false;
        // Start is called only under timerMutex, after Running() returned false, so thread_ is
        // never replaced while joinable.
        thread_ = std::thread([this, periodMs] { Run(periodMs); });
    }
    void Stop() {
        if (!thread_.joinable())
            return;
        // The thread sees stop_ only after its current sleep, so Stop may wait up to one period.
        stop_ = true;
        thread_.join();
    }

private:
    void Run(int periodMs) {
        sched_param p{};
        p.sched_priority = 80;
        pthread_setschedparam(pthread_self(), SCHED_FIFO, &p); // left as is when refused
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        // Deadlines advance by a fixed period from the first clock reading, so sleeping to an
        // absolute time keeps the cycle from drifting. After an overrun the next deadlines already
        // lie in the past, and the following cycles run back to back until they catch up.
        long periodNs = periodMs * 1000000L;
        while (!stop_) {
            next.tv_nsec += periodNs;
            // Whole seconds are carried over so tv_nsec stays below 1e9, as clock_nanosleep
            // requires.
            while (next.tv_nsec >= 1000000000L) {
                next.tv_nsec -= 1000000000L;
                ++next.tv_sec;
            }
            // clock_nanosleep returns the error number itself. On a signal the sleep restarts
            // toward the same deadline.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
            if (stop_)
                break;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // For example, a deadline of 5.000200000 s with a wake-up at 5.000350000 s gives 150
            // us.
            long late = (now.tv_sec - next.tv_sec) * 1000000L + (now.tv_nsec - next.tv_nsec) / 1000;
            latenessUs[latenessCount++ % LatenessSamples].store(static_cast<int>(late), std::memory_order_relaxed);
            ecmaster_cycle();
        }
    }
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

CycleTimer timer;
std::mutex timerMutex;

} // namespace

bool ecmaster_get_all_enabled() {
    return ecmaster_all_enabled;
}
void ecmaster_set_all_enabled(bool enabled) {
    ecmaster_all_enabled = enabled;
}
std::int32_t ecmaster_actual(int axis) {
    // An out-of-range axis reads 0 instead of indexing past the arrays.
    return ValidAxis(axis) ? actual[axis].load() : 0;
}
std::int32_t ecmaster_target(int axis) {
    return ValidAxis(axis) ? target[axis].load() : 0;
}
void ecmaster_set_target(int axis, std::int32_t value) {
    if (ValidAxis(axis))
        target[axis] = value;
}
int ecmaster_ring_count(int axis) {
    return ValidAxis(axis) ? rings[axis].count : 0;
}
long ecmaster_cycle_count() {
    return cycles;
}

std::uint16_t ecmaster_status_word(int axis) {
    // The pointer is null when the axis has no mapped inputs, and the status word then reads 0.
    const std::uint8_t* tx = ecmaster_txpdo(axis);
    return tx ? Get16(tx + StatusOffset) : 0;
}

int ecmaster_init() {
    int cycle = ecmaster_get_cycle_us();
    // Each setting is reconciled with its parameter: an unset or out-of-range value is taken from
    // the parameter, and a valid one is written back to it. The parameters are 98 cycle time, 99
    // spare, 95 lead, 96 pulses and 97 ring depth.
    if (cycle < 1 || cycle > 10000)
        ecmaster_set_cycle_us(ecparam_get_int(98));
    else
        ecparam_set(98, cycle);
    if (ecmaster_get_spare() < 0)
        ecmaster_set_spare(ecparam_get_int(99));
    else
        ecparam_set(99, ecmaster_get_spare());
    if (ecmaster_get_lead() <= 0)
        ecmaster_set_lead(ecparam_get(95));
    else
        ecparam_set(95, ecmaster_get_lead());
    if (ecmaster_get_pulses() <= 0)
        ecmaster_set_pulses(ecparam_get(96));
    else
        ecparam_set(96, ecmaster_get_pulses());
    int depth = ecmaster_get_buffer_depth();
    if (depth < 1 || depth > 9)
        ecmaster_set_buffer_depth(ecparam_get_int(97));
    else
        ecparam_set(97, depth);
    // All targets start at the actual positions with empty rings, written directly rather than
    // through the slot.
    ecmaster_reset_target(-1, false);
    ecmaster_state = 1;
    {
        std::lock_guard lock(timerMutex);
        // The period is whole milliseconds: a cycle below 1000 us gets no timer.
        int periodMs = ecmaster_get_cycle_us() / 1000;
        // For example, a 2500 us cycle gets a 2 ms period, the fraction being dropped. A timer
        // that is already running keeps its old period.
        if (!timer.Running() && periodMs > 0) {
            timer.Start(periodMs);
            ecmaster_set_cycle_timer_running(true);
        }
    }
    ecmaster_state = 2;
    return 0;
}

void ecmaster_kill_timer() {
    std::lock_guard lock(timerMutex);
    timer.Stop();
    ecmaster_set_cycle_timer_running(false);
}

bool ecmaster_timer_running() {
    std::lock_guard lock(timerMutex);
    return timer.Running();
}

int ecmaster_cycle() {
    // Counted on every call, even when no process data is exchanged.
    ++cycles;
    ecmaster_command_step();
    // Below state 40 only the command step runs: no process data is received or sent.
    if (ecmaster_state < 40) {
        ecmaster_all_enabled = false;
        return 0;
    }
    int axes = ecmaster_axis_total();
    // Motion is updated from the positions read in the previous cycle, before this cycle's inputs
    // are received.
    for (int a = 0; a < axes; ++a)
        ecmaster_motion_update(a, actual[a]);
    // Receives with a 1100 us time-out; the matching send comes at the end of this function.
    ecmaster_last_wkc = ec_receive_processdata(1100);
    for (int a = 0; a < axes; ++a) {
        std::int32_t p = 0;
        // An axis whose packed position does not unpack keeps its last actual value.
        if (ecmaster_unpack_position(a, &p) == 0)
            actual[a] = p;
    }
    ecmaster_motion_supervisor();
    int enabled = 0;
    if (ecmaster_run) {
        // At most one posted request is applied per cycle, before the enable check and the target
        // update.
        ecmaster_apply_request();
        for (int a = 0; a < axes; ++a) {
            const std::uint8_t* tx = ecmaster_txpdo(a);
            std::uint8_t* rx = ecmaster_rxpdo(a);
            if (!tx || !rx)
                continue;
            // An axis counts as enabled when its status bits under mask 0x6F equal 0x27. Only
            // then, and only with mode display 8, does it take the next ring entry.
            if ((Get16(tx + StatusOffset) & 0x6F) == 0x27) {
                if (tx[ModeDisplayOffset] == 8)
                    ecmaster_pop_target(a, nullptr);
                ++enabled;
            } else {
                // A disabled axis has its target follow the actual position, so enabling it later
                // starts without a jump.
                target[a] = actual[a].load();
            }
            Put32(rx + OutputsOffset, outputs[a]);
        }
    }
    // When ecmaster_run is false, enabled stays 0, so this is true only with no axes.
    ecmaster_all_enabled = enabled == axes;
    for (int a = 0; a < axes; ++a)
        ecmaster_pack_position(a, target[a]);
    ec_send_processdata();
    return 0;
}

int ecmaster_post_request(int axis, int type, ecmaster_request* record, int waitUs) {
    if (!record)
        return -1;
    record->axis = static_cast<signed char>(axis);
    record->type = static_cast<std::uint8_t>(type);
    // Replaces any record still in the slot. With waitUs <= 0 the caller must keep record alive
    // until the cycle clears its type.
    slot = record;
    if (waitUs <= 0)
        return 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(waitUs);
    // The cycle thread sets type to 0 once the record is applied; until then this loop spins with
    // yield.
    while (record->type != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            // apply_request skips a record whose type is 0. The compare-exchange below empties the
            // slot only if it still points at this record.
            record->type = 0;
            // The slot must not keep pointing at a record its owner may drop now.
            ecmaster_request* expected = record;
            slot.compare_exchange_strong(expected, nullptr);
            return -1;
        }
        std::this_thread::yield();
    }
    return 0;
}

int ecmaster_apply_request() {
    ecmaster_request* r = slot.load();
    if (!r || r->type == 0)
        return 0;
    int axis = r->axis;
    int axes = ecmaster_axis_total();
    // An axis beyond the configured total returns -1 and leaves the record pending, its type
    // unchanged.
    if (axis >= axes)
        return -1;
    // A negative axis spreads the request over every configured axis, reading entry[a] for each
    // one.
    int first = axis < 0 ? 0 : axis, last = axis < 0 ? axes - 1 : axis;
    std::uint8_t type = r->type;
    for (int a = first; a <= last; ++a) {
        const ecmaster_request_entry& e = r->entry[a];
        std::uint8_t* rx = ecmaster_rxpdo(a);
        switch (type) {
        case ECMASTER_REQ_CONTROL:
            if (rx)
                Put16(rx + ControlOffset,
                      static_cast<std::uint16_t>((Get16(rx + ControlOffset) & ~(e.control >> 8)) | (e.control & 0xFF)));
            break;
        case ECMASTER_REQ_MODE:
            if (rx)
                rx[ModeOffset] = e.mode;
            break;
        case ECMASTER_REQ_OUTPUTS:
            outputs[a] = e.outputs;
            break;
        case ECMASTER_REQ_TARGET:
            target[a] = e.target;
            break;
        case ECMASTER_REQ_TARGET_RESET:
            target[a] = e.target;
            // Unlike TARGET, the reset also empties the ring, so queued set points cannot move the
            // new target.
            EmptyRing(a);
            break;
        default:
            break;
        }
    }
    // Clearing type releases a waiting poster. The compare-exchange empties the slot only if no
    // newer record has replaced r meanwhile.
    r->type = 0;
    ecmaster_request* expected = r;
    slot.compare_exchange_strong(expected, nullptr);
    return 0;
}

void ecmaster_reset_target(int axis, bool viaSlot) {
    int first = axis < 0 ? 0 : axis, last = axis < 0 ? ECMASTER_MAX_AXES - 1 : axis;
    if (!ValidAxis(first) || !ValidAxis(last))
        return;
    if (viaSlot && ecmaster_run) {
        // A single record is shared by every call. Entries outside first..last keep their earlier
        // values, and apply_request reads only the axes the request names.
        static ecmaster_request record;
        for (int a = first; a <= last; ++a)
            record.entry[a].target = actual[a];
        ecmaster_post_request(axis, ECMASTER_REQ_TARGET_RESET, &record, 500000);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return;
    }
    // Without a running cycle, or when viaSlot is false, targets and rings are reset directly from
    // the calling thread.
    for (int a = first; a <= last; ++a) {
        target[a] = actual[a].load();
        EmptyRing(a);
    }
}

int ecmaster_push_target(int axis, double x, signed char tag) {
    if (!ValidAxis(axis) || !ecmaster_rxpdo(axis) || !ecmaster_txpdo(axis))
        return -3;
    // A push is refused unless the axis reports enabled by the same status test the cycle uses.
    if ((ecmaster_status_word(axis) & 0x6F) != 0x27)
        return -4;
    TargetRing& r = rings[axis];
    // A full ring refuses the push with -1 instead of overwriting the oldest entry.
    if (r.count >= r.depth)
        return -1;
    double accumulator = r.accumulator;
    double step;
    // With a nonzero tag, x is a relative step: steps under the tag used last add to the carried
    // fraction, and a new tag starts from 0. With tag 0, x is an absolute position, and the step
    // is its distance from the current target.
    if (tag != 0) {
        if (tag != ecmaster_last_tag[axis])
            accumulator = 0;
        accumulator += x;
        step = accumulator;
    } else {
        accumulator = x;
        step = x - target[axis];
    }
    // A step at or above the limit is refused with -2, and nothing changes.
    if (std::fabs(step) >= StepLimit(axis))
        return -2;
    if (tag != 0)
        ecmaster_last_tag[axis] = tag;
    // Only the whole part is queued and the fraction carries over. For example, a carry of 0.4
    // plus a step of 2.3 under the same tag queues 2 and keeps 0.7.
    double whole = std::trunc(accumulator);
    r.value[r.write] = static_cast<std::int32_t>(whole);
    r.tag[r.write] = tag;
    r.accumulator = accumulator - whole;
    r.write = (r.write + 1) % r.depth;
    ++r.count;
    return 0;
}

int ecmaster_pop_target(int axis, std::int32_t* position) {
    if (!ValidAxis(axis))
        return 0;
    TargetRing& r = rings[axis];
    if (r.count <= 0)
        return 0;
    std::int32_t v = r.value[r.read];
    signed char tag = r.tag[r.read];
    // The limit is cut to whole pulses. An entry at or beyond it is still consumed but not
    // applied, and -2 is returned.
    auto limit = static_cast<std::int64_t>(StepLimit(axis));
    int result = -2;
    std::int64_t now = target[axis];
    // Tagged entries are added to the target; untagged ones replace it.
    if (tag != 0) {
        if (std::llabs(v) < limit) {
            target[axis] = static_cast<std::int32_t>(now + v);
            result = 2;
        }
    } else if (std::llabs(static_cast<std::int64_t>(v) - now) < limit) {
        target[axis] = v;
        result = 2;
    }
    r.read = (r.read + 1) % r.depth;
    --r.count;
    if (result == 2 && position)
        *position = target[axis];
    return result;
}

int ecmaster_svoff() {
    // Below state 80 there is nothing to switch off unless all axes report enabled.
    if (ecmaster_state < 80 && !ecmaster_all_enabled)
        return 0;
    // Clears control bits 0..3 and 7 on every axis until each status word under mask 0x4F reads
    // 0x40, within 2 s.
    if (ecmaster_setctrl_and_chkstat(-1, 0x8F, 0, 0x4F, 0x40, 2000000) != 0) {
        ecmaster_print("slave %d: ecmaster_svoff failed -1!\n", 0);
        return -1;
    }
    ecmaster_state = 81;
    return 0;
}

int ecmaster_setctrl_and_chkstat(int axis, std::uint8_t clearMask, std::uint8_t setBits, std::uint16_t statusMask,
                                 std::uint16_t expected, int timeoutUs) {
    // Returns -10 below state 80, -1 for an axis beyond the total, and -3 when the deadline passes
    // with some axis still off its expected status.
    if (ecmaster_state < 80)
        return -10;
    int axes = ecmaster_axis_total();
    if (axis >= axes)
        return -1;
    // Posted without waiting: the record lives on between calls.
    static ecmaster_request record;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(timeoutUs);
    int first = axis < 0 ? 0 : axis, last = axis < 0 ? axes - 1 : axis;
    while (std::chrono::steady_clock::now() < deadline) {
        bool missing = false;
        for (int a = first; a <= last; ++a) {
            // Axes already in the expected state get control 0, which clears and sets nothing.
            if ((ecmaster_status_word(a) & statusMask) == expected) {
                record.entry[a].control = 0;
            } else {
                record.entry[a].control = static_cast<std::uint16_t>(clearMask << 8 | setBits);
                missing = true;
            }
        }
        if (!missing)
            return 0;
        // Posted without waiting every 20 ms, so the cycle keeps reapplying the bits until the
        // status follows.
        ecmaster_post_request(axis, ECMASTER_REQ_CONTROL, &record, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -3;
}

int ecmaster_pack_position(int axis, std::int32_t position) {
    std::uint8_t* rx = ecmaster_rxpdo(axis);
    if (!rx)
        return -1;
    PackedPosition p = PackPosition(position);
    // The four words go to the first 16 output bytes, the same place unpack reads them from in the
    // inputs.
    for (int i = 0; i < 4; ++i)
        Put32(rx + 4 * i, p.word[i]);
    return 0;
}

int ecmaster_unpack_position(int axis, std::int32_t* position) {
    const std::uint8_t* tx = ecmaster_txpdo(axis);
    if (!tx || !position)
        return -1;
    PackedPosition p{};
    for (int i = 0; i < 4; ++i)
        p.word[i] = Get32(tx + 4 * i);
    return UnpackPosition(p, *position) ? 0 : -1;
}

int ecmaster_timer_lateness(int* out, int capacity) {
    long count = latenessCount;
    // Copies the oldest retained samples first, from at most the last 65536. For example, after
    // 70000 wake-ups it starts from sample 4464. out must hold capacity ints.
    long first = count > LatenessSamples ? count - LatenessSamples : 0;
    int n = 0;
    for (long i = first; i < count && n < capacity; ++i)
        out[n++] = latenessUs[i % LatenessSamples].load(std::memory_order_relaxed);
    return n;
}
