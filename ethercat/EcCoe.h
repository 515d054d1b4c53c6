#pragma once
// CANopen over EtherCAT: SDO upload and download with one slave, complete access off.
// Results: > 0 done, 0 failed (time-out, abort, a wrong or too large answer); an abort or a
// faulty answer is also entered in the error list.
#include <cstdint>

// Reads the object into p (capacity *psize); *psize becomes the number of bytes read. An
// answer larger than the capacity fails and copies nothing.
int ec_SDOread(std::uint16_t slave, std::uint16_t index, std::uint8_t subindex, bool completeAccess, int* psize,
               void* p, int timeoutUs);
// Writes psize bytes: expedited up to 4, normal and segmented above.
int ec_SDOwrite(std::uint16_t slave, std::uint16_t index, std::uint8_t subindex, bool completeAccess, int psize,
                const void* p, int timeoutUs);
