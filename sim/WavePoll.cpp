/*
 * Answers the oscilloscope's wave polls with counting samples, so a reader can check framing and
 * continuity. Handle takes a request only when it is a code-3 read shaped as a poll and not a bulk
 * block; every other request passes on. The setters, the poll counter and Handle share mutex_, and
 * nextSample_ keeps counting from one poll to the next.
 */
#include "WavePoll.h"

#include "BulkRead.h"

namespace sim {
namespace {
constexpr std::uint16_t OtherFamilyQuantity = 0x0FA0;
constexpr std::size_t HeaderBytes = 80;
} // namespace

bool IsLongFrameFamily(int familyCode) {
    return familyCode >= 1 && familyCode <= 6;
}

WavePoll::WavePoll(int familyCode) : longFrame_(IsLongFrameFamily(familyCode)) {}

void WavePoll::SetSamplesPerPoll(int samples) {
    std::lock_guard lock(mutex_);
    samplesPerPoll_ = samples < 0 ? 0 : samples;
}

void WavePoll::SetLengthOverstatement(int bytes) {
    std::lock_guard lock(mutex_);
    overstatement_ = bytes;
}

void WavePoll::SetLongFrameCheck(Check check) {
    std::lock_guard lock(mutex_);
    longCheck_ = check;
}

int WavePoll::PollsAnswered() const {
    std::lock_guard lock(mutex_);
    return polls_;
}

std::optional<Answer> WavePoll::Handle(SimDrive&, const Request& request) {
    if (request.function != 3 || request.PduLength() < 5)
        return std::nullopt;
    std::uint16_t address = request.Word(1);
    std::uint16_t quantity = request.Word(3);
    // Example: on a long-frame drive a quantity-1 read from station 2 is no poll; on the others a
    // read of quantity 0x0FA0 from any station is one.
    bool poll = longFrame_ ? (request.station == 1 && quantity == 1) : quantity == OtherFamilyQuantity;
    if (!poll || IsBulkBlock(address))
        return std::nullopt;
    std::lock_guard lock(mutex_);
    ++polls_;
    std::size_t header = longFrame_ ? 0 : HeaderBytes;
    std::size_t dataLength = header + static_cast<std::size_t>(samplesPerPoll_) * 16;
    // claimed only fills the length field; the bytes carried stay dataLength. Example: 8 samples
    // on a drive that is not long-frame give 80 + 128 = 208.
    std::size_t claimed = dataLength + static_cast<std::size_t>(overstatement_);
    Answer a;
    a.body = {request.station, 3, static_cast<std::uint8_t>(claimed >> 8), static_cast<std::uint8_t>(claimed & 0xFF)};
    a.body.insert(a.body.end(), header, 0xA5);
    for (int s = 0; s < samplesPerPoll_; ++s, ++nextSample_) {
        for (int c = 0; c < 4; ++c) {
            auto v = static_cast<std::uint32_t>(nextSample_ * 4 + c);
            for (int b = 0; b < 4; ++b)
                a.body.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    }
    // The set long-frame check is used only once the body passes 254 bytes; shorter long-frame
    // answers and all others get the CRC. Example: 8 samples give 4 + 128 = 132 bytes, so CRC.
    a.check = (longFrame_ && a.body.size() > 254) ? longCheck_ : Check::Crc;
    return a;
}
} // namespace sim
