#pragma once
// The 32-bit password the drives' bootloaders expect in an FoE write request, shared with the
// simulated slave. Ours to choose: the drives in use are programmed with it.
#include <cstdint>

constexpr std::uint32_t FoePassword = 0x564C4D31;
constexpr const char* FoeFileName = "test";
