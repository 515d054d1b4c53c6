/*
 * Downloads firmware to every drive on the EtherCAT bus through an EtherCatFacade, which by
 * default forwards to g_CardControl and can be replaced with SetDownloadFacade. Transfer::Run runs
 * one fixed sequence. It requests boot at 0x5FF0 on each drive, restarts the master and checks the
 * boot mark at 0x5F00. Next it prepares each drive's image and writes its size and checksum,
 * enters boot and sends each file by FoE. After another restart it starts programming at 0x5F0B,
 * polls 0x5F0C, restarts again and reads back each identification. The first failure on any drive
 * throws Failed, which ends the download for all of them, and progress, log and status lines go
 * out through the hooks.
 */
#include "firmware/EtherCatTransfer.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/ProgramState.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/FoePassword.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/DriveDetection.h"
#include "platform/Settings.h"

namespace {
// These states are only used by RequestBootAll's retry after a failed boot request.
constexpr int StateInit = 0x01;
constexpr int StatePreOp = 0x02;

// Each call is forwarded unchanged with its result; this is the facade in use until
// SetDownloadFacade replaces it.
class CardControlFacade : public EtherCatFacade {
public:
    int Init(const CardControlSettings& s, std::string& e) override { return g_CardControl.Init(s, e); }
    int Boot(const CardControlSettings& s, std::string& e) override { return g_CardControl.Boot(s, e); }
    int UnInit() override { return g_CardControl.UnInit(); }
    int SdoRead(int axis, std::uint16_t index, std::uint8_t sub, int size, void* data, std::string& e) override {
        return g_CardControl.SdoRead(axis, index, sub, size, data, e);
    }
    int SdoWrite(int axis, std::uint16_t index, std::uint8_t sub, int size, const void* data, std::string& e) override {
        return g_CardControl.SdoWrite(axis, index, sub, size, data, e);
    }
    int FoeWrite(int slave, const char* name, std::uint32_t password, const void* data, int size) override {
        return g_CardControl.FoeWrite(slave, name, password, data, size);
    }
    int GetSlaveCount() override { return g_CardControl.GetSlaveCount(); }
    int GetSlaveFirstAxis(int slave) override { return g_CardControl.GetSlaveFirstAxis(slave); }
    int SetSlaveState(int slave, int state, std::string& e) override {
        return g_CardControl.SetSlaveState(slave, state, e);
    }
    int GetAdapterList(std::vector<std::string>& list) override { return g_CardControl.GetAdapterList(list); }
};

CardControlFacade cardControl;
// Atomic so a facade swapped on one thread is seen by a download running on another.
std::atomic<EtherCatFacade*> facade{&cardControl};

template <typename... Args> std::string Format(const char* format, Args... args) {
    char text[512];
    // Longer texts are cut to 511 characters.
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// The download ends for every drive at the first failure of one.
struct Failed {
    // An empty status makes Run report nothing; the final restart throws it that way.
    std::string status = "Failure";
};

// The drives' bootloaders are programmed with this password; a site whose drives carry another one
// sets it in [Firmware] FoePassword rather than in the program.
std::uint32_t ConfiguredFoePassword() {
    const long long value = SettingInt("Firmware", "FoePassword", FoePassword);
    // A setting outside 0..0xFFFFFFFF falls back to the constant.
    return value >= 0 && value <= 0xFFFFFFFFLL ? static_cast<std::uint32_t>(value) : FoePassword;
}

std::uint32_t BootRequestWord() {
    const auto keyword = BootEntryKeyword();
    std::uint32_t word = 0;
    // The loop walks from the last character to the first and shifts left by 8 each time, so the
    // last character ends up in the top byte.
    for (int i = BootEntryKeywordLength - 1; i >= 0; --i)
        word = word << 8 | (keyword[static_cast<std::size_t>(i)] & 0xFF);
    return word; // first character in the lowest byte
}

// Each word becomes its low byte then its high byte, so 0x1234 gives 0x34, 0x12 and the image is
// twice the word count.
std::vector<std::uint8_t> PaddedBytes(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 2);
    for (std::uint16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

struct Drive {
    int axis = 0; // first axis counted from 0
    std::vector<std::uint8_t> image;
};

class Transfer {
public:
    // Settings and hooks are held by reference, so they must outlive Run; TransferOverEtherCat
    // builds a temporary that ends with the call.
    Transfer(EtherCatFacade& bus, const CardControlSettings& settings, int count, const EtherCatTransferHooks& hooks)
        : bus_(bus), settings_(settings), count_(count), hooks_(hooks) {}

    TransferVerdict Run() {
        TransferVerdict verdict = TransferVerdict::Failure;
        try {
            Percent(0);
            if (RequestBootAll() < 0)
                throw Failed{};
            Percent(5);
            ScaledWait(2000);
            if (RestartEtherCat(2) < 0)
                throw Failed{};
            Percent(7);
            ScaledWait(2000);
            if (ConfirmBootAll() < 0)
                throw Failed{};
            // Every drive is prepared before boot is entered, so a missing chip identifier or
            // image on any drive stops the download before any file is written.
            for (int d = 1; d <= count_; ++d)
                PrepareDrive(d);
            Percent(18);
            EnterBootAll();
            Percent(20);
            for (int d = 1; d <= count_; ++d) {
                // Index d−1 matches because PrepareDrive appends drives in order 1..count_ and
                // throws on any failure.
                const Drive& drive = drives_[static_cast<std::size_t>(d - 1)];
                if (WriteFirmwareFile(d, drive.image) < 0) {
                    Log(Format("Failed to write the drive (%d) firmware file", d));
                    throw Failed{};
                }
                // Progress shows 60 after every drive, however many drives there are.
                Percent(60);
                Log(Format("Write drive (%d) firmware file successfully", d));
                ScaledWait(100);
            }
            Percent(65);
            if (RestartEtherCat(3) < 0)
                throw Failed{};
            Percent(70);
            for (int d = 1; d <= count_; ++d) {
                std::string text;
                const int r = WriteU32(Axis(d), 0x5F0B, 1, text);
                if (r < 0) {
                    Log(Format("Failed to write to drive (%d) address 0x5F0B (%d): (%s)", d, r, text.c_str()));
                    throw Failed{};
                }
                Log(Format("Write successfully to drive (%d) address 0x5F0B (%d)", d, r));
            }
            for (int d = 1; d <= count_; ++d)
                WaitProgrammed(d);
            Percent(80);
            ScaledWait(10000);
            Percent(90);
            // The final restart's failure leaves the status as it was.
            if (RestartEtherCat(4) < 0)
                throw Failed{""};
            for (int d = 1; d <= count_; ++d) {
                std::uint16_t id = 0;
                std::string text;
                if (bus_.SdoRead(Axis(d), IdentificationRegister, 0, 2, &id, text) < 0) {
                    Log(Format("Failed to read drive (%d)0x2003", d));
                    throw Failed{Format("Drive (%d) failed", d)};
                }
                Log(Format("Read drive (%d)0x2003 successfully", d));
                // Each drive whose identification reads back reports Success; the first one that
                // fails reports its own drive number.
                Status("Success");
            }
            // DriveOnline is cleared on success as well as on failure.
            DriveOnline = false;
            Percent(100);
            verdict = TransferVerdict::Success;
        } catch (const Failed& failed) {
            DriveOnline = false;
            if (!failed.status.empty())
                Status(failed.status);
        }
        // The images are released and the wait cursor restored on both outcomes.
        drives_.clear();
        if (cursorShown_ && hooks_.report.waitCursor)
            hooks_.report.waitCursor(false);
        return verdict;
    }

private:
    void Log(const std::string& text) {
        if (hooks_.report.log)
            hooks_.report.log(text);
    }
    void Status(const std::string& text) {
        if (hooks_.report.status)
            hooks_.report.status(text);
    }
    void Percent(int p) {
        if (hooks_.report.percent)
            hooks_.report.percent(p);
    }
    // The facade's first axis minus one gives the 0-based axis number the SDO calls take.
    int Axis(int drive) { return bus_.GetSlaveFirstAxis(drive) - 1; }
    int WriteU32(int axis, std::uint16_t index, std::uint32_t value, std::string& text) {
        return bus_.SdoWrite(axis, index, 0, 4, &value, text);
    }

    int RequestBootAll() {
        // With no drives this stays 0. Otherwise it holds the last drive's final result.
        int last = 0;
        const std::uint32_t request = BootRequestWord();
        for (int d = 1; d <= count_; ++d) {
            const int axis = Axis(d);
            std::string text;
            int r = WriteU32(axis, 0x5FF0, request, text);
            if (r >= 0) {
                Log(Format("Write to drive (%d)-axis(%d) address 0x5FF0 successful (%d): (%s)", d, axis, r,
                           text.c_str()));
            } else {
                // After a failed write the drive is moved to INIT, given two seconds, moved to
                // PRE_OP and sent the request once more. Any failure in that retry returns its
                // negative code.
                Log(Format("Failed to write to drive (%d)-axis(%d) address 0x5FF0 (%d): (%s)", d, axis, r,
                           text.c_str()));
                r = bus_.SetSlaveState(d, StateInit, text);
                if (r < 0) {
                    Log(Format("Failed to write to drive (%d) -axis (%d)EC_STATE_INIT (%d):(%s)", d, axis, r,
                               text.c_str()));
                    return r;
                }
                ScaledWait(2000);
                r = bus_.SetSlaveState(d, StatePreOp, text);
                if (r < 0) {
                    Log(Format("Failed to write to drive (%d) -axis (%d)EC_STATE_PRE_OP (%d):(%s)", d, axis, r,
                               text.c_str()));
                    return r;
                }
                r = WriteU32(axis, 0x5FF0, request, text);
                if (r < 0) {
                    Log(Format("Failed to write to drive (%d) -axis (%d) address 0x5FF0 (%d):(%s)", d, axis, r,
                               text.c_str()));
                    return r;
                }
            }
            last = r;
            ScaledWait(20);
        }
        ScaledWait(2000);
        return last;
    }

    int RestartEtherCat(int attempt) {
        // The attempt number only labels the log lines, and the result of UnInit is not checked.
        Log(Format("Enter the (%d) Init initialization (%d): (%s)", attempt, 0, ""));
        bus_.UnInit();
        std::string text;
        const int r = bus_.Init(settings_, text);
        if (r < 0)
            Log(Format("Init initialization fails at (%d): (%s)", attempt, text.c_str()));
        else
            Log(Format("Init initializes successfully at (%d) time", attempt));
        return r;
    }

    // Returns 1 when every drive shows EtherCatBootloaderMark at 0x5F00. It returns the read's
    // negative code on a read failure and −1 on a wrong mark.
    int ConfirmBootAll() {
        for (int d = 1; d <= count_; ++d) {
            std::uint32_t value = 0;
            std::string text;
            const int r = bus_.SdoRead(Axis(d), 0x5F00, 0, 4, &value, text);
            if (r < 0) {
                Log(Format("Failed to read drive (%d)0x5F00 (%d): (%s)", d, r, text.c_str()));
                return r;
            }
            Log(Format("Read drive (%d)0x5F00 successfully (%d)", d, r));
            if (value != EtherCatBootloaderMark) {
                Log(Format("The drive (%d) failed to enter BOOT", d));
                return -1;
            }
            ScaledWait(20);
        }
        return 1;
    }

    void PrepareDrive(int d) {
        const int axis = Axis(d);
        ChipUid chip{};
        if (!ReadEtherCatChipUid(bus_, axis, chip, hooks_.report.log)) {
            Log(Format("The McUID for the drive (%d) was not found", d));
            throw Failed{};
        }
        const std::uint64_t key = ChipKey(chip);
        // A missing hook ends the download just like a hook that finds nothing.
        if (!hooks_.selectNewestForChip || !hooks_.selectNewestForChip(key)) {
            Log(Format("Firmware information for the drive (%d) was not found", d));
            throw Failed{};
        }
        PreparedFirmware image;
        if (!hooks_.prepareForChip || hooks_.prepareForChip(key, image) != ImageOutcome::Ready)
            throw Failed{};
        // A countDownload hook that returns false ends the download before anything is written to
        // the drive.
        if (hooks_.report.countDownload && !hooks_.report.countDownload())
            throw Failed{};
        // The cursor is shown once for all drives and hidden again by Run.
        if (!cursorShown_ && hooks_.report.waitCursor) {
            hooks_.report.waitCursor(true);
            cursorShown_ = true;
        }
        Drive drive;
        drive.axis = axis;
        drive.image = PaddedBytes(image.words);
        Percent(12);
        std::string text;
        // The size is in bytes after padding, so an image of 1000 words is sent as 2000.
        int r = WriteU32(axis, 0x5F09, static_cast<std::uint32_t>(drive.image.size()), text);
        if (r < 0) {
            Log(Format("Failed to write to drive (%d) address 0x5F09 (%d): (%s)", d, r, text.c_str()));
            throw Failed{};
        }
        r = WriteU32(axis, 0x5F0A, image.checksum, text);
        if (r < 0) {
            Log(Format("Failed to write to drive (%d) address 0x5F0A (%d): (%s)", d, r, text.c_str()));
            throw Failed{};
        }
        drives_.push_back(std::move(drive));
    }

    void EnterBootAll() {
        std::string text;
        const int r = bus_.Boot(settings_, text);
        if (r < 0) {
            Log(Format("Failed to enter BOOT(%d): (%s)", r, text.c_str()));
            throw Failed{};
        }
        Log("Enter BOOT successfully");
    }

    int WriteFirmwareFile(int d, const std::vector<std::uint8_t>& image) {
        const int r =
            bus_.FoeWrite(d, FoeFileName, ConfiguredFoePassword(), image.data(), static_cast<int>(image.size()));
        if (r < 0) {
            // Every negative facade result is reported and returned as −5.
            Log(Format("Failed(%d): (%s)", -5, "FOE write failed!"));
            return -5;
        }
        return r;
    }

    // The drive's 0x5F0C is polled every 500 ms, scaled, for up to 30 s, scaled. A 1 is
    // acknowledged by writing 2 and ends the wait, and a 3 fails the download. Other values and
    // failed reads keep polling, and the limit is checked after each read, so even a zero limit
    // reads once.
    void WaitProgrammed(int d) {
        const int axis = Axis(d);
        const auto start = std::chrono::steady_clock::now();
        const auto limit = std::chrono::milliseconds(ScaledWaitMs(30000));
        int lastResult = 0;
        std::string text;
        for (;;) {
            std::uint32_t value = 0;
            lastResult = bus_.SdoRead(axis, 0x5F0C, 0, 4, &value, text);
            if (lastResult >= 0) {
                if (value == 1) {
                    std::string writeText;
                    const int w = WriteU32(axis, 0x5F0C, 2, writeText);
                    if (w >= 0)
                        return;
                    Log(Format("Failed to write to drive (%d) address 0x5F0C (%d): (%s)", d, w, writeText.c_str()));
                    // Failed acknowledgements count over the whole download, not per block: the fifth ends it.
                    if (++failedAcknowledgements_ >= 5)
                        throw Failed{};
                } else if (value == 3) {
                    Log(Format("Drive (%d) address 0x5F0C read value (%d): (%s)", d, lastResult, text.c_str()));
                    throw Failed{};
                }
            }
            if (std::chrono::steady_clock::now() - start > limit) {
                Log(Format("Drive (%d) address 0x5F0C wait for success value Timeout failed (%d): (%s)", d, lastResult,
                           text.c_str()));
                throw Failed{};
            }
            ScaledWait(500);
        }
    }

    EtherCatFacade& bus_;
    const CardControlSettings& settings_;
    int count_;
    const EtherCatTransferHooks& hooks_;
    std::vector<Drive> drives_;
    int failedAcknowledgements_ = 0;
    bool cursorShown_ = false;
};
} // namespace

EtherCatFacade& DownloadFacade() {
    // The facade currently installed, the default or the one last set.
    return *facade.load();
}

EtherCatFacade* SetDownloadFacade(EtherCatFacade* f) {
    // Returns the previous facade; a null argument restores the default.
    return facade.exchange(f ? f : &cardControl);
}

std::string AdapterDeviceName(const std::string& line) {
    // Takes the text after the last ": ", so "a: b: dev" gives "dev"; a line without it gives an
    // empty name and is skipped.
    const std::size_t at = line.rfind(": ");
    return at == std::string::npos ? std::string() : line.substr(at + 2);
}

int StartEtherCat(EtherCatFacade& bus, CardControlSettings& settings,
                  const std::function<void(const std::string&)>& log) {
    auto Log = [&](const std::string& t) {
        if (log)
            log(t);
    };
    // These fixed values overwrite the caller's settings: max speed 131072 × 20 = 2621440,
    // acceleration 13107200, cycle 8000 µs.
    settings.reserved = 500;
    settings.maxSpeed = 131072.0 * 20;
    settings.maxAcceleration = 131072.0 * 100;
    settings.cycleUs = 8000;
    settings.brakeMode = 0;
    settings.logEnable = 1;
    Log("EtherCAT starting the connection...");
    std::vector<std::string> lines;
    const int listed = bus.GetAdapterList(lines);
    if (lines.empty()) {
        Log(Format("Failure(%d): (%s)", listed, "NO CardControlInterface Found!"));
        // An empty adapter list returns whatever GetAdapterList returned.
        return listed;
    }
    // Adapters are tried in listed order and the first successful Init wins. If every one fails or
    // none has a device name, the result is −2.
    for (const std::string& line : lines) {
        const std::string device = AdapterDeviceName(line);
        if (device.empty())
            continue;
        settings.adapterName = device;
        std::string text;
        const int r = bus.Init(settings, text);
        ScaledWait(200);
        if (r >= 0) {
            Log("The system initialized successfully!");
            return r;
        }
        Log(Format("System initialization failed(%d): (%s)", r, text.c_str()));
    }
    return -2;
}

bool ReadEtherCatChipUid(EtherCatFacade& bus, int axis, ChipUid& out,
                         const std::function<void(const std::string&)>& log) {
    ChipUid words{};
    // Five 2-byte reads from 0x5F04 to 0x5F08; out is left untouched if any read fails.
    for (int k = 0; k < ChipUidWords; ++k) {
        std::string text;
        const int r =
            bus.SdoRead(axis, static_cast<std::uint16_t>(0x5F04 + k), 0, 2, &words[static_cast<std::size_t>(k)], text);
        if (r < 0) {
            if (log)
                log(Format("Failed to read (%d) drive address 0x%04X (%d): (%s)", axis, 0x5F04 + k, r, text.c_str()));
            return false;
        }
    }
    out = words;
    return true;
}

TransferVerdict TransferOverEtherCat(EtherCatFacade& bus, const CardControlSettings& settings, int slaveCount,
                                     const EtherCatTransferHooks& hooks) {
    // Drives are numbered from 1 to slaveCount as given, so with 0 no drive is touched.
    return Transfer(bus, settings, slaveCount, hooks).Run();
}
