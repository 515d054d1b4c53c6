/*
 * Carries an EtherCAT frame past each simulated slave in chain order. Process checks the Ethernet
 * and EtherCAT headers, then walks the datagrams under the slave mutex; ProcessDatagram applies
 * each command to the slaves and raises the datagram's work counter in place. Answers wraps
 * Process with the answer-fault count and a queue of held answers under a second mutex, taken only
 * after Process has released the first.
 */
#include "EcatBus.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
constexpr std::size_t EthernetHeader = 14;
constexpr std::size_t DatagramHeader = 10;

std::uint16_t Get16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
} // namespace

EcatSlave& EcatBus::AddSlave(EcatSlaveConfig config) {
    std::lock_guard lock(mutex_);
    // The slave that was last until now gets SetSuccessor(true) before the new one is appended
    // behind it.
    if (!slaves_.empty())
        slaves_.back()->SetSuccessor(true);
    slaves_.push_back(std::make_unique<EcatSlave>(config));
    return *slaves_.back();
}

std::size_t EcatBus::SlaveCount() const {
    std::lock_guard lock(mutex_);
    return slaves_.size();
}

EcatSlave& EcatBus::Slave(std::size_t position) {
    std::lock_guard lock(mutex_);
    // at() throws std::out_of_range past the chain; the reference stays valid as slaves are added,
    // since each slave has its own allocation.
    return *slaves_.at(position);
}

EcatBus::Bytes EcatBus::Process(const Bytes& in) {
    // Counted before the silence and header checks, so dropped frames count too.
    ++framesSeen_;
    if (silent_)
        return {};
    if (in.size() < EthernetHeader + 2 || in[12] != 0x88 || in[13] != 0xA4)
        return {};
    Bytes frame = in;
    std::uint16_t header = Get16(frame.data() + EthernetHeader);
    // The top four bits give the frame type; only type 1 is served, and the low 11 bits give the
    // length of the datagrams that follow.
    if ((header >> 12) != 1)
        return {};
    std::size_t total = header & 0x07FF;
    std::size_t start = EthernetHeader + 2;
    if (total > frame.size() - start)
        return {};
    std::lock_guard lock(mutex_);
    std::size_t pos = 0;
    // Each datagram is a 10-byte header, its data and a 2-byte work counter; one running past the
    // declared length ends the frame with no answer, though slaves have already acted on earlier
    // datagrams.
    while (pos + DatagramHeader + 2 <= total) {
        std::uint8_t* d = frame.data() + start + pos;
        std::uint16_t lengthField = Get16(d + 6);
        std::uint16_t length = lengthField & 0x07FF;
        if (pos + DatagramHeader + length + 2 > total)
            return {};
        std::uint8_t* wkcField = d + DatagramHeader + length;
        std::uint16_t wkc = Get16(wkcField);
        ProcessDatagram(d[0], d, d + DatagramHeader, length, wkc);
        Put16(wkcField, wkc);
        pos += DatagramHeader + length + 2;
        // Bit 15 of the length field says another datagram follows.
        if (!(lengthField & 0x8000))
            break;
    }
    // The controllers mark the frame as one that has been round the ring.
    frame[6] |= 0x02;
    return frame;
}

void EcatBus::SetAnswerFaults(int every, bool late) {
    std::lock_guard lock(faultMutex_);
    faultEvery_ = every;
    faultLate_ = late;
    answered_ = 0;
}

std::vector<EcatBus::Bytes> EcatBus::Answers(const Bytes& frame) {
    Bytes answer = Process(frame);
    std::lock_guard lock(faultMutex_);
    std::vector<Bytes> out(held_.begin(), held_.end());
    held_.clear();
    if (answer.empty())
        return out;
    // With every = 3 the third, sixth and ninth answers are taken; empty answers do not advance
    // the count, and a held answer still goes out when this frame's own is faulted.
    if (faultEvery_ > 0 && ++answered_ % faultEvery_ == 0) {
        ++faulted_;
        if (faultLate_)
            held_.push_back(std::move(answer));
        return out;
    }
    out.push_back(std::move(answer));
    return out;
}

void EcatBus::ProcessDatagram(std::uint8_t command, std::uint8_t* header, std::uint8_t* data, std::uint16_t length,
                              std::uint16_t& wkc) {
    std::uint16_t adp = Get16(header + 2);
    std::uint16_t ado = Get16(header + 4);
    std::vector<std::uint8_t> scratch(length);
    for (std::size_t i = 0; i < slaves_.size(); ++i) {
        EcatSlave& slave = *slaves_[i];
        switch (command) {
        case 1: // APRD
        case 2: // APWR
            // A positional address reaches slave i when ADP + i wraps to 0: ADP 0 reaches the
            // first slave, 0xFFFF the second.
            if (static_cast<std::uint16_t>(adp + i) != 0)
                break;
            if (command == 2)
                slave.Write(ado, data, length);
            // A write counts for the slave unconditionally; a read counts only when Read succeeds.
            if (command == 2 || slave.Read(ado, data, length))
                ++wkc;
            break;
        case 4: // FPRD
        case 5: // FPWR
            if (slave.StationAddress() != adp)
                break;
            if (command == 5)
                slave.Write(ado, data, length);
            if (command == 5 || slave.Read(ado, data, length))
                ++wkc;
            break;
        case 7: // BRD: every slave ORs its registers into the data
            // Cleared for each slave so it ORs in only its own bytes; a slave whose Read fails
            // adds neither data nor count.
            std::fill(scratch.begin(), scratch.end(), 0);
            if (!slave.Read(ado, scratch.data(), length))
                break;
            for (std::size_t b = 0; b < length; ++b)
                data[b] |= scratch[b];
            ++wkc;
            break;
        case 8: // BWR
            slave.Write(ado, data, length);
            ++wkc;
            break;
        case 10: // LRD
        case 11: // LWR
        case 12: // LRW
            // The logical address has ADP in its low half and ADO in its high half; LRD and LRW
            // read, LWR and LRW write, and whatever the slave returns is added to the counter.
            wkc = static_cast<std::uint16_t>(
                wkc + slave.Logical(static_cast<std::uint32_t>(adp) | static_cast<std::uint32_t>(ado) << 16, data,
                                    length, command != 11, command != 10));
            break;
        default:
            break;
        }
    }
    // Every slave counts the position address up on its way.
    if (command == 1 || command == 2)
        Put16(header + 2, static_cast<std::uint16_t>(adp + slaves_.size()));
}

} // namespace sim
