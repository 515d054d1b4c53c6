#pragma once
// The drive registers, command words and family groups of the speed jog and the position trial
// run, shared by the windows and the simulated drive.
#include <algorithm>
#include <array>
#include <cstdint>

namespace trialrun {

constexpr int AxisBlock = 2048;

constexpr std::uint16_t AxisRegister(std::uint16_t axisOneRegister, int axis) {
    return static_cast<std::uint16_t>(axisOneRegister + (std::clamp(axis, 1, 6) - 1) * AxisBlock);
}

template <std::size_t N> constexpr bool InGroup(const std::array<int, N>& group, int family) {
    return std::find(group.begin(), group.end(), family) != group.end();
}

// Speed jog: the register set is chosen by family group.
enum class JogGroup { None, Family19, SingleAxis, MultiAxis };

constexpr std::array<int, 13> JogSingleAxisFamilies = {20, 81, 88, 96, 97, 98, 99, 103, 104, 105, 112, 120, 121};
constexpr std::array<int, 6> JogMultiAxisFamilies = {128, 133, 136, 144, 2193, 2194};

constexpr JogGroup JogGroupOf(int family) {
    if (family == 19)
        return JogGroup::Family19;
    if (InGroup(JogSingleAxisFamilies, family))
        return JogGroup::SingleAxis;
    if (InGroup(JogMultiAxisFamilies, family))
        return JogGroup::MultiAxis;
    return JogGroup::None;
}

// The six trial parameters in their fixed order (the columns of a jog trial's saved rows).
enum JogParameter { ControlMode, SpeedSource, TorqueLimit, JogSpeed, ProhibitHandling, ForcedEnable };
constexpr int JogParameterCount = 6;

constexpr std::array<std::uint16_t, JogParameterCount> JogRegistersFamily19 = {0x0004, 0x0019, 0x0045,
                                                                               0x0125, 0x0061, 0x0062};
constexpr std::array<std::uint16_t, JogParameterCount> JogRegistersSingleAxis = {0x0004, 0x0019, 0x0045,
                                                                                 0x0129, 0x0061, 0x0062};
// Axis 1; each further axis one block higher.
constexpr std::array<std::uint16_t, JogParameterCount> JogRegistersMultiAxis = {0x2004, 0x2019, 0x2045,
                                                                                0x208D, 0x2061, 0x2062};

// The register of a trial parameter for an axis; 0 for a family outside the groups.
constexpr std::uint16_t JogRegister(int family, int axis, JogParameter parameter) {
    switch (JogGroupOf(family)) {
    case JogGroup::Family19:
        return JogRegistersFamily19[parameter];
    case JogGroup::SingleAxis:
        return JogRegistersSingleAxis[parameter];
    case JogGroup::MultiAxis:
        return AxisRegister(JogRegistersMultiAxis[parameter], axis);
    case JogGroup::None:
        break;
    }
    return 0;
}

// The take-effect handshake of the jog's parameter changes.
constexpr std::uint16_t TakeEffectCommandRegister = 0x1100;
constexpr std::uint16_t MultiAxisCommandRegister = 0x276C; // axis 1
constexpr std::uint16_t TakeEffectCommand = 0xBB00;
constexpr std::uint16_t TakeEffectDone = 0x44FF;

// Servo state: 16 means servo on.
constexpr std::uint16_t ServoStateRegister = 0x101E;
constexpr std::uint16_t MultiAxisServoStateRegister = 0x2726; // axis 1
constexpr std::uint16_t ServoOnState = 16;
constexpr std::uint16_t ServoReadyState = 8;

// Position trial run.
constexpr std::uint16_t PositiveLimitLow = 0x0546;
constexpr std::uint16_t PositiveLimitHigh = 0x0547;
constexpr std::uint16_t NegativeLimitLow = 0x0548;
constexpr std::uint16_t NegativeLimitHigh = 0x0549;
constexpr std::uint16_t RunSpeedRegister = 0x054A;
constexpr std::uint16_t MultiAxisRunSpeedRegister = 0x254A; // axis 1
constexpr std::uint16_t AccelTimeRegister = 0x054B;
constexpr std::uint16_t DecelTimeRegister = 0x054C;
constexpr std::uint16_t WaitTimeRegister = 0x054D;
constexpr std::uint16_t RunCountRegister = 0x054E;
constexpr std::uint16_t RunModeRegister = 0x054F;
constexpr std::uint16_t PositionHighRegister = 0x103C; // high word first, then 0x103D low
constexpr std::uint16_t RunStatusRegister = 0x103E;

constexpr std::uint16_t EnterPositionMode = 0xF004;
constexpr std::uint16_t LeavePositionMode = 0xF304;
constexpr std::uint16_t InchCcw = 0xF104;
constexpr std::uint16_t InchCw = 0xF204;
constexpr std::uint16_t StartRun = 0xF404; // always to 0x1100
constexpr int InchPulses = 100;            // what the simulated drive moves per inching command

enum class PositionGroup { None, SingleRegister, AxisBlock };

constexpr std::array<int, 8> PositionSingleRegisterFamilies = {20, 96, 103, 104, 105, 112, 120, 121};
constexpr std::array<int, 5> PositionAxisBlockFamilies = {128, 136, 144, 2193, 2194};
constexpr std::array<int, 14> PositionReadoutFamilies = {19, 20, 81, 88, 96, 97, 98, 99, 103, 104, 105, 112, 120, 121};

constexpr PositionGroup PositionGroupOf(int family) {
    if (InGroup(PositionSingleRegisterFamilies, family))
        return PositionGroup::SingleRegister;
    if (InGroup(PositionAxisBlockFamilies, family))
        return PositionGroup::AxisBlock;
    return PositionGroup::None;
}

constexpr bool ReadsPosition(int family) {
    return InGroup(PositionReadoutFamilies, family);
}

constexpr bool ServoButtonActs(int family) {
    return ReadsPosition(family) || InGroup(JogMultiAxisFamilies, family);
}

// The command register of position mode and inching for an axis; 0 outside the groups.
constexpr std::uint16_t PositionCommandRegister(int family, int axis) {
    switch (PositionGroupOf(family)) {
    case PositionGroup::SingleRegister:
        return TakeEffectCommandRegister;
    case PositionGroup::AxisBlock:
        return AxisRegister(MultiAxisCommandRegister, axis);
    case PositionGroup::None:
        break;
    }
    return 0;
}

constexpr std::uint16_t PositionSpeedRegister(int family, int axis) {
    switch (PositionGroupOf(family)) {
    case PositionGroup::SingleRegister:
        return RunSpeedRegister;
    case PositionGroup::AxisBlock:
        return AxisRegister(MultiAxisRunSpeedRegister, axis);
    case PositionGroup::None:
        break;
    }
    return 0;
}

} // namespace trialrun
