#pragma once
// The XML parameter file of a drive family: every parameter of every axis and section of the
// drive (online: from the drive's registers; offline: from the family table) with its value in
// engineering units, and the import that writes such a file into the drive. No window: the
// caller chooses the file and shows the wait window. A vanished serial port surfaces as
// CSerialException; nothing is written to the file then.
#include <functional>
#include <optional>
#include <string>

#include "core/XmlDocument.h"

// The root element's name: the family table's name without its trailing blank.
std::string ParameterFileRootName();
// "Axis_%c_Section_%d" and "P%d%02d".
std::string SectionElementName(int axis, int section);
std::string ParameterElementName(int section, int sequence);

// Online: reads every (axis, section) into DriveValueSnapshot. A failed read (any result but 0)
// shows its text and answers false: no file may then be written.
bool ReadSnapshotForExport(int& requests);
// The file's document from the snapshot (online) or from the family table (offline).
XmlDocument BuildParameterDocument(bool online);

enum class ImportOutcome {
    Done,
    Incompatible, // no such file, not XML, or another family's root ("info" box shown by the caller)
    Aborted,      // a value was refused or a write failed; the box was shown
};
// Writes the file's values into the drive (one code-16 write per value, then the import pause);
// closeWait runs before any box the import shows.
ImportOutcome ImportParameterFile(const std::string& path, const std::function<void()>& closeWait, int& writes);

// The import's check of one text: accepted values come back as the register's raw integer
// (value x 10^n, floored after adding 0.0001; n above 6 leaves the value unscaled); a refusal
// shows its box (after closeWait) and answers nothing.
std::optional<long long> CheckImportValue(const std::string& text, int decimals, const std::string& minimum,
                                          const std::string& maximum, bool signedWord,
                                          const std::function<void()>& closeWait);

constexpr const char* ImportAbortedCaption = "Import Aborted";
constexpr const char* IncompatibleFileText = "Loading parameter type is incompatible with connected servo drive!";
// Pause after each imported value, "[Timing] ImportWritePauseMs" (default 5).
constexpr const char* ImportWritePauseKey = "ImportWritePauseMs";
