#pragma once
// Gain adjustment without its window: the disturbance-compensation register by family and the
// level bar's geometry.
#include <array>
#include <cstdint>
#include <optional>

constexpr int LevelBarBoxes = 22;
constexpr std::uint16_t CompensationOn = 2;
constexpr std::uint16_t CompensationOff = 0;

// 0x021D on single-axis drives, CurrentAxis x 2048 + 0x18E5 on multi-axis ones, nothing for
// other families.
std::optional<std::uint16_t> CompensationRegisterFor(int family, int axis);
std::optional<std::uint16_t> CurrentCompensationRegister();
// Writes 2 (on) or 0 (off); false when the family has no register or the write failed.
bool WriteCompensation(bool on);

struct LevelBox {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
    bool operator==(const LevelBox&) const = default;
};

// The 22 boxes over a placeholder of width x height pixels at this scale: W and H scaled,
// s = W / 22, box i at (i s, H / 4), 0.7 s wide and 2 (H / 4) high.
std::array<LevelBox, LevelBarBoxes> LevelBarGeometry(double width, double height, double scale);
// How many boxes the level lights: L for 0 <= L <= 22, nothing (no change) otherwise.
std::optional<int> LitBoxes(int level);
