#pragma once
// Process data: the mapping of every slave's outputs and inputs into one image, the sync
// managers and FMMUs that carry them, distributed clocks, and the exchange of the image by one
// LRW.
#include <atomic>
#include <cstdint>

struct ec_groupt {
    std::uint32_t Obytes = 0;
    std::uint32_t Ibytes = 0;
    std::uint16_t outputsWKC = 0;
    std::uint16_t inputsWKC = 0;
    std::uint16_t expectedWKC = 0; // outputs x 2 + inputs
    std::atomic<bool> docheckstate{false};
    bool hasdc = false;
};

extern ec_groupt ec_group[1];

// Waits for PRE-OP, runs each slave's PO2SOconfig hook, sizes each slave from its PDO
// assignment (0x1C12, 0x1C13 and the mapped entries, read by SDO), lays the slaves' outputs and
// then their inputs out in the image and sets SM2, SM3 and two FMMUs. No state is requested.
// The bytes of the image used (0 when it does not fit imageSize).
int ec_config_map(void* image, int imageSize);
// Distributed clocks for the slaves that report them; true when there is one.
bool ec_configdc();
// Sends the image (outputs) and takes the answer (inputs) with one LRW.
int ec_send_processdata();
// The work counter of the last exchange; 0 when none came back, -1 when nothing was sent.
int ec_receive_processdata(int timeoutUs);
