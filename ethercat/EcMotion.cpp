/*
 * Generates per-axis position profiles with limited acceleration and runs a per-axis homing state
 * machine on top of the EcMaster process data. ecmaster_motion_supervisor is the per-cycle entry.
 * It applies re-bases, steps homing on each axis, advances the profiles through
 * ecmaster_motion_step, then pushes each moving axis' origin plus commanded position with
 * ecmaster_push_target. Other threads hand over commands through one slot:
 * ecmaster_post_motion_command fills it, and the motion step, the command step or the supervisor
 * takes it, depending on its type. A background worker performs the blocking SDO parameter swaps
 * of homing mode 2. Record positions are pulses relative to each axis' origin.
 */
#include "EcMotion.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "EcCycle.h"
#include "EcMaster.h"
#include "EcParam.h"
#include "EcWorkingCopies.h"

// Set when a move starts while no pause or message is pending. Cleared by SetMessage, StopAllMoves
// and the supervisor once no axis is in motion.
std::atomic<bool> ecmaster_moving{false};
// A non-zero pause value stops homing and profile stepping; a non-zero hold value stops only
// homing and re-bases.
std::atomic<double> ecmaster_pause_value{0};
std::atomic<double> ecmaster_hold_value{0};

namespace {

using Clock = std::chrono::steady_clock;

// Indexed by the homing state value, so the order must match the HOMING_ constants;
// ecmaster_homing_state_name and the time-out message read it.
const char* const StateNames[] = {
    "IDLE",
    "ERROR",
    "TIME_OUT",
    "START",
    "CHANGE_PARAM",
    "CHANGE_PARAM2",
    "CHANGE_PARAM3",
    "RESTORE_PARAM",
    "RESTORE_PARAM2",
    "RESTORE_PARAM3",
    "MOVE_TOP",
    "MOVE_TOP_WAITINT",
    "READ_TOP",
    "RELEASE_POS_ERR0",
    "RELEASE_POS_ERR_WAITING0",
    "MOVE_BOTTOM",
    "MOVE_BOTTOM_WATING",
    "READ_BOTTOM",
    "SET_HOMEPOS",
    "SET_HOMEPOS_WAITING",
    "RELEASE_POS_ERR",
    "RELEASE_POS_ERR_WAITING",
    "GOTO_SAFEPOS",
    "GOTO_SAFEPOS_WAITING",
    "GOTO_HOMEPOS",
    "GOTO_HOMEPOS_WAITING",
    "TIME_OUT_CHECKING",
    "OVER",
};

// origins are raw positions that the records are measured from. The previous values give speeds by
// differencing per cycle. stepCounter counts cycles waited in a homing state. savedValues holds
// the three drive parameters read before a mode-2 homing.
ecmaster_motion_record records[ECMASTER_MAX_AXES];
double origins[ECMASTER_MAX_AXES];
double previousActual[ECMASTER_MAX_AXES];
double previousCommanded[ECMASTER_MAX_AXES];
Clock::time_point homingDeadline[ECMASTER_MAX_AXES];
bool homingTimed[ECMASTER_MAX_AXES];
int stepCounter[ECMASTER_MAX_AXES];
std::int16_t savedValues[ECMASTER_MAX_AXES][3];

// Derived by ecmaster_motion_init from the parameter rows; until then they are zero.
double pulsesPerMm = 0;
double maxSpeed = 0;
double maxAcceleration = 0;
double defaultSpeed = 0;
double defaultAcceleration = 0;
// Used by CycleSeconds; 8000 µs applies until init reads the real cycle.
int cycleUs = 8000;
bool anyInMotion = false;
double lastPause = 0;
// While set, moves do not set ecmaster_moving and the supervisor pushes no targets.
std::atomic<bool> pauseCommand{false};
// The lowest homing state over all axes, written by the supervisor.
std::atomic<int> overallHoming{HOMING_IDLE};
bool goHome = true;
double storedValues[3] = {};

std::mutex messageMutex;
// Guarded by messageMutex; a code other than 0 blocks new moves from setting ecmaster_moving.
ecmaster_homing_message message;

// Written only while commandType is NONE and then published by the release store of its type.
// Readers load the type with acquire before they read the fields.
ecmaster_motion_command command;
std::atomic<std::uint8_t> commandType{MOTION_CMD_NONE};

std::mutex workerMutex;
std::thread worker;
std::atomic<bool> workerStop{false};

// Bit axis%64 of word axis/64; for example, axis 70 is bit 6 of mask[1]. Valid for axes below 320.
bool Masked(const std::uint64_t mask[5], int axis) {
    return (mask[axis / 64] >> (axis % 64)) & 1;
}

double CycleSeconds() {
    return cycleUs * 1e-6;
}

// With detail the format takes a %s, otherwise the number as %d. Clearing ecmaster_moving makes
// the motion step cancel every active profile, so moving axes decelerate to a stop.
void SetMessage(int axis, const char* format, const char* detail = nullptr, int number = 0) {
    std::lock_guard lock(messageMutex);
    message.code = 5;
    message.axis = axis + 1;
    if (detail)
        std::snprintf(message.text, sizeof message.text, format, detail);
    else
        std::snprintf(message.text, sizeof message.text, format, number);
    ecmaster_moving = false;
}

int MessageCode() {
    std::lock_guard lock(messageMutex);
    return message.code;
}

void ClearMessage() {
    std::lock_guard lock(messageMutex);
    message = ecmaster_homing_message{};
}

void StopAllMoves() {
    ecmaster_moving = false;
    for (auto& r : records)
        r.profileActive = false;
}

// Snaps every axis slot's target and commanded positions to the actual one and zeroes its speeds.
void ResetRecords() {
    for (int a = 0; a < ECMASTER_MAX_AXES; ++a) {
        ecmaster_motion_record& r = records[a];
        r.target = r.commanded = r.lastCommanded = r.actual;
        r.speed = r.actualSpeed = 0;
        r.movePending = r.profileActive = r.inMotion = false;
    }
}

bool NothingMoves() {
    return !ecmaster_moving && !anyInMotion;
}

// New origin of the axis at its raw position: the records shift with it.
void Rebase(int axis, double newOrigin) {
    // Example: origin 1000 re-based to 1500 gives shift -500, so an actual of 500 becomes 0 while
    // the raw position is unchanged.
    double shift = origins[axis] - newOrigin;
    ecmaster_motion_record& r = records[axis];
    r.target += shift;
    r.commanded += shift;
    r.lastCommanded += shift;
    r.actual += shift;
    origins[axis] = newOrigin;
}

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

void SetControl(int axis, std::uint8_t clear, std::uint8_t set) {
    std::uint8_t* rx = ecmaster_rxpdo(axis);
    if (!rx)
        return;
    // The control word sits at bytes 20–21 of the 23-byte record, after the four position words
    // and the outputs. ~clear keeps the high byte. For example, 0x000F with clear 0x8F and set 6
    // gives 0x0006.
    std::uint16_t cw = static_cast<std::uint16_t>((Get16(rx + 20) & ~clear) | set);
    rx[20] = static_cast<std::uint8_t>(cw);
    rx[21] = static_cast<std::uint8_t>(cw >> 8);
}

double PulsesPerRevolution(int axis) {
    return ecmaster_get_pulses(axis);
}

bool HomeReached(int axis, bool upward) {
    ecmaster_motion_record& r = records[axis];
    // Mode 1 reads the digital inputs of the drive's first axis (bytes 16–19) and tests bit 20+k
    // for local axis k; axis k=1 uses bit 21.
    if (r.homingMode == 1) {
        int slave = ecmaster_axis_slave(axis);
        int first = ecmaster_slave_first_axis(slave);
        const std::uint8_t* tx = ecmaster_txpdo(first);
        if (!tx)
            return false;
        std::uint32_t inputs =
            static_cast<std::uint32_t>(tx[16] | tx[17] << 8 | tx[18] << 16) | static_cast<std::uint32_t>(tx[19]) << 24;
        int k = axis - first;
        return (inputs >> (20 + k)) & 1;
    }
    if (r.homingMode == 2) {
        const std::uint8_t* tx = ecmaster_txpdo(axis);
        if (!tx)
            return false;
        // Mode 2 reads the torque at bytes 20–21 against 95% of ten times row 9. With row 9 at 100
        // the limit is 950; upward needs at least 950, downward needs less than -950.
        auto torque = static_cast<std::int16_t>(Get16(tx + 20));
        double limit = ecparam_get(9) * 10 * 0.95;
        return upward ? torque >= limit : torque < -limit;
    }
    // Any other mode reports the home as reached at once.
    return true;
}

void HomingWorker() {
    while (!workerStop) {
        // Sleeps about 100 ms in 10 ms slices, so a stop request is seen within about 10 ms.
        for (int i = 0; i < 10 && !workerStop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (workerStop)
            break;
        // Parameter swaps run only while all drives are enabled and there is no pause or hold.
        if (!ecmaster_get_all_enabled() || ecmaster_pause_value != 0 || ecmaster_hold_value != 0)
            continue;
        int axes = ecmaster_axis_total();
        // The homing SDO transfers block, so they run on this thread and not in the cycle.
        for (int a = 0; a < axes; ++a)
            ecmaster_homing_param_step(a);
    }
}

} // namespace

const char* ecmaster_homing_state_name(int state) {
    // Returns an empty string for a value outside the table.
    return state >= 0 && state <= HOMING_OVER ? StateNames[state] : "";
}

ecmaster_motion_record& ecmaster_motion(int axis) {
    // Clamps out-of-range axes to the first or last slot.
    return records[std::clamp(axis, 0, ECMASTER_MAX_AXES - 1)];
}
double& ecmaster_origin(int axis) {
    return origins[std::clamp(axis, 0, ECMASTER_MAX_AXES - 1)];
}
int ecmaster_overall_homing_state() {
    return overallHoming;
}

ecmaster_homing_message ecmaster_get_homing_message() {
    std::lock_guard lock(messageMutex);
    return message;
}

void ecmaster_start_homing(int axis) {
    if (axis >= 0 && axis < ECMASTER_MAX_AXES) {
        // Takes effect at the supervisor's next homing step; the counter and deadline flag
        // restart.
        records[axis].homingState = HOMING_START;
        stepCounter[axis] = 0;
        homingTimed[axis] = false;
    }
}

bool ecmaster_homing_worker_running() {
    std::lock_guard lock(workerMutex);
    return worker.joinable();
}

int ecmaster_motion_init() {
    double lead = ecparam_get(95);
    // Example: row 96 = 10000 and row 95 = 5 give 2000 pulses per mm. A zero row 95 makes every
    // derived speed 0.
    pulsesPerMm = lead != 0 ? ecparam_get(96) / lead : 0;
    maxSpeed = ecparam_get(30) * pulsesPerMm;
    maxAcceleration = ecparam_get(31) * pulsesPerMm;
    // The defaults start at the maximum until a LIMITS command changes them.
    defaultSpeed = maxSpeed;
    defaultAcceleration = maxAcceleration;
    for (auto& r : records) {
        // Every axis slot gets the same homing mode and speed from rows 0 and 1.
        r.homingMode = static_cast<std::uint8_t>(ecparam_get_int(0));
        r.homingSpeed = ecparam_get(1) * pulsesPerMm;
    }
    cycleUs = ecmaster_get_cycle_us() > 0 ? ecmaster_get_cycle_us() : 8000;
    // A finished homing (OVER) survives a re-init; any other homing state is reset to IDLE.
    if (overallHoming != HOMING_OVER) {
        ecmaster_pause_value = 0;
        ecmaster_hold_value = 0;
        overallHoming = HOMING_IDLE;
        for (auto& r : records)
            r.homingState = HOMING_IDLE;
    }
    goHome = true;
    ClearMessage();
    pauseCommand = false;
    commandType = MOTION_CMD_NONE;
    std::lock_guard lock(workerMutex);
    // The worker is started only once; a second init keeps the running thread.
    if (!worker.joinable()) {
        workerStop = false;
        worker = std::thread(HomingWorker);
    }
    return 0;
}

void ecmaster_motion_stop() {
    {
        std::lock_guard lock(workerMutex);
        // Joins the worker before the records and targets are reset, so no parameter swap runs
        // during the reset.
        if (worker.joinable()) {
            workerStop = true;
            worker.join();
        }
    }
    ResetRecords();
    ecmaster_reset_target(-1, true);
}

int ecmaster_profile_start(int axis, double position, double speed, double acceleration, bool relative,
                           int moveTimeMs) {
    if (axis < 0 || axis >= ECMASTER_MAX_AXES)
        return 0;
    ecmaster_motion_record& r = records[axis];
    // Relative targets count from lastCommanded, and the profile restarts from there.
    r.target = position + (relative ? r.lastCommanded : 0);
    r.commanded = r.lastCommanded;
    r.reserved = 0;
    // With a move time, the speed limit is distance over time, capped at maxSpeed; 2000 pulses in
    // 500 ms gives 4000 per second.
    if (moveTimeMs > 0)
        r.speedLimit = std::min(std::fabs(r.target - r.lastCommanded) / (moveTimeMs * 0.001), maxSpeed);
    else
        r.speedLimit = speed > 0 && speed < maxSpeed ? speed : maxSpeed;
    r.acceleration = acceleration > 0 && acceleration < maxAcceleration ? acceleration : maxAcceleration;
    r.movePending = true;
    r.profileActive = true;
    if (!pauseCommand && MessageCode() == 0)
        ecmaster_moving = true;
    return 0;
}

int ecmaster_profile_step(int axis) {
    ecmaster_motion_record& r = records[axis];
    double T = CycleSeconds();
    double a = r.acceleration;
    // h is the speed change allowed per cycle, and m is the distance covered by one such step in
    // one cycle.
    double h = a * T, m = a * T * T;
    double v = std::clamp(r.speed, -maxSpeed, maxSpeed);
    double d = 0, wanted = 0;
    if (r.profileActive) {
        d = r.target - r.commanded;
        // The wanted speed is the largest one from which braking by h per cycle still stops within
        // d. Example: a=1e6, T=0.001 gives h=1000 and m=1; d=5000 gives sqrt(250000+1e10)-500 ≈
        // 99501, then the speed limit applies.
        if (d > m)
            wanted = std::clamp(std::sqrt(h * h / 4 + 2 * a * d) - h / 2, 0.0, r.speedLimit);
        else if (d < -m)
            wanted = std::clamp(h / 2 - std::sqrt(h * h / 4 - 2 * a * d), -r.speedLimit, 0.0);
    }
    // The change from the last speed is limited to ±h, which r.speed carries between cycles;
    // ecmaster_motion_update also rewrites r.speed from the commanded difference.
    wanted = std::clamp(wanted, v - h, v + h);
    r.commanded += T * wanted;
    r.speed = wanted;
    bool arrived = false;
    // Arrival needs a speed below one step and a distance below m. When d is non-zero the
    // commanded position jumps to the target; when d is zero the target follows the commanded
    // position.
    if (std::fabs(wanted) < h && std::fabs(d) < m) {
        if (d == 0)
            r.target = r.commanded;
        else
            r.commanded = r.target;
        arrived = true;
    }
    // An arrival that closed a non-zero gap stays in motion for one more cycle, whose d of 0 ends
    // the move.
    r.inMotion = d != 0 || !arrived;
    if (!r.inMotion)
        r.profileActive = r.movePending = false;
    return 0;
}

int ecmaster_motion_step(int axisCount) {
    if (commandType.load(std::memory_order_acquire) == MOTION_CMD_MOVE) {
        for (int a = 0; a < axisCount; ++a) {
            if (!Masked(command.mask, a))
                continue;
            // A set flag means the values are relative distances. Moves under one pulse are
            // skipped, and command.number is the move time in ms.
            double distance = command.flag ? command.value[a] : command.value[a] - records[a].lastCommanded;
            if (std::fabs(distance) < 1)
                continue;
            ecmaster_profile_start(a, command.value[a], command.speed > 0 ? command.speed : defaultSpeed,
                                   defaultAcceleration, command.flag, command.number);
        }
        commandType.store(MOTION_CMD_NONE, std::memory_order_release);
    }
    if (!ecmaster_moving && !anyInMotion)
        return 0;
    bool moving = false;
    for (int a = 0; a < axisCount; ++a) {
        ecmaster_motion_record& r = records[a];
        if (r.profileActive || r.inMotion) {
            // When ecmaster_moving is off, the profile is cancelled but stepping goes on, so the
            // axis decelerates to zero.
            if (!ecmaster_moving)
                r.profileActive = false;
            ecmaster_profile_step(a);
        }
        // lastCommanded follows commanded on every stepped axis, moving or not.
        r.lastCommanded = r.commanded;
        moving |= r.inMotion;
    }
    anyInMotion = moving;
    return 0;
}

int ecmaster_command_step() {
    std::uint8_t type = commandType.load(std::memory_order_acquire);
    // Returns -1 when the slot is empty and 0 otherwise; unhandled types stay in the slot for the
    // motion step or the supervisor.
    if (type == MOTION_CMD_NONE)
        return -1;
    switch (type) {
    case MOTION_CMD_LIMITS:
        if (command.speed > 0)
            defaultSpeed = command.speed;
        if (command.acceleration > 0)
            defaultAcceleration = command.acceleration;
        break;
    case MOTION_CMD_PAUSE:
        // A pause resets every record and target, returns homing to IDLE and clears the pause and
        // hold values; releasing it clears only the flag.
        if (command.flag) {
            pauseCommand = true;
            StopAllMoves();
            ResetRecords();
            ecmaster_reset_target(-1, false);
            for (auto& r : records)
                r.homingState = HOMING_IDLE;
            ecmaster_pause_value = 0;
            ecmaster_hold_value = 0;
        } else {
            pauseCommand = false;
        }
        break;
    case MOTION_CMD_STORE2:
    case MOTION_CMD_STORE3:
        for (int i = 0; i < (type == MOTION_CMD_STORE2 ? 2 : 3); ++i)
            storedValues[i] = command.stored[i];
        break;
    default:
        // Moves and re-bases are taken by the motion step and the supervisor.
        return 0;
    }
    commandType.store(MOTION_CMD_NONE, std::memory_order_release);
    return 0;
}

int ecmaster_post_motion_command(const ecmaster_motion_command& c) {
    // Waits up to about 100 ms for the slot to empty; there is one slot and no queue.
    for (int i = 0; i < 100 && commandType.load(std::memory_order_acquire) != MOTION_CMD_NONE; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (commandType.load(std::memory_order_acquire) != MOTION_CMD_NONE)
        return -1;
    command = c;
    commandType.store(c.type, std::memory_order_release);
    return 0;
}

int ecmaster_rebase(const std::uint64_t mask[5], const double positions[300]) {
    ecmaster_motion_command c;
    c.type = MOTION_CMD_REBASE;
    std::copy(mask, mask + 5, c.mask);
    std::copy(positions, positions + 300, c.value);
    int result = ecmaster_post_motion_command(c);
    // Returns only after a fixed 100 ms wait, whether or not the supervisor has applied the
    // re-base yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return result;
}

void ecmaster_motion_update(int axis, std::int32_t rawActual) {
    if (axis < 0 || axis >= ECMASTER_MAX_AXES)
        return;
    ecmaster_motion_record& r = records[axis];
    double T = CycleSeconds();
    r.actual = rawActual - origins[axis];
    // Speed is the per-cycle difference over T; 8 pulses in an 8 ms cycle gives 1000 per second.
    r.speed = (r.commanded - previousCommanded[axis]) / T;
    r.actualSpeed = (r.actual - previousActual[axis]) / T;
    previousCommanded[axis] = r.commanded;
    previousActual[axis] = r.actual;
}

int ecmaster_homing_param_step(int axis) {
    ecmaster_motion_record& r = records[axis];
    if (r.homingMode != 2)
        return 0;
    int slave = ecmaster_axis_slave(axis);
    // k is the axis' position within its drive, which selects the shifted SDO objects.
    int k = axis - ecmaster_slave_first_axis(slave);
    const std::uint16_t objects[3] = {0x2041, 0x2042, 0x2050};
    // Reads and saves the three objects, writes +limit, -limit and 0 from row 9, then hands over
    // to the cycle at CHANGE_PARAM2. Any failed transfer sets ERROR.
    if (r.homingState == HOMING_CHANGE_PARAM) {
        for (int i = 0; i < 3; ++i) {
            std::int16_t v = 0;
            if (ecmaster_sdo_read(slave, k, objects[i], 0, 2, &v) <= 0) {
                r.homingState = HOMING_ERROR;
                SetMessage(axis, "%s", "homing error: servo param change failed !");
                return -1;
            }
            savedValues[axis][i] = v;
        }
        auto limit = static_cast<std::int16_t>(ecparam_get_int(9));
        std::int16_t values[3] = {limit, static_cast<std::int16_t>(-limit), 0};
        for (int i = 0; i < 3; ++i)
            if (ecmaster_sdo_write(slave, k, objects[i], 0, 2, &values[i]) <= 0) {
                r.homingState = HOMING_ERROR;
                SetMessage(axis, "%s", "homing error: servo param change failed !");
                return -1;
            }
        r.homingState = HOMING_CHANGE_PARAM2;
    } else if (r.homingState == HOMING_RESTORE_PARAM) {
        for (int i = 0; i < 3; ++i)
            if (ecmaster_sdo_write(slave, k, objects[i], 0, 2, &savedValues[axis][i]) <= 0) {
                r.homingState = HOMING_ERROR;
                SetMessage(axis, "%s", "homing error: servo param change failed !");
                return -1;
            }
        r.homingState = HOMING_RESTORE_PARAM2;
    }
    return 0;
}

int ecmaster_homing_step(int axis) {
    ecmaster_motion_record& r = records[axis];
    int& C = stepCounter[axis];
    std::uint8_t state = r.homingState;
    // The time-out applies from START through TIME_OUT_CHECKING; START arms it from row 3 in
    // seconds, and a zero row 3 disables it.
    if (state >= HOMING_START && state <= HOMING_TIME_OUT_CHECKING) {
        if (state == HOMING_START) {
            double limit = ecparam_get(3);
            homingTimed[axis] = limit > 0;
            if (homingTimed[axis])
                homingDeadline[axis] = Clock::now() + std::chrono::milliseconds(static_cast<long>(limit * 1000));
        } else if (state != HOMING_TIME_OUT_CHECKING && homingTimed[axis] && Clock::now() >= homingDeadline[axis]) {
            // On expiry the axis waits in TIME_OUT_CHECKING for motion to stop.
            SetMessage(axis, "homing error: timeout in %s !", StateNames[state]);
            r.homingState = HOMING_TIME_OUT_CHECKING;
            C = 0;
            homingTimed[axis] = false;
            return 0;
        }
    }
    double ppr = PulsesPerRevolution(axis);
    switch (state) {
    case HOMING_START:
        // START cancels any profile and waits until the axis stops.
        r.profileActive = false;
        if (r.inMotion)
            break;
        C = 0;
        // Mode 0 sets home at the current position, mode 1 picks a direction from the sign of the
        // homing speed, and mode 2 first lets the worker change parameters.
        if (r.homingMode == 0) {
            r.homingState = HOMING_SET_HOMEPOS;
        } else if (r.homingMode == 1) {
            if (r.homingSpeed < 0)
                r.homingState = HOMING_MOVE_BOTTOM;
            else if (r.homingSpeed > 0)
                r.homingState = HOMING_MOVE_TOP;
            else {
                r.homingState = HOMING_ERROR;
                SetMessage(axis, "%s", "homing error: home_mode=1 while home speed=0 !");
            }
        } else if (r.homingMode == 2) {
            if (r.homingSpeed != 0)
                r.homingState = HOMING_CHANGE_PARAM;
            else {
                r.homingState = HOMING_ERROR;
                SetMessage(axis, "%s", "homing error: home_mode=2 while home speed=0 !");
            }
        } else {
            r.homingState = HOMING_ERROR;
            SetMessage(axis, "homing error: home mode(%d) not supported !", nullptr, r.homingMode);
        }
        break;
    case HOMING_CHANGE_PARAM2:
    case HOMING_RESTORE_PARAM2:
        // Sends the CiA 402 shutdown command (6) and waits for status 0x21 under mask 0x6F.
        SetControl(axis, 0x8F, 6);
        if ((ecmaster_status_word(axis) & 0x6F) == 0x21)
            r.homingState = state == HOMING_CHANGE_PARAM2 ? HOMING_CHANGE_PARAM3 : HOMING_RESTORE_PARAM3;
        break;
    case HOMING_CHANGE_PARAM3:
    case HOMING_RESTORE_PARAM3:
        // Sends enable operation (15) and waits for status 0x27 with all drives enabled, then
        // starts the search or, after a restore, finishes.
        SetControl(axis, 0x8F, 15);
        if ((ecmaster_status_word(axis) & 0x6F) == 0x27 && ecmaster_get_all_enabled()) {
            C = 0;
            if (state == HOMING_RESTORE_PARAM3)
                r.homingState = HOMING_OVER;
            else if (r.homingSpeed > 0)
                r.homingState = HOMING_MOVE_TOP;
            else if (r.homingSpeed < 0)
                r.homingState = HOMING_MOVE_BOTTOM;
        }
        break;
    case HOMING_MOVE_TOP:
    case HOMING_MOVE_BOTTOM:
        // Waits 4 cycles, then starts a relative move of ±999.9 revolutions at the homing speed;
        // the move is cancelled when the home is reached.
        if (++C >= 4) {
            C = 0;
            double distance = (state == HOMING_MOVE_TOP ? 999.9 : -999.9) * ppr;
            ecmaster_profile_start(axis, distance, std::fabs(r.homingSpeed), maxAcceleration, true, 0);
            r.homingState = state == HOMING_MOVE_TOP ? HOMING_MOVE_TOP_WAITINT : HOMING_MOVE_BOTTOM_WATING;
        }
        break;
    case HOMING_MOVE_TOP_WAITINT:
    case HOMING_MOVE_BOTTOM_WATING:
        // The direction selects the torque sign tested in mode 2.
        if (HomeReached(axis, state == HOMING_MOVE_TOP_WAITINT)) {
            r.profileActive = false;
            r.homingState = HOMING_SET_HOMEPOS;
        }
        break;
    case HOMING_SET_HOMEPOS:
        if (r.profileActive || r.inMotion)
            break;
        // After motion stops and 10 more cycles, the current position becomes the new zero.
        if (++C >= 10) {
            C = 0;
            Rebase(axis, origins[axis] + r.actual);
            r.homingState = HOMING_SET_HOMEPOS_WAITING;
        }
        break;
    case HOMING_SET_HOMEPOS_WAITING:
        if (++C >= 4) {
            C = 0;
            // Only mode 2 goes on to release the following error and restore the parameters.
            r.homingState = r.homingMode == 2 ? HOMING_RELEASE_POS_ERR : HOMING_OVER;
        }
        break;
    case HOMING_RELEASE_POS_ERR:
        // An absolute move to the actual position, close to 0 after the re-base, at one revolution
        // per second and 0.1 revolutions per second² of acceleration.
        ecmaster_profile_start(axis, r.actual, ppr, 0.1 * ppr, false, 0);
        r.homingState = HOMING_RELEASE_POS_ERR_WAITING;
        break;
    case HOMING_RELEASE_POS_ERR_WAITING:
        if (ecmaster_moving || r.inMotion)
            break;
        if (++C >= 10) {
            C = 0;
            // The worker restores the saved parameters in this state.
            r.homingState = HOMING_RESTORE_PARAM;
        }
        break;
    case HOMING_GOTO_HOMEPOS:
        // Moves to position 0 only while goHome is set, and finishes otherwise.
        if (goHome) {
            ecmaster_profile_start(axis, 0, std::fabs(r.homingSpeed), maxAcceleration, false, 0);
            r.homingState = HOMING_GOTO_HOMEPOS_WAITING;
        } else {
            r.homingState = HOMING_OVER;
        }
        break;
    case HOMING_GOTO_HOMEPOS_WAITING:
        if (!ecmaster_moving && !r.inMotion)
            r.homingState = HOMING_OVER;
        break;
    case HOMING_TIME_OUT_CHECKING:
        r.profileActive = false;
        // Waits up to 250 cycles for the axis to stop (2 s at 8 ms), then sets home where it
        // stands and ends in TIME_OUT.
        if (r.inMotion && ++C < 250)
            break;
        Rebase(axis, origins[axis] + r.actual);
        r.homingState = HOMING_TIME_OUT;
        C = 0;
        break;
    default:
        break;
    }
    return 0;
}

void ecmaster_motion_supervisor() {
    // Does nothing unless the state code is above 79; ecmaster_stop caps it at 79.
    if (ecmaster_state <= 79)
        return;
    int axes = ecmaster_axis_total();
    int overall = overallHoming;
    // Drives that are not all enabled reset homing, except while the overall state lies in the
    // parameter phases, where homing itself sends the shutdown command.
    if (!ecmaster_get_all_enabled() && (overall <= HOMING_START || overall >= HOMING_MOVE_TOP)) {
        for (auto& r : records)
            r.homingState = HOMING_IDLE;
        // If nothing moves, the whole motion state is reset; otherwise moves are stopped and the
        // cycle ends here.
        if (NothingMoves()) {
            ResetRecords();
            ecmaster_reset_target(-1, false);
            ecmaster_moving = false;
            anyInMotion = false;
            ClearMessage();
            pauseCommand = false;
        } else {
            StopAllMoves();
        }
        return;
    }
    double pause = ecmaster_pause_value;
    // A changed pause value takes effect only once nothing moves, and moves are stopped every
    // cycle until then.
    if (pause != lastPause) {
        if (NothingMoves()) {
            if (overallHoming != HOMING_OVER)
                for (auto& r : records)
                    r.homingState = HOMING_IDLE;
            lastPause = pause;
        } else {
            StopAllMoves();
        }
    }
    if (pause == 0) {
        if (ecmaster_hold_value == 0) {
            if (commandType.load(std::memory_order_acquire) == MOTION_CMD_REBASE) {
                for (int a = 0; a < axes; ++a)
                    if (Masked(command.mask, a))
                        Rebase(a, command.value[a]);
                commandType.store(MOTION_CMD_NONE, std::memory_order_release);
            }
            int lowest = HOMING_OVER;
            for (int a = 0; a < axes; ++a) {
                ecmaster_homing_step(a);
                // Example: all axes OVER except one in MOVE_TOP_WAITINT makes the overall state
                // MOVE_TOP_WAITINT; an axis in ERROR sets the overall state to ERROR.
                lowest = std::min<int>(lowest, records[a].homingState);
            }
            overallHoming = axes > 0 ? lowest : HOMING_IDLE;
        }
        ecmaster_motion_step(axes);
    }
    if (!NothingMoves() && !pauseCommand) {
        for (int a = 0; a < axes; ++a) {
            ecmaster_motion_record& r = records[a];
            if (!(r.profileActive || r.inMotion))
                continue;
            // Targets are raw positions: origin plus lastCommanded. A -2 result stops all moves.
            if (ecmaster_push_target(a, origins[a] + r.lastCommanded, 0) == -2)
                StopAllMoves();
        }
    }
    // Clears the move flag once the last axis has stopped.
    if (!anyInMotion)
        ecmaster_moving = false;
}
