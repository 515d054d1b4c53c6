/*
 * Applies a write appended to a wave poll and counts it, leaving the answer to other behaviours.
 */
#include "AppendedWrite.h"

namespace sim {
std::optional<Answer> AppendedWrite::Handle(SimDrive& drive, const Request& request) {
    if (request.function == 3 && request.PduLength() == 10 && request.Pdu()[5] == 6) {
        drive.MasterWrite(request.Word(6), request.Word(8));
        ++writes_;
    }
    return std::nullopt;
}
} // namespace sim
