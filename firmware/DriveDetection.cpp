/*
 * Finds which serial bootloader a drive answers with, gets the drive into it, reads its chip
 * identifier and then watches the link. DetectSerialBootloader resets the shared state and runs
 * the connection dialog hook. A cancelled dialog with an open port runs EnterBootloader, which may
 * fall through to Probe, followed by Handshake; any other dialog result runs Handshake alone.
 * Probe and SetOldBootloader set g_bNewBootloader and DownloadFastTiming together.
 * ReadSerialChipUid and the FirmwareLinkWatch thread read g_bNewBootloader, so detection must come
 * before both.
 */
#include "firmware/DriveDetection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>

#include "core/Conversions.h"
#include "core/DriveLink.h"
#include "core/LinkLostPath.h"
#include "core/ProgramState.h"
#include "firmware/BootloaderProtocol.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"

// Atomic because the watch thread reads it while detection on another thread may write it.
std::atomic<bool> g_bNewBootloader{false};

void DetectionState::Reset() {
    seriesIdentifier = 0;
    chipKey = 0;
    chipUid = {};
}

// The percentage is clamped to 0..1000 and applied in long long: 1000 ms at 25 gives 250 ms, and
// at 0 every scaled wait is skipped.
int ScaledWaitMs(int ms) {
    const long long percent = std::clamp<long long>(SettingInt("Firmware", "WaitScalePercent", 100), 0, 1000);
    return static_cast<int>(ms * percent / 100);
}

void ScaledWait(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ScaledWaitMs(ms)));
}

void ShowDownloadLinkError(LinkResult result) {
    // Every result other than a timeout or a write error gets the read text, LinkDone included if
    // passed.
    const char* text = result == LinkTimeout ? "通讯超时" : result == LinkWriteError ? "写入异常" : "读取异常";
    ShowMessageBox(text, ApplicationTitle);
}

void DownloadLinkLost(bool showBox) {
    // The quiet form passes an empty text; the watch thread uses it so a port lost while polling
    // raises no box.
    TakeLinkLostPath(NoWindow, showBox ? "Abnormal serial communication." : "", "Hint", MbIcon::Information);
}

// IsDriveOnline reads the identification register for these series and register 3 for all others.
bool UsesStatusRegister(int s) {
    return s == 11 || s == 15 || s == 20 || s == 21 || s == 23 || s == 27 || s == 28 || s == 29 || s == 30;
}

namespace {
// Only a read with result 0 brings a value; every other result counts as failed here, so a
// busy or closed master never passes for an answer.
bool Read(std::uint16_t reg, std::uint16_t& value) {
    std::uint16_t v = 0;
    if (ReadHoldingRegisters(0, reg, 1, &v) != LinkDone)
        return false;
    value = v;
    return true;
}

void SetOldBootloader() {
    g_bNewBootloader = false;
    DownloadFastTiming = false;
}

void Hint(const char* text, const char* caption = "Hint") {
    ShowMessageBox(text, caption, MbIcon::Information);
}

// The running firmware's series; a vanished port raises.
std::uint16_t ReadSeriesIdentifierOnLink() {
    // Series 23 at the old series register means the identifier is read from the identification
    // register, and a failed read there reports its link text and returns 0. Any other case
    // returns register 3, which callers compare with 0xFFFF to tell a bootloader is running.
    std::uint16_t value = 0;
    if (ReadHoldingRegisters(0, OldSeriesRegister, 1, &value) == LinkDone && value == TwoPartSeries) {
        std::uint16_t id = 0;
        const LinkResult r = ReadHoldingRegisters(0, IdentificationRegister, 1, &id);
        if (r != LinkDone) {
            ShowDownloadLinkError(r);
            return 0;
        }
        return id;
    }
    std::uint16_t status = 0;
    if (ReadHoldingRegisters(0, StatusRegister, 1, &status) != LinkDone) {
        ShowMessageBox("The servo driver is offline.", ApplicationTitle);
        return 0;
    }
    return status;
}
} // namespace

std::uint16_t ReadSeriesIdentifier() {
    std::uint16_t identifier = 0;
    // If the port vanishes the download's link-lost path runs and the identifier stays 0.
    RunUnlessLinkLost([&] { identifier = ReadSeriesIdentifierOnLink(); }, [] { DownloadLinkLost(); });
    return identifier;
}

bool ReadSerialChipUid(DetectionState& state) {
    // The block depends on the bootloader flag, so Probe must already have run.
    const std::uint16_t first = g_bNewBootloader ? NewChipUidRegister : OldChipUidRegister;
    ChipUid words{};
    LinkResult r = LinkDone;
    if (!RunUnlessLinkLost(
            [&] {
                // The loop stops at the first failed read, leaving its result in r for the report
                // below.
                for (int k = 0; k < ChipUidWords && r == LinkDone; ++k)
                    r = ReadHoldingRegisters(0, static_cast<std::uint16_t>(first + k), 1, &words[k]);
            },
            [] { DownloadLinkLost(); }))
        return false;
    if (r != LinkDone) {
        ShowDownloadLinkError(r);
        return false;
    }
    // The state changes only after all five words were read.
    state.chipUid = words;
    state.chipKey = ChipKey(words);
    return true;
}

bool IsDriveOnline(int seriesIdentifier, std::uint16_t& value) {
    return Read(UsesStatusRegister(seriesIdentifier) ? IdentificationRegister : StatusRegister, value);
}

namespace {
enum class Step { Probe, Handshake, Server, End };

// Sub-step 7: which bootloader answers.
Step Probe(DetectionState& state) {
    // The old series register wins when it reads a positive value. Values 1..20 and 22..26 select
    // the old path, while other positive values go on to the handshake with the flags left
    // cleared. If the old register fails and the new one reads 21, 1 is written to the restart
    // request and 21 is read again before the new path is set.
    std::uint16_t oldId = 0, newId = 0;
    const bool oldRead = Read(OldSeriesRegister, oldId);
    const bool newRead = Read(NewSeriesRegister, newId);
    if (!oldRead && !newRead) {
        Hint("Read a series of marked value exceptions, please confirm whether the BOOT mode has entered");
        return Step::End;
    }
    if (oldRead && oldId > 0) {
        if ((oldId >= 1 && oldId <= 20) || (oldId >= 22 && oldId <= 26)) {
            state.seriesIdentifier = oldId;
            SetOldBootloader();
        }
        return Step::Handshake;
    }
    if (!newRead) {
        if (ReadSeriesIdentifier() == 0xFFFF) {
            SetOldBootloader();
            return Step::Handshake;
        }
        Hint("The corresponding serial identifier cannot be found. Please confirm whether the BOOT mode has been "
             "entered");
        return Step::End;
    }
    if (WriteSingleRegister(0, NewBootRequestRegister, 1, WriteKind::Command) != LinkDone) {
        Hint("Automatically sets Boot mode exception");
        return Step::End;
    }
    if (!Read(NewSeriesRegister, newId)) {
        Hint("Read a series of marked value exceptions");
        return Step::End;
    }
    if (newId == NewBootloaderSeries) {
        g_bNewBootloader = true;
        state.seriesIdentifier = NewBootloaderSeries;
        DownloadFastTiming = true;
    }
    return Step::Handshake;
}

// Sub-steps 4 to 7 of the serial path.
Step EnterBootloader(DetectionState& state) {
    // Without a found port the entry request and enable checks are skipped.
    if (SelectedPortNumber() == NoPortFound)
        return Probe(state);
    std::uint16_t status = 0, identification = 0;
    Read(StatusRegister, status);
    Read(IdentificationRegister, identification);
    char text[16];
    std::snprintf(text, sizeof text, "%d", identification);
    // The identification is printed in decimal and its first two digits are parsed as hex. For
    // example, 8812 gives "88", which is 136.
    const int prefix = HexTextToInt(std::string(text).substr(0, 2));

    // The six multi-axis state registers lie 2048 apart, so axis 3 is 0x2726 + 4096 = 0x3726. A
    // failed read counts as not enabled; an enabled axis ends detection unless the answer is Yes.
    for (int axis = 1; axis <= 6; ++axis) {
        std::uint16_t servo = 0;
        if (Read(static_cast<std::uint16_t>(MultiAxisServoStateRegister + 2048 * (axis - 1)), servo) &&
            servo == ServoEnabledState &&
            ShowMessageBox(
                "The drive is currently enabled. Entering BOOT mode will force the drive to disenable!Do you "
                "want to continue?",
                "Hint", MbIcon::Information, MbButtons::YesNo) != IDYES)
            return Step::End;
    }
    std::uint16_t servo = 0;
    if (Read(SingleAxisServoStateRegister, servo) && servo == ServoEnabledState &&
        ShowMessageBox("The drive is currently enabled. Entering BOOT mode will force the drive to disenable !Do you "
                       "continue to enable?",
                       "Hint", MbIcon::None, MbButtons::YesNo) != IDYES)
        return Step::End;

    const auto keyword = BootEntryKeyword();
    const LinkResult entry =
        WriteMultipleRegisters(0, BootEntryRegister, BootEntryKeywordLength, keyword.data(), WriteKind::Command);
    // A failed entry write ends detection only for prefix 136. Other drives still get the wait and
    // the probe.
    if (IsLinkFailure(entry) && prefix == 136) {
        Hint("Failed to enter BOOT mode");
        return Step::End;
    }
    ScaledWait(1000);
    std::uint16_t series = 0;
    // When the old series register cannot be read after the wait, the probe decides.
    if (!Read(OldSeriesRegister, series))
        return Probe(state);
    // Series 23 and 27..30 are recorded. A status of 0xFFFF confirms the old bootloader and goes
    // straight to Server without a handshake.
    if (series == TwoPartSeries || (series >= 27 && series <= 30)) {
        state.seriesIdentifier = series;
        if (ReadSeriesIdentifier() == 0xFFFF) {
            SetOldBootloader();
            return Step::Server;
        }
        if (series == TwoPartSeries)
            Hint("The corresponding serial identifier could not be found. Please confirm that you are in Boot mode");
        else
            ShowMessageBox("查找不到对应的系列标示值，请确认是否已经进入boot模式", "信息提示", MbIcon::Information);
        return Step::End;
    }
    return Probe(state);
}

// Step 4: the port must still be open; the new bootloader wants its handshake answered.
bool Handshake() {
    if (!PortOpen) {
        ShowMessageBox("Abnormal serial communication.", "Hint", MbIcon::Information);
        return false;
    }
    if (!g_bNewBootloader)
        return true;
    // A failed read leaves 0, which ends detection as an abnormal station. State 1 is answered
    // with 2; state 2 is already ready.
    std::uint16_t state = 0;
    Read(NewHandshakeRegister, state);
    if (state == 1) {
        if (IsLinkFailure(WriteSingleRegister(0, NewHandshakeRegister, 2, WriteKind::Command))) {
            Hint("Abnormal communication");
            return false;
        }
    } else if (state != 2) {
        Hint("Abnormal from the station");
        return false;
    }
    return true;
}
} // namespace

SerialDetectionOutcome DetectSerialBootloader(DetectionState& state, const SerialDetectionHooks& hooks) {
    // A run that recognises nothing must not inherit the path of an earlier one.
    state.Reset();
    g_bNewBootloader = false;
    DownloadFastTiming = false;
    // Without a dialog hook the result counts as IDCANCEL, which selects the automatic entry path.
    const int result = hooks.runConnectionDialog ? hooks.runConnectionDialog() : IDCANCEL;
    Step step = Step::Handshake;
    if (result == IDCANCEL) {
        if (!PortOpen)
            return SerialDetectionOutcome::Ended;
        if (!RunUnlessLinkLost(
                [&] {
                    step = EnterBootloader(state);
                    if (step == Step::Handshake)
                        step = Handshake() ? Step::Server : Step::End;
                },
                [] { DownloadLinkLost(); }))
            return SerialDetectionOutcome::Ended;
    } else if (!RunUnlessLinkLost([&] { step = Handshake() ? Step::Server : Step::End; }, [] { DownloadLinkLost(); })) {
        return SerialDetectionOutcome::Ended;
    }
    // Server is reached only by a successful handshake or by EnterBootloader's confirmed old
    // bootloader.
    return step == Step::Server ? SerialDetectionOutcome::Detected : SerialDetectionOutcome::Ended;
}

// Joining here keeps the thread from outliving the members it uses, onLost_ included.
FirmwareLinkWatch::~FirmwareLinkWatch() {
    Stop();
}

void FirmwareLinkWatch::Start(std::function<void()> onLost) {
    // started_ stays set after the thread ends, so a watch that has stopped cannot be restarted.
    if (started_)
        return;
    started_ = true;
    onLost_ = std::move(onLost);
    running_ = true;
    thread_ = std::thread([this] { Run(); });
}

void FirmwareLinkWatch::RequestStop() {
    {
        // stop_ is set under the mutex so a waiting Run cannot miss the notification.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void FirmwareLinkWatch::Stop() {
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

// While the drive is online and the watch is enabled, it polls with the mutex released so
// RequestStop is never blocked by a slow read. Each poll is followed by a 100 ms wait and then a
// 10 ms wait. Only consecutive failures count: fail, fail, success, fail leaves the counter at 1.
void FirmwareLinkWatch::Run() {
    int failures = 0;
    std::unique_lock lock(mutex_);
    while (!stop_) {
        if (DriveOnline && enabled_) {
            lock.unlock();
            bool ok = false;
            RunUnlessLinkLost(
                [&] {
                    std::uint16_t value = 0;
                    ok = Read(g_bNewBootloader ? IdentificationRegister : StatusRegister, value);
                },
                [] { DownloadLinkLost(false); });
            if (ok) {
                DriveOnline = true;
                failures = 0;
            } else if (++failures >= 3) {
                // onLost_ runs on the watch thread without the mutex held.
                DriveOnline = false;
                if (onLost_)
                    onLost_();
                // The watch ends here: a new detection in this window does not start it again.
                running_ = false;
                return;
            }
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return stop_; });
        }
        wake_.wait_for(lock, std::chrono::milliseconds(10), [this] { return stop_; });
    }
    running_ = false;
}
