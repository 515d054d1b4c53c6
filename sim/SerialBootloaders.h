#pragma once
// The two serial bootloaders' transfer side, active while FirmwareBoot has the drive in that
// bootloader. Each checks "checksum = 32-bit byte sum of the received image" with its own code
// and keeps what it wrote to flash, so tests can compare it with the record.
//   new (0x2780 block; 0x278E's high byte is its version, 0: whole only): whole mode collects the words between 0x278A and 0x278B; segmented mode
//     answers (s << 8) | 1 after a start and 3 or 4 after completion. After 0x278B the state reads
//     3 for a while, then 5 (and the drive restarts into its running firmware) or 6 with 0x278D.
//   old (0x1300 block, stations 0, 2, 3, 4): answers the erase request and the 0x1308 read, then
//     stays silent for its erase time; after 0x1304, 0x1305 reads 1 (station 0) or 3 when the
//     checksum matches. Station 0's acknowledgement restarts it into its running firmware.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "FirmwareBoot.h"
#include "SimDrive.h"

namespace sim {

struct BootloaderFaults {
    int rejectSegmentVerdicts = 0;  // answer 4 to this many segment completions
    bool busyVerdict = false;       // answer "busy" (1) after a segment's completion
    bool flashFault = false;        // new: state 6 with code 2; old: the erase never completes
    int corruptWord = -1;           // flip a bit of this received word (counted over the whole image)
    int powerLossAfterWords = -1;   // go silent after this many words, then come back in the bootloader
    std::chrono::milliseconds powerLossSilence{300};
    bool stuckState = false;        // new: 0x278C stays 0 after the end
    bool notReady = false;          // new: 0x2796 does not report "ready" after a start
    int eraseFailStation = -1;      // old: this station's erase never completes
    // Each command (new: begin, end, segment commands; old: erase, begin, end, the state's
    // acknowledgement) is acted on and answered only this many ms after it came, the bootloader
    // busy meanwhile (later requests wait in its input).
    int lateCommandMs = 0;
};

// One fault of the command line, "NAME" or "NAME=N": reject-segments=N, busy-verdict,
// flash-fault, corrupt-word=N, power-loss-after=N, stuck-state, not-ready, erase-fail-station=N,
// late-commands=MS.
// Adds it to faults; false for an unknown name or a missing or bad number.
bool ParseBootloaderFault(const std::string& text, BootloaderFaults& faults);

class NewBootloaderSim : public Behaviour {
public:
    explicit NewBootloaderSim(std::shared_ptr<FirmwareBoot> boot) : boot_(std::move(boot)) {}
    void SetWritingTime(std::chrono::milliseconds t);
    void SetFaults(const BootloaderFaults& faults);
    std::vector<std::uint8_t> Flash() const;      // bytes of the last image accepted
    int SegmentStarts(int segment) const;
    std::vector<int> DataRequestSizes() const;
    // How often the bootloader acted on this command (a register and its word).
    int Commands(std::uint16_t reg, std::uint16_t word) const;
    std::uint16_t RunningIdentification() const { return 2038; }

    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;

private:
    bool Active() const;
    void PowerLoss(SimDrive& drive);
    std::shared_ptr<FirmwareBoot> boot_;
    mutable std::mutex mutex_;
    std::chrono::milliseconds writingTime_{50};
    BootloaderFaults faults_;
    std::vector<std::uint16_t> received_;  // whole mode, or the accepted segments
    std::vector<std::uint16_t> segment_;   // the segment in hand
    std::set<int> committed_;              // segments already taken into received_
    int currentSegment_ = -1;
    int wordsSeen_ = 0;
    std::map<int, int> segmentStarts_;
    std::map<std::pair<std::uint16_t, std::uint16_t>, int> commands_;
    std::vector<int> requestSizes_;
    std::vector<std::uint8_t> flash_;
    bool segmented_ = false;
};

class OldBootloaderSim : public Behaviour {
public:
    explicit OldBootloaderSim(std::shared_ptr<FirmwareBoot> boot) : boot_(std::move(boot)) {}
    void SetFlashKind(int kind);
    void SetEraseTime(std::chrono::milliseconds t);
    void SetFaults(const BootloaderFaults& faults);
    // The image station st accepted last (empty before).
    std::vector<std::uint8_t> Flash(int station) const;
    int EraseRequests(int station) const;
    std::vector<int> DataRequestSizes(int station) const;
    // How often station st acted on this command (a register and its word).
    int Commands(int station, std::uint16_t reg, std::uint16_t word) const;

    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;

private:
    struct Station {
        std::map<std::uint16_t, std::uint16_t> regs;
        std::vector<std::uint16_t> received;
        std::vector<std::uint8_t> flash;
        std::vector<int> requestSizes;
        std::map<std::pair<std::uint16_t, std::uint16_t>, int> commands;
        bool eraseRequested = false;
        bool kindRead = false;
        int eraseRequests = 0;
    };
    std::shared_ptr<FirmwareBoot> boot_;
    mutable std::mutex mutex_;
    int flashKind_ = 3;
    std::chrono::milliseconds eraseTime_{100};
    BootloaderFaults faults_;
    std::map<int, Station> stations_;
    int wordsSeen_ = 0;
};

} // namespace sim
