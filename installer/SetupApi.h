#pragma once
// The one SetupAPI call the driver installer makes. On Linux the kernel already carries the
// adapter's driver (ftdi_sio), so "installing" keeps a checked copy of the vendor's driver
// information file in the installer's driver store folder, with the same result contract:
// true on success, false on failure, and the reason in errno (0 after a success), which the
// caller reads as the system's last-error code.
#include <string>

inline constexpr int SPOST_NONE = 0;
inline constexpr int SPOST_PATH = 1;
// Keep an existing copy whose driver version is newer than the one offered.
inline constexpr unsigned SP_COPY_NEWER = 0x4;

// The driver store: $VELMORA_DRIVER_STORE, else the setting [Installer] DriverStore, else
// "VelmoraStudio/DriverStore" under the user's data folder ($XDG_DATA_HOME or ~/.local/share).
std::string DriverStoreFolder();

// Copies the driver information file at sourceInfFileName into the driver store under its own
// file name. Error codes: ENOENT no such file, EACCES not readable or store not writable,
// EISDIR a folder, EFBIG too large for a driver information file, EINVAL not a driver
// information file (no [Version] section with a Windows signature) or a media type other than
// SPOST_NONE/SPOST_PATH, ENOTDIR the store path is not a folder, or what the file system said.
bool SetupCopyOEMInf(const std::string& sourceInfFileName, int oemSourceMediaType, unsigned copyStyle);

// A driver version from the [Version] section's DriverVer ("mm/dd/yyyy[,w.x.y.z]"); ordered by
// date, then by version.
struct DriverVersion {
    int year = 0, month = 0, day = 0;
    unsigned long long parts[4] = {0, 0, 0, 0};
    auto operator<=>(const DriverVersion&) const = default;
};

struct InfInfo {
    bool valid = false; // a [Version] section with a recognised Signature
    bool hasDriverVer = false;
    DriverVersion driverVer;
};

// Reads the text of a driver information file (ASCII/UTF-8, or UTF-16LE with its byte order mark).
InfInfo ParseInf(const std::string& bytes);
