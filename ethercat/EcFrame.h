#pragma once
// EtherCAT frames on Ethernet: header, datagrams, work counters.
#include <cstddef>
#include <cstdint>

#include "EcLink.h"

enum EcCommand : std::uint8_t {
    EC_CMD_NOP = 0,
    EC_CMD_APRD = 1,
    EC_CMD_APWR = 2,
    EC_CMD_APRW = 3,
    EC_CMD_FPRD = 4,
    EC_CMD_FPWR = 5,
    EC_CMD_FPRW = 6,
    EC_CMD_BRD = 7,
    EC_CMD_BWR = 8,
    EC_CMD_BRW = 9,
    EC_CMD_LRD = 10,
    EC_CMD_LWR = 11,
    EC_CMD_LRW = 12,
};

constexpr std::size_t EC_ETH_HEADER = 14;
constexpr std::size_t EC_FRAME_HEADER = 2;
constexpr std::size_t EC_DATAGRAM_HEADER = 10;
constexpr std::size_t EC_WKC_SIZE = 2;
constexpr std::size_t EC_MIN_FRAME = 60;
constexpr std::size_t EC_MAX_FRAME = 1514;
// Largest datagram payload that fits one frame.
constexpr std::size_t EC_MAX_DATA = EC_MAX_FRAME - EC_ETH_HEADER - EC_FRAME_HEADER - EC_DATAGRAM_HEADER - EC_WKC_SIZE;

// The source address the master sends from.
extern const std::uint8_t EcMasterMac[6];

// One frame with one datagram; address = ADP | ADO << 16 (or the logical address). data may be
// nullptr (zeros). Padded to 60 bytes.
EcBytes EcBuildFrame(std::uint8_t index, EcCommand command, std::uint32_t address, const void* data,
                     std::uint16_t length);

struct EcDatagramView {
    std::uint8_t command = 0;
    std::uint8_t index = 0;
    std::uint32_t address = 0;
    std::uint16_t length = 0;
    const std::uint8_t* data = nullptr;
    std::uint16_t wkc = 0;
};

// Finds the datagram with this index in a received frame. false for a frame that is not
// EtherCAT, whose lengths do not fit what was received, or that holds no such datagram.
bool EcFindDatagram(const std::uint8_t* frame, std::size_t size, std::uint8_t index, EcDatagramView& out);
