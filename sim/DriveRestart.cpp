#include "DriveRestart.h"

#include "core/DriveRestartKeyword.h"

namespace sim {

namespace {
constexpr std::uint16_t LastKeywordRegister = DriveRestartKeywordRegister + DriveRestartKeywordLength - 1;

bool CarriesKeyword(const Request& request) {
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
} // namespace

void DriveRestart::SetRebootTime(std::chrono::milliseconds silence) {
    std::lock_guard lock(mutex_);
    silence_ = silence;
    comesBack_ = true;
}

void DriveRestart::NeverComeBack() {
    std::lock_guard lock(mutex_);
    comesBack_ = false;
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
    keywordArriving_ = CarriesKeyword(request);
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
