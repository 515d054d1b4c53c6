#include "SerialPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/PortTable.h"

namespace {
// The line never blocks a writer for long: a full output queue that does not drain in this
// time means the adapter is gone.
constexpr int WriteStallMs = 500;

// The default entries of the replaceable call table; ResetSerialCalls puts these two back.
int SystemFlush(int fd, int queueSelector) {
    return tcflush(fd, queueSelector);
}
int SystemBytesWaiting(int fd, int* count) {
    return ioctl(fd, FIONREAD, count);
}

// Built on first use. SerialCalls hands out this same object, so an entry a test overwrites is the
// one BytesWaiting and Purge call.
SerialSystemCalls& Calls() {
    static SerialSystemCalls calls{SystemFlush, SystemBytesWaiting};
    return calls;
}
} // namespace

// The message is the operation, then ": ", then the system's error text, as in "open: No such file
// or directory" for ENOENT.
CSerialException::CSerialException(int error, const std::string& operation)
    : std::runtime_error(operation + ": " + std::strerror(error)), error_(error) {}

// ETIMEDOUT from a stalled write and EBUSY from a held lock are not counted as a gone device.
bool CSerialException::DeviceGone() const {
    return error_ == EIO || error_ == ENXIO || error_ == ENODEV;
}

SerialSystemCalls& SerialCalls() {
    return Calls();
}
void ResetSerialCalls() {
    Calls() = SerialSystemCalls{SystemFlush, SystemBytesWaiting};
}

CSerialPort::~CSerialPort() {
    Close();
}

// Every operation but Open and Close checks this first, so a closed port throws EBADF instead of
// handing -1 to the system.
void CSerialPort::Require(const char* operation) const {
    if (fd_ < 0)
        throw CSerialException(EBADF, operation);
}

void CSerialPort::Raise(int error, const std::string& operation) {
    throw CSerialException(error, operation);
}

void CSerialPort::Open(const std::string& devicePath) {
    // An open port is closed first, so a failed Open leaves the port closed, not the old device
    // open.
    Close();
    if (devicePath.empty())
        throw CSerialException(ENOENT, "open");
    // O_NONBLOCK keeps open from waiting on modem lines and makes reads return at once. O_NOCTTY
    // keeps the device from becoming the controlling terminal.
    int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw CSerialException(errno, "open " + devicePath);
    // Another program of ours holding the adapter makes the open fail: two masters on one line
    // would garble each other's frames.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may overwrite it.
        int e = errno;
        ::close(fd);
        throw CSerialException(e == EWOULDBLOCK ? EBUSY : e, "lock " + devicePath);
    }
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        int e = errno;
        ::close(fd);
        throw CSerialException(e, "tcgetattr " + devicePath);
    }
    cfmakeraw(&t);
    // Gives 8 data bits, no parity, one stop bit and no hardware flow control. CLOCAL ignores
    // modem status, and CREAD turns on the receiver.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Together with O_NONBLOCK, read returns whatever is already waiting, possibly nothing.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B2000000);
    cfsetospeed(&t, B2000000);
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        int e = errno;
        ::close(fd);
        throw CSerialException(e, "tcsetattr " + devicePath);
    }
    // A pseudo-terminal has no modem lines; only a real adapter gets DTR and RTS raised.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &lines);
    // Drops bytes that arrived or were queued before the line was set up.
    tcflush(fd, TCIOFLUSH);
    // Stored only after every step succeeded, so IsOpen stays false on any failure.
    fd_ = fd;
}

void CSerialPort::Close() noexcept {
    if (fd_ >= 0) {
        ::close(fd_); // also drops the flock
        fd_ = -1;
    }
}

void CSerialPort::Write(const std::uint8_t* data, std::size_t length) {
    Require("write");
    std::size_t done = 0;
    // Partial writes advance the offset, and EINTR retries. EAGAIN waits up to 500 ms for room; a
    // time-out raises ETIMEDOUT, while an error or hang-up raises EIO. A write of 0 bytes raises
    // EIO.
    while (done < length) {
        ssize_t n = ::write(fd_, data + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            int r = ::poll(&p, 1, WriteStallMs);
            if (r > 0 && !(p.revents & (POLLERR | POLLHUP | POLLNVAL)))
                continue;
            Raise(r == 0 ? ETIMEDOUT : EIO, "write");
        }
        Raise(n < 0 ? errno : EIO, "write");
    }
}

std::size_t CSerialPort::Read(std::uint8_t* data, std::size_t capacity) {
    Require("read");
    for (;;) {
        ssize_t n = ::read(fd_, data, capacity);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        // Nothing waiting is returned as 0 bytes, so callers cannot tell it from an empty read.
        if (errno == EAGAIN)
            return 0;
        Raise(errno, "read");
    }
}

std::size_t CSerialPort::BytesWaiting() {
    Require("bytes waiting");
    int count = 0;
    if (Calls().bytesWaiting(fd_, &count) != 0)
        Raise(errno, "bytes waiting");
    // A negative count from the system is reported as 0.
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

void CSerialPort::Purge(PurgeQueue queue) {
    Require("purge");
    if (Calls().flush(fd_, queue == PurgeQueue::Input ? TCIFLUSH : TCOFLUSH) != 0)
        Raise(errno, "purge");
}

void CSerialPort::Flush() {
    Require("flush");
    // Blocks until the queued output has been sent, whereas Purge throws it away.
    if (tcdrain(fd_) != 0)
        Raise(errno, "flush");
}

std::string SerialDevicePath(int portNumber) {
    return PortDevicePath(portNumber);
}
