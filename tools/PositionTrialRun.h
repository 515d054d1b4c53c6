#pragma once
// Drive access of the position trial run that does not need the window: position inching mode,
// the current position and the texts of its edits. Safe from the window's worker thread (the
// drive link serialises whole transactions); a vanished port surfaces as CSerialException.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/LinkResult.h"
#include "core/OwedWrites.h"

// The axis on which position inching mode was last entered (or selected afterwards).
extern std::atomic<int> PositionModeAxis;

// Writes a command word (enter, leave, inching) to the family's position command register for
// the axis, through the owed writes' access (the drive link); entering begins a trial on the
// drive (OwedWrites). Families outside the position-mode groups write nothing: `written` is false
// then.
LinkResult WritePositionCommand(int family, int axis, std::uint16_t word, bool& written);

// Leaving position inching mode on the axis (which switches its servo off), as owed until the
// drive took it. No register tells the mode: owed past a lost link, it is written to a drive
// identified later only where that drive's servo is on and the user answers Yes to leaving it
// there. A leave whose answer did not come is not sent again to a drive whose servo is off: that
// drive took it.
OwedWrite PositionModeLeaveStop(int family, int axis);

struct PositionReading {
    std::uint16_t high = 0; // 0x103C
    std::uint16_t low = 0;  // 0x103D
    std::int32_t pulses = 0;
};
// Reads 0x103C and 0x103D in one request; false when it failed.
bool ReadPosition(PositionReading& reading);

// The number a typed field gives, blanks around it trimmed by the caller: the whole text one
// number, a sign at most before it and a fraction only where the field takes one; nothing for
// any other text ("2,5", "12abc"), which the field refuses.
std::optional<double> FieldNumber(const std::string& text, bool fraction);
// The low 16 bits of a member truncated towards zero, as the drive's 16-bit registers take it.
std::uint16_t RegisterWord(double value);

// The link result's own text: "通讯超时" (131), "写入异常" (133), "读取异常" (134).
const char* LinkErrorText(LinkResult result);
