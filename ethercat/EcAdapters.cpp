/*
 * Builds the adapter list from sysfs. Each class/net entry whose type file reads 1 and whose name
 * fits the buffer becomes a node, with the kernel driver's name as its description. Nodes are
 * ordered by ifindex, with names breaking ties, and ec_free_adapters deletes them one by one.
 */
#include "EcAdapters.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Settings.h"

namespace fs = std::filesystem;

namespace {
// The fallback covers both a missing file and one that does not start with a number.
long ReadNumber(const fs::path& file, long fallback) {
    std::ifstream in(file);
    long v = fallback;
    if (!(in >> v))
        return fallback;
    return v;
}
} // namespace

ec_adaptert* ec_find_adapters() {
    fs::path net = fs::path(SettingString("Paths", "SysfsRoot", "/sys")) / "class" / "net";
    struct Found {
        long index;
        std::string name;
        std::string driver;
    };
    std::vector<Found> found;
    std::error_code ec;
    // With an error code the loop yields nothing when the directory cannot be read, which gives an
    // empty list.
    for (const auto& entry : fs::directory_iterator(net, ec)) {
        fs::path dir = entry.path();
        // ARPHRD_ETHER is 1; loopback (772) and tunnels are no EtherCAT adapters.
        if (ReadNumber(dir / "type", -1) != 1)
            continue;
        std::string name = dir.filename().string();
        // Names must leave room for the terminating zero in name.
        if (name.empty() || name.size() >= EC_MAXLEN_ADAPTERNAME)
            continue;
        std::error_code le;
        fs::path driver = fs::read_symlink(dir / "device" / "driver", le);
        std::string driverName = le ? std::string() : driver.filename().string();
        found.push_back({ReadNumber(dir / "ifindex", 0), name, driverName});
    }
    std::sort(found.begin(), found.end(),
              [](const Found& a, const Found& b) { return a.index != b.index ? a.index < b.index : a.name < b.name; });
    ec_adaptert* head = nullptr;
    ec_adaptert** tail = &head;
    for (const Found& f : found) {
        auto* a = new ec_adaptert{};
        std::snprintf(a->name, sizeof a->name, "%s", f.name.c_str());
        std::snprintf(a->desc, sizeof a->desc, "%s", f.driver.c_str());
        *tail = a;
        // tail always points at the last node's next, so nodes are appended in sorted order.
        tail = &a->next;
    }
    return head;
}

void ec_free_adapters(ec_adaptert* adapters) {
    while (adapters) {
        ec_adaptert* next = adapters->next;
        delete adapters;
        adapters = next;
    }
}
