/*
 * Takes a prepared firmware image to the drive's serial bootloaders along three paths: the new
 * bootloader, the old bootloader, and a two-part image for the old bootloader spread over stations
 * 2 to 4 and station 0. Each path runs inside Guarded, which turns the PathEnd thrown by Write,
 * Read, SendWords and Fail into a Failure verdict. Guarded also sends a lost line or a serial
 * exception to the download's link-lost handling. Images come through the reporter's prepare hook,
 * and countDownload runs before any station is written. Try* register calls answer false silently,
 * while the plain ones show the link error and end the path.
 */
#include "firmware/SerialTransfer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "firmware/DriveDetection.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"

namespace {
constexpr const char* FetchNotice =
    "The firmware is being downloaded from the server. It may take some time due to the "
    "network speed problem. Please wait patiently.";

// The path ends here; what the user needs to know was shown before.
struct PathEnd {};
// A vanished port; the old bootloader's state poll reports it without the full stop.
struct LineLost {
    bool fullStop = true;
};

// Both arguments are always passed, and a format with one %d ignores the second; text beyond 255
// characters is cut off.
std::string Format(const char* format, int a, int b = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// A result that IsLinkFailure recognises is shown as it is; any other result that is not done is
// shown as a generic write or read error, depending on the direction.
void ShowFailed(LinkResult r, bool write) {
    ShowDownloadLinkError(IsLinkFailure(r) ? r : (write ? LinkWriteError : LinkReadError));
}

// Only result 0 counts: 128 and 129 are failures for writes and bring no value for reads.
// A command word (begin, end, erase, a segment's step, the state's acknowledgement) is acted on
// each time the bootloader takes it: `WriteKind::Command`.
bool TryWrite(std::uint8_t station, std::uint16_t reg, std::uint16_t value, WriteKind kind = WriteKind::Value) {
    return WriteSingleRegister(station, reg, value, kind) == LinkDone;
}

void Write(std::uint8_t station, std::uint16_t reg, std::uint16_t value, WriteKind kind = WriteKind::Value) {
    const LinkResult r = WriteSingleRegister(station, reg, value, kind);
    if (r != LinkDone) {
        ShowFailed(r, true);
        throw PathEnd{};
    }
}

// value is written only on success, so the caller's default survives a failed read.
bool TryRead(std::uint8_t station, std::uint16_t reg, std::uint16_t& value) {
    std::uint16_t v = 0;
    if (ReadHoldingRegisters(station, reg, 1, &v) != LinkDone)
        return false;
    value = v;
    return true;
}

std::uint16_t Read(std::uint8_t station, std::uint16_t reg) {
    std::uint16_t v = 0;
    const LinkResult r = ReadHoldingRegisters(station, reg, 1, &v);
    if (r != LinkDone) {
        ShowFailed(r, false);
        throw PathEnd{};
    }
    return v;
}

// The low half goes first; a failure there ends the path before the high half is written.
void Write32(std::uint8_t station, std::uint16_t low, std::uint16_t high, std::uint32_t value) {
    Write(station, low, static_cast<std::uint16_t>(value & 0xFFFF));
    Write(station, high, static_cast<std::uint16_t>(value >> 16));
}

// Words [first, last) in requests of 128 registers, then the rest in one request; no request
// is sent without words. percent follows words sent of total.
void SendWords(const TransferReporter& rep, std::uint8_t station, std::uint16_t window,
               const std::vector<std::uint16_t>& words, std::size_t first, std::size_t last, int pauseMs,
               std::size_t totalForPercent, std::size_t sentBefore, bool reportPercent = true) {
    // Example, assuming 128-word blocks: 300 words starting at 0 go as 128, 128 and 44. After each
    // block, percent is (sentBefore + words sent in this range) * 100 / totalForPercent. The pause
    // follows every block, the last one included.
    std::size_t at = first;
    while (at < last) {
        const std::size_t n = std::min<std::size_t>(BlockWords, last - at);
        const LinkResult r = WriteMultipleRegisters(station, window, static_cast<std::uint16_t>(n), words.data() + at);
        if (r != LinkDone) {
            ShowFailed(r, true);
            throw PathEnd{};
        }
        at += n;
        ScaledWait(pauseMs);
        // A totalForPercent of 0 also suppresses percent, which avoids a division by zero where
        // callers pass 0.
        if (reportPercent && totalForPercent > 0 && rep.percent)
            rep.percent(static_cast<int>((sentBefore + at - first) * 100 / totalForPercent));
    }
}

void Log(const TransferReporter& rep, const std::string& text) {
    if (rep.log)
        rep.log(text);
}
void Status(const TransferReporter& rep, const std::string& text) {
    if (rep.status)
        rep.status(text);
}
void Percent(const TransferReporter& rep, int value) {
    if (rep.percent)
        rep.percent(value);
}

// Shows the wait cursor for the scope and clears it on any exit, including a thrown PathEnd.
struct WaitCursor {
    const TransferReporter& rep;
    explicit WaitCursor(const TransferReporter& r) : rep(r) {
        if (rep.waitCursor)
            rep.waitCursor(true);
    }
    ~WaitCursor() {
        if (rep.waitCursor)
            rep.waitCursor(false);
    }
};

// Adds both bytes of every word, which gives the segment's byte sum; padding zeros add nothing. A
// word 0x1234 adds 0x12 + 0x34 = 0x46.
std::uint32_t SegmentSum(const std::vector<std::uint16_t>& words, std::size_t first, std::size_t last) {
    std::uint32_t sum = 0;
    for (std::size_t i = first; i < last; ++i)
        sum += (words[i] & 0xFF) + (words[i] >> 8);
    return sum;
}

// The status line shows the step under way; an end without a verdict of its own (a refusal,
// a link error, a lost line) leaves "Failure" there instead of the step's text.
class StepStatus {
public:
    explicit StepStatus(const TransferReporter& rep) : rep_(rep) {}
    // Writes "Failure" only when a step was shown and no Final was set; a path that ended before
    // its first step leaves the status line alone.
    ~StepStatus() {
        if (step_ && !final_)
            Status(rep_, "Failure");
    }
    StepStatus(const StepStatus&) = delete;
    StepStatus& operator=(const StepStatus&) = delete;
    void Step(const std::string& text) {
        step_ = true;
        Status(rep_, text);
    }
    void Final(const std::string& text) {
        final_ = true;
        Status(rep_, text);
    }

private:
    const TransferReporter& rep_;
    bool step_ = false;
    bool final_ = false;
};

// Always throws. With failedStatus false it only logs, so the status line keeps what it showed.
void Fail(const TransferReporter& rep, const std::string& logLine, bool failedStatus = true) {
    Log(rep, logLine);
    if (failedStatus)
        Status(rep, "Failed");
    throw PathEnd{};
}

// Runs a path to its verdict; a vanished port takes the download's link-lost path.
template <typename Path> TransferVerdict Guarded(Path&& path) {
    // PathEnd has nothing more to show. LineLost reports the link loss without its own message and
    // then shows the hint box, with or without the full stop as the thrower chose. Any
    // CSerialException goes to the default link-lost handling. Every caught case answers Failure.
    try {
        return path();
    } catch (const PathEnd&) {
    } catch (const LineLost& lost) {
        DownloadLinkLost(false);
        ShowMessageBox(lost.fullStop ? "Abnormal serial communication." : "Abnormal serial communication", "Hint",
                       MbIcon::Information);
    } catch (const CSerialException&) {
        DownloadLinkLost();
    }
    return TransferVerdict::Failure;
}

// Without a prepare hook nothing can be fetched, so the outcome is NotFetched.
ImageOutcome Prepare(const TransferReporter& rep, FirmwarePart part, PreparedFirmware& image) {
    return rep.prepare ? rep.prepare(part, image) : ImageOutcome::NotFetched;
}

enum class BootState { Success, Failure };

// Polls station 0's state once a second. State 3 keeps waiting and its time is not counted; 5 and
// 6 decide the outcome. Time spent in any other state adds up until it reaches the configured
// limit, and then the wait fails. A read error is shown and fails the wait at once.
BootState WaitNewBootloaderState(const TransferReporter& rep) {
    const auto limit = std::chrono::milliseconds(ScaledWaitMs(NewBootStateLimitMs()));
    std::chrono::milliseconds outsideWriting{0};
    for (;;) {
        const auto before = std::chrono::steady_clock::now();
        ScaledWait(1000);
        std::uint16_t state = 0;
        const LinkResult r = ReadHoldingRegisters(0, NewBoot::State, 1, &state);
        if (r != LinkDone) {
            ShowFailed(r, false);
            return BootState::Failure;
        }
        if (state == 3) {
            Status(rep, "The slave station is writing firmware");
            continue;
        }
        if (state == 5) {
            Status(rep, "Update successful from site");
            return BootState::Success;
        }
        if (state == 6) {
            Status(rep, "From the stand error");
            return BootState::Failure;
        }
        // A bootloader stuck in another state would hold the worker for ever.
        outsideWriting +=
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
        if (outsideWriting >= limit)
            return BootState::Failure;
    }
}

// States 1 and 3 are final; the host acknowledges them with 2 and 0.
bool WaitOldBootloaderState(std::uint8_t station) {
    // Up to three polls one second apart. State 1 is acknowledged with 2 and state 3 with 0, and
    // both answer true; after three polls in any other state the answer is false.
    for (int poll = 0; poll < 3; ++poll) {
        ScaledWait(1000);
        std::uint16_t state = 0;
        try {
            state = Read(station, OldBoot::State);
            if (state == 1) {
                Write(station, OldBoot::State, 2, WriteKind::Command);
                return true;
            }
            if (state == 3) {
                Write(station, OldBoot::State, 0, WriteKind::Command);
                return true;
            }
        } catch (const PathEnd&) {
            return false;
        } catch (const CSerialException&) {
            if (station == 0)
                throw LineLost{false};
            throw;
        }
    }
    return false;
}

// Reads the flash kind before starting the erase, waits as long as EraseWaitMs gives for that kind
// and size, then expects 2 in the erase register; any link error that was shown answers false.
bool EraseFlash(std::size_t imageBytes) {
    try {
        const std::uint16_t kind = Read(0, OldBoot::FlashKind);
        Write(0, OldBoot::Erase, 1, WriteKind::Command);
        ScaledWait(EraseWaitMs(kind, imageBytes));
        return Read(0, OldBoot::Erase) == 2;
    } catch (const PathEnd&) {
        return false;
    }
}

// Unlike EraseFlash, it waits 2 s first and starts the erase before reading the flash kind.
bool EraseFlashAt(std::uint8_t station, std::size_t imageBytes) {
    try {
        ScaledWait(2000);
        Write(station, OldBoot::Erase, 1, WriteKind::Command);
        const std::uint16_t kind = Read(station, OldBoot::FlashKind);
        ScaledWait(EraseWaitMs(kind, imageBytes));
        return Read(station, OldBoot::Erase) == 2;
    } catch (const PathEnd&) {
        return false;
    }
}

// The length is the padded word count, not the byte count; the checksum is the drive checksum that
// prepare produced.
void Announce(std::uint8_t station, const PreparedFirmware& f) {
    Write32(station, OldBoot::LengthLow, OldBoot::LengthHigh, static_cast<std::uint32_t>(f.words.size()));
    Write32(station, OldBoot::SumLow, OldBoot::SumHigh, f.checksum);
}
} // namespace

// Any flash kind other than 3 waits 15 s. For kind 3 the wait grows with size: 0x30000 bytes is
// above 0x28000 but not above 0x40000, so it gets 16000 ms. Above 0x100000 the answer is 0, and
// the erase register is read without waiting.
int EraseWaitMs(int flashKind, std::size_t bytes) {
    if (flashKind != 3)
        return 15000;
    if (bytes <= 0x28000)
        return 11000;
    if (bytes <= 0x40000)
        return 16000;
    if (bytes <= 0x68000)
        return 22000;
    if (bytes <= 0xA8000)
        return 33000;
    if (bytes <= 0x100000)
        return 44000;
    return 0;
}

// The setting's default is 60000; any value outside 1 s to 1 h is clamped into that range.
int NewBootStateLimitMs() {
    return static_cast<int>(std::clamp<long long>(SettingInt("Firmware", "StatePollLimitMs", 60000), 1000, 3600000));
}

// Fetches and checks the image, counts the download, then writes the length and checksum before
// reading the version. The version's high byte chooses between one whole transfer (0) and
// segments. Ending, waiting for the state and checking the drive follow.
TransferVerdict TransferToNewBootloader(const TransferReporter& rep) {
    return Guarded([&] {
        Log(rep, FetchNotice);
        PreparedFirmware image;
        const ImageOutcome outcome = Prepare(rep, FirmwarePart::First, image);
        if (outcome == ImageOutcome::NotFetched) {
            Log(rep, "Failed to download firmware from server.");
            return TransferVerdict::Failure;
        }
        Log(rep, "Firmware downloaded successfully from server.");
        if (outcome == ImageOutcome::Refused) {
            // Fetched but not fit for this chip: the log's last line tells of the fetch alone.
            Status(rep, "Failure");
            return TransferVerdict::Failure;
        }
        if (rep.countDownload && !rep.countDownload())
            return TransferVerdict::Failure;
        WaitCursor cursor(rep);
        const std::vector<std::uint16_t>& words = image.words;
        const std::size_t total = words.size();

        Write32(0, NewBoot::LengthLow, NewBoot::LengthHigh, static_cast<std::uint32_t>(total));
        Write32(0, NewBoot::SumLow, NewBoot::SumHigh, image.checksum);
        std::uint16_t versionWord = 0;
        if (!TryRead(0, NewBoot::Version, versionWord))
            Fail(rep, "Failed to read 0x278E");
        // Only the high byte is the version: a word 0x0103 gives version 1 and the segmented path.
        const int version = versionWord >> 8;

        if (version == 0) {
            Log(rep,
                Format("The Bootloader version number is V%d, and this version of the firmware only supports overall "
                       "transfers.",
                       version));
            Write(0, NewBoot::Begin, 1, WriteKind::Command);
            SendWords(rep, 0, NewBoot::Data, words, 0, total, 1, total, 0);
        } else {
            Log(rep, Format("The Bootloader version number is V%d, and this version of the firmware only supports "
                            "piecewise transfers.",
                            version));
            // The segment count rounds up, adding one segment for any remainder of bytes.
            const std::size_t bytes = total * 2;
            const int segments =
                static_cast<int>(bytes / NewBoot::SegmentBytes + (bytes % NewBoot::SegmentBytes ? 1 : 0));
            if (!TryWrite(0, NewBoot::SegmentSizeLow, NewBoot::SegmentBytes & 0xFFFF))
                Fail(rep, "Failed to set 0x2791, segment size.", false);
            if (!TryWrite(0, NewBoot::SegmentSizeHigh, NewBoot::SegmentBytes >> 16))
                Fail(rep, "Failed to set 0x2792, segment size.", false);
            if (!TryWrite(0, NewBoot::SegmentCount, static_cast<std::uint16_t>(segments)))
                Fail(rep, "Failed to set 0x2797, number of segments.", false);
            Log(rep, Format("The firmware is sent in segments of %d.", segments));
            Write(0, NewBoot::Begin, 1, WriteKind::Command);
            const std::size_t segmentWords = NewBoot::SegmentBytes / 2;
            for (int s = 0; s < segments; ++s) {
                const std::size_t first = static_cast<std::size_t>(s) * segmentWords;
                const std::size_t last = std::min(total, first + segmentWords);
                const bool lastSegment = s == segments - 1;
                // Command words carry the segment in the high byte and the step in the low byte:
                // segment 2, step 3 gives 0x0203.
                const auto command = [s](int step) { return static_cast<std::uint16_t>(s * 256 + step); };
                for (int attempt = 1;; ++attempt) {
                    Log(rep, Format("%d segment %d times in transmission", s, attempt));
                    if (!TryWrite(0, NewBoot::SegmentCommand, command(1), WriteKind::Command))
                        Fail(rep, "Failed to set 0x2793, write checksum.");
                    // Only the last segment rewrites the segment size to its real byte length,
                    // because it may be shorter than SegmentBytes.
                    if (lastSegment) {
                        const std::uint32_t size = static_cast<std::uint32_t>((last - first) * 2);
                        if (!TryWrite(0, NewBoot::SegmentSizeLow, static_cast<std::uint16_t>(size & 0xFFFF)))
                            Fail(rep, "Failed to set 0x2791, segment size.", false);
                        if (!TryWrite(0, NewBoot::SegmentSizeHigh, static_cast<std::uint16_t>(size >> 16)))
                            Fail(rep, "Failed to set 0x2792, segment size.", false);
                    }
                    const std::uint32_t sum = SegmentSum(words, first, last);
                    if (!TryWrite(0, NewBoot::SegmentSumLow, static_cast<std::uint16_t>(sum & 0xFFFF)))
                        Fail(rep, "Failed to set 0x2794, write segment checksum 16 bits low.");
                    if (!TryWrite(0, NewBoot::SegmentSumHigh, static_cast<std::uint16_t>(sum >> 16)))
                        Fail(rep, "Failed to set 0x2795, write segment checksum 16 bits high.");
                    if (!TryWrite(0, NewBoot::SegmentCommand, command(2), WriteKind::Command))
                        Fail(rep, "Failed to set 0x2793, start transmission.");
                    ScaledWait(100);
                    std::uint16_t state = 0;
                    if (!TryRead(0, NewBoot::SegmentState, state))
                        Fail(rep, "Failed to set 0x2796, segmented state memory.");
                    // Before any data is sent, the state must echo this segment in the high byte
                    // and 1 in the low byte.
                    if (state != ((s << 8) | 1))
                        Fail(rep, "The read state of 0x2796 is not received by the slave station.");
                    SendWords(rep, 0, NewBoot::Data, words, first, last, 1, total, first);
                    if (!TryWrite(0, NewBoot::SegmentCommand, command(3), WriteKind::Command))
                        Fail(rep, "Failed to read 0x2793, transmission completed.");
                    ScaledWait(100);
                    if (!TryRead(0, NewBoot::SegmentState, state))
                        Fail(rep, "Failed to read 0x2796, segmented state memory.");
                    // After the data: a high byte other than the segment fails first. Then low 3
                    // accepts the segment, 4 asks for a resend of up to five attempts in all, 2
                    // and 1 fail with their own texts, and any other value fails.
                    const int low = state & 0xFF;
                    if ((state >> 8) != s)
                        Fail(rep, "0x2796 reads other values.");
                    if (low == 3) {
                        Log(rep, Format("Segment %d validation received successfully.", s));
                        break;
                    }
                    if (low == 4) {
                        Log(rep, Format("%d segment %d check failed to receive.", s, attempt));
                        if (attempt >= 5) {
                            Status(rep, "Failed");
                            return TransferVerdict::Failure;
                        }
                        Log(rep, Format("%d section %d resend.", s, attempt + 1));
                        continue;
                    }
                    if (low == 2)
                        Fail(rep, Format("Section %d checks the receive timeout.", s));
                    if (low == 1)
                        Fail(rep, "From the stand busy");
                    Fail(rep, "0x2796 reads other values.");
                }
            }
        }

        // The end command follows percent 100. Success then needs state 5 and the drive answering
        // online with a value other than 0xFFFF. There are eight checks: the first one at once,
        // the rest 10 s apart.
        Percent(rep, 100);
        Write(0, NewBoot::End, 1, WriteKind::Command);
        if (WaitNewBootloaderState(rep) == BootState::Success) {
            for (int check = 0; check < 8; ++check) {
                if (check > 0)
                    ScaledWait(10000);
                std::uint16_t value = 0;
                if (IsDriveOnline(rep.seriesIdentifier, value) && value != 0xFFFF) {
                    Status(rep, "Successful");
                    DriveOnline = false;
                    return TransferVerdict::Success;
                }
            }
            Status(rep, "Failure");
            return TransferVerdict::Failure;
        }
        // The error code is read only after the state wait failed; a read failure here ends the
        // path through PathEnd.
        const std::uint16_t code = Read(0, NewBoot::ErrorCode);
        std::string text = Format("Slave error code:%d  ", code);
        if (code == 1)
            text += "Error in firmware validation received from the station.";
        else if (code == 2)
            text += "Error writing firmware validation from slave station.";
        ShowMessageBox(text, ApplicationTitle);
        ShowMessageBox("Firmware update failed.", ApplicationTitle);
        Status(rep, "Failure");
        return TransferVerdict::Failure;
    });
}

// Fetches and checks, counts, announces the length and checksum, erases, sends, ends and waits for
// the final state. StepStatus leaves "Failure" on any return before Final.
TransferVerdict TransferToOldBootloader(const TransferReporter& rep) {
    return Guarded([&] {
        StepStatus status(rep);
        status.Step("Download firmware from the server...");
        Log(rep, FetchNotice);
        PreparedFirmware image;
        // Any outcome other than Ready returns without a log line of its own; the status line
        // falls back to "Failure".
        if (Prepare(rep, FirmwarePart::First, image) != ImageOutcome::Ready)
            return TransferVerdict::Failure;
        if (rep.countDownload && !rep.countDownload())
            return TransferVerdict::Failure;
        WaitCursor cursor(rep);
        status.Step("Transfer firmware to drive...");
        Announce(0, image);
        if (!EraseFlash(image.imageBytes)) {
            ShowMessageBox("Detect Flash failure", ApplicationTitle);
            return TransferVerdict::Failure;
        }
        Write(0, OldBoot::Begin, 1, WriteKind::Command);
        SendWords(rep, 0, OldBoot::Data, image.words, 0, image.words.size(), 1, image.words.size(), 0);
        Percent(rep, 100);
        Write(0, OldBoot::End, 1, WriteKind::Command);
        if (!WaitOldBootloaderState(0)) {
            ShowMessageBox("Firmware update failed", ApplicationTitle);
            return TransferVerdict::Failure;
        }
        status.Final("Success");
        DriveOnline = false;
        return TransferVerdict::Success;
    });
}

TransferVerdict TransferTwoPartToOldBootloader(const TransferReporter& rep) {
    return Guarded([&] {
        // Counted before either part is fetched.
        if (rep.countDownload && !rep.countDownload())
            return TransferVerdict::Failure;
        StepStatus status(rep);
        status.Step("Download the first part of the firmware from the server...");
        Log(rep, FetchNotice);
        PreparedFirmware first;
        if (Prepare(rep, FirmwarePart::First, first) != ImageOutcome::Ready)
            return TransferVerdict::Failure;
        // Both parts are fetched and checked before any station is touched: a second part that
        // fails must not leave stations 2 to 4 with the new build beside station 0's old one.
        status.Step("Download the second part of the firmware from the server...");
        Log(rep, FetchNotice);
        PreparedFirmware second;
        if (Prepare(rep, FirmwarePart::Second, second) != ImageOutcome::Ready)
            return TransferVerdict::Failure;
        WaitCursor cursor(rep);
        int percent = 5;
        Percent(rep, percent);
        status.Step("Transfer the first part of firmware to the drive...");
        // Stations 2, 3 and 4 each get the first part in turn: announce, erase, begin, send with a
        // 20 ms pause per block, end, acknowledged state, then 1 s. A failure at one station skips
        // the rest. Percent climbs 5, 25, 45, 65.
        for (std::uint8_t station : {std::uint8_t{2}, std::uint8_t{3}, std::uint8_t{4}}) {
            Announce(station, first);
            if (!EraseFlashAt(station, first.imageBytes)) {
                status.Final("Failure");
                ShowMessageBox("Failed to erase Flash.", ApplicationTitle);
                return TransferVerdict::Failure;
            }
            Write(station, OldBoot::Begin, 1, WriteKind::Command);
            // totalForPercent 0 and reportPercent false: this part reports progress only once per
            // station.
            SendWords(rep, station, OldBoot::Data, first.words, 0, first.words.size(), 20, 0, 0, false);
            Write(station, OldBoot::End, 1, WriteKind::Command);
            if (!WaitOldBootloaderState(station)) {
                ShowMessageBox("Firmware update failed", ApplicationTitle);
                status.Final("Failure");
                return TransferVerdict::Failure;
            }
            ScaledWait(1000);
            percent += 20;
            Percent(rep, percent);
        }

        status.Step("Transfer part 2 firmware to drive...");
        Announce(0, second);
        if (!EraseFlashAt(0, second.imageBytes)) {
            ShowMessageBox("Flash erase failed", ApplicationTitle);
            status.Final("Failure");
            return TransferVerdict::Failure;
        }
        Write(0, OldBoot::Begin, 1, WriteKind::Command);
        // Percent reaches 75 after the second part's begin, then jumps to 100 only after all its
        // words are sent.
        percent += 10;
        Percent(rep, percent);
        SendWords(rep, 0, OldBoot::Data, second.words, 0, second.words.size(), 1, 0, 0, false);
        Percent(rep, 100);
        Write(0, OldBoot::End, 1, WriteKind::Command);
        if (!WaitOldBootloaderState(0)) {
            ShowMessageBox("Firmware update failed", ApplicationTitle);
            status.Final("Failure");
            return TransferVerdict::Failure;
        }
        status.Final("Successful");
        return TransferVerdict::Success;
    });
}
