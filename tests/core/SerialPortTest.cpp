/*
 * Tests CSerialPort against a pseudo-terminal pair from PtyPair: the port must open raw at 2000000
 * baud, pass all 256 byte values both ways, discard waiting input on purge, and report every
 * failure as a CSerialException carrying the system errno, including a busy port and a far end
 * that has gone.
 */
#include "core/SerialPort.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

#include <thread>

#include "PtyPair.h"

namespace {
using Bytes = std::vector<std::uint8_t>;

// The settings are read back through the raw descriptor: 8 data bits, no parity, one stop bit, no
// hardware or software flow control, no CR translation, no canonical mode or echo.
TEST(SerialPort, OpensRawAt2000000BaudWithoutFlowControl) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.Path());
    ASSERT_TRUE(port.IsOpen());
    termios t{};
    ASSERT_EQ(tcgetattr(port.Handle(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B2000000);
    EXPECT_EQ(cfgetispeed(&t), B2000000);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
}

TEST(SerialPort, MovesEveryByteValueBothWaysAndReadsReturnAtOnce) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.Path());
    std::uint8_t none[8];
    EXPECT_EQ(port.Read(none, sizeof none), 0u); // nothing waiting: no blocking
    // All 256 byte values, so any translation of control bytes such as CR or XON/XOFF would show
    // as a mismatch.
    Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    port.Write(all.data(), all.size());
    EXPECT_EQ(pty.Receive(50), all);
    ASSERT_TRUE(pty.Send(all));
    // Bytes reach the port asynchronously; the loop waits until all 256 are counted before one
    // read.
    while (port.BytesWaiting() < all.size())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The buffer is larger than what was sent, so its size is cut to the count Read returns.
    Bytes back(300);
    back.resize(port.Read(back.data(), back.size()));
    EXPECT_EQ(back, all);
}

TEST(SerialPort, PurgeDiscardsWaitingInput) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.Path());
    ASSERT_TRUE(pty.Send({1, 2, 3}));
    while (port.BytesWaiting() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    port.Purge(PurgeQueue::Input);
    EXPECT_EQ(port.BytesWaiting(), 0u);
}

TEST(SerialPort, FailuresRaiseTheExceptionWithTheSystemError) {
    CSerialPort port;
    try {
        // A path that does not exist must fail with ENOENT and leave the port closed, after which
        // Write and Purge throw too.
        port.Open("/dev/velmora-no-such-port");
        FAIL() << "opened";
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.Error(), ENOENT);
    }
    EXPECT_FALSE(port.IsOpen());
    std::uint8_t b = 0;
    EXPECT_THROW(port.Write(&b, 1), CSerialException);
    EXPECT_THROW(port.Purge(PurgeQueue::Input), CSerialException);
}

TEST(SerialPort, ASecondOpenOfAPortInUseFails) {
    PtyPair pty;
    CSerialPort first;
    first.Open(pty.Path());
    CSerialPort second;
    try {
        // While the first port holds the line, a second open fails with EBUSY; once the first
        // closes, the same open succeeds.
        second.Open(pty.Path());
        FAIL() << "opened twice";
    } catch (const CSerialException& e) {
        EXPECT_EQ(e.Error(), EBUSY);
    }
    first.Close();
    EXPECT_NO_THROW(second.Open(pty.Path()));
}

TEST(SerialPort, AVanishedLineFailsWritesAndTheQueueCalls) {
    PtyPair pty;
    CSerialPort port;
    port.Open(pty.Path());
    // With the far end closed, every call that touches the line throws, yet Close still works and
    // leaves the port closed.
    pty.CloseFar(); // the adapter is pulled
    std::uint8_t b[4] = {1, 2, 3, 4};
    EXPECT_THROW(port.Write(b, sizeof b), CSerialException);
    EXPECT_THROW(port.BytesWaiting(), CSerialException);
    EXPECT_THROW(port.Purge(PurgeQueue::Input), CSerialException);
    port.Close();
    EXPECT_FALSE(port.IsOpen());
}

} // namespace
