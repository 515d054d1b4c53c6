#include "RefreshLogic.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "DriveFamilies.h"
#include "DriveLink.h"
#include "LinkLostPath.h"
#include "Messages.h"
#include "ProgramState.h"
#include "SerialPort.h"
#include "platform/Messaging.h"
#include "platform/Settings.h"

RefreshLogic LinkPoller;

namespace {
constexpr std::uint8_t Station = 0;
constexpr int AxisBlock = 2048;
constexpr std::uint16_t IoInputWordRegister = 10026;
constexpr std::uint16_t IoOutputWordRegister = 10027;
// Message the poller sends after RecoveryTickLimit factory-recovery ticks; the main view has
// no handler for it, which keeps the recovery waits of the drive untouched.
constexpr unsigned RecoveryTickMessage = 4;

std::uint16_t Reg(int address) {
    return static_cast<std::uint16_t>(address);
}

bool ToolModeSkipsCycle(int mode) {
    return mode == 1 || mode == 2 || (mode >= 5 && mode <= 10);
}

// The device under the open link is gone: a pulled USB adapter's node (and a pseudo-terminal's
// whose far end closed) is removed by the kernel at once. Nothing is sent to find out.
bool LinkDeviceGone() {
    const std::string path = DriveLinkDevicePath();
    if (path.empty())
        return false;
    std::error_code error;
    return std::filesystem::status(path, error).type() == std::filesystem::file_type::not_found;
}

std::int32_t Signed16(std::uint16_t w) {
    return static_cast<std::int16_t>(w);
}

std::int32_t Combine32(std::uint16_t low, std::uint16_t high) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(low) | static_cast<std::uint32_t>(high) << 16);
}
} // namespace

std::array<std::int32_t, DecodedMonitorValueCount>
DecodeMonitorValues(const std::array<std::uint16_t, RawMonitorWordCount>& w) {
    std::array<std::int32_t, DecodedMonitorValueCount> v{};
    v[0] = Signed16(w[0]);
    for (int i = 0; i < 4; ++i)
        v[static_cast<std::size_t>(1 + i)] =
            Combine32(w[static_cast<std::size_t>(1 + 2 * i)], w[static_cast<std::size_t>(2 + 2 * i)]);
    for (int i = 5; i <= 15; ++i)
        v[static_cast<std::size_t>(i)] = Signed16(w[static_cast<std::size_t>(i + 4)]);
    v[16] = w[20];
    v[17] = Signed16(w[22]);
    v[18] = Signed16(w[23]);
    v[19] = w[24];
    v[20] = w[26];
    v[21] = w[27];
    v[22] = w[28];
    return v;
}

RefreshLogic::RefreshLogic(TickSource ticks, Worker worker) : cMyTimer(std::move(ticks), worker) {}

RefreshLogic::~RefreshLogic() {
    Stop();
}

void RefreshLogic::Start() {
    std::lock_guard lock(startMutex_);
    owner_ = MainViewWindow.load();
    if (HasTimer(PollTimerId))
        return;
    long long interval = SettingInt("Timing", "PollIntervalMs", 800);
    SetTimer(PollTimerId, static_cast<std::uint32_t>(interval > 0 ? interval : 800), 0);
}

void RefreshLogic::Stop() {
    std::lock_guard lock(startMutex_);
    while (HasTimer(PollTimerId))
        KillTimer(PollTimerId);
    StopWorker();
    PurgeRemoved();
}

std::array<std::uint16_t, RawMonitorWordCount> RefreshLogic::RawMonitorWords() const {
    std::lock_guard lock(rawMutex_);
    return raw_;
}

int RefreshLogic::OnTimer(int id, int, std::string) {
    if (id != PollTimerId)
        return 1;
    try {
        Tick();
    } catch (const std::exception&) {
        // Nothing may end the timer thread: whatever escaped a drive request means the link is gone.
        step_ = 0;
        LinkLost();
    }
    return 1;
}

void RefreshLogic::Post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
    WindowHandle owner = owner_.load();
    if (owner == NoWindow)
        owner = MainViewWindow.load();
    PostMessageTo(owner, message, wParam, lParam);
}

void RefreshLogic::LinkLost() {
    WindowHandle owner = owner_.load();
    TakeLinkLostPath(owner != NoWindow ? owner : MainViewWindow.load(), {});
    offlineNotified_ = false;
}

void RefreshLogic::ApplyFailureRule() {
    if (failures_ == 2) {
        PortOpen = false;
        DriveOnline = false;
    } else if (failures_ == 5) {
        failures_ = 0;
        LinkLost();
    }
}

void RefreshLogic::Tick() {
    // Looked at every tick, also while a tool window keeps the link to itself and the cycle
    // skips: a pulled adapter shows at once whatever window stands.
    if (LinkDeviceGone()) {
        step_ = 0;
        LinkLost();
        return;
    }
    // A restarting drive is silent for a while: counting that as a lost link would close the
    // port under the restart worker and turn a good reboot into a failed one.
    if (RestartInProgress)
        return;
    const int mode = ToolMode.load();
    if (DriveOnline && mode != 0) {
        if (ToolModeSkipsCycle(mode))
            return;
        if (mode == 3) {
            if (++recoveryTicks_ >= RecoveryTickLimit) {
                recoveryTicks_ = 0;
                Post(RecoveryTickMessage, 0, 0);
            }
            return;
        }
    }
    if (!PortOpen || CurrentAxis < 0 || !DriveOnline) {
        step_ = 0;
        if (!offlineNotified_) {
            Post(WM_SERVO_OFFLINE, 0, 1);
            offlineNotified_ = true;
        }
        if (failures_ >= 2) {
            ++failures_;
            ApplyFailureRule();
        }
        return;
    }
    DriveRegisterMap map{};
    if (!CurrentRegisterMap(map)) {
        step_ = 0;
        return;
    }
    const int step = ++step_;
    if (step == 1) {
        StatusStep(map.identificationRegister);
    } else if (step == 2) {
        AlarmStep(map.alarmWordBase);
    } else {
        step_ = 0;
        MonitorStep(map.identificationRegister, map.monitorBlockBase);
    }
}

void RefreshLogic::StatusStep(int identificationRegister) {
    std::uint16_t word = 0;
    try {
        // Only a read that was answered brings a status; 128 and 129 are failures too.
        if (ReadHoldingRegisters(Station, Reg(identificationRegister), 1, &word) != LinkDone) {
            ++failures_;
        } else {
            PortOpen = true;
            failures_ = 0;
        }
    } catch (const CSerialException&) {
        ++failures_;
        LinkLost();
        if (failures_ >= 5)
            failures_ = 0; // the link is closed and reported already: no second report
        return;
    }
    ApplyFailureRule();
}

void RefreshLogic::AlarmStep(int alarmWordBase) {
    const int axes = std::min(AxisCount.load(), MaxAxes);
    for (int n = 1; n <= axes; ++n) {
        if (!PortOpen)
            return;
        std::uint16_t word = AxisAlarmWords[static_cast<std::size_t>(n)];
        try {
            if (ReadHoldingRegisters(Station, Reg(alarmWordBase + (n - 1) * AxisBlock), 1, &word) != LinkDone)
                continue;
        } catch (const CSerialException&) {
            LinkLost();
            return;
        }
        PortOpen = true;
        AxisAlarmWords[static_cast<std::size_t>(n)] = word & 0xFF;
    }
    Post(WM_ALARM_WORDS, 0, 0);
    if (ActiveViewTab == 1)
        Post(WM_ALARM_DISPLAY, 0, 0);
}

void RefreshLogic::MonitorStep(int identificationRegister, int monitorBlockBase) {
    try {
        // The I/O words are shown as they come; a failed read leaves the word as it was.
        std::uint16_t in = EtherCatIoWords[0];
        std::uint16_t out = EtherCatIoWords[1];
        if (ReadHoldingRegisters(Station, IoInputWordRegister, 1, &in) == LinkDone)
            EtherCatIoWords[0] = in;
        if (ReadHoldingRegisters(Station, IoOutputWordRegister, 1, &out) == LinkDone)
            EtherCatIoWords[1] = out;
        if (ActiveViewTab != 0)
            return;
        const int axisOffset = (CurrentAxis - 1) * AxisBlock;
        std::uint16_t rating = static_cast<std::uint16_t>(AxisRatingCode.load());
        if (ReadHoldingRegisters(Station, Reg(identificationRegister - 2 + axisOffset), 1, &rating) == LinkDone)
            AxisRatingCode = rating;
        std::array<std::uint16_t, RawMonitorWordCount> words{};
        if (ReadHoldingRegisters(Station, Reg(monitorBlockBase + axisOffset), RawMonitorWordCount, words.data()) !=
            LinkDone)
            return;
        {
            std::lock_guard lock(rawMutex_);
            raw_ = words;
        }
        const auto decoded = DecodeMonitorValues(words);
        MonitorValues.Update([&](auto& values) {
            for (std::size_t i = 0; i < decoded.size() && i < values.size(); ++i)
                values[i] = decoded[i];
        });
        Post(WM_CONNECTION_STATE, 3, 0);
    } catch (const CSerialException&) {
        // Only words this very read brought are decoded, so nothing follows the link-lost message.
        LinkLost();
    }
}
