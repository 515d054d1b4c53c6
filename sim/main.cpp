// velmora-drive-sim: a simulated servo drive on a pseudo-terminal.
// Prints "PTY <device path>" once it answers, and keeps answering until SIGTERM or SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "DiagnosticRegisters.h"
#include "DriveRestart.h"
#include "DriveStatus.h"
#include "FirmwareBoot.h"
#include "SerialBootloaders.h"
#include "SimDrive.h"
#include "StandardDrive.h"

namespace {
// Only the signal handler writes this flag, and only main's wait loop reads it. A volatile
// sig_atomic_t is the type a handler may write.
volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) {
    stopRequested = 1;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: velmora-drive-sim [--family CODE] [--link PATH] [--answer-delay MS] [--alarm AXIS=CODE]...\n"
                 "                         [--bootloader KIND] [--boot] [--boot-fault FAULT]...\n"
                 "                         [--late-writes MS] [--reboot-time MS] [--keyword-unanswered]\n"
                 "                         [--keyword-late MS] [--reboot-after MS]\n"
                 "  --family CODE        answer as a drive of this family code (default 20)\n"
                 "  --link PATH          also make PATH a symbolic link to the pty\n"
                 "  --answer-delay MS    answer every request this many ms late, one after another\n"
                 "                       (default 0)\n"
                 "  --alarm AXIS=CODE    the axis (from 1) reports this alarm code (1 to 255)\n"
                 "  --bootloader KIND    the bootloader the drive restarts into: new (default), or\n"
                 "                       old or old:SERIES (series identifier, default 11)\n"
                 "  --boot               start in the bootloader\n"
                 "  --boot-fault FAULT   a fault of the bootloaders, repeatable: reject-segments=N,\n"
                 "                       busy-verdict, flash-fault, corrupt-word=N, power-loss-after=N,\n"
                 "                       stuck-state, not-ready, erase-fail-station=N, late-commands=MS\n"
                 "  --late-writes MS     act on every write at once and answer it this many ms late\n"
                 "  --reboot-time MS     the restart keyword's reboot keeps the drive silent this long\n"
                 "                       (default 2000)\n"
                 "  --keyword-unanswered reboot on the restart keyword before its answer goes out\n"
                 "  --keyword-late MS    take and answer the restart keyword this many ms after it came\n"
                 "  --reboot-after MS    reboot this many ms after taking the restart keyword, answering\n"
                 "                       meanwhile\n");
}

// A count of milliseconds: digits only, up to one hour.
bool Milliseconds(const char* text, int& ms) {
    // The limit of 7 digits keeps std::stoi clear of int overflow before the hour check. For
    // example, "9999999" parses and then fails as above 3600000. Empty or signed text fails, and
    // on a failing number ms has still been written.
    const std::string digits = text;
    if (digits.empty() || digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    ms = std::stoi(digits);
    return ms <= 3600000;
}
} // namespace

// Parses the options, builds the drive with its behaviours, starts it on a pty and waits for a
// signal. It returns 2 on a bad option and 1 when the pty or the link cannot be made.
int main(int argc, char** argv) {
    int family = 20;
    std::string link;
    int answerDelayMs = 0;
    std::vector<std::pair<int, int>> alarms;
    auto boot = std::make_shared<sim::FirmwareBoot>();
    bool startInBoot = false;
    sim::BootloaderFaults bootFaults;
    int lateWritesMs = 0;
    // The value -1 leaves the restart behaviour's own reboot time in force.
    int rebootTimeMs = -1;
    bool keywordUnanswered = false;
    int keywordLateMs = 0;
    int rebootAfterMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--family" && i + 1 < argc) {
            // std::atoi turns text that is not a number into family 0.
            family = std::atoi(argv[++i]);
        } else if (a == "--link" && i + 1 < argc) {
            link = argv[++i];
        } else if (a == "--answer-delay" && i + 1 < argc) {
            // Text that is not a number reads as 0, meaning no delay. Only negative values are
            // refused.
            answerDelayMs = std::atoi(argv[++i]);
            if (answerDelayMs < 0) {
                Usage();
                return 2;
            }
        } else if (a == "--alarm" && i + 1 < argc) {
            int axis = 0, code = 0;
            char rest = 0;
            // The trailing %c catches anything after the code: "2=7x" converts three items and is
            // refused, while "2=7" converts exactly two.
            if (std::sscanf(argv[++i], "%d=%d%c", &axis, &code, &rest) != 2 || axis < 1 || axis > 6 || code < 1 ||
                code > 255) {
                Usage();
                return 2;
            }
            alarms.emplace_back(axis, code);
        } else if (a == "--bootloader" && i + 1 < argc) {
            const std::string kind = argv[++i];
            if (kind == "new") {
                boot->SetBootloader(sim::BootKind::New);
            } else if (kind == "old" || kind.rfind("old:", 0) == 0) {
                // Whatever follows "old:" is read as the series. Plain "old", or "old:" with
                // nothing after it, gives 11.
                const int series = kind.size() > 4 ? std::atoi(kind.c_str() + 4) : 11;
                boot->SetBootloader(sim::BootKind::Old, series);
            } else {
                Usage();
                return 2;
            }
        } else if (a == "--boot") {
            startInBoot = true;
        } else if (a == "--boot-fault" && i + 1 < argc) {
            if (!sim::ParseBootloaderFault(argv[++i], bootFaults)) {
                Usage();
                return 2;
            }
        } else if (a == "--keyword-unanswered") {
            keywordUnanswered = true;
        } else if ((a == "--late-writes" || a == "--reboot-time" || a == "--keyword-late" || a == "--reboot-after") &&
                   i + 1 < argc) {
            // One parser serves four options. ms is bound to the variable the option names, so
            // Milliseconds writes straight into it.
            int& ms = a == "--late-writes"    ? lateWritesMs
                      : a == "--reboot-time"  ? rebootTimeMs
                      : a == "--keyword-late" ? keywordLateMs
                                              : rebootAfterMs;
            if (!Milliseconds(argv[++i], ms)) {
                Usage();
                return 2;
            }
        } else {
            Usage();
            return 2;
        }
    }
    // The handlers are in place before the drive starts, so a signal during setup is still caught
    // by the loop below.
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);

    sim::SimDrive drive;
    const auto restart = sim::BuildStandardDrive(drive, family);
    // Only an explicit --reboot-time overrides, and 0 counts as one.
    if (rebootTimeMs >= 0)
        restart->SetRebootTime(std::chrono::milliseconds(rebootTimeMs));
    restart->TakeKeywordsUnanswered(keywordUnanswered);
    restart->AnswerKeywordsAfter(std::chrono::milliseconds(keywordLateMs));
    restart->SetRebootDelay(std::chrono::milliseconds(rebootAfterMs));
    sim::Faults faults;
    // Without a delay, answersInOrder keeps its value from the default Faults.
    if (answerDelayMs > 0) {
        faults.lateMilliseconds = answerDelayMs;
        faults.answersInOrder = true; // one request after another, as a drive answers
    }
    // Late writes are set whether or not an answer delay was given.
    faults.lateWriteMilliseconds = lateWritesMs;
    drive.SetFaults(faults);
    for (auto [axis, code] : alarms)
        sim::SetAlarmWord(drive, family, axis, static_cast<std::uint16_t>(code));
    // The boot state is added before both bootloader simulations. Both share it, so they see the
    // same chosen bootloader and mode.
    drive.AddBehaviour(boot);
    auto newBootloader = std::make_shared<sim::NewBootloaderSim>(boot);
    auto oldBootloader = std::make_shared<sim::OldBootloaderSim>(boot);
    newBootloader->SetFaults(bootFaults);
    oldBootloader->SetFaults(bootFaults);
    drive.AddBehaviour(newBootloader);
    drive.AddBehaviour(oldBootloader);
    // The bootloader is entered before Start, so the first request already meets it.
    if (startInBoot)
        boot->EnterBootloader(drive);
    drive.SetRealTimePriority(sim::DriveRealTimePriority); // where allowed: a drive keeps its own time
    if (!drive.Start()) {
        // The error text comes from errno as the failed start left it.
        std::fprintf(stderr, "velmora-drive-sim: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    if (!link.empty()) {
        std::error_code ec;
        // Anything already at PATH is removed first, because create_symlink refuses an existing
        // name. A failed removal is ignored here and shows up as the link's error.
        std::filesystem::remove(link, ec);
        std::filesystem::create_symlink(drive.DevicePath(), link, ec);
        if (ec) {
            std::fprintf(stderr, "velmora-drive-sim: cannot link %s: %s\n", link.c_str(), ec.message().c_str());
            return 1;
        }
    }
    // The PTY line is flushed at once, so a parent reading through a pipe sees it without waiting
    // for the process to end.
    std::printf("PTY %s\n", drive.DevicePath().c_str());
    std::fflush(stdout);
    // The flag is checked every 50 ms, so shutdown can follow a signal by up to that long.
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drive.Stop();
    if (!link.empty()) {
        std::error_code ec;
        // The link is removed on a clean exit, and errors are ignored.
        std::filesystem::remove(link, ec);
    }
    return 0;
}
