/*
 * Simulates one EtherCAT slave controller with a 64 KiB register and process memory, a
 * word-addressed EEPROM, a CoE dictionary and an FoE server, all guarded by one mutex. Read and
 * Write apply write protection and drive the AL state changes, EEPROM reads and the mailbox. A
 * complete request in SM0 goes to CoE or FoE, and the answer is queued and loaded into SM1
 * whenever that is empty; reading its last byte loads the next. Logical accesses map through the
 * FMMUs in SAFE-OP and OP, copy PDO-mapped objects in and out, and then run each axis's drive
 * state machine. A small firmware model watches accepted SDO writes to enter a bootloader, check a
 * downloaded file and program it.
 */
#include "EcatSlave.h"

#include <algorithm>
#include <cstring>

#include "ethercat/PackedPosition.h"

namespace sim {

namespace {
constexpr std::uint16_t AlControl = 0x0120;
constexpr std::uint16_t AlStatusRegister = 0x0130;
constexpr std::uint16_t AlCode = 0x0134;
constexpr std::uint16_t EepromControl = 0x0502;
constexpr std::uint16_t EepromAddress = 0x0504;
constexpr std::uint16_t EepromData = 0x0508;
constexpr std::uint16_t SyncManagers = 0x0800;
constexpr std::uint16_t DlStatus = 0x0110;
constexpr std::uint8_t MailboxFull = 0x08;
constexpr std::uint8_t RepeatBit = 0x02;
// EEPROM loaded, PDI watchdog running, link and communication on port 0, ports 1 to 3 closed.
constexpr std::uint16_t DlStatusEndOfLine = 0x5613;
constexpr std::uint16_t DlStatusPort1Linked = 0x0020 | 0x0800;
constexpr std::uint16_t DlStatusPort1Closed = 0x0400;
constexpr std::uint16_t InvalidStateChange = 0x0011;

// The AL state codes a request may name: 1 INIT, 2 PRE-OP, 3 BOOT, 4 SAFE-OP, 8 OP; anything else
// is refused.
bool ValidState(int s) {
    return s == 1 || s == 2 || s == 3 || s == 4 || s == 8;
}

// The transitions an EtherCAT slave accepts (ETG.1000.6): down to INIT from anywhere, INIT to
// PRE-OP or BOOT, one step up or any step down between PRE-OP, SAFE-OP and OP.
bool Allowed(int from, int to) {
    // Staying put or going to INIT always passes; from BOOT (3) only INIT or BOOT itself pass,
    // since 3 falls to default.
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

// product doubles as the axis count for the CoE dictionary and the actual positions set below; AL
// status starts at INIT (1).
EcatSlave::EcatSlave(EcatSlaveConfig config)
    : config_(config), memory_(0x10000, 0), coe_(static_cast<int>(config.product)) {
    memory_[0x0000] = 0x11; // controller type
    memory_[0x0001] = 1;
    memory_[0x0004] = 8; // FMMUs
    memory_[0x0005] = 8; // sync managers
    memory_[0x0006] = 8; // KiB of process memory
    memory_[0x0007] = 0x0F;
    // Feature bit 0x0004 is set only when the configuration asks for distributed clocks.
    Set16(0x0008, config_.distributedClocks ? 0x0004 : 0x0000);
    Set16(AlStatusRegister, 1);
    Set16(DlStatus, DlStatusEndOfLine);
    BuildEeprom();
    for (std::uint32_t k = 0; k < config_.product && k < static_cast<std::uint32_t>(DriveMaxAxes); ++k)
        SetActual(static_cast<int>(k), 0);
}

void EcatSlave::BuildEeprom() {
    // 256 words of 16 bits; all offsets are word addresses, so put32 stores the low word first,
    // e.g. product 2 gives word 0x000A = 2 and 0x000B = 0.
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
    // Categories start at word 0x40, each with a type word, a length in words, then that many data
    // words.
    std::size_t at = 0x0040;
    // General: CoE details (SDO, PDO assignment and configuration; no SDO information, which
    // is not served), FoE.
    eeprom_[at++] = 30;
    eeprom_[at++] = 16;
    // at points at the first data word: the CoE detail bits go in the high byte of the third data
    // word and FoE in the fourth, the other words stay zero.
    eeprom_[at + 2] = 0x0D << 8;
    eeprom_[at + 3] = 0x0001;
    at += 16;
    // SM: mailbox out, mailbox in, outputs, inputs.
    eeprom_[at++] = 41;
    eeprom_[at++] = 16;
    // Each SM entry is start, length, a control/status word and a word with the enable byte (1)
    // and the SM type (1 to 4); process-data SMs have length 0 here.
    const std::uint16_t sms[4][4] = {
        {SimMailboxOut, config_.mailboxSize, 0x0026, 0x0101},
        {SimMailboxIn, config_.mailboxSize, 0x0022, 0x0201},
        {SimOutputsStart, 0, 0x0064, 0x0301},
        {SimInputsStart, 0, 0x0020, 0x0401},
    };
    for (const auto& sm : sms)
        for (std::uint16_t w : sm)
            eeprom_[at++] = w;
    // 0xFFFF ends the category list.
    eeprom_[at++] = 0xFFFF;
    eeprom_[at++] = 0;
}

// The upper byte's address wraps at 0xFFFF so an access at the last byte stays inside memory_.
std::uint16_t EcatSlave::Get16(std::uint16_t a) const {
    return static_cast<std::uint16_t>(memory_[a] | memory_[static_cast<std::uint16_t>(a + 1)] << 8);
}

void EcatSlave::Set16(std::uint16_t a, std::uint16_t v) {
    memory_[a] = static_cast<std::uint8_t>(v);
    memory_[static_cast<std::uint16_t>(a + 1)] = static_cast<std::uint8_t>(v >> 8);
}

// Write skips bytes this refuses, so a write spanning AL control and AL status changes only the
// control.
bool EcatSlave::Writable(std::uint32_t a) const {
    if (a < 0x0010)
        return false; // type, revision, features
    if (a >= 0x0110 && a < 0x0120)
        return false; // DL status
    if (a >= AlStatusRegister && a < 0x0140)
        return false; // AL status and code
    // (a & 7) is the byte within an 8-byte SM block: 5 is its status, 7 its PDI control.
    if (a >= SyncManagers && a < SyncManagers + 0x80 && ((a & 7) == 5 || (a & 7) == 7))
        return false; // sync manager status and PDI control
    return a < 0x10000;
}

// Called at the start of accesses so a delayed state change takes effect once its due time has
// passed; bit 0x10 of AL status mirrors error_.
void EcatSlave::Settle() {
    if (pendingState_ && Clock::now() >= pendingDue_) {
        state_ = static_cast<std::uint16_t>(pendingState_);
        pendingState_ = 0;
    }
    Set16(AlStatusRegister, static_cast<std::uint16_t>(state_ | (error_ ? 0x10 : 0)));
    Set16(AlCode, code_);
}

bool EcatSlave::Read(std::uint16_t address, std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    Settle();
    // SM1 is the answer mailbox; touches is true when the read overlaps any byte of it.
    std::uint32_t first = SmStart(1);
    std::uint32_t last = first + SmLength(1) - 1;
    bool mailboxOn = SmActive(1) && SmLength(1);
    bool touches = mailboxOn && address <= last && first < static_cast<std::uint32_t>(address) + length;
    // SyncManagers + 8 + 5 is SM1's status byte.
    bool full = memory_[SyncManagers + 8 + 5] & MailboxFull;
    // An empty answer mailbox is not readable: the datagram passes without a work counter.
    if (touches && !full)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        data[i] = memory_[static_cast<std::uint16_t>(address + i)];
    // Reading the last byte of a full answer mailbox empties it.
    if (touches && address <= last && last < static_cast<std::uint32_t>(address) + length) {
        memory_[SyncManagers + 8 + 5] &= static_cast<std::uint8_t>(~MailboxFull);
        lastRead_ = loaded_;
        LoadAnswer();
    }
    return true;
}

std::uint16_t EcatSlave::SmStart(int sm) const {
    return Get16(static_cast<std::uint16_t>(SyncManagers + 8 * sm));
}
std::uint16_t EcatSlave::SmLength(int sm) const {
    return Get16(static_cast<std::uint16_t>(SyncManagers + 8 * sm + 2));
}
bool EcatSlave::SmActive(int sm) const {
    return memory_[SyncManagers + 8 * sm + 6] & 1;
}

void EcatSlave::OnMailboxWritten() {
    // The mailbox works where the EEPROM puts it for the present state.
    bool boot = state_ == 3;
    std::uint16_t out = boot ? SimBootMailboxOut : SimMailboxOut;
    std::uint16_t in = boot ? SimBootMailboxIn : SimMailboxIn;
    std::uint16_t inLength = boot ? config_.bootMailboxSize : config_.mailboxSize;
    // In INIT, or when the master set SM0 or SM1 differently from the EEPROM, the request gets no
    // answer.
    if (state_ == 1 || SmStart(0) != out || SmStart(1) != in || SmLength(1) != inLength)
        return;
    std::uint16_t start = SmStart(0), size = SmLength(0);
    // The 6-byte mailbox header starts with the body length; e.g. a 128-byte area allows at most
    // 122, and anything longer is dropped.
    std::uint16_t length = Get16(start);
    if (size < 6 || length > size - 6)
        return;
    std::uint8_t type = memory_[start + 5] & 0x0F;
    // The same counter as the request before: the master sent the frame again, not a new request.
    std::uint8_t counter = static_cast<std::uint8_t>((memory_[start + 5] >> 4) & 0x07);
    if (counter != 0 && counter == lastRequestCounter_) {
        ++repeatedRequests_;
        return;
    }
    lastRequestCounter_ = counter;
    std::vector<std::uint8_t> body(memory_.begin() + start + 6, memory_.begin() + start + 6 + length);
    std::vector<std::uint8_t> answer;
    std::uint8_t answerType = type;
    // SDO command byte 2 with top bits 0x20 marks an initiate download; its object index is in
    // bytes 3 and 4.
    bool download = type == 3 && body.size() >= 10 && (body[2] & 0xE0) == 0x20;
    std::uint16_t object = download ? static_cast<std::uint16_t>(body[3] | body[4] << 8) : 0;
    // Each download to 0x5FF0 while refuseBootRequests_ is positive is aborted and uses up one
    // refusal; after that CoE serves it normally.
    if (download && object == 0x5FF0 && refuseBootRequests_ > 0) {
        --refuseBootRequests_;
        coe_.AbortObject(0x5FF0, 0x08000020); // refused once, then served again
        answer = coe_.Handle(body, inLength, state_ == 2);
        coe_.ClearAbort(0x5FF0);
    } else if (download && object == 0x5F0C && body[6] == 2 && bootloader_ && verdict_ != 1) {
        // Only a checked file is acknowledged; after a failed check the bootloader stays.
        coe_.AbortObject(0x5F0C, 0x08000022);
        answer = coe_.Handle(body, inLength, state_ == 2);
        coe_.ClearAbort(0x5F0C);
    } else if (type == 3) {
        answer = coe_.Handle(body, inLength, state_ == 2);
    } else if (type == 4 && boot) {
        // FoE is served only in BOOT; maxData is the request area minus the 6-byte mailbox and
        // 6-byte FoE headers, e.g. 128 gives 116.
        answer = foe_.Handle(body, size - 12);
    } else {
        // Mailbox error: the protocol is not served here.
        answerType = 0;
        answer = {0x01, 0x00, 0x02, 0x00};
    }
    // An empty answer means the server stays silent; an answer too long for SM1 is dropped, never
    // split.
    if (answer.empty() || answer.size() > static_cast<std::size_t>(inLength - 6))
        return;
    std::vector<std::uint8_t> mailbox(inLength, 0);
    mailbox[0] = static_cast<std::uint8_t>(answer.size());
    mailbox[1] = static_cast<std::uint8_t>(answer.size() >> 8);
    // The answer counter runs 1 to 7 and skips 0: after 7 comes 1.
    counter_ = static_cast<std::uint8_t>(counter_ >= 7 ? 1 : counter_ + 1);
    mailbox[5] = static_cast<std::uint8_t>(answerType | counter_ << 4);
    std::copy(answer.begin(), answer.end(), mailbox.begin() + 6);
    answers_.push_back(std::move(mailbox));
    ++mailboxAnswers_;
    // RunFirmware runs after the answer is queued, so e.g. the BOOT write is confirmed before the
    // state drops to INIT.
    LoadAnswer();
    RunFirmware();
}

void EcatSlave::RunFirmware() {
    const auto& writes = coe_.Writes();
    // firmwareWritesSeen_ indexes coe_.Writes(), so each accepted write is acted on once, in
    // order.
    for (; firmwareWritesSeen_ < writes.size(); ++firmwareWritesSeen_) {
        const SdoWrite& w = writes[firmwareWritesSeen_];
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < w.value.size() && i < 4; ++i)
            value |= static_cast<std::uint32_t>(w.value[i]) << (8 * i);
        // value is the first up to four bytes little-endian, so the ASCII text BOOT written to
        // 0x5FF0 matches.
        if (w.index == 0x5FF0 && value == ('B' | 'O' << 8 | 'O' << 16 | 'T' << 24)) {
            // The answer is on its way; the drive restarts into its bootloader.
            bootloader_ = true;
            verdict_ = 0;
            lastRequestCounter_ = 0; // the bootloader starts its mailbox afresh
            if (!neverBoots_)
                coe_.Set(0x5F00, 0, {0xFF, 0xFF, 0x00, 0x00});
            state_ = 1;
            pendingState_ = 0;
        } else if (w.index == 0x5F0B && value == 1 && bootloader_) {
            const auto& file = foe_.File();
            std::uint32_t sum = 0;
            for (std::uint8_t b : file)
                sum += b;
            // Whole needs a completed FoE file whose size equals 0x5F09 and whose byte sum, modulo
            // 2^32, equals 0x5F0A; e.g. bytes {1, 2, 3} need 3 and 6.
            const bool whole = foe_.Complete() && file.size() == coe_.GetU32(0x5F09, 0) && sum == coe_.GetU32(0x5F0A, 0);
            verdict_ = whole ? 1 : 3;
            // With stuckProgramming_ the verdict is kept in verdict_ but 0x5F0C never shows it.
            if (!stuckProgramming_)
                coe_.Set(0x5F0C, 0, {static_cast<std::uint8_t>(verdict_), 0, 0, 0});
        } else if (w.index == 0x5F0C && value == 2 && bootloader_ && verdict_ == 1) {
            // Reached only after verdict 1: the file counts as programmed, the bootloader is left,
            // and 0x5F00 and 0x5F0C return to zero.
            programmed_ = foe_.File();
            ++programmings_;
            bootloader_ = false;
            verdict_ = 0;
            coe_.Set(0x5F00, 0, {0, 0, 0, 0});
            coe_.Set(0x5F0C, 0, {0, 0, 0, 0});
            coe_.Set(0x2003, 0, {0x04, 0x02}); // the new build's identification
        }
    }
}

bool EcatSlave::InBootloader() {
    std::lock_guard lock(mutex_);
    return bootloader_;
}

const std::vector<std::uint8_t>& EcatSlave::ProgrammedFirmware() {
    std::lock_guard lock(mutex_);
    return programmed_;
}

int EcatSlave::Programmings() {
    std::lock_guard lock(mutex_);
    return programmings_;
}

void EcatSlave::SetBootFaults(bool neverBoots, int refuseRequests, bool stuckProgramming) {
    std::lock_guard lock(mutex_);
    neverBoots_ = neverBoots;
    refuseBootRequests_ = refuseRequests;
    stuckProgramming_ = stuckProgramming;
}

// Does nothing while SM1 still holds an unread answer; otherwise a pending emergency goes before
// the oldest queued answer.
void EcatSlave::LoadAnswer() {
    if (memory_[SyncManagers + 8 + 5] & MailboxFull)
        return;
    std::vector<std::uint8_t> next;
    bool emergency = emergencyFlood_ > 0;
    if (emergency) {
        // CoE emergency 0x7500 (communication), error register 0x10, queued answers held back.
        next.assign(SmLength(1), 0);
        // A mailbox header with length 10 and type 3, then the body's first 5 bytes; the rest of
        // the area stays zero.
        const std::uint8_t frame[] = {10, 0, 0, 0, 0, 3, 0x00, 0x10, 0x00, 0x75, 0x10};
        std::copy(frame, frame + std::min<std::size_t>(sizeof frame, next.size()), next.begin());
    } else {
        if (answers_.empty())
            return;
        next = std::move(answers_.front());
        answers_.pop_front();
    }
    // However the master set SM1, the answer stays inside the controller's memory.
    std::size_t start = SmStart(1);
    // If SM1 is shorter than the answer, or reaches past memory, the answer, already taken from
    // the queue, is discarded and the mailbox stays empty.
    if (next.empty() || next.size() > SmLength(1) || start + next.size() > memory_.size())
        return;
    std::copy(next.begin(), next.end(), memory_.begin() + static_cast<long>(start));
    loaded_ = std::move(next);
    // The flood count drops only when an emergency is actually placed in SM1.
    if (emergency)
        --emergencyFlood_;
    memory_[SyncManagers + 8 + 5] |= MailboxFull;
}

// The master lost the answer it read: the same mailbox once more, an unread one waits behind it.
void EcatSlave::RepeatAnswer() {
    // Nothing can be repeated before some answer was read.
    if (lastRead_.empty())
        return;
    if (memory_[SyncManagers + 8 + 5] & MailboxFull) {
        // An unread answer in SM1 goes back into the queue behind the repeated one, so the old
        // answer comes first, then the unread one.
        answers_.push_front(loaded_);
        memory_[SyncManagers + 8 + 5] &= static_cast<std::uint8_t>(~MailboxFull);
    }
    answers_.push_front(lastRead_);
    // The flood is held back for this load so that SM1 gets the repeated answer and not an
    // emergency.
    int flood = emergencyFlood_;
    emergencyFlood_ = 0;
    LoadAnswer();
    emergencyFlood_ = flood;
    ++repeatedAnswers_;
}

int EcatSlave::MailboxAnswers() {
    std::lock_guard lock(mutex_);
    return mailboxAnswers_;
}

int EcatSlave::RepeatedRequests() {
    std::lock_guard lock(mutex_);
    return repeatedRequests_;
}

int EcatSlave::RepeatedAnswers() {
    std::lock_guard lock(mutex_);
    return repeatedAnswers_;
}

void EcatSlave::SetEmergencyFlood(int count) {
    std::lock_guard lock(mutex_);
    emergencyFlood_ = count;
    LoadAnswer();
}

void EcatSlave::SetSuccessor(bool linked) {
    std::lock_guard lock(mutex_);
    // A linked successor clears the port 1 closed bits and sets its link and communication bits;
    // unlinked restores the end-of-line value.
    Set16(DlStatus, linked
                        ? static_cast<std::uint16_t>((DlStatusEndOfLine & ~DlStatusPort1Closed) | DlStatusPort1Linked)
                        : DlStatusEndOfLine);
}

// Copies the mapped objects into the inputs area, or the outputs area into the objects.
void EcatSlave::MoveProcessData(bool inputs) {
    // 0x1C13 assigns the input mappings, copied into SM3's area; 0x1C12 the output mappings, from
    // SM2's area.
    std::uint16_t assign = inputs ? 0x1C13 : 0x1C12;
    std::uint32_t at = inputs ? SmStart(3) : SmStart(2);
    std::uint32_t end =
        std::min<std::uint32_t>(at + (inputs ? SmLength(3) : SmLength(2)), static_cast<std::uint32_t>(memory_.size()));
    std::uint32_t count = coe_.GetU32(assign, 0);
    for (std::uint32_t i = 1; i <= count && i <= 0xFF; ++i) {
        std::uint16_t pdo = static_cast<std::uint16_t>(coe_.GetU32(assign, static_cast<std::uint8_t>(i)));
        std::uint32_t entries = coe_.GetU32(pdo, 0);
        for (std::uint32_t j = 1; j <= entries && j <= 0xFF; ++j) {
            std::uint32_t entry = coe_.GetU32(pdo, static_cast<std::uint8_t>(j));
            std::uint16_t index = static_cast<std::uint16_t>(entry >> 16);
            std::uint8_t sub = static_cast<std::uint8_t>(entry >> 8);
            // Each mapping entry is index << 16 | sub << 8 | bit length, rounded down to bytes;
            // e.g. 0x60410010 maps 0x6041 sub 0 as 2 bytes.
            std::uint32_t bytes = (entry & 0xFF) / 8;
            // Copying stops at the first entry that would pass the end of the SM area or of
            // memory.
            if (at + bytes > end)
                return;
            if (inputs) {
                std::vector<std::uint8_t> v = coe_.Get(index, sub);
                // The object's value is padded with zeros or cut to the mapped size.
                v.resize(bytes, 0);
                std::copy(v.begin(), v.end(), memory_.begin() + at);
            } else if (coe_.Has(index, sub)) {
                coe_.Set(index, sub, std::vector<std::uint8_t>(memory_.begin() + at, memory_.begin() + at + bytes));
            }
            at += bytes;
        }
    }
}

int EcatSlave::Logical(std::uint32_t address, std::uint8_t* data, std::size_t length, bool read, bool write) {
    std::lock_guard lock(mutex_);
    Settle();
    // Process data moves only in SAFE-OP (4) and OP (8); otherwise the access counts nothing.
    if (state_ != 4 && state_ != 8)
        return 0;
    // Inputs are refreshed before the FMMUs copy, so a read returns the objects' present values.
    MoveProcessData(true);
    bool didRead = false, didWrite = false;
    for (int f = 0; f < 8; ++f) {
        // Each FMMU is 16 bytes from 0x0600: logical start (4 bytes), length at +4, physical start
        // at +8, type at +11 (1 read, 2 write), enable at +12.
        std::uint16_t base = static_cast<std::uint16_t>(0x0600 + 16 * f);
        if (!(memory_[base + 12] & 1))
            continue;
        std::uint32_t logical = static_cast<std::uint32_t>(Get16(base)) | static_cast<std::uint32_t>(Get16(base + 2))
                                                                              << 16;
        std::uint32_t size = Get16(static_cast<std::uint16_t>(base + 4));
        std::uint16_t physical = Get16(static_cast<std::uint16_t>(base + 8));
        std::uint8_t type = memory_[base + 11];
        // from and to bound the overlap of the datagram and the FMMU's logical window, in 64 bits
        // so that address + length cannot overflow.
        std::uint64_t from = std::max<std::uint64_t>(address, logical);
        std::uint64_t to = std::min<std::uint64_t>(static_cast<std::uint64_t>(address) + length,
                                                   static_cast<std::uint64_t>(logical) + size);
        if (from >= to)
            continue;
        for (std::uint64_t a = from; a < to; ++a) {
            std::uint16_t p = static_cast<std::uint16_t>(physical + (a - logical));
            if ((type & 2) && write) {
                memory_[p] = data[a - address];
                didWrite = true;
            }
            if ((type & 1) && read) {
                data[a - address] = memory_[p];
                didRead = true;
            }
        }
    }
    // New outputs reach the objects and the drives run only when some byte was written.
    if (didWrite) {
        MoveProcessData(false);
        RunDrives();
    }
    // 1 for a read, 2 for a write, 3 for both, as the caller's work counter expects.
    return (didRead ? 1 : 0) + (didWrite ? 2 : 0);
}

void EcatSlave::Write(std::uint16_t address, const std::uint8_t* data, std::size_t length) {
    std::lock_guard lock(mutex_);
    Settle();
    bool alControl = false, eepromCommand = false, mailbox = false, mailboxReset = false;
    // SM0's last byte, computed from the SM setup before this write changes it.
    std::uint32_t mailboxEnd = static_cast<std::uint32_t>(SmStart(0)) + SmLength(0) - 1;
    bool mailboxOn = SmActive(0) && SmLength(0) > 0;
    const std::uint32_t activate1 = SyncManagers + 8 + 6;
    // SM1's activate byte before the write, to detect a toggled repeat bit afterwards.
    std::uint8_t activateBefore = memory_[activate1];
    for (std::size_t i = 0; i < length; ++i) {
        std::uint32_t a = static_cast<std::uint32_t>(address) + i;
        if (a > 0xFFFF || !Writable(a))
            continue;
        std::uint8_t before = memory_[a];
        memory_[a] = data[i];
        alControl |= a == AlControl || a == AlControl + 1;
        eepromCommand |= a == EepromControl || a == EepromControl + 1u;
        mailbox |= mailboxOn && a == mailboxEnd;
        // A mailbox sync manager set up anew (area, control, or switched on or off), not a write
        // of the same set-up or of the repeat bit alone.
        bool smConfig = a >= SyncManagers && a < SyncManagers + 16 && (a & 7) < 5;
        bool smEnable = (a == SyncManagers + 6 || a == activate1) && ((before ^ data[i]) & 0x01);
        // A reset drops every queued, loaded and read answer and the request counter, so no stale
        // answer reaches a newly configured mailbox.
        mailboxReset |= (smConfig && before != data[i]) || smEnable;
    }
    if (mailboxReset) {
        answers_.clear();
        loaded_.clear();
        lastRead_.clear();
        lastRequestCounter_ = 0;
        memory_[SyncManagers + 8 + 5] &= static_cast<std::uint8_t>(~MailboxFull);
    } else if (address <= activate1 && activate1 < static_cast<std::uint32_t>(address) + length &&
               ((activateBefore ^ memory_[activate1]) & RepeatBit)) {
        // A change of the repeat bit asks for a repeat; it is ignored in the same write as a
        // mailbox reset.
        RepeatAnswer();
        // The repeat is acknowledged in the PDI control byte.
        memory_[SyncManagers + 8 + 7] =
            static_cast<std::uint8_t>((memory_[SyncManagers + 8 + 7] & ~RepeatBit) | (memory_[activate1] & RepeatBit));
    }
    // These run after every byte is stored, so a write of several registers at once is seen whole.
    if (alControl)
        OnAlControl();
    if (eepromCommand)
        OnEepromCommand();
    // Writing the last byte of the request mailbox hands it to the slave.
    if (mailbox)
        OnMailboxWritten();
}

void EcatSlave::OnAlControl() {
    std::uint16_t control = Get16(AlControl);
    // The low four bits name the requested state; bit 0x10 acknowledges and clears an error.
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
    // An invalid, disallowed or refused request sets the error and code 0x0011 but keeps the
    // current state; any pending change was already dropped.
    if (!ValidState(requested) || !Allowed(state_, requested) || refused_[requested]) {
        error_ = true;
        code_ = InvalidStateChange;
    } else if (requested != state_) {
        // With a delay the change waits in pendingState_ until Settle finds it due.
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
    // Only the read command 0x0100 does anything; the address is in words and two words come back,
    // 0xFFFF past the EEPROM's end.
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
    // States outside 0 to 15 count as never requested.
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

namespace sim {

void EcatSlave::SetActual(int axis, std::int32_t position) {
    // PackPosition splits the position into four words, stored in 0x60BA to 0x60BD, each axis
    // 0x800 further on.
    PackedPosition p = PackPosition(position);
    const std::uint16_t words[4] = {0x60BA, 0x60BB, 0x60BC, 0x60BD};
    for (int i = 0; i < 4; ++i) {
        std::uint32_t w = p.word[i];
        coe_.Set(static_cast<std::uint16_t>(words[i] + 0x800 * axis), 0,
                 {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
                  static_cast<std::uint8_t>(w >> 24)});
    }
}

// Each axis after new outputs: the CiA 402 state from the control word, the mode display from
// the mode, and in operation enabled the actual position following the target.
void EcatSlave::RunDrives() {
    for (std::uint32_t k = 0; k < config_.product && k < static_cast<std::uint32_t>(DriveMaxAxes); ++k) {
        std::uint16_t shift = static_cast<std::uint16_t>(0x800 * k);
        std::uint16_t control = static_cast<std::uint16_t>(coe_.GetU32(0x6040 + shift, 0));
        std::uint16_t status = static_cast<std::uint16_t>(coe_.GetU32(0x6041 + shift, 0));
        // 0x8F keeps the command bits and fault reset; e.g. control 0x0F with status 0x23 gives
        // 0x27.
        switch (control & 0x8F) {
        case 0x06:
            status = 0x21;
            break;
        case 0x07:
            status = 0x23;
            break;
        case 0x0F:
            // Switch on and enable operation at once, as the drives allow.
            status = (status & 0x6F) == 0x21 || (status & 0x6F) == 0x23 || (status & 0x6F) == 0x27 ? 0x27 : status;
            break;
        default:
            // Any other command without bit 0x02 gives 0x40; with it the status is unchanged.
            if (!(control & 0x02))
                status = 0x40;
            break;
        }
        coe_.Set(0x6041 + shift, 0, {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(status >> 8)});
        // The mode display copies the mode of operation on every run.
        coe_.Set(0x6061 + shift, 0, coe_.Get(0x6060 + shift, 0));
        // Only in 0x27 does the actual follow the target: the four target words are unpacked and,
        // if valid, become the actual position at once.
        if ((status & 0x6F) == 0x27) {
            PackedPosition p{};
            const std::uint16_t words[4] = {0x607A, 0x60FF, 0x60B0, 0x60B1};
            for (int i = 0; i < 4; ++i)
                p.word[i] = coe_.GetU32(static_cast<std::uint16_t>(words[i] + shift), 0);
            std::int32_t target = 0;
            if (UnpackPosition(p, target))
                SetActual(static_cast<int>(k), target);
        }
    }
}

} // namespace sim
