/*
 * Reads the firmware-server settings and queries the TB_FIRMWARE table through a
 * CFirebirdDatabase. It counts and lists a chip's builds, reads a build's description, image blob
 * and stored checksum, and raises its download counter through a stored procedure. Chip keys and
 * record ids reach SQL only as bound parameters; the image or checksum column is picked by two
 * fixed-name helpers keyed on FirmwarePart. The statement-based readers commit on success; on
 * failure they roll back, clear their output, show the error text and answer false.
 * ImageMatchesChecksum ties an image to its stored sum through the chip's adjustment.
 */
#include "firmware/FirmwareCatalogue.h"

#include <cstdio>
#include <cstdlib>

#include "core/FirebirdDatabase.h"
#include "firmware/FirmwareImage.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"

namespace {
// Every key read below comes from this one section, whichever of the two sources supplies it.
constexpr const char* Section = "FirmwareServer";

// The catalogue keeps the key in a signed BIGINT; keys use 63 bits, so it never turns negative.
long long KeyParameter(std::uint64_t chipKey) { return static_cast<long long>(chipKey); }

// Only FirmwarePart::First maps to the plain columns; any other part selects the "2" columns.
// These names are spliced into SQL text, so only these fixed strings ever reach it.
const char* ImageColumn(FirmwarePart part) { return part == FirmwarePart::First ? "FIRMWARE" : "FIRMWARE2"; }
const char* ChecksumColumn(FirmwarePart part) { return part == FirmwarePart::First ? "SUMCHECK" : "SUMCHECK2"; }
} // namespace

// When an environment variable names a non-empty INI path, every field comes from that file and
// the user's settings are not read at all. Both sources use the same defaults: the built-in
// database path, user SYSDBA, port 0, everything else empty.
FirmwareServerSettings LoadFirmwareServerSettings() {
    FirmwareServerSettings s;
    // A server set up for one run (the run script's private one) leaves the user's own
    // settings alone: its section comes from a file of its own.
    if (const char* file = std::getenv("VELMORA_FIRMWARE_SERVER_INI"); file && *file) {
        IniFile ini(file);
        ini.Load();
        s.host = ini.GetString(Section, "Host");
        s.lanGateway = ini.GetString(Section, "LanGateway");
        s.lanHost = ini.GetString(Section, "LanHost");
        s.databasePath = ini.GetString(Section, "DatabasePath", DefaultFirmwareDatabasePath);
        s.user = ini.GetString(Section, "User", "SYSDBA");
        s.password = ini.GetString(Section, "Password");
        s.port = static_cast<int>(ini.GetInt(Section, "Port", 0));
        return s;
    }
    s.host = SettingString(Section, "Host", "");
    s.lanGateway = SettingString(Section, "LanGateway", "");
    s.lanHost = SettingString(Section, "LanHost", "");
    s.databasePath = SettingString(Section, "DatabasePath", DefaultFirmwareDatabasePath);
    s.user = SettingString(Section, "User", "SYSDBA");
    s.password = SettingString(Section, "Password", "");
    s.port = static_cast<int>(SettingInt(Section, "Port", 0));
    return s;
}

// Each field is printed as a plain decimal, so single digits get no leading zero; snprintf into
// the 64-byte buffer truncates rather than overruns.
std::string UploadDateText(const DbTimestamp& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d/%d/%d %d:%d:%d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

void ConfigureFirmwareDatabase(CFirebirdDatabase& db, const FirmwareServerSettings& settings) {
    db.SetLogin(settings.user, settings.password);
    db.SetDatabasePath(settings.databasePath);
}

// A failed query answers -1, which callers can tell apart from a chip with zero builds; nothing is
// shown from this function itself.
int CountChipRecords(CFirebirdDatabase& db, std::uint64_t chipKey) {
    int count = 0;
    if (!db.QueryInt("SELECT COUNT(r.FIRMWAREID) AS \"COUNT\" FROM TB_FIRMWARE r WHERE r.CHIPUID = ?", "COUNT", &count,
                     {KeyParameter(chipKey)}))
        return -1;
    return count;
}

// Rows arrive newest first because of ORDER BY UPLOADTIME DESC. A failed column read ends the
// fetch loop. That, a statement failure or a failed commit leads to a rollback and an emptied
// list, so callers never see a partial one. The statement's error text is shown, or a fixed text
// when it has none.
bool ListChipRecords(CFirebirdDatabase& db, std::uint64_t chipKey, std::vector<FirmwareRecord>& out) {
    out.clear();
    DbStatement st(db.Handle());
    bool ok = st.Execute("SELECT r.FIRMWAREID, r.FIRMWARENAME, r.UPLOADTIME, r.DOWNLOADTIMES FROM TB_FIRMWARE r "
                         "WHERE r.CHIPUID = ? ORDER BY r.UPLOADTIME DESC",
                         {KeyParameter(chipKey)});
    while (ok && st.Fetch()) {
        FirmwareRecord r;
        ok = st.Get("FIRMWAREID", r.id) && st.Get("FIRMWARENAME", r.name) && st.Get("UPLOADTIME", r.uploaded) &&
             st.Get("DOWNLOADTIMES", r.downloadTimes);
        if (ok)
            out.push_back(r);
    }
    if (!ok || st.Failed() || !st.Commit()) {
        const std::string error = st.Error().empty() ? "The firmware list could not be read." : st.Error();
        st.Rollback();
        out.clear();
        ShowMessageBox(error, ApplicationTitle);
        return false;
    }
    return true;
}

// A record with no row still succeeds with an empty description when the statement and commit
// succeed; only a failed read, statement or commit is reported.
bool ReadRecordDescription(CFirebirdDatabase& db, int id, std::string& out) {
    out.clear();
    DbStatement st(db.Handle());
    bool ok = st.Execute("SELECT r.FIRMWAREDESCRIPTION_EN FROM TB_FIRMWARE r WHERE r.FIRMWAREID = ?",
                         {static_cast<long long>(id)});
    if (ok && st.Fetch())
        ok = st.Get("FIRMWAREDESCRIPTION_EN", out);
    if (!ok || st.Failed() || !st.Commit()) {
        const std::string error = st.Error().empty() ? "The firmware description could not be read." : st.Error();
        st.Rollback();
        ShowMessageBox(error, ApplicationTitle);
        return false;
    }
    return true;
}

// The chosen column is used both in the SQL and as the column FetchBlobTwoPass reads. On failure
// the output is cleared so a half-read image is never returned, and the warning box uses its own
// caption rather than the application title.
bool FetchFirmwareBlob(CFirebirdDatabase& db, int id, FirmwarePart part, std::vector<std::uint8_t>& out,
                       const std::function<void(long long)>& onTotal, const DbProgress& progress) {
    out.clear();
    std::string error;
    const std::string sql = std::string("SELECT ") + ImageColumn(part) + " FROM TB_FIRMWARE WHERE FIRMWAREID = ?";
    if (!FetchBlobTwoPass(db.Handle(), sql, {static_cast<long long>(id)}, ImageColumn(part), out, onTotal, progress,
                          error)) {
        out.clear();
        ShowMessageBox(error.empty() ? "The firmware image could not be read." : error, "Abnormal prompt",
                       MbIcon::Warning);
        return false;
    }
    return true;
}

// out is written only after the query succeeds, so a failure leaves the caller's value as it was.
bool ReadStoredChecksum(CFirebirdDatabase& db, int id, FirmwarePart part, std::int32_t& out) {
    int value = 0;
    const std::string column = ChecksumColumn(part);
    if (!db.QueryInt("SELECT " + column + " FROM TB_FIRMWARE WHERE FIRMWAREID = ?", column, &value,
                     {static_cast<long long>(id)}))
        return false;
    out = value;
    return true;
}

// The increment happens in the stored procedure; the answer is only whether Execute succeeded.
bool CountDownload(CFirebirdDatabase& db, int id) {
    return db.Execute("EXECUTE PROCEDURE Upd_Download_Times(?)", {static_cast<long long>(id)});
}

// An empty image is refused outright even though its zero sum might match. Otherwise the unsigned
// 32-bit byte sum must equal the stored sum minus the chip's adjustment, and both sides wrap the
// same way.
bool ImageMatchesChecksum(const std::vector<std::uint8_t>& image, std::int32_t storedSum, std::uint64_t chipKey) {
    return !image.empty() && ImageByteSum(image) == DriveChecksum(storedSum, chipKey);
}
