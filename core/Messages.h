#pragma once
// Message numbers the windows of the program exchange. They keep their fixed values.
// TM_WAIT_WINDOW and WM_POSRUN_AXISCHANGED share one number: the first goes only to the
// wait-window service, the second only to the position trial-run window.
constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_CLOSE = 0x0010;
constexpr unsigned WM_QUIT = 0x0012;

constexpr unsigned WM_CHART_MOUSEBUTTON = WM_USER + 121;
constexpr unsigned WM_CHART_ESCAPE = WM_USER + 122;
constexpr unsigned WM_CONNECTION_STATE = WM_USER + 300;
constexpr unsigned WM_ALARM_DISPLAY = WM_USER + 301;
constexpr unsigned WM_SERVO_OFFLINE = WM_USER + 304;
constexpr unsigned WM_ALARM_WORDS = WM_USER + 305;
constexpr unsigned WM_LINK_STATUS = WM_USER + 306;
// To the main frame: the drive link tells the user, in the text it carries, why requests fail.
constexpr unsigned WM_LINK_WARNING = WM_USER + 311;
constexpr unsigned WM_JOG_AXISCHANGED = WM_USER + 307;
constexpr unsigned WM_STATE_DIAGRAM_RESET = WM_USER + 308;
constexpr unsigned WM_GAIN_AXISCHANGED = WM_USER + 309;
constexpr unsigned WM_POSRUN_AXISCHANGED = WM_USER + 310;
constexpr unsigned TM_WAIT_WINDOW = WM_USER + 310;

constexpr unsigned WM_MOTOR_PAGE_REFRESH = WM_USER + 1000;
constexpr unsigned WM_MOTOR_PAGE_STORE_ENCODER = WM_USER + 1001;
constexpr unsigned WM_MOTOR_PAGE_COMMIT = WM_USER + 1002;
constexpr unsigned WM_MOTOR_PAGE_DISABLE = WM_USER + 1003;
constexpr unsigned WM_MOTOR_PAGE_ENABLE = WM_USER + 1004;
constexpr unsigned WM_CURRENT_LOOP_DISABLE = WM_USER + 2001;
constexpr unsigned WM_CURRENT_LOOP_ENABLE = WM_USER + 2002;
constexpr unsigned WM_ENCODER_WRITE_RESULT = WM_USER + 2004;
