#pragma once
// The firmware catalogue on the database server: where it is (settings, no built-in password),
// the builds stored for a chip, a build's description and image, its stored checksum and the
// download counter. Every value reaches SQL as a bound parameter. Errors are shown as the
// window shows them (through ShowMessageBox) and answered as false.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/DbStatement.h"

class CFirebirdDatabase;

// Section "FirmwareServer" of the settings.
struct FirmwareServerSettings {
    std::string host;         // internet host of the database server ("host" or "host/port")
    std::string lanGateway;   // pinged in LAN mode
    std::string lanHost;      // database server on the LAN
    std::string databasePath; // path of DB_FIRMWARE.FDB on the server
    std::string user;
    std::string password;     // never logged or shown; empty unless configured
    int port = 0;             // the LAN gateway's port for the TCP reachability fallback (0: 3050)
};
FirmwareServerSettings LoadFirmwareServerSettings();
// The path as the catalogue server was always set up.
constexpr const char* DefaultFirmwareDatabasePath = "D:\\FirebirdServer\\DB_FIRMWARE.FDB";

struct FirmwareRecord {
    int id = 0;
    std::string name;
    DbTimestamp uploaded;
    int downloadTimes = 0;
};
// "%d/%d/%d %d:%d:%d", no leading zeros.
std::string UploadDateText(const DbTimestamp& t);

// Gives the database its login and path from the settings (the window's construction).
void ConfigureFirmwareDatabase(CFirebirdDatabase& db, const FirmwareServerSettings& settings);

// Number of builds stored for the chip; -1 after an error (shown).
int CountChipRecords(CFirebirdDatabase& db, std::uint64_t chipKey);
// The chip's builds, newest first; false after an SQL error (shown in a plain box).
bool ListChipRecords(CFirebirdDatabase& db, std::uint64_t chipKey, std::vector<FirmwareRecord>& out);
// FIRMWAREDESCRIPTION_EN of a record; false after an SQL error (shown in a plain box).
bool ReadRecordDescription(CFirebirdDatabase& db, int id, std::string& out);

enum class FirmwarePart { First, Second };
// The record's image (FIRMWARE or FIRMWARE2) in two passes; onTotal gets its size, progress
// the running count. An error shows its text with the caption "Abnormal prompt".
bool FetchFirmwareBlob(CFirebirdDatabase& db, int id, FirmwarePart part, std::vector<std::uint8_t>& out,
                       const std::function<void(long long)>& onTotal, const DbProgress& progress);
// SUMCHECK or SUMCHECK2 of the record.
bool ReadStoredChecksum(CFirebirdDatabase& db, int id, FirmwarePart part, std::int32_t& out);
// Counts one download of the record (the wrapper shows a failure in its "Error" box).
bool CountDownload(CFirebirdDatabase& db, int id);

// Downloaded code is checked before anything is counted or sent: a non-empty image whose byte
// sum equals SUMCHECK − the chip's adjustment.
bool ImageMatchesChecksum(const std::vector<std::uint8_t>& image, std::int32_t storedSum, std::uint64_t chipKey);
constexpr const char* ImageChecksumMismatchText = "The firmware image does not match its checksum. Nothing was sent.";
