/*
 * Maps COM numbers to serial device paths. PortTableEntries merges the settings' "Ports" section
 * with $VELMORA_PORTS, and BuildPortTable then gives the devices that ScanDevices finds to the
 * lowest free numbers. Nothing is cached, so every PortDevicePath or PortDisplayName call reads
 * the settings and rescans the device folder.
 */
#include "PortTable.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "NumberText.h"
#include "Settings.h"

namespace fs = std::filesystem;

namespace {
int ParseComNumber(std::string key) {
    // The prefix is stripped only in all upper or all lower case and only when something follows
    // it. "COM3" gives 3, "com300" gives 0 because it is past 255, and "Com3" gives 0. A result of
    // 0 means no port.
    if (key.size() > 3 && (key.rfind("COM", 0) == 0 || key.rfind("com", 0) == 0))
        key = key.substr(3);
    if (key.empty() || key.size() > 3 || !std::all_of(key.begin(), key.end(), ::isdigit))
        return 0;
    const auto n = WholeInteger(key).value_or(0);
    return (n >= FirstComPort && n <= LastComPort) ? static_cast<int>(n) : 0;
}

std::vector<std::string> ScanDevices(const std::string& root) {
    std::vector<std::string> found;
    // Each prefix's devices are sorted by their number as a value, so ttyUSB2 comes before
    // ttyUSB10, and the groups follow in prefix order.
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
        std::vector<std::pair<long, std::string>> group;
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            std::string p = prefix;
            if (name.size() <= p.size() || name.compare(0, p.size(), p) != 0)
                continue;
            std::string digits = name.substr(p.size());
            // Six digits at most keep the number inside long. A folder that cannot be read yields
            // no devices.
            if (!std::all_of(digits.begin(), digits.end(), ::isdigit) || digits.size() > 6)
                continue;
            group.emplace_back(WholeInteger(digits).value_or(0), it->path().string());
        }
        std::sort(group.begin(), group.end());
        for (auto& g : group)
            found.push_back(g.second);
    }
    return found;
}
} // namespace

std::map<int, std::string> ParsePortList(const std::string& text) {
    std::map<int, std::string> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        auto eq = item.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = item.substr(0, eq);
        // Only the key's leading blanks are removed, so "3 =x" is skipped, while the path is
        // trimmed on both ends. A later item for the same number replaces an earlier one.
        key.erase(0, key.find_first_not_of(" \t"));
        int n = ParseComNumber(key);
        std::string path = item.substr(eq + 1);
        while (!path.empty() && (path.back() == ' ' || path.back() == '\t'))
            path.pop_back();
        while (!path.empty() && (path.front() == ' ' || path.front() == '\t'))
            path.erase(path.begin());
        if (n && !path.empty())
            out[n] = path;
    }
    return out;
}

std::vector<PortEntry> BuildPortTable(const std::map<int, std::string>& explicitEntries,
                                      const std::string& deviceRoot) {
    std::map<int, std::string> table = explicitEntries;
    std::set<std::string> used;
    // Paths that already have an explicit number are not handed out a second time.
    for (auto& [n, path] : table)
        used.insert(path);
    int next = FirstComPort;
    for (const auto& dev : ScanDevices(deviceRoot)) {
        if (used.count(dev))
            continue;
        // Example: explicit {1: /dev/ttyUSB0} with devices ttyUSB0, ttyUSB1 and ttyS0 gives
        // ttyUSB1 number 2 and ttyS0 number 3. Devices left once 255 is passed get no number.
        while (next <= LastComPort && table.count(next))
            ++next;
        if (next > LastComPort)
            break;
        table[next] = dev;
        used.insert(dev);
    }
    std::vector<PortEntry> out;
    for (auto& [n, path] : table)
        out.push_back(PortEntry{n, path});
    return out;
}

std::vector<PortEntry> PortTableEntries() {
    std::map<int, std::string> explicitEntries;
    for (const auto& [key, value] : SettingsSnapshot().Entries("Ports"))
        if (int n = ParseComNumber(key); n && !value.empty())
            explicitEntries[n] = value;
    if (const char* env = std::getenv("VELMORA_PORTS"))
        for (auto& [n, path] : ParsePortList(env))
            explicitEntries[n] = path;
    const char* root = std::getenv("VELMORA_DEV_ROOT");
    return BuildPortTable(explicitEntries, root && *root ? root : "/dev");
}

std::string PortDevicePath(int number) {
    for (const auto& e : PortTableEntries())
        if (e.number == number)
            return e.path;
    return {};
}

std::string PortDisplayName(int number) {
    std::string path = PortDevicePath(number);
    std::string name = "COM" + std::to_string(number);
    return path.empty() ? name : name + " (" + path + ")";
}
