#pragma once
// The byte every drive-link request returns. Callers treat 131, 133 and 134 as a failed request
// and every other value as done.
#include <cstdint>

using LinkResult = std::uint8_t;

constexpr LinkResult LinkDone = 0;
constexpr LinkResult LinkUnusableAnswer = 128; // exception code other than 2 and 4, or another function code
constexpr LinkResult LinkBusy = 129;           // not idle (before the first open, after an interrupted request) or a queued write pending
constexpr LinkResult LinkIdle = 130;           // a write queued during a recording was carried by the recording poll
constexpr LinkResult LinkTimeout = 131;        // a queued write was not carried within 1000 ms
constexpr LinkResult LinkWriteError = 133;     // not written on the last of 8 attempts, or exception code 4
constexpr LinkResult LinkReadError = 134;      // no good answer on the last of 8 attempts, or exception code 2

constexpr bool IsLinkFailure(LinkResult r) { return r == LinkTimeout || r == LinkWriteError || r == LinkReadError; }
