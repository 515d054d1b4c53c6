/*
 * Acts out a drive's way into its bootloader on top of a SimDrive's register traffic. While the
 * firmware runs, two things lead into the bootloader: Handle takes a write of the exact entry
 * keyword, and OnRegisterWritten takes a boot request of 1. Both go through EnterLocked, which
 * fills the chosen bootloader's series, handshake and chip registers. Inside a bootloader, Handle
 * answers single-word status and identification reads with 0xFFFF. All state sits behind one
 * mutex, which EnterLocked expects its caller to hold.
 */
#include "FirmwareBoot.h"

#include "firmware/BootloaderProtocol.h"

namespace sim {

namespace {
constexpr std::uint8_t IllegalDataAddress = 2;
constexpr std::uint8_t DeviceFailure = 4; // the master reports it as a failed write

bool IsRead(const Request& r) { return r.function == 3 || r.function == 4; }

bool Covers(const Request& r, std::uint16_t reg) {
    // Word(1) is the first register and Word(3) the count, widened so their sum cannot wrap; first
    // 100 with count 3 covers 100 to 102 but not 103.
    const std::uint32_t first = r.Word(1), count = r.Word(3);
    return reg >= first && reg < first + count;
}

bool IsKeywordWrite(const Request& r) {
    // Every keyword word must be present; data starts at byte 7, after station, function, address,
    // count and byte count, two bytes per word.
    if (r.function != 16 || r.Word(1) != BootEntryRegister || r.Word(3) != BootEntryKeywordLength ||
        r.frame.size() < 7 + 2 * BootEntryKeywordLength)
        return false;
    const auto keyword = BootEntryKeyword();
    for (int i = 0; i < BootEntryKeywordLength; ++i) {
        const std::uint8_t* p = r.frame.data() + 7 + 2 * i;
        // Words are compared high byte first, and one differing word turns the write into ordinary
        // traffic.
        if (static_cast<std::uint16_t>(p[0] << 8 | p[1]) != keyword[static_cast<std::size_t>(i)])
            return false;
    }
    return true;
}
} // namespace

void FirmwareBoot::SetBootloader(BootKind kind, int oldSeries) {
    std::lock_guard lock(mutex_);
    kind_ = kind;
    oldSeries_ = oldSeries;
    // Choosing a kind also resets the chip words to that kind's sample, so SetChip has to come
    // after this call.
    chip_ = kind == BootKind::New ? SampleNewBootChip : SampleOldBootChip;
}

void FirmwareBoot::SetChip(const ChipUid& words) {
    std::lock_guard lock(mutex_);
    chip_ = words;
}

void FirmwareBoot::SetHandshakeStart(std::uint16_t value) {
    std::lock_guard lock(mutex_);
    handshakeStart_ = value;
}

void FirmwareBoot::RefuseEntry(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseEntry_ = refuse;
}

BootState FirmwareBoot::State() const {
    std::lock_guard lock(mutex_);
    return state_;
}

int FirmwareBoot::EntryRequests() const {
    std::lock_guard lock(mutex_);
    return entryRequests_;
}

int FirmwareBoot::Commands(std::uint16_t reg) const {
    std::lock_guard lock(mutex_);
    const auto it = commands_.find(reg);
    return it == commands_.end() ? 0 : it->second;
}

void FirmwareBoot::EnterBootloader(SimDrive& drive) {
    std::lock_guard lock(mutex_);
    EnterLocked(drive, kind_ == BootKind::New ? BootState::NewBootloader : BootState::OldBootloader);
}

void FirmwareBoot::Restart(SimDrive& drive) {
    std::lock_guard lock(mutex_);
    state_ = BootState::Running;
    // The running firmware shows no bootloader series at 0x278F (10127): a 21 left there reads
    // as a drive still in BOOT mode.
    drive.SetRegister(NewSeriesRegister, 0);
}

void FirmwareBoot::EnterLocked(SimDrive& drive, BootState state) {
    state_ = state;
    if (state == BootState::NewBootloader) {
        drive.SetRegister(NewSeriesRegister, NewBootloaderSeries);
        drive.SetRegister(NewHandshakeRegister, handshakeStart_);
        drive.SetRegister(NewBoot::State, 0);
        drive.SetRegister(NewBoot::ErrorCode, 0);
        // A version set beforehand is kept; only a zero is replaced.
        if (drive.Register(NewBoot::Version) == 0)
            drive.SetRegister(NewBoot::Version, 1 << 8); // segments of 128 KiB
        for (int k = 0; k < ChipUidWords; ++k)
            drive.SetRegister(NewChipUidRegister + k, chip_[static_cast<std::size_t>(k)]);
    } else {
        drive.SetRegister(OldSeriesRegister, static_cast<std::uint16_t>(oldSeries_));
        for (int k = 0; k < ChipUidWords; ++k)
            drive.SetRegister(OldChipUidRegister + k, chip_[static_cast<std::size_t>(k)]);
    }
}

std::optional<Answer> FirmwareBoot::Handle(SimDrive& drive, const Request& request) {
    std::lock_guard lock(mutex_);
    if (state_ == BootState::Running) {
        if (IsKeywordWrite(request)) {
            ++entryRequests_;
            if (refuseEntry_)
                return SimDrive::Exception(request, DeviceFailure);
            // Answer first, then restart: the next request already meets the bootloader.
            Answer a;
            // The answer is the first six bytes of the request: station, function, address and
            // count.
            a.body.assign(request.frame.begin(), request.frame.begin() + 6);
            ++commands_[BootEntryRegister];
            EnterLocked(drive, kind_ == BootKind::New ? BootState::NewBootloader : BootState::OldBootloader);
            return a;
        }
        return std::nullopt;
    }
    if (!IsRead(request))
        return std::nullopt;
    const bool oldBoot = state_ == BootState::OldBootloader;
    // Each bootloader refuses a read touching the other one's series register with exception 2,
    // which tells the master which bootloader it meets.
    if ((oldBoot && Covers(request, NewSeriesRegister)) || (!oldBoot && Covers(request, OldSeriesRegister)))
        return SimDrive::Exception(request, IllegalDataAddress);
    if (request.Word(3) == 1 && (request.Word(1) == StatusRegister || request.Word(1) == IdentificationRegister)) {
        Answer a;
        // A byte count of 2 and one word 0xFFFF; reads of more than one word fall through.
        a.body = {request.station, request.function, 2, 0xFF, 0xFF};
        return a;
    }
    return std::nullopt;
}

void FirmwareBoot::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) {
    std::lock_guard lock(mutex_);
    // Only the new kind acts on the boot request, and a repeat while already in the new bootloader
    // is neither counted nor reapplied.
    if (address == NewBootRequestRegister && value == 1 && kind_ == BootKind::New &&
        state_ != BootState::NewBootloader) {
        ++commands_[address];
        EnterLocked(drive, BootState::NewBootloader);
    } else if (address == NewHandshakeRegister && state_ == BootState::NewBootloader && value == 2) {
        ++commands_[address];
        drive.SetRegister(NewHandshakeRegister, 2);
    }
}

} // namespace sim
