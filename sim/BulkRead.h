#pragma once
// The frequency test's bulk reads of the two recorded blocks (0x101D and 0x101E): a code-3 read
// of 4136 registers (a long-frame drive is asked for the count itself, the others for 0x0FA0).
// The answer is 03, a 2-byte data length (high byte first), then the words low byte first;
// words 0 to 39 are the block's header. Long-frame drives cover the whole answer with the CRC
// (or end it with the 8-bit sum), the others carry the CRC of its first 4 bytes.
#include <mutex>
#include <vector>

#include "SimDrive.h"

namespace sim {
constexpr std::uint16_t BulkBlockFirst = 0x101D;
constexpr std::uint16_t BulkBlockSecond = 0x101E;
constexpr std::size_t BulkBlockWords = 4136;

bool IsBulkBlock(std::uint16_t address);
// The default contents of a block: word i of block `address` is address * 7 + i (low 16 bits).
std::vector<std::uint16_t> DefaultBulkBlock(std::uint16_t address);

class BulkRead : public Behaviour {
public:
    explicit BulkRead(int familyCode);
    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    void SetBlock(std::uint16_t address, std::vector<std::uint16_t> words);
    // The check of the long-frame answers: CrcAll (default) or Sum8.
    void SetLongFrameCheck(Check check);

private:
    bool longFrame_;
    std::mutex mutex_;
    std::vector<std::uint16_t> blocks_[2];
    Check longCheck_ = Check::CrcAll;
};
} // namespace sim
