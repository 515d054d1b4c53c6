#pragma once
// File access over EtherCAT: writing one file to a slave (in BOOT, through its bootstrap
// mailbox). Result: > 0 the slave acknowledged the whole file; 0 no answer within the time-out;
// -3 an unexpected answer; -5 the slave answered with an error; -7 a wrong packet number.
#include <cstdint>

constexpr int EC_FOE_OPCODE_ERROR = -3;
constexpr int EC_FOE_SLAVE_ERROR = -5;
constexpr int EC_FOE_PACKETNUMBER = -7;

int ec_FOEwrite(std::uint16_t slave, const char* filename, std::uint32_t password, int psize, const void* p,
                int timeoutUs);
