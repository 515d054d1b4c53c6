/*
 * Derives each family's parameter sections from fixed layout tables and fills them with initial
 * values kept inside the sample ranges. It then installs ParameterDescriptions, which answers
 * description reads, acts on EEPROM-save and factory words written to the command registers, and
 * refuses writes to chosen registers. InitialParameterValue serves both the first fill and the
 * factory reset, so a reset restores the starting values.
 */
#include "ParameterRegisters.h"

#include <algorithm>

#include "AuxiliaryCommands.h"
#include "DriveProfile.h"
#include "SampleParameterRanges.h"

namespace sim {

namespace {
// Axis blocks start at 0x2000, with one 0x800-register block per axis and sections 100 registers
// apart inside a block.
constexpr std::uint16_t AxisBlockStart = 0x2000;
constexpr int AxisBlock = 0x800;
constexpr int BlockSection = 100;
// Flat layouts place section s at s x 256.
constexpr int FlatSection = 256;
// Description reads must ask for exactly this many parameters.
constexpr int DescriptionBatch = 20;
// The save and factory command words (plain and byte-exchanged forms) at the command registers.
constexpr std::uint16_t EepromSaveCommand = 17;
constexpr std::uint16_t EepromSaveCommandSwapped = 0xF03C;
constexpr std::uint16_t FactoryCommand = 36;
constexpr std::uint16_t FactoryCommandSwapped = 0xF03E;

bool SharedTableFamily(int code) {
    // Families 1 to 6 share one axis-block table, and they are the only families that describe
    // their parameters.
    return code >= 1 && code <= 6;
}

// Axes and per-section counts of the drives with a 2048-register block per axis.
bool AxisBlockLayout(int code, int& axes, std::vector<int>& counts) {
    if (SharedTableFamily(code)) {
        axes = 1;
        counts.assign(16, 100);
        return true;
    }
    switch (code) {
    case 102:
    case 128:
    case 133:
    case 2193:
    case 2194:
        axes = 2;
        counts.assign(4, 100);
        return true;
    case 136:
        axes = 3;
        counts.assign(4, 100);
        return true;
    case 144:
        axes = 6;
        // Section 7 of family 144 has count 0, so it gets a section entry but no registers.
        counts = {100, 100, 100, 100, 100, 100, 30, 0, 56, 30, 25};
        return true;
    default:
        return false;
    }
}

// Single-block drives: sections 256 registers apart from register 0.
bool FlatLayout(int code, std::vector<int>& counts) {
    switch (code) {
    case 19:
        counts = {100, 100, 30, 4};
        return true;
    case 20:
        counts = {100, 100, 96, 100};
        return true;
    case 80:
    case 103:
    case 104:
    case 105:
    case 112:
    case 120:
    case 121:
        counts = {100, 70, 30, 8};
        return true;
    case 87:
        counts.assign(6, 100);
        return true;
    case 96:
    case 24608:
        counts = {100, 70, 100, 8};
        return true;
    case 97:
    case 98:
        counts = {100, 90, 30, 8};
        return true;
    case 99:
        counts = {100, 70, 30, 61};
        return true;
    case 24864:
    case 25120:
        counts = {100, 90, 96, 8};
        return true;
    default:
        return false;
    }
}
} // namespace

std::vector<ParameterSection> ParameterSections(int familyCode) {
    std::vector<ParameterSection> sections;
    int axes = 0;
    std::vector<int> counts;
    if (AxisBlockLayout(familyCode, axes, counts)) {
        // Example: family 144, axis 2, section 8 starts at 0x2000 + 0x800 + 800 = 11040 and holds
        // 56 registers.
        for (int a = 1; a <= axes; ++a)
            for (int s = 0; s < static_cast<int>(counts.size()); ++s)
                sections.push_back({a, s,
                                    static_cast<std::uint16_t>(AxisBlockStart + (a - 1) * AxisBlock + s * BlockSection),
                                    counts[static_cast<std::size_t>(s)]});
    } else if (FlatLayout(familyCode, counts)) {
        // Example: family 19, section 3 starts at 768 and holds 4 registers.
        for (int s = 0; s < static_cast<int>(counts.size()); ++s)
            sections.push_back(
                {1, s, static_cast<std::uint16_t>(s * FlatSection), counts[static_cast<std::size_t>(s)]});
    }
    // A family known to neither layout gives an empty list, and ApplyParameterRegisters then
    // installs nothing.
    return sections;
}

bool ParameterRegister(int familyCode, int axis, int section, int sequence, std::uint16_t& address) {
    // The section list is rebuilt on each call. On false, for example with a negative sequence or
    // one not below the section's count, address is left unchanged.
    for (const ParameterSection& p : ParameterSections(familyCode))
        if (p.axis == axis && p.section == section && sequence >= 0 && sequence < p.count) {
            address = static_cast<std::uint16_t>(p.first + sequence);
            return true;
        }
    return false;
}

std::uint16_t InitialParameterValue(int familyCode, int axis, int section, int sequence) {
    // The table is built once on first use; if a key appears twice, the last row's range wins.
    static const auto ranges = [] {
        std::map<std::tuple<bool, int, int>, std::pair<int, int>> r;
        for (int i = 0; i < SampleParameterRangeRowCount; ++i) {
            const SampleParameterRangeRow& row = SampleParameterRangeRows[i];
            r[{row.profinet, row.section, row.sequence}] = {row.low, row.high};
        }
        return r;
    }();
    // Example: axis 1, section 2, sequence 3 gives 210; each further axis adds 2000.
    const int own = 2000 * (axis - 1) + 100 * section + sequence + 7;
    // Only family 99 reads the PROFINET rows. A parameter without a row may take any 16-bit value.
    const auto it = ranges.find({familyCode == 99, section, sequence});
    auto [low, high] = it != ranges.end() ? it->second : std::pair{0, 0xFFFF};
    // These drives describe their shown parameters themselves, and the window takes that range.
    const DescriptionRecord described = DefaultDescription(section, sequence);
    // Only the default description counts here, not one set with SetDescription, and only when the
    // two ranges overlap.
    if (SharedTableFamily(familyCode) && (described[3] & 0x8000) == 0 &&
        std::max<int>(low, described[1]) <= std::min<int>(high, described[2])) {
        low = std::max<int>(low, described[1]);
        high = std::min<int>(high, described[2]);
    }
    // A value outside the range folds into it. With range 0 to 100, 210 becomes 0 + 210 % 101 = 8;
    // with range -100 to 100, 210 becomes -91, held as 65445.
    const int value = own >= low && own <= high ? own : low + own % (high - low + 1);
    return static_cast<std::uint16_t>(value); // a negative value as the drive holds it
}

DescriptionRecord DefaultDescription(int section, int sequence) {
    // Example: section 2, sequence 7 gives {109, 0, 30000, 0x8000, 0}, a hidden parameter.
    const bool shown = sequence < 5;
    const std::uint16_t low = sequence == 1 ? 0x0101 : 0x0000; // one decimal with the decimal flag
    const std::uint16_t high = shown ? 0x0000 : 0x8000;
    return {static_cast<std::uint16_t>(100 + section + sequence), 0, 30000, high, low};
}

// The section list is taken once here and then used for the save, the reset and the description
// lookups.
ParameterDescriptions::ParameterDescriptions(int familyCode)
    : family_(familyCode), describes_(SharedTableFamily(familyCode)), sections_(ParameterSections(familyCode)) {}

void ParameterDescriptions::RefuseWrites(std::uint16_t address, std::uint8_t exceptionCode) {
    std::lock_guard lock(mutex_);
    // A later call for the same register replaces its code.
    refused_[address] = exceptionCode;
}

std::map<std::uint16_t, std::uint16_t> ParameterDescriptions::EepromCopy() const {
    std::lock_guard lock(mutex_);
    return eeprom_;
}

int ParameterDescriptions::FactoryResets() const {
    std::lock_guard lock(mutex_);
    return factoryResets_;
}

void ParameterDescriptions::OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) {
    if (!AuxiliaryCommands::IsCommandRegister(address))
        return;
    // The registers are read before the mutex is taken, and the new copy replaces the old one as a
    // whole.
    if (value == EepromSaveCommand || value == EepromSaveCommandSwapped) {
        std::map<std::uint16_t, std::uint16_t> copy;
        for (const ParameterSection& p : sections_)
            for (int q = 0; q < p.count; ++q) {
                const auto r = static_cast<std::uint16_t>(p.first + q);
                copy[r] = drive.Register(r);
            }
        std::lock_guard lock(mutex_);
        eeprom_ = std::move(copy);
    } else if (value == FactoryCommand || value == FactoryCommandSwapped) {
        // The identification shares a section's addresses but is no parameter: a reset keeps it,
        // or the next connection would take the drive for another family.
        for (const ParameterSection& p : sections_)
            for (int q = 0; q < p.count; ++q)
                if (const auto r = static_cast<std::uint32_t>(p.first + q); !IsIdentificationRegister(r))
                    drive.SetRegister(r, InitialParameterValue(family_, p.axis, p.section, q));
        std::lock_guard lock(mutex_);
        ++factoryResets_;
    }
}

void ParameterDescriptions::SetDescription(int section, int sequence, const DescriptionRecord& record) {
    std::lock_guard lock(mutex_);
    overrides_[{section, sequence}] = record;
}

int ParameterDescriptions::DescriptionRequests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::optional<Answer> ParameterDescriptions::Handle(SimDrive&, const Request& request) {
    if ((request.function == 6 || request.function == 16) && request.PduLength() >= 5) {
        const std::uint16_t first = request.Word(1);
        // Any refused register inside the written range refuses the whole write. The map is
        // ordered, so the lowest refused register's code is sent. Writes with no refused register
        // go on to the other behaviours.
        const std::uint16_t count = request.function == 6 ? 1 : request.Word(3);
        std::lock_guard lock(mutex_);
        for (const auto& [address, code] : refused_)
            if (address >= first && address < first + count)
                return SimDrive::Exception(request, code);
        return std::nullopt;
    }
    if (!describes_ || request.function != 4 || request.PduLength() < 5)
        return std::nullopt;
    const std::uint16_t first = request.Word(1);
    const std::uint16_t count = request.Word(3);
    // Reads of any other length, and reads starting outside every section, fall through to plain
    // register memory.
    if (count != DescriptionBatch)
        return std::nullopt;
    for (const ParameterSection& p : sections_) {
        if (first < p.first || first >= p.first + p.count)
            continue;
        std::lock_guard lock(mutex_);
        ++requests_;
        Answer a;
        // The byte count is 20 x 5 x 2 = 200, which fits the one-byte field.
        a.body = {request.station, 4, static_cast<std::uint8_t>(count * 5 * 2)};
        for (int i = 0; i < count; ++i) {
            // A batch may run past the section's count. Those numbers get their override or the
            // default, which marks them hidden.
            const int sequence = first - p.first + i;
            auto it = overrides_.find({p.section, sequence});
            const DescriptionRecord record =
                it != overrides_.end() ? it->second : DefaultDescription(p.section, sequence);
            for (std::uint16_t w : record) {
                a.body.push_back(static_cast<std::uint8_t>(w >> 8));
                a.body.push_back(static_cast<std::uint8_t>(w & 0xFF));
            }
        }
        return a;
    }
    return std::nullopt;
}

std::shared_ptr<ParameterDescriptions> ApplyParameterRegisters(SimDrive& drive, int familyCode) {
    for (const ParameterSection& p : ParameterSections(familyCode))
        for (int q = 0; q < p.count; ++q)
            drive.SetRegister(static_cast<std::uint32_t>(p.first + q),
                              InitialParameterValue(familyCode, p.axis, p.section, q));
    // The registers are filled first; only families with sections get the behaviour.
    if (ParameterSections(familyCode).empty())
        return nullptr;
    auto descriptions = std::make_shared<ParameterDescriptions>(familyCode);
    drive.AddBehaviour(descriptions);
    return descriptions;
}

} // namespace sim
