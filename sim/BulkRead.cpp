/*
 * Serves the frequency test's bulk reads from two stored blocks, which start with default contents
 * and can be replaced. Handle claims only code-3 reads of either block that ask for more than 256
 * registers, leaving smaller reads to other behaviours. One mutex guards the blocks and the
 * long-frame check.
 */
#include "BulkRead.h"

#include "WaveRecorder.h"

namespace sim {
namespace {
constexpr std::uint16_t OtherFamilyQuantity = 0x0FA0;
}

bool IsBulkBlock(std::uint16_t address) {
    return address == BulkBlockFirst || address == BulkBlockSecond;
}

std::vector<std::uint16_t> DefaultBulkBlock(std::uint16_t address) {
    std::vector<std::uint16_t> words(BulkBlockWords);
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(address * 7u + i);
    return words;
}

BulkRead::BulkRead(int familyCode) : longFrame_(IsLongFrameFamily(familyCode)) {
    blocks_[0] = DefaultBulkBlock(BulkBlockFirst);
    blocks_[1] = DefaultBulkBlock(BulkBlockSecond);
}

void BulkRead::SetBlock(std::uint16_t address, std::vector<std::uint16_t> words) {
    std::lock_guard lock(mutex_);
    // Addresses other than the two blocks are ignored; the index is 0 for 0x101D and 1 for 0x101E.
    if (IsBulkBlock(address))
        blocks_[address - BulkBlockFirst] = std::move(words);
}

void BulkRead::SetLongFrameCheck(Check check) {
    std::lock_guard lock(mutex_);
    longCheck_ = check;
}

std::optional<Answer> BulkRead::Handle(SimDrive&, const Request& request) {
    if (request.function != 3 || request.PduLength() < 5)
        return std::nullopt;
    std::uint16_t address = request.Word(1);
    std::uint16_t quantity = request.Word(3);
    if (!IsBulkBlock(address) || quantity <= 256)
        return std::nullopt;
    // A non-long-frame drive must ask for exactly 0x0FA0 (4000) registers; any other count gets
    // exception 3.
    if (!longFrame_ && quantity != OtherFamilyQuantity)
        return SimDrive::Exception(request, 3);
    std::lock_guard lock(mutex_);
    const std::vector<std::uint16_t>& block = blocks_[address - BulkBlockFirst];
    // A long-frame answer holds min(quantity, block size) words, while other drives always get the
    // whole block even though they asked for 4000.
    std::size_t words = longFrame_ ? std::min<std::size_t>(quantity, block.size()) : block.size();
    std::size_t length = words * 2;
    Answer a;
    // The byte count takes two bytes, high byte first, because 4136 words make 8272 bytes.
    a.body = {request.station, 3, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
    for (std::size_t i = 0; i < words; ++i) {
        a.body.push_back(static_cast<std::uint8_t>(block[i] & 0xFF));
        a.body.push_back(static_cast<std::uint8_t>(block[i] >> 8));
    }
    a.check = longFrame_ ? longCheck_ : Check::Crc;
    return a;
}
} // namespace sim
