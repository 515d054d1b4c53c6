#include "DriveRestart.h"

#include "core/DriveRestartKeyword.h"

namespace sim {

namespace {
constexpr std::uint16_t LastKeywordRegister = DriveRestartKeywordRegister + DriveRestartKeywordLength - 1;

// Counts a fault down; -1 stays for good.
bool TakeOne(int& count) {
    if (count == 0)
        return false;
    if (count > 0)
        --count;
    return true;
}
} // namespace

bool CarriesRestartKeyword(const Request& request) {
    if (request.function != 16 || request.PduLength() < 6 + 2 * DriveRestartKeywordLength)
        return false;
    if (request.Word(1) != DriveRestartKeywordRegister || request.Word(3) != DriveRestartKeywordLength)
        return false;
    const auto keyword = DriveRestartKeyword();
    for (int i = 0; i < DriveRestartKeywordLength; ++i)
        if (request.Word(static_cast<std::size_t>(6 + 2 * i)) != keyword[static_cast<std::size_t>(i)])
            return false;
    return true;
}

void DriveRestart::SetRebootTime(std::chrono::milliseconds silence) {
    std::lock_guard lock(mutex_);
    silence_ = silence;
    comesBack_ = true;
}

void DriveRestart::NeverComeBack() {
    std::lock_guard lock(mutex_);
    comesBack_ = false;
}

void DriveRestart::LoseKeywords(int frames) {
    std::lock_guard lock(mutex_);
    keywordsToLose_ = frames;
}

void DriveRestart::RefuseKeywords(int frames) {
    std::lock_guard lock(mutex_);
    keywordsToRefuse_ = frames;
}

bool DriveRestart::Rebooting() const {
    std::lock_guard lock(mutex_);
    return rebooting_;
}

int DriveRestart::RestartsSeen() const {
    std::lock_guard lock(mutex_);
    return restarts_;
}

std::optional<Answer> DriveRestart::Handle(SimDrive&, const Request& request) {
    std::lock_guard lock(mutex_);
    keywordArriving_ = CarriesRestartKeyword(request);
    if (keywordArriving_ && TakeOne(keywordsToLose_)) {
        keywordArriving_ = false;
        Answer lost;
        lost.silent = true;
        return lost;
    }
    if (keywordArriving_ && TakeOne(keywordsToRefuse_)) {
        keywordArriving_ = false;
        return SimDrive::Exception(request, 4);
    }
    return std::nullopt; // the register memory takes the write and answers it
}

void DriveRestart::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t) {
    std::lock_guard lock(mutex_);
    if (address != LastKeywordRegister || !keywordArriving_)
        return;
    keywordArriving_ = false;
    rebooting_ = true;
    ++restarts_;
    drive.SetRegister(DriveRestartStatusRegister, 0);
    // Silent at the line, before any behaviour could answer; the answer to this write is
    // already on its way.
    const Faults before = drive.CurrentFaults();
    Faults quiet = before;
    quiet.silent = true;
    drive.SetFaults(quiet);
    if (!comesBack_)
        return;
    drive.Schedule(silence_, [this, &drive, before] {
        std::lock_guard inner(mutex_);
        rebooting_ = false;
        drive.SetFaults(before);
        drive.SetRegister(DriveRestartStatusRegister, 1);
    });
}

} // namespace sim
