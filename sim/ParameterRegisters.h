#pragma once
// The drive's parameter registers: every section of every axis holds a value of its own (unlike
// the sample database's current values, so a read shows), and the drives of families 1 to 6
// describe their parameters when asked with function code 4: a request for 20 parameters is
// answered with 20 records of five words (default, minimum, maximum, attribute high, low).
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "SimDrive.h"

namespace sim {

struct ParameterSection {
    int axis = 1;
    int section = 0;
    std::uint16_t first = 0;
    int count = 0;
};

// The sections the family's drive has, per axis (none for families without a parameter map).
std::vector<ParameterSection> ParameterSections(int familyCode);
// The first register of (axis, section), and whether the drive has it.
bool ParameterRegister(int familyCode, int axis, int section, int sequence, std::uint16_t& address);
// The value the drive starts with for a parameter (and gets back from the factory command): one
// of its own for each axis, section and number where the parameter's range leaves room, and
// always inside the range the sample databases give it, so the drive's own file imports again.
std::uint16_t InitialParameterValue(int familyCode, int axis, int section, int sequence);

using DescriptionRecord = std::array<std::uint16_t, 5>;
// The description the drive gives by default: shown with no decimals for the first five
// parameters of a section, one decimal for the second of them, hidden beyond.
DescriptionRecord DefaultDescription(int section, int sequence);

// The drive's parameter memory beyond plain register access: the descriptions (families 1 to 6),
// the EEPROM copy made by the save command, the factory command that puts every parameter back to
// its initial value, and registers that refuse writes (tests).
class ParameterDescriptions : public Behaviour {
public:
    explicit ParameterDescriptions(int familyCode);
    std::optional<Answer> Handle(SimDrive& drive, const Request& request) override;
    void OnRegisterWritten(SimDrive& drive, std::uint16_t address, std::uint16_t value) override;
    void SetDescription(int section, int sequence, const DescriptionRecord& record);
    int DescriptionRequests() const;
    // Writes (codes 6 and 16) to this register get an exception answer with this code.
    void RefuseWrites(std::uint16_t address, std::uint8_t exceptionCode = 4);
    // The parameter registers as the last EEPROM save found them (empty before any save).
    std::map<std::uint16_t, std::uint16_t> EepromCopy() const;
    int FactoryResets() const;

private:
    int family_;
    bool describes_;
    std::vector<ParameterSection> sections_;
    mutable std::mutex mutex_;
    std::map<std::pair<int, int>, DescriptionRecord> overrides_;
    std::map<std::uint16_t, std::uint8_t> refused_;
    std::map<std::uint16_t, std::uint16_t> eeprom_;
    int requests_ = 0;
    int factoryResets_ = 0;
};

// Fills the parameter registers and installs the family's parameter memory (null for families
// without parameter sections).
std::shared_ptr<ParameterDescriptions> ApplyParameterRegisters(SimDrive& drive, int familyCode);

} // namespace sim
