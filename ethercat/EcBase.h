#pragma once
// The master layer under the ecmaster module: one open adapter, the slave list, datagram
// services, the bus scan, the slaves' EEPROM and their AL states. Written from the EtherCAT
// standard (ETG.1000) and the public description of the usual master interface: results are
// work counters (> 0 done), 0 for a time-out and negative for an error.
#include <cstdint>

#include "EcFrame.h"

constexpr int EC_MAXSLAVE = 301; // slave 0 stands for all slaves, so 300 real ones
constexpr int EC_NOFRAME = -1;
constexpr int EC_TOOMANYSLAVES = -2;

enum : std::uint16_t {
    EC_STATE_NONE = 0x00,
    EC_STATE_INIT = 0x01,
    EC_STATE_PRE_OP = 0x02,
    EC_STATE_BOOT = 0x03,
    EC_STATE_SAFE_OP = 0x04,
    EC_STATE_OPERATIONAL = 0x08,
    EC_STATE_ACK = 0x10,
    EC_STATE_ERROR = 0x10,
};

// Registers of the slave controller.
enum : std::uint16_t {
    ECT_REG_TYPE = 0x0000,
    ECT_REG_ESCSUP = 0x0008,
    ECT_REG_STADR = 0x0010,
    ECT_REG_DLCTL = 0x0100,
    ECT_REG_DLSTAT = 0x0110,
    ECT_REG_ALCTL = 0x0120,
    ECT_REG_ALSTAT = 0x0130,
    ECT_REG_ALSTATCODE = 0x0134,
    ECT_REG_EEPCFG = 0x0500,
    ECT_REG_EEPCTL = 0x0502,
    ECT_REG_EEPADR = 0x0504,
    ECT_REG_EEPDAT = 0x0508,
    ECT_REG_FMMU0 = 0x0600,
    ECT_REG_SM0 = 0x0800,
};

// Word addresses in the slave information interface (SII, the slave's EEPROM).
enum : std::uint16_t {
    ECT_SII_MANUF = 0x0008,
    ECT_SII_ID = 0x000A,
    ECT_SII_REV = 0x000C,
    ECT_SII_BOOTRXMBX = 0x0014,
    ECT_SII_BOOTTXMBX = 0x0016,
    ECT_SII_RXMBXADR = 0x0018,
    ECT_SII_TXMBXADR = 0x001A,
    ECT_SII_MBXPROTO = 0x001C,
    ECT_SII_START = 0x0040,
    ECT_SII_GENERAL = 30,
    ECT_SII_SM = 41,
    ECT_SII_END = 0xFFFF,
};

enum : std::uint16_t { ECT_MBXPROT_COE = 0x0004, ECT_MBXPROT_FOE = 0x0008 };

// EEPROM control/status bits (register 0x0502).
enum : std::uint16_t {
    ECT_EEP_CMD_READ = 0x0100,
    ECT_EEP_READ64 = 0x0040,
    ECT_EEP_ERROR_MASK = 0x7800,
    ECT_EEP_BUSY = 0x8000,
};

constexpr std::uint16_t EC_NODEOFFSET = 0x1000;

struct ec_smt {
    std::uint16_t StartAddr = 0;
    std::uint16_t SMlength = 0;
    std::uint32_t SMflags = 0; // control byte, status byte, activation byte
};

struct ec_slavet {
    std::uint16_t state = 0;
    std::uint16_t ALstatuscode = 0;
    std::uint16_t configadr = 0;
    std::uint32_t eep_man = 0;
    std::uint32_t eep_id = 0;
    std::uint32_t eep_rev = 0;
    // Standard mailbox: write (master to slave) and read areas.
    std::uint16_t mbx_wo = 0, mbx_l = 0, mbx_ro = 0, mbx_rl = 0;
    // Bootstrap mailbox, used in BOOT.
    std::uint16_t bootmbx_wo = 0, bootmbx_l = 0, bootmbx_ro = 0, bootmbx_rl = 0;
    bool bootMailboxActive = false;
    std::uint16_t mbx_proto = 0;
    std::uint8_t CoEdetails = 0;
    std::uint8_t FoEdetails = 0;
    bool hasdc = false;
    ec_smt SM[8];
    std::uint8_t SMtype[8] = {};
    // Mailbox counter of the last request (1..7).
    std::uint8_t mbx_cnt = 0;
    // Process data, set by ec_config_map: bytes of outputs and inputs and where they lie in
    // the image.
    std::uint32_t Obytes = 0;
    std::uint32_t Ibytes = 0;
    std::uint8_t* outputs = nullptr;
    std::uint8_t* inputs = nullptr;
    // Called with the slave number while the slave is in PRE-OP, before its process data is
    // mapped.
    int (*PO2SOconfig)(std::uint16_t slave) = nullptr;
};

extern ec_slavet ec_slave[EC_MAXSLAVE];
extern int ec_slavecount;

// Opens the adapter (a network interface, or a link registered under that name); > 0 done.
// An adapter that is open already is closed first.
int ec_init(const char* ifname);
void ec_close();
bool ec_is_open();

// Datagram services: the work counter, or EC_NOFRAME when no answer came within timeoutUs.
int ec_BRD(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, void* data, int timeoutUs);
int ec_BWR(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, const void* data, int timeoutUs);
int ec_APRD(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, void* data, int timeoutUs);
int ec_APWR(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, const void* data, int timeoutUs);
int ec_FPRD(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, void* data, int timeoutUs);
int ec_FPWR(std::uint16_t adp, std::uint16_t ado, std::uint16_t length, const void* data, int timeoutUs);
int ec_LRW(std::uint32_t logicalAddress, std::uint16_t length, void* data, int timeoutUs);

// Scans the bus: counts the slaves, resets them to INIT, gives them the station addresses
// 0x1000 + n, reads their EEPROM, sets their mailbox sync managers and requests PRE-OP.
// The number of slaves found (0 none), or EC_TOOMANYSLAVES.
int ec_config_init(std::uint8_t usetable);

// Reads every slave's AL status and code; returns the lowest state (also in ec_slave[0].state).
int ec_readstate();
// Requests ec_slave[slave].state of the slave (0: all slaves). Mailbox sync managers are set to
// the bootstrap areas before a BOOT request and back before a PRE-OP request. Work counter.
int ec_writestate(std::uint16_t slave);
// Waits up to timeoutUs for the slave (0: every slave) to report reqstate; the state found.
std::uint16_t ec_statecheck(std::uint16_t slave, std::uint16_t reqstate, int timeoutUs);

// Two EEPROM words at a word address of the slave; ok is false when the EEPROM did not answer.
std::uint32_t ec_readeeprom(std::uint16_t slave, std::uint16_t wordAddress, int timeoutUs, bool* ok = nullptr);

// Pause used by the master between steps.
void ec_sleep_ms(int ms);
