#pragma once
// The motion layer on top of the cycle: a trapezoidal point-to-point planner per axis feeding
// the target rings, and a homing state machine with three modes. It runs idle here: nothing
// posts a move or starts a homing run, and the supervisor works only above state code 79.
#include <atomic>
#include <cstdint>

enum ecmaster_homing_state : std::uint8_t {
    HOMING_IDLE = 0,
    HOMING_ERROR,
    HOMING_TIME_OUT,
    HOMING_START,
    HOMING_CHANGE_PARAM,
    HOMING_CHANGE_PARAM2,
    HOMING_CHANGE_PARAM3,
    HOMING_RESTORE_PARAM,
    HOMING_RESTORE_PARAM2,
    HOMING_RESTORE_PARAM3,
    HOMING_MOVE_TOP,
    HOMING_MOVE_TOP_WAITINT,
    HOMING_READ_TOP,
    HOMING_RELEASE_POS_ERR0,
    HOMING_RELEASE_POS_ERR_WAITING0,
    HOMING_MOVE_BOTTOM,
    HOMING_MOVE_BOTTOM_WATING,
    HOMING_READ_BOTTOM,
    HOMING_SET_HOMEPOS,
    HOMING_SET_HOMEPOS_WAITING,
    HOMING_RELEASE_POS_ERR,
    HOMING_RELEASE_POS_ERR_WAITING,
    HOMING_GOTO_SAFEPOS,
    HOMING_GOTO_SAFEPOS_WAITING,
    HOMING_GOTO_HOMEPOS,
    HOMING_GOTO_HOMEPOS_WAITING,
    HOMING_TIME_OUT_CHECKING,
    HOMING_OVER,
};

// The stored name of a homing state ("MOVE_TOP_WAITINT" ...).
const char* ecmaster_homing_state_name(int state);

struct ecmaster_motion_record {
    double target = 0;
    double commanded = 0;
    double speedLimit = 0;
    double speed = 0;
    double reserved = 0;
    double acceleration = 0;
    double lastCommanded = 0;
    double actual = 0;
    double actualSpeed = 0;
    double homingSpeed = 0;
    bool movePending = false;
    bool profileActive = false;
    bool inMotion = false;
    std::uint8_t homingMode = 0;
    std::uint8_t homingState = HOMING_IDLE;
};

struct ecmaster_homing_message {
    int code = 0;
    int axis = 0; // from 1
    char text[128] = "";
};

// Command types of the one-place command field.
enum : std::uint8_t {
    MOTION_CMD_NONE = 0,
    MOTION_CMD_MOVE = 2,
    MOTION_CMD_LIMITS = 4,
    MOTION_CMD_PAUSE = 5,
    MOTION_CMD_STORE2 = 6,
    MOTION_CMD_STORE3 = 7,
    MOTION_CMD_REBASE = 9,
};

int ecmaster_motion_init();
// Stops the homing worker (waiting in 10 ms steps) and resets the records and the targets.
void ecmaster_motion_stop();
bool ecmaster_homing_worker_running();
int ecmaster_profile_start(int axis, double position, double speed, double acceleration, bool relative, int moveTimeMs);
int ecmaster_profile_step(int axis);
int ecmaster_motion_step(int axisCount);
int ecmaster_homing_step(int axis);
int ecmaster_homing_param_step(int axis);
int ecmaster_command_step();
void ecmaster_motion_supervisor();
// The cycle's per-axis estimate before the receive: actual relative to the origin, speeds.
void ecmaster_motion_update(int axis, std::int32_t rawActual);

// Posts a command (2, 4, 5, 6, 7, 9) into the field: mask of axes, per-axis values, a flag
// (relative for 2, pause for 5) and a number (move time in ms for 2).
struct ecmaster_motion_command {
    std::uint8_t type = MOTION_CMD_NONE;
    std::uint64_t mask[5] = {}; // 300 axes
    double value[300] = {};
    double speed = 0;
    double acceleration = 0;
    bool flag = false;
    int number = 0;
    double stored[3] = {};
};
int ecmaster_post_motion_command(const ecmaster_motion_command& command);
// Re-base (new origins at the given positions for the masked axes) through the command field.
int ecmaster_rebase(const std::uint64_t mask[5], const double positions[300]);

// Access for the tests and the facade.
ecmaster_motion_record& ecmaster_motion(int axis);
double& ecmaster_origin(int axis);
ecmaster_homing_message ecmaster_get_homing_message();
void ecmaster_start_homing(int axis);
int ecmaster_overall_homing_state();
extern std::atomic<bool> ecmaster_moving;
extern std::atomic<double> ecmaster_pause_value;
extern std::atomic<double> ecmaster_hold_value;
