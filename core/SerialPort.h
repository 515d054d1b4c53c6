#pragma once
// The serial port of the drive link on termios: raw 8N1 at 2000000 baud, no flow control,
// reads that return at once with what is waiting. Every failed port call raises
// CSerialException carrying errno and its text: the one error the link's callers catch for a
// lost port.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

class CSerialException : public std::runtime_error {
public:
    CSerialException(int error, const std::string& operation);
    int Error() const { return error_; }
    // EIO, ENXIO, ENODEV: the device under the descriptor is gone (adapter pulled, far end closed).
    // Helpers that turn port errors into results let this one through: a gone line is a lost
    // link, never a failed attempt.
    bool DeviceGone() const;

private:
    int error_;
};

// The system calls under the port. Tests replace single entries to make a call fail as a
// vanishing adapter does at a moment a pseudo-terminal cannot reproduce.
struct SerialSystemCalls {
    int (*flush)(int fd, int queueSelector);
    int (*bytesWaiting)(int fd, int* count);
};
SerialSystemCalls& SerialCalls();
void ResetSerialCalls();

enum class PurgeQueue { Input, Output };

class CSerialPort {
public:
    static constexpr int BaudRate = 2000000;

    CSerialPort() = default;
    ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // Opens the device raw 8N1 at BaudRate without flow control; closes an open port first.
    void Open(const std::string& devicePath);
    bool IsOpen() const { return fd_ >= 0; }
    // Releases the descriptor whatever the state of the line; never throws.
    void Close() noexcept;

    // Writes the whole block; a line that stays full for the write time-out is an error.
    void Write(const std::uint8_t* data, std::size_t length);
    // Returns at once with up to `capacity` bytes of what is waiting (0 when nothing is).
    std::size_t Read(std::uint8_t* data, std::size_t capacity);
    std::size_t BytesWaiting();
    void Purge(PurgeQueue queue);
    void Flush();
    // Line errors are reported with each read on this platform; kept for the callers' order of calls.
    void ClearLineErrors() {}
    void CancelIo() {}

    // Held around each drained chunk.
    std::mutex& ReceiveLock() { return receiveLock_; }
    int Handle() const { return fd_; }

private:
    void Require(const char* operation) const;
    [[noreturn]] static void Raise(int error, const std::string& operation);

    int fd_ = -1;
    std::mutex receiveLock_;
};

// "/dev/..." of COM<number> through the port table, or "" when unmapped.
std::string SerialDevicePath(int portNumber);
