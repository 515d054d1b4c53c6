/*
 * Implements the master's low-level layer on one link held under a mutex. Every datagram goes
 * through Transact, which sends a frame, waits for the answer with a matching index and returns
 * its working counter. The register helpers build on it, and ec_readeeprom drives the slave EEPROM
 * interface. ec_config_init counts and addresses the slaves, reads their identity and mailbox
 * layout into ec_slave and requests PRE-OP. The state calls read or request AL states, rewriting
 * the mailbox sync managers around BOOT.
 */
#include "EcBase.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "EcSettings.h"

// Index 0 stands for the whole group and holds its lowest state; slaves 1 to ec_slavecount are
// filled by ec_config_init.
ec_slavet ec_slave[EC_MAXSLAVE];
int ec_slavecount = 0;

namespace {

using Clock = std::chrono::steady_clock;

// Held for a whole Transact, so it guards port and nextIndex and keeps one datagram on the wire at
// a time.
std::mutex portMutex;
std::unique_ptr<EcLink> port;
std::uint8_t nextIndex = 0;

// Little-endian, as EtherCAT registers are.
std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// Commands whose answer carries data back to the caller: the reads and the read-writes.
bool IsRead(EcCommand c) {
    switch (c) {
    case EC_CMD_APRD:
    case EC_CMD_FPRD:
    case EC_CMD_BRD:
    case EC_CMD_LRD:
    case EC_CMD_APRW:
    case EC_CMD_FPRW:
    case EC_CMD_BRW:
    case EC_CMD_LRW:
        return true;
    default:
        return false;
    }
}

// A datagram without an answer is sent again, with the same index, this many times in all within
// its wait; process data is not (the next cycle brings it anyway).
constexpr int DatagramSends = 3;

bool IsLogical(EcCommand c) {
    return c == EC_CMD_LRD || c == EC_CMD_LWR || c == EC_CMD_LRW;
}

// One datagram out and its answer back; answers to other datagrams (late ones among them) are
// passed over. A lost frame is sent again: the slaves take a repeated register access as the
// first, and the mailbox layer keeps a repeated request (same counter) or a lost answer (repeat
// request) from counting twice.
int Transact(EcCommand command, std::uint32_t address, std::uint16_t length, void* data, int timeoutUs) {
    std::lock_guard lock(portMutex);
    if (!port)
        return EC_NOFRAME;
    // Longer data does not fit one datagram and is refused like a lost frame.
    if (length > EC_MAX_DATA)
        return EC_NOFRAME;
    // The 8-bit index wraps after 256 datagrams; answers are matched by it.
    std::uint8_t index = nextIndex++;
    // Pure reads hand no caller data to the frame builder; read-write commands send the buffer and
    // get the answer copied back over it.
    bool pureRead = command == EC_CMD_APRD || command == EC_CMD_FPRD || command == EC_CMD_BRD || command == EC_CMD_LRD;
    EcBytes frame = EcBuildFrame(index, command, address, pureRead ? nullptr : data, length);
    auto start = Clock::now();
    auto deadline = start + std::chrono::microseconds(timeoutUs);
    // Logical commands, the process data, get one send only.
    int sends = IsLogical(command) ? 1 : DatagramSends;
    std::array<std::uint8_t, 2048> buffer;
    for (int send = 1; send <= sends; ++send) {
        if (!port->Send(frame.data(), frame.size()))
            return EC_NOFRAME;
        // The wait is split evenly: with 3000 µs and three sends, the tries end 1000, 2000 and
        // 3000 µs after the start, the last at the deadline itself.
        auto tryEnd = send == sends ? deadline : start + std::chrono::microseconds(timeoutUs) * send / sends;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::microseconds>(tryEnd - Clock::now()).count();
            // A negative time left is passed as 0.
            int got = port->Receive(buffer.data(), buffer.size(), static_cast<int>(std::max<long long>(left, 0)));
            if (got < 0)
                return EC_NOFRAME; // link failure
            if (got == 0)
                break; // nothing within this try
            EcDatagramView view;
            // Index, command and length must all match; any other frame is dropped and this try
            // keeps receiving.
            if (EcFindDatagram(buffer.data(), static_cast<std::size_t>(got), index, view) && view.command == command &&
                view.length == length) {
                if (IsRead(command) && data && length)
                    std::memcpy(data, view.data, length);
                return view.wkc;
            }
        }
    }
    return EC_NOFRAME;
}

// The position or station address goes in the low half and the register offset in the high half:
// adp 0x1001 with offset 0x0130 gives 0x01301001.
std::uint32_t PhysicalAddress(std::uint16_t adp, std::uint16_t ado) {
    return static_cast<std::uint32_t>(adp) | static_cast<std::uint32_t>(ado) << 16;
}

// Cached word reads of one slave's EEPROM: every access gives two words.
class SiiReader {
public:
    explicit SiiReader(std::uint16_t slave) : slave_(slave) {}
    // A cache hit needs the same address or the next one: after Word(8) reads the pair 8 and 9,
    // Word(9) costs no access and Word(10) reads again. The low half of the 32-bit value is the
    // word asked for.
    bool Word(std::uint16_t address, std::uint16_t& out) {
        if (!valid_ || (address != cached_ && address != cached_ + 1)) {
            bool ok = false;
            std::uint32_t v = ec_readeeprom(slave_, address, EcEepromTimeoutUs(), &ok);
            if (!ok)
                return false;
            cached_ = address;
            value_ = v;
            valid_ = true;
        }
        out = address == cached_ ? static_cast<std::uint16_t>(value_) : static_cast<std::uint16_t>(value_ >> 16);
        return true;
    }
    // Low word first; Word(address) fetches address+1 along with it, so the second word normally
    // comes from the cache.
    bool Long(std::uint16_t address, std::uint32_t& out) {
        std::uint16_t lo = 0, hi = 0;
        if (!Word(address, lo) || !Word(static_cast<std::uint16_t>(address + 1), hi))
            return false;
        out = static_cast<std::uint32_t>(lo) | static_cast<std::uint32_t>(hi) << 16;
        return true;
    }

private:
    std::uint16_t slave_;
    bool valid_ = false;
    std::uint16_t cached_ = 0;
    std::uint32_t value_ = 0;
};

// Walks the category chain from ECT_SII_START. Each category is a type word, a size word counted
// in words, then a body, and the next category begins right after the body. Any failed read ends
// the walk and keeps what was stored so far; guard caps the walk at 256 categories.
void ReadCategories(std::uint16_t slave, SiiReader& sii) {
    ec_slavet& s = ec_slave[slave];
    std::uint32_t address = ECT_SII_START;
    // The EEPROM holds at most 64 Ki words; a category chain that runs on is cut there.
    for (int guard = 0; guard < 256 && address + 1 < 0x10000; ++guard) {
        std::uint16_t type = 0, size = 0;
        if (!sii.Word(static_cast<std::uint16_t>(address), type) || type == ECT_SII_END)
            return;
        if (!sii.Word(static_cast<std::uint16_t>(address + 1), size))
            return;
        std::uint32_t body = address + 2;
        // In the General category, the high byte of body word 2 and the low byte of body word 3
        // are stored as the CoE and FoE details.
        if (type == ECT_SII_GENERAL && size >= 4) {
            std::uint16_t w = 0;
            if (sii.Word(static_cast<std::uint16_t>(body + 2), w)) {
                s.CoEdetails = static_cast<std::uint8_t>(w >> 8);
            }
            if (sii.Word(static_cast<std::uint16_t>(body + 3), w))
                s.FoEdetails = static_cast<std::uint8_t>(w);
        } else if (type == ECT_SII_SM) {
            // Entries are four words each; more than eight are not read.
            int count = std::min<int>(size / 4, 8);
            for (int i = 0; i < count; ++i) {
                std::uint16_t start = 0, length = 0, controlEnable = 0, enableType = 0;
                std::uint32_t at = body + 4u * i;
                if (!sii.Word(static_cast<std::uint16_t>(at), start) ||
                    !sii.Word(static_cast<std::uint16_t>(at + 1), length) ||
                    !sii.Word(static_cast<std::uint16_t>(at + 2), controlEnable) ||
                    !sii.Word(static_cast<std::uint16_t>(at + 3), enableType))
                    return;
                s.SM[i].StartAddr = start;
                s.SM[i].SMlength = length;
                // The control byte goes in the low byte of SMflags and the enable byte in bits 16
                // to 23; the high byte of the last word is the sync manager type.
                s.SM[i].SMflags = (controlEnable & 0xFF) | static_cast<std::uint32_t>(enableType & 0xFF) << 16;
                s.SMtype[i] = static_cast<std::uint8_t>(enableType >> 8);
            }
        }
        address = body + size;
    }
}

// Writes SM0 and SM1 as the mailbox areas given (control bytes from the EEPROM when it named
// them, else the usual mailbox ones).
int WriteMailboxSyncManagers(std::uint16_t slave, std::uint16_t wo, std::uint16_t wl, std::uint16_t ro,
                             std::uint16_t rl) {
    const ec_slavet& s = ec_slave[slave];
    // If either area is empty, nothing is written and 0 is returned.
    if (wl == 0 || rl == 0)
        return 0;
    // Two 8-byte sync manager register blocks, each with start, length, the control byte at offset
    // 4 and the activate byte at 6 set to 1. SM0 is the write mailbox, SM1 the read one.
    std::uint8_t sm[16] = {};
    std::uint8_t control0 = (s.SM[0].SMflags & 0xFF) ? static_cast<std::uint8_t>(s.SM[0].SMflags) : 0x26;
    std::uint8_t control1 = (s.SM[1].SMflags & 0xFF) ? static_cast<std::uint8_t>(s.SM[1].SMflags) : 0x22;
    Put16(sm + 0, wo);
    Put16(sm + 2, wl);
    sm[4] = control0;
    sm[6] = 1;
    Put16(sm + 8, ro);
    Put16(sm + 10, rl);
    sm[12] = control1;
    sm[14] = 1;
    return ec_FPWR(s.configadr, ECT_REG_SM0, sizeof sm, sm, EcFrameTimeoutUs());
}

// Runs before the AL control write. The boot mailbox areas go in before a BOOT request; the
// standard ones go back before PRE-OP, but only if the boot ones are active. The flag changes only
// when the write reached the slave.
void PrepareMailboxFor(std::uint16_t slave, std::uint16_t requested) {
    ec_slavet& s = ec_slave[slave];
    std::uint16_t state = requested & 0x0F;
    if (state == EC_STATE_BOOT && s.bootmbx_l && s.bootmbx_rl) {
        if (WriteMailboxSyncManagers(slave, s.bootmbx_wo, s.bootmbx_l, s.bootmbx_ro, s.bootmbx_rl) > 0)
            s.bootMailboxActive = true;
    } else if (state == EC_STATE_PRE_OP && s.bootMailboxActive) {
        if (WriteMailboxSyncManagers(slave, s.mbx_wo, s.mbx_l, s.mbx_ro, s.mbx_rl) > 0)
            s.bootMailboxActive = false;
    }
}

} // namespace

void ec_sleep_ms(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int ec_init(const char* ifname) {
    // A second open on the same adapter must not leak the first socket.
    ec_close();
    // An empty name leaves the port closed and gives 0.
    if (!ifname || !*ifname)
        return 0;
    std::unique_ptr<EcLink> link = ec_open_link(ifname);
    if (!link)
        return 0;
    // Locked only here, because ec_close above takes the same non-recursive mutex itself.
    std::lock_guard lock(portMutex);
    port = std::move(link);
    return 1;
}

void ec_close() {
    std::lock_guard lock(portMutex);
    port.reset();
}

bool ec_is_open() {
    std::lock_guard lock(portMutex);
    return port != nullptr;
}

int ec_BRD(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, void* data, int timeoutUs) {
    return Transact(EC_CMD_BRD, PhysicalAddress(adp, ado), length, data, timeoutUs);
}
int ec_BWR(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, const void* data, int timeoutUs) {
    // Transact copies into data only for commands IsRead accepts, and no write command is among
    // them, so this buffer is only read.
    return Transact(EC_CMD_BWR, PhysicalAddress(adp, ado), length, const_cast<void*>(data), timeoutUs);
}
int ec_APRD(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, void* data, int timeoutUs) {
    return Transact(EC_CMD_APRD, PhysicalAddress(adp, ado), length, data, timeoutUs);
}
int ec_APWR(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, const void* data, int timeoutUs) {
    return Transact(EC_CMD_APWR, PhysicalAddress(adp, ado), length, const_cast<void*>(data), timeoutUs);
}
int ec_FPRD(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, void* data, int timeoutUs) {
    return Transact(EC_CMD_FPRD, PhysicalAddress(adp, ado), length, data, timeoutUs);
}
int ec_FPWR(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, const void* data, int timeoutUs) {
    return Transact(EC_CMD_FPWR, PhysicalAddress(adp, ado), length, const_cast<void*>(data), timeoutUs);
}
// Sent once, with no resend.
int ec_LRW(std::uint32_t logicalAddress, std::uint16_t length, void* data, int timeoutUs) {
    return Transact(EC_CMD_LRW, logicalAddress, length, data, timeoutUs);
}

// ok is the only sign of success, since a failed read also returns 0. The slave number must lie
// between 1 and ec_slavecount.
std::uint32_t ec_readeeprom(std::uint16_t slave, std::uint16_t wordAddress, int timeoutUs, bool* ok) {
    if (ok)
        *ok = false;
    if (slave < 1 || slave > ec_slavecount)
        return 0;
    std::uint16_t station = ec_slave[slave].configadr;
    int frameTimeout = EcFrameTimeoutUs();
    auto deadline = Clock::now() + std::chrono::microseconds(timeoutUs);
    std::uint8_t status[2] = {};
    // Polls the EEPROM control register every 50 µs until the busy bit clears; a failed read or
    // the overall deadline gives false. status keeps the last value for the error checks after
    // each wait.
    auto waitIdle = [&]() {
        for (;;) {
            if (ec_FPRD(station, ECT_REG_EEPCTL, 2, status, frameTimeout) <= 0)
                return false;
            if (!(Get16(status) & ECT_EEP_BUSY))
                return true;
            if (Clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    };
    if (!waitIdle())
        return 0;
    // Error bits left from an earlier access are cleared by writing 0 before the new command.
    if (Get16(status) & ECT_EEP_ERROR_MASK) {
        std::uint8_t clear[2] = {};
        ec_FPWR(station, ECT_REG_EEPCTL, 2, clear, frameTimeout);
    }
    // The command word comes first, then the word address; the last two bytes stay 0.
    std::uint8_t command[6] = {};
    Put16(command, ECT_EEP_CMD_READ);
    Put16(command + 2, wordAddress);
    if (ec_FPWR(station, ECT_REG_EEPCTL, sizeof command, command, frameTimeout) <= 0)
        return 0;
    if (!waitIdle() || (Get16(status) & ECT_EEP_ERROR_MASK))
        return 0;
    std::uint8_t data[4] = {};
    if (ec_FPRD(station, ECT_REG_EEPDAT, sizeof data, data, frameTimeout) <= 0)
        return 0;
    if (ok)
        *ok = true;
    // Four bytes, little-endian: the asked word in the low half, the next word in the high half.
    return static_cast<std::uint32_t>(data[0] | data[1] << 8 | data[2] << 16) | static_cast<std::uint32_t>(data[3])
                                                                                    << 24;
}

int ec_config_init(std::uint8_t) {
    for (ec_slavet& s : ec_slave)
        s = ec_slavet{};
    ec_slavecount = 0;
    int timeout = EcFrameTimeoutUs();
    std::uint8_t word[2] = {};
    // Every slave increments the working counter of the broadcast read, so the result is the slave
    // count.
    int count = ec_BRD(0, ECT_REG_TYPE, 2, word, timeout);
    if (count <= 0)
        return 0;
    // Index 0 of ec_slave is the group, so one entry fewer is left for slaves.
    if (count > EC_MAXSLAVE - 1)
        return EC_TOOMANYSLAVES;
    // Back to INIT with the error acknowledged, no FMMU or sync manager left from before, the
    // EEPROM handed to the master.
    std::uint8_t initAck[2] = {EC_STATE_INIT | EC_STATE_ACK, 0};
    ec_BWR(0, ECT_REG_ALCTL, 2, initAck, timeout);
    std::uint8_t zeros[256] = {};
    ec_BWR(0, ECT_REG_FMMU0, 256, zeros, timeout);
    ec_BWR(0, ECT_REG_SM0, 128, zeros, timeout);
    ec_BWR(0, ECT_REG_EEPCFG, 2, zeros, timeout);
    ec_slavecount = count;
    for (int n = 1; n <= count; ++n) {
        ec_slavet& s = ec_slave[n];
        s.configadr = static_cast<std::uint16_t>(EC_NODEOFFSET + n);
        std::uint8_t address[2];
        Put16(address, s.configadr);
        // Auto-increment position 1 - n reaches slave n: 0 for the first slave, 0xFFFF for the
        // second. Each slave gets station address EC_NODEOFFSET + n, and every later access uses
        // that address.
        ec_APWR(static_cast<std::uint16_t>(1 - n), ECT_REG_STADR, 2, address, timeout);
        std::uint8_t features[2] = {};
        if (ec_FPRD(s.configadr, ECT_REG_ESCSUP, 2, features, timeout) > 0)
            s.hasdc = (Get16(features) & 0x0004) != 0;
        SiiReader sii(static_cast<std::uint16_t>(n));
        std::uint32_t v = 0;
        // Fields whose EEPROM read fails stay 0 from the reset above.
        if (sii.Long(ECT_SII_MANUF, v))
            s.eep_man = v;
        if (sii.Long(ECT_SII_ID, v))
            s.eep_id = v;
        if (sii.Long(ECT_SII_REV, v))
            s.eep_rev = v;
        std::uint16_t w = 0;
        if (sii.Word(ECT_SII_BOOTRXMBX, w))
            s.bootmbx_wo = w;
        if (sii.Word(ECT_SII_BOOTRXMBX + 1, w))
            s.bootmbx_l = w;
        if (sii.Word(ECT_SII_BOOTTXMBX, w))
            s.bootmbx_ro = w;
        if (sii.Word(ECT_SII_BOOTTXMBX + 1, w))
            s.bootmbx_rl = w;
        if (sii.Word(ECT_SII_RXMBXADR, w))
            s.mbx_wo = w;
        if (sii.Word(ECT_SII_RXMBXADR + 1, w))
            s.mbx_l = w;
        if (sii.Word(ECT_SII_TXMBXADR, w))
            s.mbx_ro = w;
        if (sii.Word(ECT_SII_TXMBXADR + 1, w))
            s.mbx_rl = w;
        if (sii.Word(ECT_SII_MBXPROTO, w))
            s.mbx_proto = w;
        // Categories are read first so the mailbox write can use the control bytes they give.
        ReadCategories(static_cast<std::uint16_t>(n), sii);
        WriteMailboxSyncManagers(static_cast<std::uint16_t>(n), s.mbx_wo, s.mbx_l, s.mbx_ro, s.mbx_rl);
    }
    for (int n = 1; n <= count; ++n) {
        // Each slave is asked for PRE-OP with the error acknowledged; ec_readstate then records
        // what the slaves report, without waiting for them.
        ec_slave[n].state = EC_STATE_PRE_OP | EC_STATE_ACK;
        ec_writestate(static_cast<std::uint16_t>(n));
    }
    ec_readstate();
    return count;
}

// Stores the lowest state nibble over all slaves in ec_slave[0].state; a slave that cannot be read
// counts as EC_STATE_NONE, and no slaves give 0. The 6 bytes hold the AL status at offset 0 and
// the status code at offset 4.
int ec_readstate() {
    int lowest = 0xFF;
    int timeout = EcFrameTimeoutUs();
    for (int n = 1; n <= ec_slavecount; ++n) {
        std::uint8_t status[6] = {};
        ec_slavet& s = ec_slave[n];
        if (ec_FPRD(s.configadr, ECT_REG_ALSTAT, sizeof status, status, timeout) > 0) {
            s.state = Get16(status);
            s.ALstatuscode = Get16(status + 4);
        } else {
            s.state = EC_STATE_NONE;
        }
        lowest = std::min(lowest, s.state & 0x0F);
    }
    if (lowest == 0xFF)
        lowest = 0;
    ec_slave[0].state = static_cast<std::uint16_t>(lowest);
    return lowest;
}

int ec_writestate(std::uint16_t slave) {
    int timeout = EcFrameTimeoutUs();
    // A slave number above ec_slavecount gives 0, with nothing sent.
    if (slave > ec_slavecount)
        return 0;
    // The whole stored word goes out, acknowledge bit included; for slave 0 it is broadcast after
    // every slave's mailbox has been prepared.
    std::uint16_t requested = ec_slave[slave].state;
    std::uint8_t control[2];
    Put16(control, requested);
    if (slave == 0) {
        for (int n = 1; n <= ec_slavecount; ++n)
            PrepareMailboxFor(static_cast<std::uint16_t>(n), requested);
        return ec_BWR(0, ECT_REG_ALCTL, 2, control, timeout);
    }
    PrepareMailboxFor(slave, requested);
    return ec_FPWR(ec_slave[slave].configadr, ECT_REG_ALCTL, 2, control, timeout);
}

// Polls every 1 ms until the state matches or the deadline passes, and returns the last state
// found; even with a timeout of 0, one read is made. For slave 0, found is reqstate when every
// slave has it, otherwise the group's lowest state.
std::uint16_t ec_statecheck(std::uint16_t slave, std::uint16_t reqstate, int timeoutUs) {
    if (slave > ec_slavecount)
        return 0;
    auto deadline = Clock::now() + std::chrono::microseconds(timeoutUs);
    int timeout = EcFrameTimeoutUs();
    std::uint16_t found = 0;
    for (;;) {
        if (slave == 0) {
            // Every slave must be there; the lowest state alone could hide one above it.
            bool all = ec_slavecount > 0;
            ec_readstate();
            for (int n = 1; n <= ec_slavecount; ++n)
                if ((ec_slave[n].state & 0x0F) != reqstate)
                    all = false;
            found = all ? reqstate : ec_slave[0].state;
        } else {
            std::uint8_t status[6] = {};
            ec_slavet& s = ec_slave[slave];
            if (ec_FPRD(s.configadr, ECT_REG_ALSTAT, sizeof status, status, timeout) > 0) {
                s.state = Get16(status);
                s.ALstatuscode = Get16(status + 4);
            } else {
                s.state = EC_STATE_NONE;
            }
            found = s.state & 0x0F;
        }
        if (found == reqstate || Clock::now() >= deadline)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
