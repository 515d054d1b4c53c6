#pragma once
// Mailbox exchange with one slave (SM0 written when empty, SM1 read when full) and the master's
// error list. A slave in BOOT is reached through its bootstrap mailbox.
#include <atomic>
#include <cstdint>
#include <string>

constexpr int EC_MAXMBX = 1486;

enum : std::uint8_t { ECT_MBXT_ERR = 0, ECT_MBXT_COE = 3, ECT_MBXT_FOE = 4 };

struct ec_mbxheadert {
    std::uint16_t length = 0; // bytes after the 6-byte header
    std::uint16_t address = 0;
    std::uint8_t priority = 0;
    std::uint8_t mbxtype = 0; // type in the low nibble, counter in bits 4..6
};

// One mailbox: header and data, as on the wire.
struct ec_mbxbuft {
    std::uint8_t bytes[EC_MAXMBX] = {};
    ec_mbxheadert Header() const;
    void SetHeader(std::uint16_t length, std::uint8_t type, std::uint8_t counter);
    std::uint8_t* Data() { return bytes + 6; }
    const std::uint8_t* Data() const { return bytes + 6; }
};

// Size of the mailbox the master writes to (SM0) and reads from (SM1) for this slave now.
int ec_mbx_write_size(std::uint16_t slave);
int ec_mbx_read_size(std::uint16_t slave);
// Next counter 1..7 for a request to the slave.
std::uint8_t ec_nextmbxcnt(std::uint16_t slave);
// > 0 the mailbox was taken; 0 the slave's mailbox stayed full or did not answer.
int ec_mbxsend(std::uint16_t slave, const ec_mbxbuft& mailbox, int timeoutUs);
// > 0 a mailbox arrived (its header length checked against SM1); 0 none within the time-out.
int ec_mbxreceive(std::uint16_t slave, ec_mbxbuft& mailbox, int timeoutUs);
// Reads out and drops an answer left in the slave's SM1.
void ec_mbxempty(std::uint16_t slave);

enum ec_err_type : std::uint16_t {
    EC_ERR_TYPE_SDO_ERROR = 0,
    EC_ERR_TYPE_EMERGENCY = 1,
    EC_ERR_TYPE_PACKET_ERROR = 3,
    EC_ERR_TYPE_MBX_ERROR = 5,
    EC_ERR_TYPE_FOE_ERROR = 9,
    EC_ERR_TYPE_FOE_BUF2SMALL = 10,
    EC_ERR_TYPE_FOE_PACKETNUMBER = 11,
    EC_ERR_TYPE_CONFIG_ERROR = 13,
};

struct ec_errort {
    double time = 0; // seconds since the master started
    std::uint16_t slave = 0;
    std::uint16_t index = 0;
    std::uint8_t subindex = 0;
    ec_err_type etype = EC_ERR_TYPE_SDO_ERROR;
    std::int32_t code = 0; // abort code, packet error code, FoE error code
};

// Set while the error list holds entries.
extern std::atomic<bool> EcatError;
void ec_pusherror(const ec_errort& error);
// Takes the oldest entry; false when the list is empty.
bool ec_poperror(ec_errort& error);
// The oldest entry as a text, taken from the list; "" when empty.
std::string ec_elist2string();
void ec_clearerrors();
