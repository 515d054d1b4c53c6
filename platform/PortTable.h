#pragma once
// COM port numbers 1 to 255, as the user and the drive link know them, mapped to device paths.
// First the explicit entries: the settings file's section "Ports" (COM3=/dev/ttyUSB0), then
// $VELMORA_PORTS ("3=/dev/pts/7,4=/dev/ttyUSB1"), which wins for the same number; then the
// serial devices found (/dev/ttyUSB*, /dev/ttyACM*, /dev/ttyS*, in that order) on the free
// numbers from 1 upwards.
#include <map>
#include <string>
#include <vector>

constexpr int FirstComPort = 1;
constexpr int LastComPort = 255;

struct PortEntry {
    int number = 0;
    std::string path;
};

// Parses "3=/dev/pts/7,4=..." (also "COM3=..."); malformed items and numbers outside 1..255
// are skipped.
std::map<int, std::string> ParsePortList(const std::string& text);

// Builds the table from explicit entries and a device folder to scan ("/dev" normally).
std::vector<PortEntry> BuildPortTable(const std::map<int, std::string>& explicitEntries, const std::string& deviceRoot);

// The table as the program sees it now (settings, environment, /dev or $VELMORA_DEV_ROOT).
std::vector<PortEntry> PortTableEntries();
// The device path of COM<number>, or "" when the number is not mapped.
std::string PortDevicePath(int number);
// "COM3 (/dev/ttyUSB0)" or "COM3" when unmapped.
std::string PortDisplayName(int number);
