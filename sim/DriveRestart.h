#pragma once
// The drive's restart on the keyword (core/DriveRestartKeyword.h): the drive answers the write
// that carries the whole keyword, then reboots. While it reboots it answers nothing; when it is
// back, the restart status register reads 1. A drive that never comes back stays silent.
// The silence is the line's (Faults::silent), so no behaviour answers meanwhile; faults a test
// set before the restart are back afterwards. A keyword may be lost on the line or refused, so
// that a master's retries can be seen. The drive may also take it and reboot before its answer
// goes out (the master hears nothing of a keyword that was taken), answer it late, reboot a
// while after taking it, or answer a while after its reboot before its status register reads 1.
// Each keyword taken restarts it: one taken while a reboot is still to come reboots it again.
#include <chrono>
#include <cstdint>
#include <mutex>

#include "SimDrive.h"

namespace sim {

// True for a write of the whole keyword to its registers.
bool CarriesRestartKeyword(const Request& request);

class DriveRestart : public Behaviour {
public:
    // How long the drive stays silent while it reboots.
    void SetRebootTime(std::chrono::milliseconds silence);
    // The drive goes silent at the restart and never answers again.
    void NeverComeBack();
    // The drive reboots this long after it took the keyword, answering meanwhile (0: at once).
    void SetRebootDelay(std::chrono::milliseconds delay);
    // Once back, the restart status register reads 0 this long before it reads 1.
    void SetStatusDelay(std::chrono::milliseconds delay);

    // The next `frames` frames carrying the keyword never reach the drive (-1: every one).
    void LoseKeywords(int frames);
    // The next `frames` frames carrying the keyword are answered with exception code 4 and
    // restart nothing (-1: every one).
    void RefuseKeywords(int frames);
    // A keyword taken restarts the drive without an answer (false: it answers first, then reboots).
    void TakeKeywordsUnanswered(bool unanswered);
    // A keyword is taken and answered only this long after it came, the drive busy meanwhile
    // (later requests wait in its input); it reboots after the answer.
    void AnswerKeywordsAfter(std::chrono::milliseconds delay);

    bool Rebooting() const;
    int RestartsSeen() const; // keywords taken
    int Reboots() const;      // reboots begun

    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;

private:
    void Reboot(SimDrive& drive); // under mutex_

    mutable std::mutex mutex_;
    std::chrono::milliseconds silence_{2000};
    std::chrono::milliseconds rebootDelay_{0};
    std::chrono::milliseconds statusDelay_{0};
    std::chrono::milliseconds answerDelay_{0};
    bool comesBack_ = true;
    bool keywordArriving_ = false; // the write in hand carries the whole keyword
    int keywordsToLose_ = 0;
    int keywordsToRefuse_ = 0;
    bool unanswered_ = false;
    int pendingBack_ = 0; // reboots whose silence has not ended (one that never comes back stays)
    int reboots_ = 0;
    Faults faultsBefore_; // the line's faults before the reboot, back after it
    int restarts_ = 0;
};

} // namespace sim
