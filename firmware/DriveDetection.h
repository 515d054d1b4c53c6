#pragma once
// Finding the drive's bootloader over the serial link: the entry request, the identifiers of
// the old (0x1300 block) and new (0x2780 block) bootloaders, the chip identifier, the online
// check and the link watch. Qt-free: the window hands in what needs a person (the connection
// dialog, questions) and receives texts through callbacks; boxes go through ShowMessageBox.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/LinkResult.h"
#include "firmware/FirmwareImage.h"

// Set for the new bootloader (identifier 21) only; the transfer path follows it.
extern std::atomic<bool> g_bNewBootloader;

// What a detection found; reset at the start of every detection.
struct DetectionState {
    std::atomic<int> seriesIdentifier{0};
    std::atomic<std::uint64_t> chipKey{0};
    ChipUid chipUid{};
    void Reset();
};

// Waits of the download, scaled by [Firmware] WaitScalePercent (default 100) so tests run fast.
int ScaledWaitMs(int ms);
void ScaledWait(int ms);

// The fixed link texts of the download's workers: "通讯超时", "写入异常", "读取异常".
void ShowDownloadLinkError(LinkResult result);
// A vanished port: the program's link-lost path with the download's text, "Abnormal serial
// communication." (none when quiet).
void DownloadLinkLost(bool showBox = true);

// True for the series identifiers whose running firmware answers at 0x2003.
bool UsesStatusRegister(int seriesIdentifier);
// 0x1032, and 0x2003 for the two-part series, else register 3; 0 after a reported failure.
std::uint16_t ReadSeriesIdentifier();
// Five words from the bootloader's block into state; false after a reported failure.
bool ReadSerialChipUid(DetectionState& state);
// Register 0x2003 or 3 by the series; true with the value only after a good read.
bool IsDriveOnline(int seriesIdentifier, std::uint16_t& value);

struct SerialDetectionHooks {
    // Runs the quiet "Connection Setting" dialog on the GUI thread; its result.
    std::function<int()> runConnectionDialog;
};

enum class SerialDetectionOutcome { Detected, Ended };
// From the connection dialog to the new bootloader's handshake. Detected: go on to the server.
SerialDetectionOutcome DetectSerialBootloader(DetectionState& state, const SerialDetectionHooks& hooks);

// Follows the drive after a serial detection: three failed reads in a row clear DriveOnline
// and end the watch (onLost runs first). Stop() wakes and joins it.
class FirmwareLinkWatch {
public:
    FirmwareLinkWatch() = default;
    ~FirmwareLinkWatch();
    FirmwareLinkWatch(const FirmwareLinkWatch&) = delete;
    FirmwareLinkWatch& operator=(const FirmwareLinkWatch&) = delete;

    // Starts the thread once; later calls do nothing (the watch is started once per window).
    void Start(std::function<void()> onLost);
    bool Started() const { return started_; }
    bool Running() const { return running_; }
    void SetEnabled(bool on) { enabled_ = on; }
    bool Enabled() const { return enabled_; }
    void Stop();
    // Tells the thread to end without waiting for it (Stop or the destructor joins it).
    void RequestStop();

private:
    void Run();
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool started_ = false;
    std::atomic<bool> running_{false};
    std::atomic<bool> enabled_{false};
    std::function<void()> onLost_;
};
