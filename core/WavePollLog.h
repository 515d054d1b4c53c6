#pragma once
// What each recording poll met on the line, kept for finding where a busy computer's delays go
// (bench/ScopeSoak.cpp prints it). Off unless asked for: a fixed number of entries, nothing
// allocated while a recording runs, the latest kept when it overflows.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

struct WavePollEntry {
    using Clock = std::chrono::steady_clock;
    enum Kind : std::uint8_t {
        Sent,      // a recording poll's request began to go out (value: its attempt, from 0)
        Stored,    // an answer went to the ring (or was counted and dropped by a full ring)
        Discarded, // bytes on the line thrown away while recording polls were owed (value: bytes)
        Result,    // a recording poll ended (value: its LinkResult)
        Placed,    // the plot took a slot (lost: the samples counted before it, least to most what that
                   // may be; value: 1 about so many, 2 the slot's place uncertain, 4 a break before it,
                   // 8 the count may belong to other breaks)
        Started,   // the sample clock started (value 1) or resumed (0)
        Commanded, // the drive was told to record (value 1) or to pause (0): the word's write began at
                   // sentAt, its echo was in by firstByteAt
    };
    // How a stored answer was met: the poll's own wait took it, the wait set it aside as an
    // earlier poll's, or it came outside any poll's wait (before a send, after an answer).
    enum Path : std::uint8_t { OwnWait, EarlyInWait, Owed };
    Kind kind = Sent;
    Path path = OwnWait;
    Clock::time_point at{};          // when noted
    Clock::time_point sentAt{};      // Stored: the send it was paired with
    Clock::time_point firstByteAt{}; // Stored: its first byte, as the link saw it
    int samples = 0;                 // Stored
    long long lost = 0;              // Placed: samples counted lost before it
    long long least = 0, most = 0;   // Placed
    double backlog = 0;              // Stored: samples the clock says the drive still held
    std::int32_t first[4]{};         // Stored: the first sample's four values
    int owedSends = 0;               // recording-poll sends still without an answer, after it
    int value = 0;
};

// Keeps the last `capacity` entries from now on; 0 ends the log.
void StartWavePollLog(std::size_t capacity);
// The entries kept, oldest first.
std::vector<WavePollEntry> WavePollLogEntries();
bool WavePollLogOn();
void NoteWavePoll(const WavePollEntry& entry);
