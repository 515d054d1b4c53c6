#pragma once
// The planned motion of one position trial run as a speed-time profile: a trapezoid when the
// set speed is reached between the limits, else a triangle with a lower peak. The drawing is
// schematic (phase widths proportional to their durations with a minimum share, the plateau
// always 10 px below the frame's top) and is returned as primitives in window pixels, already
// multiplied by the display scale and truncated, so it can be checked without a display.
#include <cstdint>
#include <string>
#include <vector>

// What the window's edits and limits hold (single precision, as the members are).
struct ProfileInputs {
    float speed = 1;     // r/min
    float accelTime = 1; // ms
    float decelTime = 1; // ms
    float waitTime = 0;  // ms
    int positiveLimit = 0;
    int negativeLimit = 0;
};

struct SpeedTimeProfile {
    int distance = 0;       // pulses
    float pulseSpeed = 0;   // pulses/ms (10000 pulses per revolution)
    float accelRate = 0;    // pulses/ms²
    float decelRate = 0;    // pulses/ms²
    float constantTime = 0; // ms; negative: the set speed is never reached
    float peakAccelTime = 0;
    float peakDecelTime = 0;
    float peakSpeed = 0; // pulses/ms
    bool curveReady = false;
};

// Forms the profile; false (only the distance changed) for invalid inputs, when the caller
// shows "Invalid set value, cannot generate curve!".
bool FormSpeedTimeProfile(SpeedTimeProfile& profile, const ProfileInputs& inputs);

struct ProfileColour {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const ProfileColour&) const = default;
};
struct ProfilePen {
    int width = 1;
    ProfileColour colour;
    bool operator==(const ProfilePen&) const = default;
};
constexpr ProfilePen AxisPen{1, {0, 0, 0}};
constexpr ProfilePen CurvePen{2, {0, 255, 0}};
constexpr ProfilePen DimensionPen{1, {128, 128, 0}};

struct ProfilePoint {
    int x = 0;
    int y = 0;
    bool operator==(const ProfilePoint&) const = default;
};
struct ProfileLine {
    ProfilePen pen;
    ProfilePoint from;
    ProfilePoint to;
};
struct ProfileArrow {
    ProfilePoint corners[3]; // filled with the default brush
};
struct ProfileText {
    ProfilePoint at; // top-left corner of the text
    std::string text;
};

struct ProfileDrawing {
    // 'A' to 'D' for a trapezoid, 'N' normal, 'E' early or 'L' late peak for a triangle, 'X'
    // for the example shape, '-' when no trapezoid case matched.
    char shape = '-';
    std::vector<ProfileLine> lines;
    std::vector<ProfileArrow> arrows;
    std::vector<ProfileText> texts;
    const ProfileText* FindText(const std::string& text) const;
};

struct ProfileFrame {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The drawing of the current profile (or the example before one is formed) in the frame, given
// in the window's client coordinates; `inputs` are the values at the moment of painting.
ProfileDrawing DrawSpeedTimeProfile(const SpeedTimeProfile& profile, const ProfileInputs& inputs,
                                    const ProfileFrame& frame, double scale);
