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

#include "DriveLinkTiming.h"
#include "LinkResult.h"
#include "WriteKind.h"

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
// `kind`: how the write may be repeated when a send meets silence (see WriteKind.h).
LinkResult WriteSingleRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value,
                               WriteKind kind = WriteKind::Value);
LinkResult WriteMultipleRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                  const std::uint16_t* values, WriteKind kind = WriteKind::Value);

// A single-register write queued during a recording waits for a poll to carry it.
bool QueuedWritePending();

// What the program's link saw since the last call (see DriveLinkEngine.h): each send, and each
// frame with the time its first byte was read and what became of it.
struct LinkEvent;
std::vector<LinkEvent> TakeDriveLinkEvents();
// When the link last read bytes off the line, taken as an answer or not.
std::chrono::steady_clock::time_point DriveLinkLastHeard();

struct ModbusRequestRecord;
// One whole transaction of any function code of the request table (1 to 6, 15, 16, 22, 23);
// 128 for another code or a request that does not fit the send buffer.
LinkResult ModbusRequest(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record,
                         WriteKind kind = WriteKind::Value);
