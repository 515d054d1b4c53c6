// Loading builds into the simulated serial bootloaders on a pty: what reaches the drive (request
// sizes, segments, stations, the stored image), what the user is told, and the faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "MessageBoxRecorder.h"
#include "core/DriveLink.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/SerialPort.h"
#include "firmware/BootloaderProtocol.h"
#include "firmware/DriveDetection.h"
#include "firmware/FirmwareImage.h"
#include "firmware/SerialTransfer.h"
#include "platform/Messaging.h"
#include "platform/Settings.h"
#include "sim/FirmwareBoot.h"
#include "sim/RegisterAccess.h"
#include "sim/SerialBootloaders.h"
#include "sim/SimDrive.h"

namespace {
constexpr int Port = 14;
constexpr std::chrono::milliseconds ReplyWait{80};

std::vector<std::uint8_t> Image(std::size_t bytes, int seed = 1) {
    std::vector<std::uint8_t> image(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        image[i] = static_cast<std::uint8_t>((i * 131 + static_cast<std::size_t>(seed) * 17) >> 3);
    return image;
}

PreparedFirmware Prepared(const std::vector<std::uint8_t>& image) {
    return PreparedFirmware{ImageWords(image), ImageByteSum(image), image.size()};
}

std::vector<std::uint8_t> Padded(std::vector<std::uint8_t> image) {
    image.resize((image.size() + 7) / 8 * 8, 0);
    return image;
}

struct Recorded {
    std::mutex mutex;
    std::vector<std::string> log, status;
    std::vector<int> percent;
    int counted = 0;
    bool HasLog(const std::string& line) {
        std::lock_guard lock(mutex);
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    std::string LastStatus() {
        std::lock_guard lock(mutex);
        return status.empty() ? std::string() : status.back();
    }
};

class SerialTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        drive.AddBehaviour(std::make_shared<sim::RegisterAccess>());
        boot = std::make_shared<sim::FirmwareBoot>();
        drive.AddBehaviour(boot);
        fresh = std::make_shared<sim::NewBootloaderSim>(boot);
        drive.AddBehaviour(fresh);
        old = std::make_shared<sim::OldBootloaderSim>(boot);
        drive.AddBehaviour(old);
        ASSERT_TRUE(drive.Start());
        drive.SetRegister(IdentificationRegister, 2037);
        fresh->SetWritingTime(std::chrono::milliseconds(20));
        old->SetEraseTime(std::chrono::milliseconds(40));
        // Answers come at once; the wait only bounds a silent drive, and a long one keeps a loaded
        // machine from resending a block the drive already has.
        const std::string wait = std::to_string(ReplyWait.count());
        UseSettingsText("[Timing]\nReplyWaitMs=" + wait + "\nFastReplyWaitMs=" + wait +
                        "\n[Firmware]\nWaitScalePercent=1\nStatePollLimitMs=1000\n[Ports]\nCOM" + std::to_string(Port) +
                        "=" + drive.DevicePath() + "\n");
        ASSERT_EQ(OpenDriveLink(Port), 1);
        PortOpen = true;
    }
    void TearDown() override {
        CloseDriveLink();
        PortOpen = false;
        DriveOnline = false;
        UseSettingsText("");
    }
    TransferReporter Reporter(const std::vector<std::uint8_t>& first, const std::vector<std::uint8_t>& second = {}) {
        TransferReporter r;
        r.log = [this](const std::string& t) {
            std::lock_guard lock(rec.mutex);
            rec.log.push_back(t);
        };
        r.status = [this](const std::string& t) {
            std::lock_guard lock(rec.mutex);
            rec.status.push_back(t);
        };
        r.percent = [this](int p) {
            std::lock_guard lock(rec.mutex);
            rec.percent.push_back(p);
        };
        r.prepare = [first, second](FirmwarePart part, PreparedFirmware& image) {
            image = Prepared(part == FirmwarePart::First ? first : second);
            return ImageOutcome::Ready;
        };
        r.countDownload = [this] {
            ++rec.counted;
            return true;
        };
        r.seriesIdentifier = NewBootloaderSeries;
        return r;
    }
    void EnterNew(int version) {
        boot->SetBootloader(sim::BootKind::New);
        boot->EnterBootloader(drive);
        drive.SetRegister(NewBoot::Version, static_cast<std::uint16_t>(version << 8));
    }
    void EnterOld(int series = 11) {
        boot->SetBootloader(sim::BootKind::Old, series);
        boot->EnterBootloader(drive);
    }
    // A transfer into the new or the old bootloader whose drive loses power for silence after
    // 300 words, then comes back in its bootloader.
    void TransferThroughAPowerLoss(bool newOne, std::chrono::milliseconds silence,
                                   const std::vector<std::uint8_t>& image) {
        rec.status.clear();
        sim::BootloaderFaults faults;
        faults.powerLossAfterWords = 300;
        faults.powerLossSilence = silence;
        if (newOne) {
            EnterNew(1);
            fresh->SetFaults(faults);
            TransferToNewBootloader(Reporter(image));
        } else {
            EnterOld();
            old->SetFaults(faults);
            TransferToOldBootloader(Reporter(image));
        }
    }
    void WaitForTheDriveBack() {
        for (int i = 0; i < 12000 && drive.CurrentFaults().silent; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    sim::SimDrive drive;
    std::shared_ptr<sim::FirmwareBoot> boot;
    std::shared_ptr<sim::NewBootloaderSim> fresh;
    std::shared_ptr<sim::OldBootloaderSim> old;
    Recorded rec;
};
} // namespace

TEST(SerialTransferTables, EraseWaitByFlashKindAndSize) {
    struct Case {
        int kind;
        std::size_t bytes;
        int ms;
    } cases[] = {{3, 0x28000, 11000}, {3, 0x28001, 16000}, {3, 0x40000, 16000},  {3, 0x40001, 22000},
                 {3, 0x68000, 22000}, {3, 0xA8000, 33000}, {3, 0x100000, 44000}, {3, 0x100001, 0},
                 {5, 10, 15000},      {5, 0x200000, 15000}};
    for (const Case& c : cases)
        EXPECT_EQ(EraseWaitMs(c.kind, c.bytes), c.ms) << c.kind << " " << c.bytes;
}

TEST_F(SerialTransfer, NewBootloaderWholeTransferSendsFullBlocksThenTheRest) {
    MessageBoxRecorder boxes;
    EnterNew(0);
    const auto image = Image(600); // 300 words
    EXPECT_EQ(TransferToNewBootloader(Reporter(image)), TransferVerdict::Success);
    EXPECT_EQ(fresh->DataRequestSizes(), (std::vector<int>{128, 128, 44}));
    EXPECT_EQ(rec.LastStatus(), "Successful");
    EXPECT_EQ(fresh->Flash(), Padded(image));
    EXPECT_TRUE(
        rec.HasLog("The Bootloader version number is V0, and this version of the firmware only supports overall "
                   "transfers."));
    EXPECT_EQ(rec.counted, 1);
    EXPECT_EQ(boot->State(), sim::BootState::Running);
    EXPECT_EQ(boxes.Count(), 0);

    // A count that is a multiple of 128 sends no empty request.
    EnterNew(0);
    TransferToNewBootloader(Reporter(Image(512)));
    EXPECT_EQ(fresh->DataRequestSizes().back(), 128);
    EXPECT_EQ(fresh->DataRequestSizes().size(), 5u);
}

TEST_F(SerialTransfer, NewBootloaderSegments) {
    MessageBoxRecorder boxes;
    struct Case {
        std::size_t bytes;
        int segments;
    } cases[] = {{0x20000, 1}, {0x20000 + 8, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EnterNew(1);
        const auto image = Image(c.bytes, static_cast<int>(c.bytes));
        TransferToNewBootloader(Reporter(image));
        EXPECT_EQ(rec.LastStatus(), "Successful");
        EXPECT_EQ(fresh->Flash(), Padded(image));
        EXPECT_TRUE(rec.HasLog("The firmware is sent in segments of " + std::to_string(c.segments) + "."));
        EXPECT_EQ(drive.Register(NewBoot::SegmentCount), c.segments);
    }
    // The second segment of the last case was 8 bytes, its size written before its data.
    EXPECT_EQ(drive.Register(NewBoot::SegmentSizeLow), 8);
    EXPECT_EQ(drive.Register(NewBoot::SegmentSizeHigh), 0);
    EXPECT_EQ(fresh->DataRequestSizes().back(), 4);
}

// Each command word (begin, end, a segment's three steps; erase, begin, end and the state's
// acknowledgement of every station) is acted on as the bootloader takes it. One that acts on
// them only 250 ms after they came, beyond the two reply waits after which a value's write goes
// again, takes each once in every kind of transfer, and the builds go through.
TEST_F(SerialTransfer, CommandWordsAnsweredLateAreActedOnOnce) {
    MessageBoxRecorder boxes;
    const int lateMs = 250;
    ASSERT_GT(std::chrono::milliseconds(lateMs), 2 * ReplyWait);
    sim::BootloaderFaults faults;
    faults.lateCommandMs = lateMs;
    using Command = std::pair<std::uint16_t, std::uint16_t>;
    // Frames of each command word that reached the drive, by station (a bootloader busy erasing
    // drops what comes meanwhile).
    std::mutex mutex;
    std::map<int, std::map<Command, int>> frames;
    drive.SetRequestObserver([&](const sim::Request& r) {
        if (r.function != 6)
            return;
        std::lock_guard lock(mutex);
        ++frames[r.station][{r.Word(1), r.Word(3)}];
    });
    auto framesOf = [&](int station, const Command& c) {
        std::lock_guard lock(mutex);
        return frames[station][c];
    };
    auto backInItsFirmware = [&] {
        for (int i = 0; i < 400 && boot->State() != sim::BootState::Running; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };

    // New bootloader, whole, then in two segments.
    for (int version : {0, 1}) {
        SCOPED_TRACE(version);
        backInItsFirmware();
        EnterNew(version);
        fresh->SetFaults(faults);
        std::vector<Command> commands = {{NewBoot::Begin, 1}, {NewBoot::End, 1}};
        for (std::uint16_t segment : {0, 1})
            for (std::uint16_t step : {1, 2, 3})
                commands.emplace_back(NewBoot::SegmentCommand, static_cast<std::uint16_t>(segment * 256 + step));
        std::map<Command, int> before, framesBefore;
        for (const Command& c : commands) {
            before[c] = fresh->Commands(c.first, c.second);
            framesBefore[c] = framesOf(0, c);
        }
        const auto image = version == 0 ? Image(600, 6) : Image(0x20000 + 8, 5);
        EXPECT_EQ(TransferToNewBootloader(Reporter(image)), TransferVerdict::Success);
        EXPECT_EQ(fresh->Flash(), Padded(image));
        for (const Command& c : commands) {
            const bool sent = c.first != NewBoot::SegmentCommand || version == 1;
            EXPECT_EQ(fresh->Commands(c.first, c.second), before[c] + (sent ? 1 : 0))
                << std::hex << c.first << " " << c.second;
            EXPECT_EQ(framesOf(0, c), framesBefore[c] + (sent ? 1 : 0)) << std::hex << c.first << " " << c.second;
        }
    }

    // Old bootloader, single and two-part.
    const Command oldCommands[] = {
        {OldBoot::Erase, 1}, {OldBoot::Begin, 1}, {OldBoot::End, 1}, {OldBoot::State, 0}, {OldBoot::State, 2}};
    for (bool twoPart : {false, true}) {
        SCOPED_TRACE(twoPart);
        backInItsFirmware();
        EnterOld(twoPart ? TwoPartSeries : 11);
        old->SetFaults(faults);
        std::map<int, std::map<Command, int>> before, framesBefore;
        for (int station : {0, 2, 3, 4}) {
            for (const Command& c : oldCommands) {
                before[station][c] = old->Commands(station, c.first, c.second);
                framesBefore[station][c] = framesOf(station, c);
            }
        }
        const auto first = Image(3000, 3), second = Image(2048, 4);
        if (twoPart) {
            EXPECT_EQ(TransferTwoPartToOldBootloader(Reporter(first, second)), TransferVerdict::Success);
            EXPECT_EQ(old->Flash(0), Padded(second));
        } else {
            EXPECT_EQ(TransferToOldBootloader(Reporter(first)), TransferVerdict::Success);
            EXPECT_EQ(old->Flash(0), Padded(first));
        }
        for (int station : {0, 2, 3, 4}) {
            for (const Command& c : oldCommands) {
                // Station 0 reports its state 1 and is answered 2; the others 3, answered 0.
                const bool sent =
                    (station == 0 || twoPart) && (c.first != OldBoot::State || (c.second == 2) == (station == 0));
                EXPECT_EQ(old->Commands(station, c.first, c.second), before[station][c] + (sent ? 1 : 0))
                    << "station " << station << " " << std::hex << c.first << " " << c.second;
                EXPECT_EQ(framesOf(station, c), framesBefore[station][c] + (sent ? 1 : 0))
                    << "station " << station << " " << std::hex << c.first << " " << c.second;
            }
        }
    }
    drive.SetRequestObserver({});
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(SerialTransfer, SegmentVerdictsAreRetriedFiveTimesWithAFreshCounterPerSegment) {
    MessageBoxRecorder boxes;
    const auto image = Image(0x20000 + 64);
    // Four rejections, then accepted: the next segment starts at attempt 1.
    EnterNew(1);
    sim::BootloaderFaults faults;
    faults.rejectSegmentVerdicts = 4;
    fresh->SetFaults(faults);
    TransferToNewBootloader(Reporter(image));
    EXPECT_EQ(rec.LastStatus(), "Successful") << ::testing::PrintToString(rec.log);
    EXPECT_TRUE(rec.HasLog("0 segment 4 check failed to receive."));
    EXPECT_TRUE(rec.HasLog("0 section 5 resend."));
    EXPECT_TRUE(rec.HasLog("1 segment 1 times in transmission"));
    EXPECT_EQ(fresh->SegmentStarts(0), 5);

    // Five rejections: "Failed" after the fifth.
    rec.log.clear();
    EnterNew(1);
    faults.rejectSegmentVerdicts = 5;
    fresh->SetFaults(faults);
    TransferToNewBootloader(Reporter(image));
    EXPECT_EQ(rec.LastStatus(), "Failed");
    EXPECT_TRUE(rec.HasLog("0 segment 5 check failed to receive."));
    EXPECT_FALSE(rec.HasLog("0 section 6 resend."));
    EXPECT_FALSE(rec.HasLog("1 segment 1 times in transmission"));
    EXPECT_EQ(boot->State(), sim::BootState::NewBootloader); // stays for another try
}

TEST_F(SerialTransfer, ACorruptedBlockIsCaughtByTheDrive) {
    MessageBoxRecorder boxes;
    // Segmented: the segment's verdict rejects it and the resend goes through.
    EnterNew(1);
    sim::BootloaderFaults faults;
    faults.corruptWord = 77;
    fresh->SetFaults(faults);
    const auto image = Image(5000);
    TransferToNewBootloader(Reporter(image));
    EXPECT_TRUE(rec.HasLog("0 segment 1 check failed to receive."));
    EXPECT_EQ(rec.LastStatus(), "Successful");
    EXPECT_EQ(fresh->Flash(), Padded(image));

    // Whole: the final check fails, with the drive's code, and no success is shown.
    rec.status.clear();
    EnterNew(0);
    fresh->SetFaults(faults);
    boxes.Expect("Slave error code:1  Error in firmware validation received from the station.");
    boxes.Expect("Firmware update failed.");
    TransferToNewBootloader(Reporter(image));
    boxes.VerifyAllShown();
    EXPECT_EQ(rec.LastStatus(), "Failure");
    EXPECT_EQ(std::count(rec.status.begin(), rec.status.end(), "Successful"), 0);
    EXPECT_EQ(boot->State(), sim::BootState::NewBootloader);
}

TEST_F(SerialTransfer, NewBootloaderStateFaults) {
    MessageBoxRecorder boxes;
    const auto image = Image(1000);
    struct Case {
        sim::BootloaderFaults faults;
        int version;
        const char* status;
        const char* logLine;
        std::vector<std::string> boxes;
    };
    sim::BootloaderFaults notReady, stuck, flash, busy;
    notReady.notReady = true;
    stuck.stuckState = true;
    flash.flashFault = true;
    busy.busyVerdict = true;
    const Case cases[] = {
        {notReady, 1, "Failed", "The read state of 0x2796 is not received by the slave station.", {}},
        {busy, 1, "Failed", "From the stand busy", {}},
        {flash,
         1,
         "Failure",
         nullptr,
         {"Slave error code:2  Error writing firmware validation from slave station.", "Firmware update failed."}},
        // A state that never ends is bounded and takes the failure path.
        {stuck, 0, "Failure", nullptr, {"Slave error code:0  ", "Firmware update failed."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        rec.log.clear();
        rec.status.clear();
        EnterNew(c.version);
        fresh->SetFaults(c.faults);
        for (const auto& text : c.boxes)
            boxes.Expect(text);
        TransferToNewBootloader(Reporter(image));
        boxes.VerifyAllShown();
        EXPECT_EQ(rec.LastStatus(), c.status);
        if (c.logLine) {
            EXPECT_TRUE(rec.HasLog(c.logLine));
        }
    }
}

TEST_F(SerialTransfer, OldBootloaderSingleTransfer) {
    MessageBoxRecorder boxes;
    EnterOld();
    DriveOnline = true;
    const auto image = Image(4096 + 6);
    EXPECT_EQ(TransferToOldBootloader(Reporter(image)), TransferVerdict::Success);
    EXPECT_EQ(rec.LastStatus(), "Success");
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(old->Flash(0), Padded(image));
    EXPECT_EQ(old->EraseRequests(0), 1);
    const auto sizes = old->DataRequestSizes(0);
    EXPECT_EQ(sizes.back(), static_cast<int>(Padded(image).size() / 2 % 128));
    EXPECT_EQ(rec.percent.back(), 100);
    EXPECT_EQ(boxes.Count(), 0);

    // An erase that never completes stops before any data.
    EnterOld();
    sim::BootloaderFaults faults;
    faults.flashFault = true;
    old->SetFaults(faults);
    boxes.Expect("Detect Flash failure");
    TransferToOldBootloader(Reporter(image));
    boxes.VerifyAllShown();
    EXPECT_EQ(old->DataRequestSizes(0).size(), sizes.size());
}

TEST_F(SerialTransfer, OldBootloaderTwoPartTransfer) {
    MessageBoxRecorder boxes;
    EnterOld(TwoPartSeries);
    const auto first = Image(3000, 3), second = Image(2048, 4);
    EXPECT_EQ(TransferTwoPartToOldBootloader(Reporter(first, second)), TransferVerdict::Success);
    EXPECT_EQ(rec.LastStatus(), "Successful");
    for (int station : {2, 3, 4})
        EXPECT_EQ(old->Flash(station), Padded(first)) << station;
    EXPECT_EQ(old->Flash(0), Padded(second));
    EXPECT_EQ(rec.percent, (std::vector<int>{5, 25, 45, 65, 75, 100}));
    EXPECT_EQ(rec.counted, 1);

    // Station 3 fails its erase: stations 4 and 0 are never touched.
    rec.percent.clear();
    for (int i = 0; i < 200 && boot->State() != sim::BootState::Running; ++i) // back in its firmware
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EnterOld(TwoPartSeries);
    int before[5];
    for (int st : {0, 2, 3, 4})
        before[st] = old->EraseRequests(st);
    sim::BootloaderFaults faults;
    faults.eraseFailStation = 3;
    old->SetFaults(faults);
    boxes.Expect("Failed to erase Flash.");
    TransferTwoPartToOldBootloader(Reporter(first, second));
    boxes.VerifyAllShown();
    EXPECT_EQ(rec.LastStatus(), "Failure");
    EXPECT_EQ(old->EraseRequests(2), before[2] + 1);
    EXPECT_EQ(old->EraseRequests(3), before[3] + 1);
    EXPECT_EQ(old->EraseRequests(4), before[4]);
    EXPECT_EQ(old->EraseRequests(0), before[0]);
}

TEST_F(SerialTransfer, TwoPartStationWhoseStateNeverEndsIsReportedAsAFailure) {
    MessageBoxRecorder boxes;
    EnterOld(TwoPartSeries);
    // A bit flipped in station 2's data fails its checksum, so its state never reads 1 or 3.
    sim::BootloaderFaults faults;
    faults.corruptWord = 10;
    old->SetFaults(faults);
    boxes.Expect("Firmware update failed", IDOK, ApplicationTitle);
    TransferTwoPartToOldBootloader(Reporter(Image(3000, 3), Image(2048, 4)));
    boxes.VerifyAllShown();
    EXPECT_EQ(rec.LastStatus(), "Failure");
    EXPECT_TRUE(old->Flash(2).empty());
    for (int station : {3, 4, 0})
        EXPECT_EQ(old->EraseRequests(station), 0) << station;
    EXPECT_EQ(std::count(rec.status.begin(), rec.status.end(), "Successful"), 0);
}

TEST_F(SerialTransfer, TwoPartWhoseSecondPartFailsItsCheckTouchesNoStation) {
    MessageBoxRecorder boxes;
    EnterOld(TwoPartSeries);
    TransferReporter r = Reporter(Image(3000, 3), Image(2048, 4));
    // The second part fails its fetch or its stored checksum (the reporter has shown why).
    r.prepare = [](FirmwarePart part, PreparedFirmware& image) {
        if (part == FirmwarePart::Second)
            return ImageOutcome::Refused;
        image = Prepared(Image(3000, 3));
        return ImageOutcome::Ready;
    };
    const int requestsBefore = drive.RequestCount();
    TransferTwoPartToOldBootloader(r);
    EXPECT_EQ(drive.RequestCount(), requestsBefore); // nothing went on the line
    for (int station : {2, 3, 4, 0}) {
        EXPECT_EQ(old->EraseRequests(station), 0) << station;
        EXPECT_TRUE(old->DataRequestSizes(station).empty()) << station;
    }
    EXPECT_EQ(rec.counted, 1);
    EXPECT_EQ(boxes.Count(), 0);
}

TEST_F(SerialTransfer, PowerLossThenDetectAndUpdateAgain) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    const auto image = Image(3000);
    for (bool newOne : {true, false}) {
        SCOPED_TRACE(newOne);
        // Longer than a write's sends: 8, each listened after for two reply waits.
        TransferThroughAPowerLoss(newOne, LinkAttempts * 2 * ReplyWait + std::chrono::milliseconds(100), image);
        const int shown = boxes.Count();
        EXPECT_GE(shown, 1); // the link-result text
        EXPECT_EQ(std::count(rec.status.begin(), rec.status.end(), "Successful") +
                      std::count(rec.status.begin(), rec.status.end(), "Success"),
                  0);
        // The drive is back in its bootloader once it answers again: detected again, the same
        // build goes through.
        WaitForTheDriveBack();
        ASSERT_FALSE(drive.CurrentFaults().silent);
        DetectionState state;
        SerialDetectionHooks hooks;
        hooks.runConnectionDialog = [] { return static_cast<int>(IDCANCEL); };
        SelectedPortIndex = 5;
        PortList.Set({Port});
        ASSERT_EQ(DetectSerialBootloader(state, hooks), SerialDetectionOutcome::Detected);
        if (newOne) {
            TransferToNewBootloader(Reporter(image));
            EXPECT_EQ(rec.LastStatus(), "Successful");
            EXPECT_EQ(fresh->Flash(), Padded(image));
        } else {
            TransferToOldBootloader(Reporter(image));
            EXPECT_EQ(rec.LastStatus(), "Success");
            EXPECT_EQ(old->Flash(0), Padded(image));
        }
    }
}

// A power loss the write's own sends outlast (0.9 s against 8 sends of two 80 ms waits): the
// drive comes back in its bootloader with what it had received gone and takes a resend. The new
// bootloader's segment verdict refuses the segment it lost and the segment goes again, so the
// flash ends whole; the old one lost its erase with the power and the transfer ends failed.
// Neither shows success for a wrong flash.
TEST_F(SerialTransfer, APowerLossAWritesSendsOutlastEndsWholeOrFailed) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    const auto image = Image(3000);
    const std::chrono::milliseconds silence{900};
    ASSERT_LT(silence, LinkAttempts * 2 * ReplyWait);
    for (bool newOne : {true, false}) {
        SCOPED_TRACE(newOne);
        TransferThroughAPowerLoss(newOne, silence, image);
        if (newOne) {
            EXPECT_EQ(rec.LastStatus(), "Successful");
            EXPECT_EQ(fresh->Flash(), Padded(image));
            EXPECT_FALSE(boxes.Saw("Firmware update failed"));
        } else {
            EXPECT_EQ(std::count(rec.status.begin(), rec.status.end(), "Success"), 0);
            EXPECT_TRUE(boxes.Saw("Firmware update failed"));
        }
        WaitForTheDriveBack();
    }
}

TEST_F(SerialTransfer, UnplugMidTransferIsAnAbnormalLine) {
    MessageBoxRecorder boxes;
    EnterNew(0);
    sim::Faults faults;
    faults.answersBeforeSilence = 12;
    drive.SetFaults(faults);
    SerialCalls().flush = [](int, int) {
        errno = EIO;
        return -1;
    };
    boxes.Expect("Abnormal serial communication.", IDOK, "Hint");
    TransferToNewBootloader(Reporter(Image(4000)));
    ResetSerialCalls();
    boxes.VerifyAllShown();
    EXPECT_FALSE(PortOpen);
    EXPECT_TRUE(rec.LastStatus() != "Successful");
}

namespace {
// Pulls the adapter when the first request the predicate picks arrives; that request is never
// answered.
class PullAt : public sim::Behaviour {
public:
    explicit PullAt(std::function<bool(const sim::Request&)> at) : at_(std::move(at)) {}
    std::optional<sim::Answer> Handle(sim::SimDrive& drive, const sim::Request& r) override {
        if (!drive.Unplugged() && !at_(r))
            return std::nullopt;
        drive.Unplug();
        return sim::Answer{{}, sim::Check::Crc, true};
    }

private:
    std::function<bool(const sim::Request&)> at_;
};

bool WriteOf(const sim::Request& r, std::uint16_t reg, int value = -1) {
    return r.function == 6 && r.Word(1) == reg && (value < 0 || r.Word(3) == value);
}

struct PullCase {
    const char* name;
    bool newBootloader;
    int version;
    std::function<bool(const sim::Request&)> at;
    const char* box;
};

void PrintTo(const PullCase& c, std::ostream* os) {
    *os << c.name;
}

class SerialTransferPull : public SerialTransfer, public ::testing::WithParamInterface<PullCase> {};
} // namespace

// The far end of the line goes away mid-transfer: the download's lost-link path (its box, the
// port closed, the main view told), never a write or read error of a live line.
TEST_P(SerialTransferPull, TheFarEndGoneIsALostLink) {
    const PullCase& c = GetParam();
    constexpr WindowHandle View = 61;
    MainViewWindow = View;
    DefaultRecordingBackend().Clear();
    MessageBoxRecorder boxes;
    if (c.newBootloader)
        EnterNew(c.version);
    else
        EnterOld();
    drive.AddBehaviour(std::make_shared<PullAt>(c.at));
    boxes.Expect(c.box, IDOK, "Hint");
    const std::vector<std::uint8_t> image = Image(4000);
    if (c.newBootloader)
        TransferToNewBootloader(Reporter(image));
    else
        TransferToOldBootloader(Reporter(image));
    boxes.VerifyAllShown();
    EXPECT_TRUE(drive.Unplugged());
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DriveLinkDevicePath(), "") << "the port stays open on a dead line";
    int lost = 0;
    for (const auto& e : DefaultRecordingBackend().Take())
        if (e.target == View && e.message.message == WM_CONNECTION_STATE && e.message.wParam == 0 &&
            e.message.lParam == 1)
            ++lost;
    EXPECT_EQ(lost, 1) << "the status bar must turn red";
    EXPECT_NE(rec.LastStatus(), "Successful");
    EXPECT_NE(rec.LastStatus(), "Success");
    EXPECT_FALSE(rec.HasLog("Failed to read 0x2793, transmission completed."));
    MainViewWindow = NoWindow;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SerialTransferPull,
    ::testing::Values(PullCase{"SegmentTransmissionCompleted", true, 1,
                               [](const sim::Request& r) { return WriteOf(r, NewBoot::SegmentCommand, 3); },
                               "Abnormal serial communication."},
                      PullCase{"WholeTransferDataBlock", true, 0,
                               [](const sim::Request& r) { return r.function == 16 && r.Word(1) == NewBoot::Data; },
                               "Abnormal serial communication."},
                      PullCase{"OldBootloaderDataBlock", false, 0,
                               [](const sim::Request& r) { return r.function == 16 && r.Word(1) == OldBoot::Data; },
                               "Abnormal serial communication."},
                      PullCase{"OldBootloaderStatePoll", false, 0,
                               [](const sim::Request& r) { return r.function == 3 && r.Word(1) == OldBoot::State; },
                               "Abnormal serial communication"}),
    [](const ::testing::TestParamInfo<PullCase>& info) { return std::string(info.param.name); });

// The log says what happened to the image: a build the server did not give, or one that came
// and was refused by its check (the refusal's box is the window's). A refused image leaves the
// "Failure" verdict in the status line, since the log's last line tells only of the fetch.
TEST_F(SerialTransfer, TheLogTellsAFailedFetchFromARefusedImage) {
    struct Case {
        ImageOutcome outcome;
        const char* logLine;
        const char* notLogged;
        const char* status;
    } cases[] = {
        {ImageOutcome::NotFetched, "Failed to download firmware from server.",
         "Firmware downloaded successfully from server.", ""},
        {ImageOutcome::Refused, "Firmware downloaded successfully from server.",
         "Failed to download firmware from server.", "Failure"},
    };
    EnterNew(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logLine);
        rec.log.clear();
        rec.status.clear();
        TransferReporter r = Reporter(Image(1000));
        r.prepare = [&](FirmwarePart, PreparedFirmware&) { return c.outcome; };
        EXPECT_EQ(TransferToNewBootloader(r), TransferVerdict::Failure);
        EXPECT_TRUE(rec.HasLog(c.logLine));
        EXPECT_FALSE(rec.HasLog(c.notLogged));
        EXPECT_EQ(rec.LastStatus(), c.status);
        EXPECT_EQ(rec.counted, 0);
        EXPECT_EQ(fresh->Flash().size(), 0u);
    }
}

// Every end of the old bootloader's transfers that is not a success leaves "Failure" in the
// status line, never the text of the step it stopped in.
TEST_F(SerialTransfer, OldBootloaderEndsLeaveAVerdictInTheStatusLine) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    struct Case {
        const char* name;
        bool twoPart;
        std::function<void(TransferReporter&)> arrange;
    } cases[] = {
        {"fetch failed", false,
         [](TransferReporter& r) {
             r.prepare = [](FirmwarePart, PreparedFirmware&) { return ImageOutcome::NotFetched; };
         }},
        {"erase never completes", false,
         [this](TransferReporter&) {
             sim::BootloaderFaults f;
             f.flashFault = true;
             old->SetFaults(f);
         }},
        {"write refused by the drive", false,
         [this](TransferReporter&) {
             sim::Faults f;
             f.exceptionCode = 4;
             drive.SetFaults(f);
         }},
        {"second part fetch failed", true,
         [](TransferReporter& r) {
             r.prepare = [](FirmwarePart part, PreparedFirmware& image) {
                 if (part != FirmwarePart::First)
                     return ImageOutcome::NotFetched;
                 image = Prepared(Image(100));
                 return ImageOutcome::Ready;
             };
         }},
        {"two-part write refused", true,
         [this](TransferReporter&) {
             sim::Faults f;
             f.exceptionCode = 4;
             drive.SetFaults(f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EnterOld(c.twoPart ? TwoPartSeries : 11);
        rec.status.clear();
        TransferReporter r = Reporter(Image(1000), Image(500));
        c.arrange(r);
        const TransferVerdict verdict = c.twoPart ? TransferTwoPartToOldBootloader(r) : TransferToOldBootloader(r);
        EXPECT_EQ(verdict, TransferVerdict::Failure);
        EXPECT_EQ(rec.LastStatus(), "Failure");
        drive.SetFaults({});
        old->SetFaults({});
    }
}
