/*
 * Simulates a drive's CoE object dictionary and answers SDO requests from a slave's mailbox. The
 * constructor fills the dictionary with sync-manager, PDO assignment and mapping objects, two
 * variable-size objects and a block of objects per axis. Handle decodes one request per call and
 * keeps a segmented upload or download in transfer_ across calls, so segments must follow their
 * initiate with alternating toggle bits. Completed downloads update the dictionary and are logged
 * in writes_.
 */
#include "EcatCoeServer.h"

#include <algorithm>
#include <cstring>

#include "ethercat/DriveVendorIds.h"

namespace sim {

namespace {
// SDO abort codes, sent as the last four bytes of an abort response.
constexpr std::uint32_t AbortToggle = 0x05030000;
constexpr std::uint32_t AbortCommand = 0x05040001;
constexpr std::uint32_t AbortReadOnly = 0x06010002;
constexpr std::uint32_t AbortNoObject = 0x06020000;
constexpr std::uint32_t AbortLength = 0x06070010;
constexpr std::uint32_t AbortNoSub = 0x06090011;
constexpr std::uint32_t AbortState = 0x08000022;

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}
EcatCoeServer::Bytes Le(std::uint32_t v, int size) {
    EcatCoeServer::Bytes b(static_cast<std::size_t>(size));
    for (int i = 0; i < size; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}
} // namespace

EcatCoeServer::EcatCoeServer(int axes) {
    // Sync manager communication types: mailbox out, mailbox in, outputs, inputs.
    Add(0x1C00, 0, Le(4, 1), false);
    for (std::uint8_t sm = 1; sm <= 4; ++sm)
        Add(0x1C00, sm, Le(sm, 1), false);
    Add(0x1C12, 0, Le(0, 1), true);
    Add(0x1C13, 0, Le(0, 1), true);
    // Assignment objects start with count 0 and offer one 2-byte entry per axis slot; axis slot k
    // gets mappings at 0x1600 + 16k and 0x1A00 + 16k, each with 16 four-byte entries.
    for (int s = 1; s <= DriveMaxAxes; ++s) {
        Add(0x1C12, static_cast<std::uint8_t>(s), Le(0, 2), true);
        Add(0x1C13, static_cast<std::uint8_t>(s), Le(0, 2), true);
    }
    for (int k = 0; k < DriveMaxAxes; ++k) {
        for (std::uint16_t base : {std::uint16_t(0x1600), std::uint16_t(0x1A00)}) {
            std::uint16_t index = static_cast<std::uint16_t>(base + 16 * k);
            Add(index, 0, Le(0, 1), true);
            for (int s = 1; s <= 16; ++s)
                Add(index, static_cast<std::uint8_t>(s), Le(0, 4), true);
        }
    }
    // Device name: answered by a normal upload.
    const char* name = "Velmora simulated servo drive";
    Add(0x1008, 0, Bytes(name, name + std::strlen(name)), false);
    // Must follow Add, which resets fixedSize to true; a non-fixed object is uploaded with a size
    // even at four bytes or less, and a download may give it any length up to 0x10000.
    dictionary_[Key(0x1008, 0)].fixedSize = false;
    // A block larger than one mailbox: answered in segments, written in segments.
    Bytes block(300);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<std::uint8_t>(i * 7 + 1);
    Add(0x2F00, 0, block, true);
    dictionary_[Key(0x2F00, 0)].fixedSize = false;

    struct AxisObject {
        std::uint16_t index;
        std::uint8_t sub;
        int size;
        std::uint32_t value;
        bool writable;
    };
    const AxisObject objects[] = {
        {0x607A, 0, 4, 0, true},       {0x60FF, 0, 4, 0, true},       {0x60B0, 0, 4, 0, true},
        {0x60B1, 0, 4, 0, true},       {0x60FE, 0, 1, 1, false},      {0x60FE, 1, 4, 0, true},
        {0x6040, 0, 2, 0, true},       {0x6060, 0, 1, 0, true},       {0x60BA, 0, 4, 0, false},
        {0x60BB, 0, 4, 0, false},      {0x60BC, 0, 4, 0, false},      {0x60BD, 0, 4, 0, false},
        {0x60FD, 0, 4, 0, false},      {0x6077, 0, 2, 0, false},      {0x603F, 0, 2, 0, false},
        {0x6041, 0, 2, 0x0040, false}, {0x6061, 0, 1, 0, false},      {0x2041, 0, 2, 300, true},
        {0x2042, 0, 2, 300, true},     {0x2050, 0, 2, 0, true},       {0x2003, 0, 2, 0x0203, false},
        {0x5F00, 0, 4, 0, false},      {0x5F04, 0, 2, 0x1111, false}, {0x5F05, 0, 2, 0x2222, false},
        {0x5F06, 0, 2, 0x3333, false}, {0x5F07, 0, 2, 0x4444, false}, {0x5F08, 0, 2, 0x5555, false},
        {0x5F09, 0, 4, 0, true},       {0x5F0A, 0, 4, 0, true},       {0x5F0B, 0, 4, 0, true},
        {0x5F0C, 0, 4, 0, true},       {0x5FF0, 0, 4, 0, true},
    };
    for (int k = 0; k < axes && k < DriveMaxAxes; ++k)
        for (const AxisObject& o : objects) {
            // Each axis shifts its indexes by 0x800: for k = 1, 0x607A lies at 0x687A, and the
            // 0x2003 value is 0x0303.
            std::uint16_t index = static_cast<std::uint16_t>(o.index + 0x800 * k);
            // The first object at an index keeps it; a later axis' object landing there is not held.
            if (!dictionary_.count(Key(index, o.sub)))
                Add(index, o.sub, Le(o.value + (o.index == 0x2003 ? 0x100u * k : 0), o.size), o.writable);
        }
}

void EcatCoeServer::Add(std::uint16_t index, std::uint8_t sub, Bytes value, bool writable) {
    // Replaces any entry at the key and marks it fixed size.
    dictionary_[Key(index, sub)] = Entry{std::move(value), writable, true};
    indexes_.insert(index);
}

bool EcatCoeServer::Has(std::uint16_t index, std::uint8_t sub) const {
    return dictionary_.count(Key(index, sub)) > 0;
}

EcatCoeServer::Bytes EcatCoeServer::Get(std::uint16_t index, std::uint8_t sub) const {
    auto it = dictionary_.find(Key(index, sub));
    return it == dictionary_.end() ? Bytes{} : it->second.value;
}

std::uint32_t EcatCoeServer::GetU32(std::uint16_t index, std::uint8_t sub) const {
    Bytes b = Get(index, sub);
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < b.size() && i < 4; ++i)
        v |= static_cast<std::uint32_t>(b[i]) << (8 * i);
    return v;
}

void EcatCoeServer::Set(std::uint16_t index, std::uint8_t sub, const Bytes& value) {
    auto it = dictionary_.find(Key(index, sub));
    // An unknown key is ignored; the entry keeps its writable and size rules, and the change is
    // not logged in writes_.
    if (it != dictionary_.end())
        it->second.value = value;
}

int EcatCoeServer::Requests(std::uint16_t index) const {
    auto it = requests_.find(index);
    // Counts upload and download initiates, taken before any abort check; segments do not count.
    return it == requests_.end() ? 0 : it->second;
}

bool EcatCoeServer::IsMapping(std::uint16_t index) {
    return index == 0x1C12 || index == 0x1C13 || (index >= 0x1600 && index < 0x1800) ||
           (index >= 0x1A00 && index < 0x1C00);
}

EcatCoeServer::Bytes EcatCoeServer::Response(std::uint8_t command, std::uint16_t index, std::uint8_t sub,
                                             const std::uint8_t* data, std::size_t length, std::size_t minimum) {
    // A two-byte CoE header with service 3 in the top bits of its second byte, then command,
    // little-endian index and subindex; the result is zero-padded to 2 + minimum bytes.
    Bytes out(2 + 4, 0);
    out[1] = 3 << 4; // SDO response
    out[2] = command;
    out[3] = static_cast<std::uint8_t>(index);
    out[4] = static_cast<std::uint8_t>(index >> 8);
    out[5] = sub;
    out.insert(out.end(), data, data + length);
    if (out.size() < 2 + minimum)
        out.resize(2 + minimum, 0);
    return out;
}

EcatCoeServer::Bytes EcatCoeServer::Abort(std::uint16_t index, std::uint8_t sub, std::uint32_t code) {
    // Any abort ends a segmented transfer, so a later segment request gets AbortCommand.
    transfer_.active = false;
    Bytes c = Le(code, 4);
    return Response(0x80, index, sub, c.data(), 4);
}

EcatCoeServer::Bytes EcatCoeServer::Handle(const Bytes& request, int mailboxIn, bool inPreOp) {
    // Requests shorter than 10 bytes, or whose CoE service is not 2, get no answer.
    if (silent_ || request.size() < 10 || (Get16(request.data()) >> 12) != 2)
        return {};
    const std::uint8_t* d = request.data();
    std::uint8_t command = d[2];
    std::uint16_t index = Get16(d + 3);
    std::uint8_t sub = d[5];
    // Room in the answer mailbox after its 6-byte mailbox header.
    int answerRoom = mailboxIn - 6;
    switch (command & 0xE0) {
    case 0x40: { // upload initiate
        requests_[index]++;
        if (aborts_.count(index))
            return Abort(index, sub, aborts_[index]);
        auto it = dictionary_.find(Key(index, sub));
        if (it == dictionary_.end())
            return Abort(index, sub, indexes_.count(index) ? AbortNoSub : AbortNoObject);
        const Bytes& v = it->second.value;
        if (v.size() <= 4 && it->second.fixedSize) {
            std::uint8_t data[4] = {};
            std::memcpy(data, v.data(), v.size());
            // 0x43 carries the unused byte count in bits 2 and 3, so a 2-byte value is answered
            // with 0x4B and four data bytes.
            return Response(static_cast<std::uint8_t>(0x43 | (4 - v.size()) << 2), index, sub, data, 4);
        }
        // After the 10 bytes of CoE, SDO and size fields; with a 128-byte mailbox (room 122) the
        // 300-byte block sends 112 bytes here.
        std::size_t first = std::min<std::size_t>(v.size(), static_cast<std::size_t>(answerRoom - 10));
        Bytes body = Le(static_cast<std::uint32_t>(v.size()), 4);
        body.insert(body.end(), v.begin(), v.begin() + static_cast<long>(first));
        // Segments follow only if part of the value is left; later segments send this copy, even
        // if the object changes meanwhile.
        transfer_ = {first < v.size(), true, index, sub, v, first, v.size(), 0};
        return Response(0x41, index, sub, body.data(), body.size());
    }
    case 0x60: { // upload segment
        if (!transfer_.active || !transfer_.upload)
            return Abort(index, sub, AbortCommand);
        if (((command >> 4) & 1) != transfer_.toggle)
            return Abort(transfer_.index, transfer_.sub, AbortToggle);
        // Each segment carries up to room − 3 bytes: continuing the example, 119 and then the last
        // 69.
        std::size_t length = std::min<std::size_t>(transfer_.total - transfer_.done, answerRoom - 3);
        bool empty = emptySegments_ > 0;
        // An empty segment carries no data and is never the last, but still flips the toggle.
        if (empty) {
            --emptySegments_;
            length = 0;
        }
        bool last = !empty && transfer_.done + length == transfer_.total;
        std::uint8_t seg = static_cast<std::uint8_t>(transfer_.toggle << 4 | (last ? 1 : 0));
        // Fewer than seven bytes: the unused count goes in bits 1 to 3, and the answer is padded
        // to 10 bytes.
        if (length < 7)
            seg |= static_cast<std::uint8_t>((7 - length) << 1);
        Bytes out{0, 3 << 4, seg};
        out.insert(out.end(), transfer_.data.begin() + static_cast<long>(transfer_.done),
                   transfer_.data.begin() + static_cast<long>(transfer_.done + length));
        if (out.size() < 10)
            out.resize(10, 0);
        transfer_.done += length;
        transfer_.toggle ^= 1;
        if (last)
            transfer_.active = false;
        return out;
    }
    case 0x20: { // download initiate
        requests_[index]++;
        if (aborts_.count(index))
            return Abort(index, sub, aborts_[index]);
        auto it = dictionary_.find(Key(index, sub));
        if (it == dictionary_.end())
            return Abort(index, sub, indexes_.count(index) ? AbortNoSub : AbortNoObject);
        if (!it->second.writable)
            return Abort(index, sub, AbortReadOnly);
        // Checked after the read-only test, so a read-only mapping object reports AbortReadOnly in
        // any state.
        if (IsMapping(index) && !inPreOp)
            return Abort(index, sub, AbortState);
        Bytes value;
        std::size_t total = 0;
        if (command & 0x02) {
            // With the size bit set, 4 minus bits 2 and 3 (0x2B writes 2 bytes); without it all
            // four; the 10-byte minimum ensures these bytes are present.
            total = (command & 0x01) ? 4u - ((command >> 2) & 3u) : 4u;
            value.assign(d + 6, d + 6 + total);
        } else {
            // Normal download: the declared size, then whatever data this frame carries; the rest
            // must come in segments.
            total = Get32(d + 6);
            std::size_t here = std::min<std::size_t>(total, request.size() - 10);
            value.assign(d + 10, d + 10 + here);
        }
        // A fixed-size object takes exactly its current length, so a 2-byte object sent 4 bytes is
        // refused.
        if (total > 0x10000 || (it->second.fixedSize && total != it->second.value.size()))
            return Abort(index, sub, AbortLength);
        // Partial data starts a download with done set to the bytes already held; a complete value
        // is stored and logged at once.
        if (value.size() < total) {
            transfer_ = {true, false, index, sub, value, value.size(), total, 0};
        } else {
            it->second.value = value;
            writes_.push_back({index, sub, value});
        }
        return Response(reservedBits_ ? 0x6F : 0x60, index, sub, nullptr, 0);
    }
    case 0x00: { // download segment
        if (!transfer_.active || transfer_.upload)
            return Abort(index, sub, AbortCommand);
        if (((command >> 4) & 1) != transfer_.toggle)
            return Abort(transfer_.index, transfer_.sub, AbortToggle);
        // A 10-byte segment gives its size as 7 minus bits 1 to 3 (0x0B: 2 bytes, last); a longer
        // frame carries everything after its CoE header and command byte.
        std::size_t length = request.size() == 10 ? 7u - ((command >> 1) & 7u) : request.size() - 3;
        if (transfer_.done + length > transfer_.total)
            return Abort(transfer_.index, transfer_.sub, AbortLength);
        transfer_.data.insert(transfer_.data.end(), d + 3, d + 3 + length);
        transfer_.done += length;
        // The answer echoes the toggle received, before it is flipped for the next segment.
        Bytes out{0, 3 << 4, static_cast<std::uint8_t>(0x20 | transfer_.toggle << 4 | (reservedBits_ ? 0x0F : 0))};
        out.resize(10, 0);
        transfer_.toggle ^= 1;
        // The last-segment bit commits the data only when it adds up to the declared size;
        // otherwise the transfer ends with AbortLength.
        if (command & 0x01) {
            transfer_.active = false;
            if (transfer_.done != transfer_.total)
                return Abort(transfer_.index, transfer_.sub, AbortLength);
            dictionary_[Key(transfer_.index, transfer_.sub)].value = transfer_.data;
            writes_.push_back({transfer_.index, transfer_.sub, transfer_.data});
        }
        return out;
    }
    case 0x80: // abort from the master
        // The master's abort ends any transfer and is never answered.
        transfer_.active = false;
        return {};
    default:
        // Any other command specifier, block transfers included, is refused.
        return Abort(index, sub, AbortCommand);
    }
}

} // namespace sim
