#pragma once
// The Modbus-RTU master through which every window, thread and tool reaches the drive.
// Each operation blocks its caller for the whole transaction; one request lock serialises whole
// transactions between threads.
//
// A lost line is never a result. When the device under the port goes (adapter pulled) or a purge
// of the port fails, the request raises CSerialException (see SerialPort.h), and so does every
// later request, without touching the port, until CloseSerialPort, CloseDriveLink or
// OpenDriveLink. Callers catch it and take their link-lost path. After a close, requests fail
// with 133 (nothing can be sent); 129 means only "never opened" or, during a recording, "a
// queued write is still pending".
//
// A line whose answers keep coming but cannot be taken (doubled, late, damaged on every attempt
// of a request) is reported to the user once per open: WM_LINK_WARNING to the main frame.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "LinkResult.h"

// Opens COM<portNumber> (through the port table) at 2000000 baud 8N1; 1 opened, 0 failed.
// Waits for a transaction in flight; ends a lost line's exceptions.
int OpenDriveLink(int portNumber);
// Ends the queued-write hand-over, then closes the port. Safe before any open and after a
// failed one.
void CloseDriveLink();
// Releases the port even when the line has vanished; requests then fail with 133 (not raise)
// until OpenDriveLink.
void CloseSerialPort();
// The device the open link uses ("/dev/ttyUSB0"), or "" while it is closed.
std::string DriveLinkDevicePath();

LinkResult ReadHoldingRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                std::uint16_t* out);
LinkResult ReadInputRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                              std::uint16_t* out);
// A function-code-4 read whose answer may carry up to room words (the drive describes each
// parameter asked for in five words); out must hold room words.
LinkResult ReadInputRegistersWithRoom(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                      std::uint16_t* out, std::uint16_t room);
LinkResult WriteSingleRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
LinkResult WriteMultipleRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                  const std::uint16_t* values);

// Waits of the link, in ms, with their defaults; section "Timing" of the settings overrides
// them (tests shorten them there). A reply wait is the longest the master waits for an answer:
// it takes the answer as soon as the length the answer announces is in (an answer still arriving
// when the wait ends is read to its end). With FixedReplyWait=1 it waits the whole wait after
// every send and then judges what arrived, for a drive that needs the pause; both modes keep the
// same guards against answers out of step.
constexpr const char* LinkTimingSection = "Timing";
constexpr const char* ReplyWaitKey = "ReplyWaitMs";             // 30
constexpr const char* FastReplyWaitKey = "FastReplyWaitMs";     // 10, while DownloadFastTiming
constexpr const char* BulkReplyWaitKey = "BulkReplyWaitMs";     // 65, while BulkReadMode
constexpr const char* QueuedWriteWaitKey = "QueuedWriteWaitMs"; // 1000, a write queued during a recording
constexpr const char* FixedReplyWaitKey = "FixedReplyWait";     // 0
// After a read some of whose sends the drive left unanswered while it answered a later one, the
// next other request waits at most this long after the last such send for those answers, so
// that none is taken for its own; a write's late echoes are all alike and are told by their
// bytes instead, until the drive has once sent an answer to an earlier send. Those of a request
// the drive never answered are waited for only once the drive answers again within this time.
// No answer is expected later than this.
constexpr const char* LateAnswerKey = "LateAnswerMs"; // 500
constexpr int DefaultLateAnswerMs = 500;
constexpr int MinimumReplyWaitMs = 1;
constexpr int MinimumQueuedWriteWaitMs = 30; // one recording poll
constexpr int DefaultReplyWaitMs = 30;
constexpr int DefaultFastReplyWaitMs = 10;
constexpr int DefaultBulkReplyWaitMs = 65;
constexpr int DefaultQueuedWriteWaitMs = 1000;
// The line stays quiet this long between the end of an answer (or a time-out) and the next
// send: the Modbus-RTU inter-frame time above 19200 baud.
constexpr std::chrono::microseconds InterFrameQuiet{1750};
// Sends of one request before it gives up.
constexpr int LinkAttempts = 8;
// Words a bulk read hands to its caller at most.
constexpr int BulkReadMaxWords = 4136;

// A single-register write queued during a recording waits for a poll to carry it.
bool QueuedWritePending();

// What the program's link saw since the last call (see DriveLinkEngine.h): each send, and each
// frame with the time its first byte was read and what became of it.
struct LinkEvent;
std::vector<LinkEvent> TakeDriveLinkEvents();

struct ModbusRequestRecord;
// One whole transaction of any function code of the request table (1 to 6, 15, 16, 22, 23);
// 128 for another code or a request that does not fit the send buffer.
LinkResult ModbusRequest(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record);
