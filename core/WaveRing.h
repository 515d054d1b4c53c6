#pragma once
// The ring of wave frames between the recording poll (the producer, inside the drive link's
// request lock) and the oscilloscope's plot thread (the consumer). A slot is int 0 = sample
// count, then the frame's 32-bit integers, four per sample. The ring is one static block, so
// storing a frame allocates nothing; its lock lives as long as the program.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "WaveSampleClock.h"

constexpr int WaveRingSlots = 2000;
constexpr int WaveSlotValues = 1550;
constexpr int WaveSlotInts = WaveSlotValues + 1;
// Frames of a family that is not a long-frame family start with a header the ring skips.
constexpr std::size_t WaveHeaderBytes = 80;

constexpr int WaveFrameDropped = 1;  // the ring holds 2000 unreleased slots
constexpr int WaveFrameTaken = 2;    // stored, or too short to store
constexpr int WaveFrameUnusable = 3; // its length field claims more than arrived or than a slot holds

// Empties the ring. The oscilloscope calls it before a recording, while no poll runs.
void ResetWaveRing();
// When a recording-poll answer came: its request was sent not before `sentAt` (taken before the
// write) and its first byte was seen not after `firstByteAt`.
struct WaveAnswerTiming {
    std::chrono::steady_clock::time_point sentAt;
    std::chrono::steady_clock::time_point firstByteAt;
};
// Whether a PDU (function code first, `pduLength` bytes) can be a recording-poll answer: its data
// length within what arrived and its values within a slot. Another request's late answer is not.
bool IsWaveAnswer(const std::uint8_t* pdu, std::size_t pduLength, bool longFrameFamily);
// Stores the PDU of a recording-poll answer (function code first, `pduLength` bytes received).
// With its timing, samples the drive dropped are counted before the slot they were missing from
// (WaveSlotLossBefore); slots are published once the sample clock has placed them.
int StoreWaveFrame(const std::uint8_t* pdu, std::size_t pduLength, bool longFrameFamily,
                   const WaveAnswerTiming* timing = nullptr);
// A recording starts (fresh) or resumes with one sample per `periodSeconds` on the drive `drive`
// (what its answers showed of its memory is kept for its next recordings, and forgotten when
// another drive records). `now`: when it was asked (a replay's own time).
void StartWaveSampleClock(double periodSeconds, bool fresh, const std::string& drive = {},
                          std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
// The drive was told to record (its start or resume word) or to pause: the word's write began
// not before `sentAt` and its echo was in by `echoAt`. Timed answers wait for a start's.
void WaveDriveCommanded(bool record, std::chrono::steady_clock::time_point sentAt,
                        std::chrono::steady_clock::time_point echoAt);
// mode 1: the oldest filled slot (its int 0) or null; mode 0: releases the oldest slot, null.
const std::int32_t* TakeWaveSlot(int mode);
// Filled slots not yet released.
int WaveRingCount();
// Of the oldest slot: the samples the drive made before its first and no slot holds, what that
// count may truly be, whether the curves break there, and whether the slot's samples may stand
// further than WaveLossTolerance from their time (all zero for an empty ring).
struct WaveSlotLoss {
    long long lost = 0;
    long long least = 0;
    long long most = 0;
    bool breakBefore = false;
    bool about = false; // the count may be off by more than WaveLossTolerance
    bool uncertain = false;
    bool shared = false; // the count may belong to other breaks instead
};
WaveSlotLoss WaveSlotLossBefore();
// All samples counted lost since the reset.
long long WaveSamplesLost();
// Recording-poll answers taken since the reset, stored or not.
long long WaveAnswersSeen();
// The latest answer was stored and carried as many samples as the most any answer has since the
// reset: the drive gives at most so many a poll, so more are waiting in its memory.
bool WaveLastAnswerFull();
