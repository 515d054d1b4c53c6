#pragma once
// The EEPROM manufacturer identifiers by which the master recognises the drives on a bus, shared
// with the simulated slave. Invented values, set apart from the identifiers handed out to real
// makers.
#include <cstdint>

constexpr std::uint32_t DriveVendorIdPrimary = 0x7E1F0001;
constexpr std::uint32_t DriveVendorIdSecondary = 0x7E1F0002;
// The maximum number of axes one drive reports in its product code.
constexpr int DriveMaxAxes = 20;
