#pragma once
// The drive's way into its bootloader and what the bootloader shows of itself: the entry
// keyword (firmware/BootloaderProtocol.h) or 0x224B = 1 make the running firmware restart into
// its bootloader; there registers 3 and 0x2003 read 0xFFFF and the bootloader's block answers
// with its series identifier, its handshake and the chip words. The old bootloader (0x1300
// block) does not know 0x278F, the new one (0x2780 block) not 0x1032.
#include <cstdint>
#include <map>
#include <mutex>

#include "SimDrive.h"
#include "firmware/FirmwareImage.h"

namespace sim {

enum class BootKind { Old, New };
enum class BootState { Running, OldBootloader, NewBootloader };

// The sample chips the sample firmware catalogue knows.
constexpr ChipUid SampleNewBootChip = {0x0034, 0x0037, 0x4B52, 0x5733, 0x0021};
constexpr ChipUid SampleOldBootChip = {0x0012, 0x0028, 0x3341, 0x4E30, 0x0011};

class FirmwareBoot : public Behaviour {
public:
    // The bootloader this drive has; an old one reports its series identifier at 0x1032.
    void SetBootloader(BootKind kind, int oldSeries = 11);
    void SetChip(const ChipUid& words);
    // The new bootloader's handshake word at its start (1 asks for the host's 2).
    void SetHandshakeStart(std::uint16_t value);
    // The drive refuses the entry keyword with an exception answer.
    void RefuseEntry(bool refuse);
    // Starts in the bootloader (a drive whose firmware is gone, or a test's shortcut).
    void EnterBootloader(SimDrive& drive);
    void Restart(SimDrive& drive); // back into the running firmware, which shows no bootloader

    BootState State() const;
    int EntryRequests() const;
    // How often the drive acted on a command of the way in: the entry keyword (BootEntryRegister)
    // or the boot request (NewBootRequestRegister) that took it into its bootloader, the host's
    // answer 2 to the handshake (NewHandshakeRegister).
    int Commands(std::uint16_t reg) const;

    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;

private:
    void EnterLocked(SimDrive& drive, BootState state);
    mutable std::mutex mutex_;
    BootKind kind_ = BootKind::New;
    int oldSeries_ = 11;
    ChipUid chip_ = SampleNewBootChip;
    std::uint16_t handshakeStart_ = 1;
    bool refuseEntry_ = false;
    BootState state_ = BootState::Running;
    int entryRequests_ = 0;
    std::map<std::uint16_t, int> commands_;
};

} // namespace sim
