#pragma once
// The ring of wave frames between the recording poll (the producer, inside the drive link's
// request lock) and the oscilloscope's plot thread (the consumer). A slot is int 0 = sample
// count, then the frame's 32-bit integers, four per sample. The ring is one static block, so
// storing a frame allocates nothing; its lock lives as long as the program.
#include <cstddef>
#include <cstdint>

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
// Stores the PDU of a recording-poll answer (function code first, `pduLength` bytes received).
int StoreWaveFrame(const std::uint8_t* pdu, std::size_t pduLength, bool longFrameFamily);
// mode 1: the oldest filled slot (its int 0) or null; mode 0: releases the oldest slot, null.
const std::int32_t* TakeWaveSlot(int mode);
// Filled slots not yet released.
int WaveRingCount();
