#pragma once
// The network adapters the master may open: the system's Ethernet interfaces (loopback and
// other link types left out), in interface-index order.
constexpr int EC_MAXLEN_ADAPTERNAME = 128;

struct ec_adaptert {
    char name[EC_MAXLEN_ADAPTERNAME];
    // The kernel driver's name ("e1000e"), empty for a virtual interface without one.
    char desc[EC_MAXLEN_ADAPTERNAME];
    ec_adaptert* next;
};

// A list to be freed with ec_free_adapters; nullptr when there is no adapter. The interfaces
// are read under the setting SysfsRoot of section "Paths" (default /sys).
ec_adaptert* ec_find_adapters();
void ec_free_adapters(ec_adaptert* adapters);
