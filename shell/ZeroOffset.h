#pragma once
// "Gets the zero offset value" (command 32984): the current axis measures its zero offset on
// the auxiliary handshake (0x5500 / 0xAAFF, or 0xF008 / 0x08F0 on the six-axis and three-axis
// drives) while the "In progress . . . " pop-up stands at the cursor, and the value (tenths,
// signed) is shown with one decimal. The handshake runs on the GUI thread and keeps handling
// its events; it waits at most "[Timing] CommandHandshakeMs" (5000), polling every
// "HandshakePollPauseMs" (20).
#include <cstdint>
#include <string>

void OnZeroOffset();
// 1 when the drive reported the measurement done and the status register was cleared, else 0.
int RunZeroOffsetAux();

// The shown value: raw above 32767 is negative, in tenths.
double ZeroOffsetValue(std::uint16_t raw);
std::string ZeroOffsetText(std::uint16_t raw);
