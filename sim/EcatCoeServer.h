#pragma once
// The simulated drive's object dictionary and its SDO server (expedited, normal and segmented,
// both ways). The mapping objects 0x1C12, 0x1C13, 0x1600 + 16k and 0x1A00 + 16k are held once
// per slave and written only in PRE-OP; the drive's own objects once per axis at index + 0x800k.
#include <cstdint>
#include <map>
#include <set>
#include <tuple>
#include <vector>

namespace sim {

struct SdoWrite {
    std::uint16_t index;
    std::uint8_t subindex;
    std::vector<std::uint8_t> value;
    bool operator==(const SdoWrite&) const = default;
};

class EcatCoeServer {
public:
    using Bytes = std::vector<std::uint8_t>;
    explicit EcatCoeServer(int axes);

    // One CoE mailbox body (from the CoE header on) in; the answer body out (empty: none).
    // mailboxIn is the size of the slave's answer mailbox, inPreOp whether mapping may change.
    Bytes Handle(const Bytes& request, int mailboxIn, bool inPreOp);

    // Dictionary access for the tests and the process data.
    bool Has(std::uint16_t index, std::uint8_t sub) const;
    Bytes Get(std::uint16_t index, std::uint8_t sub) const;
    void Set(std::uint16_t index, std::uint8_t sub, const Bytes& value);
    void Add(std::uint16_t index, std::uint8_t sub, Bytes value, bool writable);
    std::uint32_t GetU32(std::uint16_t index, std::uint8_t sub) const;

    // Every accepted SDO write, in order.
    const std::vector<SdoWrite>& Writes() const { return writes_; }
    void ClearWrites() { writes_.clear(); }
    // Requests that named this object (initiate requests only).
    int Requests(std::uint16_t index) const;
    // Every request for this object gets this abort code.
    void AbortObject(std::uint16_t index, std::uint32_t code) { aborts_[index] = code; }
    void ClearAbort(std::uint16_t index) { aborts_.erase(index); }
    // Requests get no answer at all.
    void SetSilent(bool silent) { silent_ = silent; }
    // Download confirmations come with their reserved low bits set, as some drives send them.
    void SetReservedBits(bool set) { reservedBits_ = set; }
    // The next count upload segments carry no data and do not say they are the last.
    void SetEmptySegments(int count) { emptySegments_ = count; }

private:
    struct Entry {
        Bytes value;
        bool writable = false;
        bool fixedSize = true;
    };
    static std::uint32_t Key(std::uint16_t index, std::uint8_t sub) {
        return static_cast<std::uint32_t>(index) << 8 | sub;
    }
    Bytes Abort(std::uint16_t index, std::uint8_t sub, std::uint32_t code);
    Bytes Response(std::uint8_t command, std::uint16_t index, std::uint8_t sub, const std::uint8_t* data,
                   std::size_t length, std::size_t minimum = 8);
    static bool IsMapping(std::uint16_t index);

    std::map<std::uint32_t, Entry> dictionary_;
    std::set<std::uint16_t> indexes_;
    std::vector<SdoWrite> writes_;
    std::map<std::uint16_t, int> requests_;
    std::map<std::uint16_t, std::uint32_t> aborts_;
    bool silent_ = false;
    bool reservedBits_ = false;
    int emptySegments_ = 0;
    // A segmented transfer under way.
    struct Transfer {
        bool active = false;
        bool upload = false;
        std::uint16_t index = 0;
        std::uint8_t sub = 0;
        Bytes data;
        std::size_t done = 0;
        std::size_t total = 0;
        std::uint8_t toggle = 0;
    } transfer_;
};

} // namespace sim
