#include "EcatSlave.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
constexpr std::uint16_t AlControl = 0x0120;
constexpr std::uint16_t AlStatusRegister = 0x0130;
constexpr std::uint16_t AlCode = 0x0134;
constexpr std::uint16_t EepromControl = 0x0502;
constexpr std::uint16_t EepromAddress = 0x0504;
constexpr std::uint16_t EepromData = 0x0508;
constexpr std::uint16_t SyncManagers = 0x0800;
constexpr std::uint16_t InvalidStateChange = 0x0011;

bool ValidState(int s) {
    return s == 1 || s == 2 || s == 3 || s == 4 || s == 8;
}

// The transitions an EtherCAT slave accepts (ETG.1000.6): down to INIT from anywhere, INIT to
// PRE-OP or BOOT, one step up or any step down between PRE-OP, SAFE-OP and OP.
bool Allowed(int from, int to) {
    if (from == to || to == 1)
        return true;
    switch (from) {
    case 1:
        return to == 2 || to == 3;
    case 2:
        return to == 4;
    case 4:
        return to == 2 || to == 8;
    case 8:
        return to == 2 || to == 4;
    default:
        return false;
    }
}
} // namespace

EcatSlave::EcatSlave(EcatSlaveConfig config) : config_(config), memory_(0x10000, 0) {
    memory_[0x0000] = 0x11; // controller type
    memory_[0x0001] = 1;
    memory_[0x0004] = 8; // FMMUs
    memory_[0x0005] = 8; // sync managers
    memory_[0x0006] = 8; // KiB of process memory
    memory_[0x0007] = 0x0F;
    Set16(0x0008, config_.distributedClocks ? 0x0004 : 0x0000);
    Set16(AlStatusRegister, 1);
    BuildEeprom();
}

void EcatSlave::BuildEeprom() {
    eeprom_.assign(0x100, 0);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        eeprom_[at] = static_cast<std::uint16_t>(v);
        eeprom_[at + 1] = static_cast<std::uint16_t>(v >> 16);
    };
    put32(0x0008, config_.vendor);
    put32(0x000A, config_.product);
    put32(0x000C, config_.revision);
    eeprom_[0x0014] = SimBootMailboxOut;
    eeprom_[0x0015] = config_.bootMailboxSize;
    eeprom_[0x0016] = SimBootMailboxIn;
    eeprom_[0x0017] = config_.bootMailboxSize;
    eeprom_[0x0018] = SimMailboxOut;
    eeprom_[0x0019] = config_.mailboxSize;
    eeprom_[0x001A] = SimMailboxIn;
    eeprom_[0x001B] = config_.mailboxSize;
    eeprom_[0x001C] = 0x0004 | 0x0008; // CoE and FoE
    eeprom_[0x003E] = 1;               // 2 KiB
    eeprom_[0x003F] = 1;
    std::size_t at = 0x0040;
    // General: CoE details (SDO, SDO information, PDO assignment and configuration), FoE.
    eeprom_[at++] = 30;
    eeprom_[at++] = 16;
    eeprom_[at + 2] = 0x0F << 8;
    eeprom_[at + 3] = 0x0001;
    at += 16;
    // SM: mailbox out, mailbox in, outputs, inputs.
    eeprom_[at++] = 41;
    eeprom_[at++] = 16;
    const std::uint16_t sms[4][4] = {
        {SimMailboxOut, config_.mailboxSize, 0x0026, 0x0101},
        {SimMailboxIn, config_.mailboxSize, 0x0022, 0x0201},
        {SimOutputsStart, 0, 0x0064, 0x0301},
        {SimInputsStart, 0, 0x0020, 0x0401},
    };
    for (const auto& sm : sms)
        for (std::uint16_t w : sm)
            eeprom_[at++] = w;
    eeprom_[at++] = 0xFFFF;
    eeprom_[at++] = 0;
}

std::uint16_t EcatSlave::Get16(std::uint16_t a) const {
    return static_cast<std::uint16_t>(memory_[a] | memory_[static_cast<std::uint16_t>(a + 1)] << 8);
}

void EcatSlave::Set16(std::uint16_t a, std::uint16_t v) {
    memory_[a] = static_cast<std::uint8_t>(v);
    memory_[static_cast<std::uint16_t>(a + 1)] = static_cast<std::uint8_t>(v >> 8);
}

bool EcatSlave::Writable(std::uint32_t a) const {
    if (a < 0x0010)
        return false; // type, revision, features
    if (a >= 0x0110 && a < 0x0120)
        return false; // DL status
    if (a >= AlStatusRegister && a < 0x0140)
        return false; // AL status and code
    if (a >= SyncManagers && a < SyncManagers + 0x80 && (a & 7) == 5)
        return false; // sync manager status
    return a < 0x10000;
}

void EcatSlave::Settle() {
    if (pendingState_ && Clock::now() >= pendingDue_) {
        state_ = static_cast<std::uint16_t>(pendingState_);
        pendingState_ = 0;
    }
    Set16(AlStatusRegister, static_cast<std::uint16_t>(state_ | (error_ ? 0x10 : 0)));
    Set16(AlCode, code_);
}

void EcatSlave::Read(std::uint16_t address, std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    Settle();
    for (std::size_t i = 0; i < length; ++i)
        data[i] = memory_[static_cast<std::uint16_t>(address + i)];
}

void EcatSlave::Write(std::uint16_t address, const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    Settle();
    bool alControl = false, eepromCommand = false;
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t a = static_cast<std::uint32_t>(address) + i;
        if (a > 0xFFFF || !Writable(a))
            continue;
        memory_[a] = data[i];
        alControl |= a == AlControl || a == AlControl + 1;
        eepromCommand |= a == EepromControl || a == EepromControl + 1u;
    }
    if (alControl)
        OnAlControl();
    if (eepromCommand)
        OnEepromCommand();
}

void EcatSlave::OnAlControl() {
    std::uint16_t control = Get16(AlControl);
    int requested = control & 0x0F;
    requests_[requested]++;
    if (control & 0x10) {
        error_ = false;
        code_ = 0;
    }
    // The same request again does not hurry a change under way; another one replaces it.
    if (pendingState_ && requested == pendingState_)
        return;
    pendingState_ = 0;
    if (!ValidState(requested) || !Allowed(state_, requested) || refused_[requested]) {
        error_ = true;
        code_ = InvalidStateChange;
    } else if (requested != state_) {
        if (delay_.count() > 0) {
            pendingState_ = requested;
            pendingDue_ = Clock::now() + delay_;
        } else {
            state_ = static_cast<std::uint16_t>(requested);
        }
    }
    Settle();
}

void EcatSlave::OnEepromCommand() {
    std::uint16_t control = Get16(EepromControl);
    std::uint16_t command = control & 0x0700;
    if (command == 0x0100) {
        std::uint32_t word = static_cast<std::uint32_t>(Get16(EepromAddress)) |
                             static_cast<std::uint32_t>(Get16(EepromAddress + 2)) << 16;
        for (std::uint32_t i = 0; i < 2; ++i) {
            std::uint16_t v = word + i < eeprom_.size() ? eeprom_[word + i] : 0xFFFF;
            Set16(static_cast<std::uint16_t>(EepromData + 2 * i), v);
        }
    }
    // Done at once: no busy, no error, the command bits cleared.
    Set16(EepromControl, 0);
}

std::uint16_t EcatSlave::StationAddress() {
    std::lock_guard lock(mutex_);
    return Get16(0x0010);
}

std::uint16_t EcatSlave::AlStatus() {
    std::lock_guard lock(mutex_);
    Settle();
    return Get16(AlStatusRegister);
}

std::uint16_t EcatSlave::AlStatusCode() {
    std::lock_guard lock(mutex_);
    return code_;
}

int EcatSlave::Requests(int state) {
    std::lock_guard lock(mutex_);
    return state >= 0 && state < 16 ? requests_[state] : 0;
}

std::uint16_t EcatSlave::SyncManagerStart(int sm) {
    std::lock_guard lock(mutex_);
    return Get16(static_cast<std::uint16_t>(SyncManagers + 8 * sm));
}

std::uint16_t EcatSlave::SyncManagerLength(int sm) {
    std::lock_guard lock(mutex_);
    return Get16(static_cast<std::uint16_t>(SyncManagers + 8 * sm + 2));
}

void EcatSlave::RefuseState(int state) {
    std::lock_guard lock(mutex_);
    if (state >= 0 && state < 16)
        refused_[state] = true;
}

void EcatSlave::SetStateDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    delay_ = delay;
}

} // namespace sim
