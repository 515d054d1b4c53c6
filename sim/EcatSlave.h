#pragma once
// One simulated EtherCAT slave controller: its registers, its EEPROM image (vendor, product =
// number of axes, revision, mailboxes, CoE and FoE, General and SM categories) and its AL state
// machine. Its mailboxes behave as a controller's do: a request repeated with the same counter is
// dropped, the master may ask for the last answer again (the repeat bit of SM1), an empty answer
// mailbox cannot be read. Faults: a state it refuses, a state change that takes longer than the
// master waits, emergencies without end.
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "EcatCoeServer.h"
#include "EcatFoeServer.h"
#include "ethercat/DriveVendorIds.h"
#include "ethercat/FoePassword.h"

namespace sim {

struct EcatSlaveConfig {
    std::uint32_t vendor = DriveVendorIdPrimary;
    std::uint32_t product = 1; // number of axes
    std::uint32_t revision = 1;
    std::uint16_t mailboxSize = 128;
    std::uint16_t bootMailboxSize = 128;
    bool distributedClocks = false;
};

// Where the simulated controller keeps its areas in process memory.
constexpr std::uint16_t SimMailboxOut = 0x1000; // master to slave, standard
constexpr std::uint16_t SimMailboxIn = 0x1200;  // slave to master, standard
constexpr std::uint16_t SimBootMailboxOut = 0x1400;
constexpr std::uint16_t SimBootMailboxIn = 0x1600;
constexpr std::uint16_t SimOutputsStart = 0x1800;
constexpr std::uint16_t SimInputsStart = 0x2800;

class EcatSlave {
public:
    explicit EcatSlave(EcatSlaveConfig config);

    // Register access by a datagram. Read is false (no work counter) for a read of the answer
    // mailbox while it is empty; data is then left as it came.
    bool Read(std::uint16_t address, std::uint8_t* data, std::size_t length);
    void Write(std::uint16_t address, const std::uint8_t* data, std::size_t length);

    std::uint16_t StationAddress();
    // AL status: state, with 0x10 while an error is flagged.
    std::uint16_t AlStatus();
    std::uint16_t AlStatusCode();
    const EcatSlaveConfig& Config() const { return config_; }
    // How many AL control writes asked for this state (acknowledge bit left out).
    int Requests(int state);
    std::uint16_t SyncManagerStart(int sm);
    std::uint16_t SyncManagerLength(int sm);

    // Logical datagram through the FMMUs (LRD, LWR, LRW): the work counter it adds (1 read,
    // 2 written). Process data moves only from SAFE-OP on.
    int Logical(std::uint32_t address, std::uint8_t* data, std::size_t length, bool read, bool write);

    // The mailbox services; set their faults before the master talks to them.
    EcatCoeServer& Coe() { return coe_; }
    EcatFoeServer& Foe() { return foe_; }
    // Sets the axis' actual position words (packed as the drives pack them).
    void SetActual(int axis, std::int32_t position);
    // Mailboxes answered so far.
    int MailboxAnswers();
    // Requests dropped as repeats of the one before (same counter), and answers sent again on
    // the master's repeat request.
    int RepeatedRequests();
    int RepeatedAnswers();
    // The next count times the answer mailbox empties, it holds an emergency again: answers
    // wait behind them.
    void SetEmergencyFlood(int count);
    // Port 1 leads on to another slave (DL status shows its link).
    void SetSuccessor(bool linked);

    // The drive's firmware download as the bootloader acts it out: the boot request at 0x5FF0
    // (answered, then INIT and the bootloader: 0x5F00 = 0xFFFF), the file by FoE in BOOT,
    // 0x5F0B = 1 checks it against 0x5F09 and 0x5F0A (0x5F0C 1, or 3), 0x5F0C = 2 restarts the
    // running firmware, which then shows the new identification at 0x2003.
    bool InBootloader();
    const std::vector<std::uint8_t>& ProgrammedFirmware();
    int Programmings();
    // Faults: 0x5F00 stays 0 after the boot request; the boot request is refused n times;
    // 0x5F0C never leaves 0.
    void SetBootFaults(bool neverBoots, int refuseRequests, bool stuckProgramming);

    // Requests of this state are refused with the error flag and code 0x0011.
    void RefuseState(int state);
    // A state change takes this long before the AL status shows it.
    void SetStateDelay(std::chrono::milliseconds delay);

private:
    using Clock = std::chrono::steady_clock;
    void BuildEeprom();
    void Settle();
    void OnAlControl();
    void OnEepromCommand();
    void OnMailboxWritten();
    void LoadAnswer();
    void RepeatAnswer();
    void MoveProcessData(bool inputs);
    void RunDrives();
    void RunFirmware();
    std::uint16_t SmStart(int sm) const;
    std::uint16_t SmLength(int sm) const;
    bool SmActive(int sm) const;
    std::uint16_t Get16(std::uint16_t address) const;
    void Set16(std::uint16_t address, std::uint16_t value);
    bool Writable(std::uint32_t address) const;

    EcatSlaveConfig config_;
    std::mutex mutex_;
    std::vector<std::uint8_t> memory_;
    std::vector<std::uint16_t> eeprom_;
    std::uint16_t state_ = 1;
    bool error_ = false;
    std::uint16_t code_ = 0;
    int pendingState_ = 0;
    Clock::time_point pendingDue_{};
    std::chrono::milliseconds delay_{0};
    std::array<int, 16> requests_{};
    std::array<bool, 16> refused_{};
    EcatCoeServer coe_;
    EcatFoeServer foe_{FoePassword, FoeFileName};
    std::deque<std::vector<std::uint8_t>> answers_;
    std::vector<std::uint8_t> loaded_;   // the answer in SM1 now
    std::vector<std::uint8_t> lastRead_; // the answer the master read last
    std::uint8_t counter_ = 0;
    std::uint8_t lastRequestCounter_ = 0;
    int mailboxAnswers_ = 0;
    int repeatedRequests_ = 0;
    int repeatedAnswers_ = 0;
    int emergencyFlood_ = 0;
    int verdict_ = 0;
    std::size_t firmwareWritesSeen_ = 0;
    bool bootloader_ = false;
    std::vector<std::uint8_t> programmed_;
    int programmings_ = 0;
    bool neverBoots_ = false;
    int refuseBootRequests_ = 0;
    bool stuckProgramming_ = false;
};

} // namespace sim
