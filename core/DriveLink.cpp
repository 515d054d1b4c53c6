/*
 * Gives the whole program one DriveLinkEngine and reaches it through free functions. The engine is
 * built on first use over a serial port and the steady clock. Every call goes through Link(), so
 * all callers share one line, its state and its request lock. The register helpers fill a
 * ModbusRequestRecord with the address, the quantity and the caller's buffer, then pass function
 * code 3, 4 or 16. The engine's user notice posts WM_LINK_WARNING to the main frame.
 */
#include "DriveLink.h"

#include <algorithm>
#include <thread>

#include "DriveLinkEngine.h"
#include "Messages.h"
#include "ModbusFrames.h"
#include "ProgramState.h"
#include "SerialPort.h"
#include "platform/Messaging.h"

namespace {
// The serial port under the program's link.
class SerialLine : public LinkLine {
public:
    // A failed open is reported as false rather than thrown, so the engine's Open can return 0 and
    // clear its device path.
    bool Open(const std::string& devicePath) override {
        try {
            port_.Open(devicePath);
            return true;
        } catch (const CSerialException&) {
            return false;
        }
    }
    void Close() override {
        if (port_.IsOpen()) {
            // Each step on its own: a vanished adapter fails them, yet the port must be released.
            try {
                port_.Purge(PurgeQueue::Output);
            } catch (const CSerialException&) {
            }
            try {
                port_.Purge(PurgeQueue::Input);
            } catch (const CSerialException&) {
            }
            try {
                port_.Flush();
            } catch (const CSerialException&) {
            }
            port_.CancelIo();
        }
        // The port is closed even when it reports itself not open, so a half-open port is still
        // released.
        port_.Close();
    }
    bool IsOpen() const override { return port_.IsOpen(); }
    void Write(const std::uint8_t* data, std::size_t length) override { port_.Write(data, length); }
    std::size_t Read(std::uint8_t* data, std::size_t capacity) override {
        // A closed port yields 0 bytes, which ReadLine takes as nothing waiting rather than an
        // error.
        std::lock_guard lock(port_.ReceiveLock());
        return port_.IsOpen() ? port_.Read(data, capacity) : 0;
    }
    std::size_t BytesWaiting() override { return port_.BytesWaiting(); }
    LineWait WaitForInput(LinkClock::Clock::time_point until) override { return ::WaitForInput(port_, until); }
    void PurgeInput() override { port_.Purge(PurgeQueue::Input); }

private:
    CSerialPort port_;
};

class SteadyClock : public LinkClock {
public:
    Clock::time_point Now() override { return Clock::now(); }
    void SleepUntil(Clock::time_point until) override { std::this_thread::sleep_until(until); }
};

// The one link of the program, over the serial port and steady_clock.
struct ProgramLink {
    SerialLine line;
    SteadyClock clock;
    // Members are initialised in declaration order, so line and clock exist before the engine
    // binds references to them.
    DriveLinkEngine engine{line, clock};
    ProgramLink() {
        // MainFrameWindow is loaded each time a notice is posted, not when the link is built.
        engine.SetUserNotice(
            [](const std::string& text) { PostMessageTo(MainFrameWindow.load(), WM_LINK_WARNING, 0, 0, text); });
    }
};

DriveLinkEngine& Link() {
    // The function-local static is built once on the first call, even when several threads race to
    // make it, and lives until the program exits.
    static ProgramLink link;
    return link.engine;
}
} // namespace

LinkResult ModbusRequest(std::uint8_t station, std::uint8_t code, ModbusRequestRecord& record, WriteKind kind) {
    return Link().Request(station, code, record, kind);
}

int OpenDriveLink(int portNumber) {
    return Link().Open(SerialDevicePath(portNumber));
}

void CloseDriveLink() {
    Link().Close();
}

void CloseSerialPort() {
    Link().CloseLine();
}

std::string DriveLinkDevicePath() {
    return Link().DevicePath();
}

bool QueuedWritePending() {
    return Link().QueuedWritePending();
}

std::vector<LinkEvent> TakeDriveLinkEvents() {
    return Link().TakeEvents();
}

std::chrono::steady_clock::time_point DriveLinkLastHeard() {
    return Link().LastHeard();
}

LinkResult ReadHoldingRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                std::uint16_t* out) {
    ModbusRequestRecord r;
    r.readAddress = firstRegister;
    r.readQuantity = count;
    r.values = out;
    // With count above 256 the engine treats code 3 as a long read: a recording poll, or a bulk
    // read in bulk mode.
    return ModbusRequest(station, 3, r);
}

LinkResult ReadInputRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                              std::uint16_t* out) {
    ModbusRequestRecord r;
    r.readAddress = firstRegister;
    r.readQuantity = count;
    r.values = out;
    return ModbusRequest(station, 4, r);
}

LinkResult ReadInputRegistersWithRoom(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                      std::uint16_t* out, std::uint16_t room) {
    ModbusRequestRecord r;
    r.readAddress = firstRegister;
    r.readQuantity = count;
    r.values = out;
    // valuesRoom is never below count. For example, count 2 and room 10 give 10, so an answer of
    // up to 20 data bytes fits.
    r.valuesRoom = std::max(room, count);
    return ModbusRequest(station, 4, r);
}

LinkResult WriteSingleRegister(std::uint8_t station, std::uint16_t reg, std::uint16_t value, WriteKind kind) {
    // While a recording runs, the engine queues this write for a poll to carry instead of sending
    // code 6 itself.
    return Link().WriteSingleRegister(station, reg, value, kind);
}

LinkResult WriteMultipleRegisters(std::uint8_t station, std::uint16_t firstRegister, std::uint16_t count,
                                  const std::uint16_t* values, WriteKind kind) {
    ModbusRequestRecord r;
    r.writeAddress = firstRegister;
    r.writeQuantity = count;
    r.values = const_cast<std::uint16_t*>(values); // only read for a write
    return ModbusRequest(station, 16, r, kind);
}
