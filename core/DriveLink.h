#pragma once
// The Modbus-RTU master through which every window, thread and tool reaches the drive.
// Each operation blocks its caller for the whole transaction; one request lock serialises whole
// transactions between threads. A vanished port may surface as CSerialException (see
// SerialPort.h) instead of a result; callers catch it and take their link-lost path.
#include <cstdint>

#include "LinkResult.h"

// Opens COM<portNumber> (through the port table) at 2000000 baud 8N1; 1 opened, 0 failed.
int OpenDriveLink(int portNumber);
// Ends the queued-write hand-over, then closes the port.
void CloseDriveLink();
// Releases the port; a later request needs OpenDriveLink first.
void CloseSerialPort();

LinkResult ReadHoldingRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                std::uint16_t* out);
LinkResult ReadInputRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                              std::uint16_t* out);
LinkResult WriteSingleRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value);
LinkResult WriteMultipleRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                  const std::uint16_t* values);
