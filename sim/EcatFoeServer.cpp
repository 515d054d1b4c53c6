/*
 * Answers FoE requests for the simulated drive. A write request with a matching password and file
 * name opens a transfer. Each data packet is checked against the expected packet number and
 * appended, and a packet shorter than maxData ends the file and stores it. The fault settings in
 * faults are checked before the packet number, so BUSY, ERROR, silence or a shifted ACK number can
 * be injected at chosen packets. Read requests are always answered with a not-found error.
 */
#include "EcatFoeServer.h"

namespace sim {

namespace {
enum : std::uint8_t { FoeRead = 1, FoeWrite = 2, FoeData = 3, FoeAck = 4, FoeError = 5, FoeBusy = 6 };
constexpr std::uint32_t ErrorNotFound = 0x8001;
constexpr std::uint32_t ErrorAccess = 0x8002;
constexpr std::uint32_t ErrorIllegal = 0x8004;
constexpr std::uint32_t ErrorPacketNumber = 0x8005;

// Assembles a little-endian 32-bit value; the top byte is shifted as unsigned so bit 31 never
// passes through a signed int.
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
}
} // namespace

// Every answer is the opcode, a zero byte, the value little-endian (a packet number or an error
// code), then optional text; e.g. Answer(FoeAck, 3) gives {4, 0, 3, 0, 0, 0}.
EcatFoeServer::Bytes EcatFoeServer::Answer(std::uint8_t opcode, std::uint32_t value, const std::string& text) {
    Bytes out{opcode, 0};
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    out.insert(out.end(), text.begin(), text.end());
    return out;
}

EcatFoeServer::Bytes EcatFoeServer::Handle(const Bytes& request, int maxData) {
    // Six bytes hold the opcode, a reserved byte and the 32-bit field; anything shorter cannot be
    // parsed.
    if (request.size() < 6)
        return Answer(FoeError, ErrorIllegal, "short");
    std::uint8_t opcode = request[0];
    std::uint32_t field = Get32(request.data() + 2);
    if (opcode == FoeWrite) {
        std::string name(request.begin() + 6, request.end());
        if (field != password_)
            return Answer(FoeError, ErrorAccess, "password");
        if (name != fileName_)
            return Answer(FoeError, ErrorNotFound, "file");
        // A new write restarts numbering at packet 1 and drops any partial data; file_ from an
        // earlier complete write stays until this one completes.
        writing_ = true;
        complete_ = false;
        busySent_ = false;
        expected_ = 1;
        dataPackets_ = 0;
        receiving_.clear();
        return Answer(FoeAck, 0);
    }
    if (opcode == FoeData) {
        if (!writing_)
            return Answer(FoeError, ErrorIllegal, "no write");
        // silentFrom 0 disables silence; otherwise this and every later packet get no answer and
        // the transfer stays open.
        if (faults.silentFrom && field >= faults.silentFrom)
            return {};
        if (faults.busyCount > 0) {
            --faults.busyCount;
            return Answer(FoeBusy, 0);
        }
        // busySent_ makes busyAt fire once per write request, so the repeated packet is then
        // taken.
        if (faults.busyAt && field == faults.busyAt && !busySent_) {
            busySent_ = true;
            return Answer(FoeBusy, 0);
        }
        if (faults.errorAt && field == faults.errorAt) {
            writing_ = false;
            return Answer(FoeError, ErrorIllegal, "refused");
        }
        if (field != expected_) {
            writing_ = false;
            return Answer(FoeError, ErrorPacketNumber, "packet");
        }
        ++dataPackets_;
        std::size_t length = request.size() - 6;
        receiving_.insert(receiving_.end(), request.begin() + 6, request.end());
        ++expected_;
        // A packet shorter than maxData ends the file, so a file whose length is a multiple of
        // maxData needs a final packet of length 0.
        if (static_cast<int>(length) < maxData) {
            writing_ = false;
            complete_ = true;
            file_ = receiving_;
        }
        if (faults.wrongAckAt && field == faults.wrongAckAt)
            return Answer(FoeAck, field + 1);
        return Answer(FoeAck, field);
    }
    if (opcode == FoeRead)
        return Answer(FoeError, ErrorNotFound, "read");
    return Answer(FoeError, ErrorIllegal, "opcode");
}

} // namespace sim
