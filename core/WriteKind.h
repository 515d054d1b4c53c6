#pragma once
// How a write may be repeated when a send of it meets silence. A drive applies a write each time
// it takes one: for a parameter's value that is harmless, but a command acts again.
#include <cstdint>

enum class WriteKind : std::uint8_t {
    // A parameter's value: sent again once no echo of an earlier send can still come.
    Value,
    // A command (a command-register word, an inching step, the scope's start and pause words):
    // not sent again while an earlier send's answer may still come.
    Command,
    // Sent once whatever happens; the caller judges by the drive's own registers whether it was
    // taken (the restart keyword: a drive that took it reboots before it answers).
    Once,
};
