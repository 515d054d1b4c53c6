/*
 * Simulates two firmware bootloaders on top of the drive's register memory. NewBootloaderSim lets
 * command writes reach register memory and reacts to them in OnRegisterWritten, while Handle
 * collects the data words, in segments when the version register's high byte is set. Its end
 * command checks length and byte sum, and after writingTime_ it stores the image or an error
 * state, then restarts the drive. OldBootloaderSim answers its register block itself and keeps
 * registers, data and flash per station. Both apply the configured faults to the data stream and
 * can fall silent for a while by switching the drive's faults.
 */
#include "SerialBootloaders.h"

#include <thread>

#include "firmware/BootloaderProtocol.h"

namespace sim {

namespace {
constexpr std::uint8_t IllegalDataAddress = 2;

// The word count comes from the request. A frame too short for that count yields no words at all,
// not a partial list.
std::vector<std::uint16_t> Words(const Request& r) {
    std::vector<std::uint16_t> words;
    const std::size_t count = r.Word(3);
    if (r.frame.size() < 7 + 2 * count)
        return words;
    for (std::size_t i = 0; i < count; ++i)
        words.push_back(static_cast<std::uint16_t>(r.frame[7 + 2 * i] << 8 | r.frame[8 + 2 * i]));
    return words;
}

Answer Echo(const Request& r) {
    Answer a;
    a.body.assign(r.frame.begin(), r.frame.begin() + 6);
    return a;
}

// The drive's own check: the 32-bit sum of every byte it received.
std::uint32_t ByteSum(const std::vector<std::uint16_t>& words) {
    std::uint32_t sum = 0;
    for (std::uint16_t w : words)
        sum += static_cast<std::uint32_t>((w & 0xFF) + (w >> 8));
    return sum;
}

std::vector<std::uint8_t> ImageBytes(const std::vector<std::uint16_t>& words) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(words.size() * 2);
    for (std::uint16_t w : words) {
        // The low byte comes first: 0x1234 becomes 0x34, 0x12 in the image.
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

std::uint32_t Pair(SimDrive& drive, std::uint16_t low) {
    // low holds the lower 16 bits and the register after it the upper 16.
    return drive.Register(low) | static_cast<std::uint32_t>(drive.Register(low + 1)) << 16;
}

bool IsNewCommand(std::uint16_t reg, std::uint16_t word) {
    // Every word written to the segment command counts, since its bytes carry the segment number
    // and the step.
    return ((reg == NewBoot::Begin || reg == NewBoot::End) && word == 1) || reg == NewBoot::SegmentCommand;
}

bool IsOldCommand(std::uint16_t reg, std::uint16_t word) {
    return ((reg == OldBoot::Erase || reg == OldBoot::Begin || reg == OldBoot::End) && word == 1) ||
           (reg == OldBoot::State && (word == 2 || word == 0));
}

int Count(const std::map<std::pair<std::uint16_t, std::uint16_t>, int>& counts, std::uint16_t reg, std::uint16_t word) {
    const auto it = counts.find({reg, word});
    return it == counts.end() ? 0 : it->second;
}
} // namespace

bool ParseBootloaderFault(const std::string& text, BootloaderFaults& faults) {
    const std::size_t eq = text.find('=');
    const std::string name = text.substr(0, eq);
    int number = -1;
    if (eq != std::string::npos) {
        const std::string digits = text.substr(eq + 1);
        // A limit of nine digits keeps stoi within int. An empty, signed or non-digit number is
        // refused.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        number = std::stoi(digits);
    }
    // A flag name must come without a number and a numbered name with one. Unknown names and
    // mismatches return false and leave faults unchanged.
    const bool flag = eq == std::string::npos;
    if (name == "busy-verdict" && flag)
        faults.busyVerdict = true;
    else if (name == "flash-fault" && flag)
        faults.flashFault = true;
    else if (name == "stuck-state" && flag)
        faults.stuckState = true;
    else if (name == "not-ready" && flag)
        faults.notReady = true;
    else if (name == "reject-segments" && !flag)
        faults.rejectSegmentVerdicts = number;
    else if (name == "corrupt-word" && !flag)
        faults.corruptWord = number;
    else if (name == "power-loss-after" && !flag)
        faults.powerLossAfterWords = number;
    else if (name == "erase-fail-station" && !flag)
        faults.eraseFailStation = number;
    else if (name == "late-commands" && !flag)
        faults.lateCommandMs = number;
    else
        return false;
    return true;
}

void NewBootloaderSim::SetWritingTime(std::chrono::milliseconds t) {
    std::lock_guard lock(mutex_);
    writingTime_ = t;
}

void NewBootloaderSim::SetFaults(const BootloaderFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
    // Resetting the word count makes corruptWord and powerLossAfterWords count from the next data
    // word.
    wordsSeen_ = 0;
}

std::vector<std::uint8_t> NewBootloaderSim::Flash() const {
    std::lock_guard lock(mutex_);
    return flash_;
}

int NewBootloaderSim::SegmentStarts(int segment) const {
    std::lock_guard lock(mutex_);
    auto it = segmentStarts_.find(segment);
    return it == segmentStarts_.end() ? 0 : it->second;
}

std::vector<int> NewBootloaderSim::DataRequestSizes() const {
    std::lock_guard lock(mutex_);
    return requestSizes_;
}

int NewBootloaderSim::Commands(std::uint16_t reg, std::uint16_t word) const {
    std::lock_guard lock(mutex_);
    return Count(commands_, reg, word);
}

bool NewBootloaderSim::Active() const { return boot_->State() == BootState::NewBootloader; }

void NewBootloaderSim::PowerLoss(SimDrive& drive) {
    Faults before = drive.CurrentFaults();
    Faults quiet = before;
    quiet.silent = true;
    drive.SetFaults(quiet);
    // Handle calls this with mutex_ held. Disarming powerLossAfterWords makes the loss happen only
    // once per SetFaults.
    faults_.powerLossAfterWords = -1;
    received_.clear();
    segment_.clear();
    committed_.clear();
    flash_.clear(); // what was half written is no firmware
    // After powerLossSilence the drive answers again and is back in the bootloader, with all
    // received data gone.
    drive.Schedule(faults_.powerLossSilence, [this, &drive, before] {
        drive.SetFaults(before);
        boot_->EnterBootloader(drive);
    });
}

std::optional<Answer> NewBootloaderSim::Handle(SimDrive& drive, const Request& request) {
    if (Active() && request.function == 6 && IsNewCommand(request.Word(1), request.Word(3))) {
        int late = 0;
        {
            std::lock_guard lock(mutex_);
            late = faults_.lateCommandMs;
        }
        // The mutex is held only to read the delay, not during the sleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(late)); // busy before it acts
        return std::nullopt; // the register memory takes it and answers; the bootloader acts on it
    }
    if (!Active() || request.function != 16 || request.Word(1) != NewBoot::Data)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    std::vector<std::uint16_t> words = Words(request);
    requestSizes_.push_back(static_cast<int>(words.size()));
    for (std::uint16_t& w : words) {
        // The word whose running index equals corruptWord gets bit 8 flipped. With corruptWord 0,
        // a first word of 0x1234 becomes 0x1334, so the byte sum is off by one.
        if (wordsSeen_ == faults_.corruptWord)
            w ^= 0x0100;
        ++wordsSeen_;
        // Example: powerLossAfterWords 10 trips at the eleventh word. None of that request's words
        // are kept, and the master gets no answer.
        if (faults_.powerLossAfterWords >= 0 && wordsSeen_ > faults_.powerLossAfterWords) {
            PowerLoss(drive);
            Answer silent;
            silent.silent = true;
            return silent;
        }
    }
    // Without segments the words go straight to the image; with segments they wait in segment_
    // until a completion passes.
    auto& target = segmented_ ? segment_ : received_;
    target.insert(target.end(), words.begin(), words.end());
    return Echo(request);
}

void NewBootloaderSim::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) {
    if (!Active())
        return;
    std::lock_guard lock(mutex_);
    if (IsNewCommand(address, value))
        ++commands_[{address, value}];
    if (address == NewBoot::Begin && value == 1) {
        received_.clear();
        segment_.clear();
        committed_.clear();
        // The version register's high byte chooses segmented transfer for the whole download.
        segmented_ = (drive.Register(NewBoot::Version) >> 8) != 0;
        drive.SetRegister(NewBoot::State, 0);
        return;
    }
    if (address == NewBoot::SegmentCommand) {
        // Example: 0x0203 is segment 2, step 3, the completion.
        const int s = value >> 8, step = value & 0xFF;
        if (step == 1) {
            currentSegment_ = s;
            segment_.clear();
            ++segmentStarts_[s];
        } else if (step == 2) {
            // Step 2 reports readiness as segment << 8 | 1, or segment << 8 | 0 with notReady.
            drive.SetRegister(NewBoot::SegmentState, static_cast<std::uint16_t>(s << 8 | (faults_.notReady ? 0 : 1)));
        } else if (step == 3) {
            // The verdict is 3 when the segment's byte sum equals the pair at SegmentSumLow, else
            // 4. busyVerdict forces 1, and each remaining rejectSegmentVerdicts forces one 4.
            int verdict = ByteSum(segment_) == Pair(drive, NewBoot::SegmentSumLow) ? 3 : 4;
            if (faults_.busyVerdict) {
                verdict = 1;
            } else if (faults_.rejectSegmentVerdicts > 0) {
                --faults_.rejectSegmentVerdicts;
                verdict = 4;
            }
            // A completion the master sent again (its answer came late) takes the segment once.
            if (verdict == 3 && committed_.insert(s).second)
                received_.insert(received_.end(), segment_.begin(), segment_.end());
            // Segment 2 leaves 0x0203 in the segment state when it passes and 0x0204 when it
            // fails.
            drive.SetRegister(NewBoot::SegmentState, static_cast<std::uint16_t>(s << 8 | verdict));
        }
        return;
    }
    if (address == NewBoot::End && value == 1) {
        // The pair at LengthLow is compared with the number of received words, not with the
        // image's byte count.
        const bool whole = received_.size() == Pair(drive, NewBoot::LengthLow) &&
                           ByteSum(received_) == Pair(drive, NewBoot::SumLow);
        // State 3 stands until the scheduled outcome replaces it.
        drive.SetRegister(NewBoot::State, 3);
        const auto image = ImageBytes(received_);
        // The faults are copied now, so a SetFaults during writing does not change this run's
        // outcome.
        const BootloaderFaults faults = faults_;
        drive.Schedule(writingTime_, [this, &drive, whole, image, faults] {
            std::lock_guard inner(mutex_);
            if (faults.stuckState) {
                drive.SetRegister(NewBoot::State, 0);
            } else if (faults.flashFault || !whole) {
                // Error code 2 marks the flash fault and 1 a length or sum mismatch; state 6 ends
                // both cases.
                drive.SetRegister(NewBoot::ErrorCode, faults.flashFault ? 2 : 1);
                drive.SetRegister(NewBoot::State, 6);
            } else {
                flash_ = image;
                drive.SetRegister(NewBoot::State, 5);
                // One more writingTime_ later, the identification register takes the running value
                // and the drive restarts out of the bootloader.
                drive.Schedule(writingTime_, [this, &drive] {
                    drive.SetRegister(IdentificationRegister, RunningIdentification());
                    boot_->Restart(drive);
                });
            }
        });
    }
}

void OldBootloaderSim::SetFlashKind(int kind) {
    std::lock_guard lock(mutex_);
    flashKind_ = kind;
}

void OldBootloaderSim::SetEraseTime(std::chrono::milliseconds t) {
    std::lock_guard lock(mutex_);
    eraseTime_ = t;
}

void OldBootloaderSim::SetFaults(const BootloaderFaults& faults) {
    std::lock_guard lock(mutex_);
    faults_ = faults;
    wordsSeen_ = 0;
}

std::vector<std::uint8_t> OldBootloaderSim::Flash(int station) const {
    std::lock_guard lock(mutex_);
    auto it = stations_.find(station);
    return it == stations_.end() ? std::vector<std::uint8_t>{} : it->second.flash;
}

int OldBootloaderSim::EraseRequests(int station) const {
    std::lock_guard lock(mutex_);
    auto it = stations_.find(station);
    return it == stations_.end() ? 0 : it->second.eraseRequests;
}

std::vector<int> OldBootloaderSim::DataRequestSizes(int station) const {
    std::lock_guard lock(mutex_);
    auto it = stations_.find(station);
    return it == stations_.end() ? std::vector<int>{} : it->second.requestSizes;
}

int OldBootloaderSim::Commands(int station, std::uint16_t reg, std::uint16_t word) const {
    std::lock_guard lock(mutex_);
    auto it = stations_.find(station);
    return it == stations_.end() ? 0 : Count(it->second.commands, reg, word);
}

std::optional<Answer> OldBootloaderSim::Handle(SimDrive& drive, const Request& request) {
    if (boot_->State() != BootState::OldBootloader)
        return std::nullopt;
    const int station = request.station;
    // Requests for other stations are left to the other behaviours.
    if (station != 0 && station != 2 && station != 3 && station != 4)
        return std::nullopt;
    const std::uint16_t first = request.Word(1);
    const bool inBlock = first >= OldBoot::Erase && first <= OldBoot::FlashKind;
    const bool data = request.function == 16 && first == OldBoot::Data;
    if (!inBlock && !data)
        return station == 0 ? std::nullopt : std::optional<Answer>(SimDrive::Exception(request, IllegalDataAddress));
    if (request.function == 6 && IsOldCommand(first, request.Word(3))) {
        int late = 0;
        {
            std::lock_guard lock(mutex_);
            late = faults_.lateCommandMs;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(late)); // busy before it acts
    }

    std::lock_guard lock(mutex_);
    // The station's state is created on its first request. Stations keep separate registers, data
    // and flash, but share the fault settings and the word count.
    Station& st = stations_[station];
    // Erasing starts once the request and the kind read have both come: the bootloader answers
    // both, then says nothing until the flash is erased.
    auto maybeErase = [&] {
        // The erase request and the kind read may come in either order. The second one starts the
        // erase, and clearing both flags makes it run once.
        if (!st.eraseRequested || !st.kindRead)
            return;
        st.eraseRequested = st.kindRead = false;
        Faults before = drive.CurrentFaults();
        Faults quiet = before;
        quiet.silent = true;
        drive.SetFaults(quiet);
        // A failing erase ends the silence but leaves the erase register at 0, so a master waiting
        // for 2 never sees it.
        const bool fails = faults_.flashFault || faults_.eraseFailStation == station;
        drive.Schedule(eraseTime_, [this, &drive, before, station, fails] {
            drive.SetFaults(before);
            std::lock_guard inner(mutex_);
            if (!fails)
                stations_[station].regs[OldBoot::Erase] = 2;
        });
    };

    if (request.function == 3 || request.function == 4) {
        const std::uint16_t count = request.Word(3);
        Answer a;
        a.body = {request.station, request.function, static_cast<std::uint8_t>(count * 2)};
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::uint16_t reg = static_cast<std::uint16_t>(first + i);
            // FlashKind is answered from flashKind_, not from the station's registers.
            const std::uint16_t v = reg == OldBoot::FlashKind ? static_cast<std::uint16_t>(flashKind_) : st.regs[reg];
            a.body.push_back(static_cast<std::uint8_t>(v >> 8));
            a.body.push_back(static_cast<std::uint8_t>(v & 0xFF));
        }
        // Any read whose range covers FlashKind counts as the kind read, for example one starting
        // one register below it with count 2.
        if (first <= OldBoot::FlashKind && first + count > OldBoot::FlashKind) {
            st.kindRead = true;
            maybeErase();
        }
        return a;
    }
    if (data) {
        std::vector<std::uint16_t> words = Words(request);
        st.requestSizes.push_back(static_cast<int>(words.size()));
        for (std::uint16_t& w : words) {
            if (wordsSeen_ == faults_.corruptWord)
                w ^= 0x0100;
            ++wordsSeen_;
            if (faults_.powerLossAfterWords >= 0 && wordsSeen_ > faults_.powerLossAfterWords) {
                // This clears only this station at once; the scheduled wake then clears every
                // station.
                faults_.powerLossAfterWords = -1;
                st.received.clear();
                st.flash.clear();
                Faults before = drive.CurrentFaults();
                Faults quiet = before;
                quiet.silent = true;
                drive.SetFaults(quiet);
                drive.Schedule(faults_.powerLossSilence, [this, &drive, before] {
                    drive.SetFaults(before);
                    std::lock_guard inner(mutex_);
                    stations_.clear(); // back in the bootloader with nothing erased or written
                });
                Answer silent;
                silent.silent = true;
                return silent;
            }
        }
        st.received.insert(st.received.end(), words.begin(), words.end());
        return Echo(request);
    }
    // Inside the block only function-6 writes are taken here; reads were answered above.
    if (request.function != 6)
        return SimDrive::Exception(request, IllegalDataAddress);
    const std::uint16_t value = request.Word(3);
    st.regs[first] = value;
    if (IsOldCommand(first, value))
        ++st.commands[{first, value}];
    if (first == OldBoot::Erase && value == 1) {
        ++st.eraseRequests;
        // The erase register drops to 0 until a successful erase sets it to 2.
        st.regs[OldBoot::Erase] = 0;
        st.eraseRequested = true;
        maybeErase();
    } else if (first == OldBoot::Begin && value == 1) {
        st.received.clear();
        st.regs[OldBoot::State] = 0;
    } else if (first == OldBoot::End && value == 1) {
        const std::uint32_t length = st.regs[OldBoot::LengthLow] | static_cast<std::uint32_t>(st.regs[OldBoot::LengthHigh]) << 16;
        const std::uint32_t sum = st.regs[OldBoot::SumLow] | static_cast<std::uint32_t>(st.regs[OldBoot::SumHigh]) << 16;
        // On a length or sum mismatch no flash is kept and the state is left unchanged.
        if (st.received.size() == length && ByteSum(st.received) == sum) {
            st.flash = ImageBytes(st.received);
            // Station 0 reports 1 and restarts only after the master writes 2 or 0 to State; the
            // other stations report 3.
            st.regs[OldBoot::State] = station == 0 ? 1 : 3;
        }
    } else if (first == OldBoot::State && station == 0 && (value == 2 || value == 0) && !st.flash.empty()) {
        // Acknowledged: the drive restarts into the firmware it was given.
        drive.Schedule(std::chrono::milliseconds(20), [this, &drive] { boot_->Restart(drive); });
    }
    // Every accepted write is echoed, including plain register writes that trigger nothing.
    return Echo(request);
}

} // namespace sim
