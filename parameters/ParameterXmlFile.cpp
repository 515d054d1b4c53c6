/*
 * Writes and reads the drive's parameter file as XML. The root element is named after the family
 * table, with one element per axis and section and one child per parameter, named P plus the
 * section plus a two-digit sequence. Before an online export, ReadSnapshotForExport refreshes
 * DriveValueSnapshot. BuildParameterDocument then fills the values from that snapshot when online,
 * or from the stored CURRENT_VALUE when offline. ImportParameterFile walks the same structure: it
 * checks each value with CheckImportValue and writes it register by register with a pause between
 * writes. The first refused value or failed write aborts the import, and the registers already
 * written keep their new values.
 */
#include "ParameterXmlFile.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include "ParameterList.h"
#include "ParameterRules.h"
#include "ParameterState.h"
#include "ParameterValues.h"
#include "ParameterWrite.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/NumberText.h"
#include "platform/Settings.h"

namespace {

constexpr const char* Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

int FileSections() {
    // The clamp to 16 matches the snapshot's per-axis width. A count of 0 gives no section
    // elements at all.
    return std::clamp(FamilySectionCount.load(), 0, 16);
}

bool Excluded(int family, int section, int sequence) {
    // Only the export consults this. Section 0's sequences 1, 3 and 81 to 83, and family 102's
    // parameter P200, stay out of the file.
    if (section == 0 && (sequence == 1 || sequence == 3 || (sequence >= 81 && sequence <= 83)))
        return true;
    return family == 102 && section == 2 && sequence == 0;
}

// Whether a row belongs in the file, and its decimals.
bool InFile(int family, const ParameterAttribute& a, bool exporting) {
    if (UsesSharedTable(family))
        return a.displayFlag == 0 && (!exporting || a.readOnlyFlag == 0);
    // In the other tables, the read-only flag plays no part here.
    return a.displayFlag != 0;
}
int FileDecimals(int family, const ParameterAttribute& a) {
    if (UsesSharedTable(family))
        return a.decimalFlag != 0 ? a.decimals : 0;
    return a.decimals;
}

// CURRENT_VALUE by sequence number, ordered and keyed by SEQUENCE_NUMBER (a missing row shifts
// nothing).
std::map<int, double> StoredSectionValues(int axis, int section) {
    std::map<int, double> values;
    const std::string table = FamilyParameterTable.Get();
    if (!IsFamilyTableName(table))
        return values;
    std::string sql = "SELECT SEQUENCE_NUMBER, CURRENT_VALUE FROM " + table + " WHERE PARAMETER_SECTION = ?";
    DbParams params = BindValues(static_cast<long long>(section));
    if (AxisCount.load() > 1) {
        sql += " AND AXIS_NO = ?";
        params.emplace_back(std::in_place_type<long long>, axis);
    }
    sql += " ORDER BY SEQUENCE_NUMBER";
    std::string error;
    QueryRows(
        sql, params,
        [&](DbStatement& row) {
            int q = 0;
            double v = 0;
            if (!row.Get("SEQUENCE_NUMBER", q) || !row.Get("CURRENT_VALUE", v))
                return false;
            // If a sequence number repeats, its last row wins.
            values[q] = v;
            return true;
        },
        error);
    // After an error, the rows fetched before it are still returned.
    if (!error.empty())
        ShowDatabaseError(error);
    return values;
}

struct Range {
    std::string minimum;
    std::string maximum;
};
std::map<int, Range> SectionRanges(int axis, int section) {
    std::map<int, Range> ranges;
    const std::string table = FamilyParameterTable.Get();
    if (!IsFamilyTableName(table))
        return ranges;
    std::string sql = "SELECT SEQUENCE_NUMBER, MIN_VALUE, MAX_VALUE FROM " + table + " WHERE PARAMETER_SECTION = ?";
    DbParams params = BindValues(static_cast<long long>(section));
    if (AxisCount.load() > 1) {
        sql += " AND AXIS_NO = ?";
        params.emplace_back(std::in_place_type<long long>, axis);
    }
    std::string error;
    QueryRows(
        sql, params,
        [&](DbStatement& row) {
            int q = 0;
            double lo = 0;
            double hi = 0;
            if (!row.Get("SEQUENCE_NUMBER", q) || !row.Get("MIN_VALUE", lo) || !row.Get("MAX_VALUE", hi))
                return false;
            // The bounds become 6-decimal texts, which CheckImportValue reads back with
            // ValueTextFloat.
            ranges[q] = {FixedText(lo, 6), FixedText(hi, 6)};
            return true;
        },
        error);
    if (!error.empty())
        ShowDatabaseError(error);
    return ranges;
}

} // namespace

std::string ParameterFileRootName() {
    std::string name = FamilyParameterTable.Get();
    // Trailing blanks of the table name are trimmed. The import compares the file's root with this
    // same trimmed name.
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

std::string SectionElementName(int axis, int section) {
    char text[48];
    // Character 64 plus the axis gives 'A' for axis 1, and axes are clamped to 1 to 26. For
    // example, axis 2 and section 3 give "Axis_B_Section_3".
    std::snprintf(text, sizeof text, "Axis_%c_Section_%d", static_cast<char>(64 + std::clamp(axis, 1, 26)), section);
    return text;
}

std::string ParameterElementName(int section, int sequence) {
    char text[32];
    // For example, section 1 and sequence 5 give "P105", and section 12 and sequence 7 give
    // "P1207".
    std::snprintf(text, sizeof text, "P%d%02d", section, sequence);
    return text;
}

bool ReadSnapshotForExport(int& requests) {
    const int family = DeviceFamily.load();
    // The reads fill a copy. The snapshot is replaced only after every read succeeded, so a
    // failure leaves the previous one in place.
    ValueSnapshot snapshot = DriveValueSnapshot.Get();
    const int axes = std::clamp(AxisCount.load(), 0, MaxAxes);
    for (int a = 1; a <= axes; ++a)
        for (int s = 0; s < FileSections(); ++s) {
            const auto span = SectionMapSpan(family, a, s);
            const int slot = SnapshotSlot(a, s);
            if (!span || slot < 0)
                continue;
            SectionWords words{};
            // The request is counted before it is made, so a failing request is counted too.
            ++requests;
            const LinkResult r = ReadHoldingRegisters(0, span->first, span->count, words.data());
            if (r != LinkDone) { // 128 and 129 bring no values either: no zeros into the file
                // A non-failure result other than LinkDone is reported as LinkReadError.
                ShowLinkFailure(IsLinkFailure(r) ? r : LinkReadError);
                return false;
            }
            snapshot[static_cast<std::size_t>(slot)] = words;
        }
    DriveValueSnapshot.Set(snapshot);
    return true;
}

XmlDocument BuildParameterDocument(bool online) {
    const int family = DeviceFamily.load();
    XmlDocument document;
    document.SetDoc(Declaration);
    document.AddElem(ParameterFileRootName());
    document.IntoElem();
    const ValueSnapshot snapshot = DriveValueSnapshot.Get();
    const int axes = std::clamp(AxisCount.load(), 0, MaxAxes);
    for (int a = 1; a <= axes; ++a)
        for (int s = 0; s < FileSections(); ++s) {
            // The break leaves only the section loop. Each axis of family 144 still gets its
            // sections 0 to 3.
            if (family == 144 && s >= 4)
                break;
            const auto span = SectionMapSpan(family, a, s);
            // The Length attribute is the map's count, and 0 without a span, which leaves the
            // section element empty.
            const int length = span ? span->count : 0;
            document.AddElem(SectionElementName(a, s));
            document.AddAttrib("Length", length);
            document.IntoElem();
            std::map<int, ParameterAttribute> attributes;
            LoadSectionAttributes(s, a, attributes);
            // Online exports never touch the database values. Offline exports never touch the
            // snapshot.
            const std::map<int, double> stored = online ? std::map<int, double>{} : StoredSectionValues(a, s);
            const int slot = SnapshotSlot(a, s);
            for (int q = 0; q < length; ++q) {
                const auto it = attributes.find(q);
                if (Excluded(family, s, q) || it == attributes.end() || !InFile(family, it->second, true))
                    continue;
                const int n = FileDecimals(family, it->second);
                double value = 0;
                if (online) {
                    // A section outside the snapshot writes none of its parameters.
                    if (slot < 0)
                        continue;
                    const std::uint16_t raw = snapshot[static_cast<std::size_t>(slot)][static_cast<std::size_t>(q)];
                    // For example, the signed word 65535 at 2 decimals becomes -0.01.
                    value = RegisterToValue(raw, IsSignedWord(family, it->second.negativeFlag), n);
                } else {
                    const auto v = stored.find(q);
                    if (v == stored.end())
                        continue;
                    value = v->second;
                }
                // For example, 1.5 at 2 decimals is written as "1.50".
                document.AddElem(ParameterElementName(s, q), FixedText(value, n));
            }
            document.OutOfElem();
        }
    document.OutOfElem();
    return document;
}

std::optional<long long> CheckImportValue(const std::string& text, int decimals, const std::string& minimum,
                                          const std::string& maximum, bool signedWord,
                                          const std::function<void()>& closeWait) {
    auto refuse = [&](const char* message) -> std::optional<long long> {
        // The wait is closed before the box appears.
        if (closeWait)
            closeWait();
        ShowMessageBox(message, ImportAbortedCaption, MbIcon::Error);
        return std::nullopt;
    };
    const std::size_t first = text.find_first_not_of(' ');
    // An empty or all-blank text is refused here. A value with blanks around digits fails the
    // character check below.
    if (first == std::string::npos)
        return refuse("Setting value empty");
    const auto length = static_cast<long>(text.size());
    const std::size_t point = text.find('.');
    const long d = point == std::string::npos ? -1 : static_cast<long>(point);
    const std::size_t minus = text.find('-');
    // These are the character, point and minus rules of CheckValueText. Digits beyond the decimals
    // are not refused: the floor of the scaling drops them, so 1.239 at 2 decimals gives 123.
    if (text.find_first_not_of("-0123456789.") != std::string::npos || text.find("..") != std::string::npos || d == 0 ||
        d == length - 1 || (minus != std::string::npos && (minus != 0 || text.find('-', 1) != std::string::npos)))
        return refuse("Input format error,invalid digit or decimal point exceeds limitation");
    // "-" and "1.2.3" pass the character rules but are no number: neither may be written as 0 or
    // as its start. Every other text that passed them is a number of the fixed form.
    if (text.find_first_of("0123456789") == std::string::npos ||
        (point != std::string::npos && text.find('.', point + 1) != std::string::npos))
        return refuse("Input format error,invalid digit or decimal point exceeds limitation");
    const auto number = WholeFloat(text, std::chars_format::fixed);
    // A failed parse is reported with the range text.
    if (!number)
        return refuse(RangeText);
    const float value = *number;
    const long long raw = ScaledRegisterValue(value, decimals);
    // The file is outside input that writes the drive: the table's range holds, and 16 bits.
    const bool outside = value < ValueTextFloat(minimum) || value > ValueTextFloat(maximum) ||
                         (signedWord ? (raw < -32768 || raw > 32767) : (raw < 0 || raw > 65535));
    if (outside)
        return refuse(RangeText);
    return raw;
}

ImportOutcome ImportParameterFile(const std::string& path, const std::function<void()>& closeWait, int& writes) {
    XmlDocument document;
    if (!document.Load(path) || !document.FindElem() || document.GetTagName() != ParameterFileRootName())
        return ImportOutcome::Incompatible;
    const int family = DeviceFamily.load();
    // The pause is read from the Timing settings, defaults to 5 ms and is clamped to 0 to 1000 ms.
    const int pauseMs = static_cast<int>(std::clamp<long long>(SettingInt("Timing", ImportWritePauseKey, 5), 0, 1000));
    const int axes = std::clamp(AxisCount.load(), 0, MaxAxes);
    for (int a = 1; a <= axes; ++a)
        for (int s = 0; s < FileSections(); ++s) {
            // A section the file lacks is skipped, and its registers stay unchanged.
            if (!document.FindChildElem(SectionElementName(a, s)))
                continue;
            document.IntoElem();
            std::map<int, ParameterAttribute> attributes;
            LoadSectionAttributes(s, a, attributes);
            const std::map<int, Range> ranges = SectionRanges(a, s);
            const bool locked = IsSectionLocked(family, s, ParameterUnlocked.load());
            // Only sequences with a row in the family table and a file rule are looked for in the
            // file.
            for (int q = 0; q < MaxSectionParameters; ++q) {
                const auto it = attributes.find(q);
                if (it == attributes.end() || !InFile(family, it->second, false))
                    continue;
                if (!document.FindChildElem(ParameterElementName(s, q)))
                    continue;
                const std::string text = document.GetChildData();
                // With the port closed, nothing is checked or written. The walk still runs to its
                // end and answers Done.
                if (!PortOpen.load())
                    continue;
                const int n = FileDecimals(family, it->second);
                const auto range = ranges.find(q);
                // Without a range row, both bounds are "0", so only zero passes.
                const auto raw = CheckImportValue(text, n, range != ranges.end() ? range->second.minimum : "0",
                                                  range != ranges.end() ? range->second.maximum : "0",
                                                  IsSignedWord(family, it->second.negativeFlag), closeWait);
                // Registers written before the refused value keep their new values.
                if (!raw)
                    return ImportOutcome::Aborted;
                // P000, P001 and P003 are checked against their rules but never written.
                if (s == 0 && (q == 0 || q == 1 || q == 3))
                    continue; // checked, never written
                // Only family 144 locks sections, 4 to 10, until ParameterUnlocked is set.
                if (locked)
                    continue; // the six-axis drive's closed sections stay as they are
                const auto address = ParameterRegisterAddress(a, s, q);
                if (!address)
                    continue;
                // The write is counted before it is made, so a failing write is counted too.
                ++writes;
                const LinkResult r = WriteParameterRegister(
                    *address, static_cast<std::uint16_t>(static_cast<unsigned long long>(*raw) & 0xFFFF));
                // The pause follows every write, the failing one included, before its result is
                // tested.
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
                if (!WriteSucceeded(r)) {
                    if (closeWait)
                        closeWait();
                    // A timeout and a read error get messages of their own. Every other failure
                    // gets the write message.
                    const char* message = r == LinkTimeout ? "Read/Write operation overtime"
                                          : r == LinkReadError
                                              ? "Read operation error occurred when file is importing"
                                              : "Write operation error occurred when file is importing";
                    ShowMessageBox(message, ImportAbortedCaption, MbIcon::Warning);
                    return ImportOutcome::Aborted;
                }
            }
            document.OutOfElem();
        }
    // Done is answered even when no register was written.
    return ImportOutcome::Done;
}
