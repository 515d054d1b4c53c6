/*
 * Writes a dictionary table into an XML document, and loads one back into the drive. The export
 * first fetches every row of the table, optionally refreshes each value from the drive's registers
 * and stores it, and then adds one element per displayed row inside a table element and its Dict_
 * child. The import walks those child elements and recovers each row's keys from the element's
 * tag. It looks the row up, checks the value against the row's range, decimals and register width
 * through CheckImportValue, and writes the words register by register with a pause after each
 * write. It stops at the first refused value or failed write.
 */
#include "DictionaryXmlFile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <thread>

#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "platform/NumberFormat.h"
#include "platform/NumberText.h"

namespace {

// Strips spaces, tabs, CR and LF from both ends. A text of nothing but blanks gives an empty
// string.
std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

const char* KeyColumn(DictionaryTable table) {
    switch (table) {
    case DictionaryTable::Objects2000h:
        return "PARAMETER_2000H_ID";
    case DictionaryTable::Objects6000h:
        return "PARAMETER_6000H_ID";
    case DictionaryTable::Profinet:
        return "PARAMETER_ID";
    }
    return "";
}

// Scales a raw register value for display. With 0 decimals the value is printed unscaled; 1 and 3
// decimals divide by 10 and 1000, and any other count divides by 100, printed with the decimals
// clamped to 0..9. Example: 1234 with 2 decimals gives "12.34", and with 5 decimals gives
// "12.34000".
std::string ScaledDouble(double value, int decimals) {
    double divisor = 100.0;
    if (decimals == 1)
        divisor = 10.0;
    else if (decimals == 3)
        divisor = 1000.0;
    if (decimals == 0)
        return CFormat("%.0f", value);
    return CFormat("%.*f", std::clamp(decimals, 0, 9), value / divisor);
}

// The outer element (level2 false) is named after the table itself. The inner one is "Dict_" plus
// the table name, except that PROFINET always uses one fixed inner name, whatever its table is
// called.
std::string ElementName(const DictionaryFilePart& part, bool level2) {
    if (part.table == DictionaryTable::Profinet)
        return level2 ? "Dict_TR7N_PPROFINET_EPOS" : part.tableName;
    return level2 ? "Dict_" + part.tableName : part.tableName;
}

// One fetched row: its key, the indexes that form its element name, its register addresses and
// flags, and its stored SETTING_VALUE.
struct ExportRow {
    long long id = 0;
    std::string mainIndex, subIndex;
    int low = 0, high = 0, decimals = 0, display = 0, negative = 0;
    double stored = 0;
};

} // namespace

ImportCheck CheckImportValue(const std::string& value, const std::string& rawRange, std::uint16_t& high,
                             std::uint16_t& low, int decimals, bool twoRegisters) {
    ImportCheck check;
    // allowed counts the leading characters from "-0123456789." in the raw, untrimmed value. It is
    // compared with the length only after the range checks, so "500 " against 0-100 reports the
    // range text.
    std::size_t allowed = 0;
    while (allowed < value.size() && std::string_view("-0123456789.").find(value[allowed]) != std::string_view::npos)
        ++allowed;
    const std::string text = Trim(value);
    if (text.empty()) {
        check.text = "Setting value cannot be empty";
        return check;
    }
    // The bounds as written: in single precision 4294967295 is 4294967296, one past uint32.
    double lower = 0;
    double upper = 0;
    ParseMinMaxDouble(rawRange, lower, upper);
    // A text that starts with no number at all ("-", "abc") is a format fault, not a 0 out of range.
    if (!ReadNumber<double>(text, StrtodReading)) {
        check.text = ImportFormatText;
        return check;
    }
    const std::string rangeText = "The input value (" + text + ") exceeds the parameter setting range.";
    const double number = LeadingNumber(text);
    // Integer objects compare truncated values. For example, 12.9 against 0-12 truncates to 12 and
    // passes the range, and is then refused by the form check because of its point.
    if (decimals == 0) {
        // A number no 64-bit integer holds (or infinity) is outside every range.
        const auto v = TruncatedTo<long long>(number);
        const auto lo = TruncatedTo<long long>(lower);
        const auto hi = TruncatedTo<long long>(upper);
        if (!v || !lo || !hi || *v < *lo || *v > *hi || !ObjectHolds(*v, twoRegisters)) {
            check.text = rangeText;
            return check;
        }
        // The words are the low 16 bits and the next 16 bits of the two's-complement value. So -1
        // gives low 0xFFFF and high 0xFFFF, and 70000 gives high 1 and low 4464.
        low = static_cast<std::uint16_t>(static_cast<unsigned long long>(*v) & 0xFFFF);
        high = static_cast<std::uint16_t>((static_cast<unsigned long long>(*v) >> 16) & 0xFFFF);
    } else if (decimals >= 1 && decimals <= 3) {
        const std::optional<std::int64_t> raw = ObjectRawValue(text, decimals);
        if (!std::isfinite(number) || number < lower || number > upper || !raw || !ObjectHolds(*raw, twoRegisters)) {
            check.text = rangeText;
            return check;
        }
        ObjectWords(text, decimals, low, high);
    }
    // The character test takes the text as it came, so surrounding blanks count as foreign.
    if (allowed < value.size() || !ObjectValueForm(text, decimals)) {
        check.text = ImportFormatText;
        return check;
    }
    check.accepted = true;
    return check;
}

bool ExportDictionaryPart(XmlDocument& doc, const DictionaryFilePart& part, bool online, LinkResult& stopResult) {
    // stopResult stays 0 unless a drive read stops the export.
    stopResult = 0;
    if (!IsPlainTableName(part.tableName))
        return false;
    const bool profinet = part.table == DictionaryTable::Profinet;
    const std::string key = KeyColumn(part.table);
    std::string sql =
        "SELECT " + key + " AS ROW_ID, " + (profinet ? std::string() : "MAIN_INDEX, ") +
        "SUB_INDEX, LOW_16BIT, HIGH_16BIT, DECIMAL_LENGTH, DISPLAY_FLAG, NEGATIVE_FLAG, SETTING_VALUE FROM " +
        part.tableName;
    DbParams params;
    // For the 0x2000h table with more than one axis, only the rows of the current axis are
    // selected.
    if (part.table == DictionaryTable::Objects2000h && AxisCount > 1) {
        sql += " WHERE AXIS_NO = ?";
        params.emplace_back(static_cast<long long>(CurrentAxis.load()));
    }
    sql += " ORDER BY " + key;
    // One query for every row: the export reads the drive row by row afterwards.
    std::vector<ExportRow> rows;
    DbConnectionPtr connection = ParameterDatabase.Handle();
    // A missing connection or a failed query leaves rows empty. The outer element is still
    // written, but with no Dict_ child.
    if (connection) {
        DbStatement st(connection);
        if (st.Execute(sql, params))
            while (st.Fetch()) {
                ExportRow row;
                st.Get("ROW_ID", row.id);
                if (!profinet)
                    st.Get("MAIN_INDEX", row.mainIndex);
                st.Get("SUB_INDEX", row.subIndex);
                st.Get("LOW_16BIT", row.low);
                st.Get("HIGH_16BIT", row.high);
                st.Get("DECIMAL_LENGTH", row.decimals);
                st.Get("DISPLAY_FLAG", row.display);
                st.Get("NEGATIVE_FLAG", row.negative);
                st.Get("SETTING_VALUE", row.stored);
                rows.push_back(row);
            }
    }
    doc.AddElem(ElementName(part, false));
    doc.IntoElem();
    if (!rows.empty()) {
        doc.AddElem(ElementName(part, true));
        // Length is the number of fetched rows, including rows whose DISPLAY_FLAG is 0, even
        // though those rows get no element.
        doc.AddAttrib("Length", static_cast<long long>(rows.size()));
        doc.IntoElem();
    }
    for (const ExportRow& row : rows) {
        std::string text;
        // Online, each row's registers are read again, high word first when the row has one. The
        // value is stored back before the display check, so hidden rows are refreshed too. A
        // failed read returns false at once, with LinkReadError for results that IsLinkFailure
        // does not count as link failures.
        if (online) {
            std::uint16_t hi = 0;
            std::uint16_t lo = 0;
            LinkResult result = LinkDone;
            if (row.high != 0)
                result = ReadHoldingRegisters(0, static_cast<std::uint16_t>(row.high), 1, &hi);
            if (result == LinkDone)
                result = ReadHoldingRegisters(0, static_cast<std::uint16_t>(row.low), 1, &lo);
            if (result != LinkDone) {
                stopResult = IsLinkFailure(result) ? result : LinkReadError;
                return false;
            }
            if (part.table == DictionaryTable::Objects2000h) {
                // Whole 32-bit objects in 64-bit integers, so no digits are lost before scaling.
                long long v = row.high != 0 ? ObjectValue6000h(hi, lo, row.negative != 0) : lo;
                if (row.high == 0 && row.negative != 0 && v > 32767)
                    v -= 65536;
                text = ScaledDouble(static_cast<double>(v), row.decimals);
            } else if (part.table == DictionaryTable::Objects6000h) {
                text = ObjectText6000h(hi, lo, row.negative != 0);
            } else {
                // PROFINET values are read as signed only when both the sign flag and the display
                // flag are set.
                const bool sign = row.negative != 0 && row.display != 0;
                text = ScaledDouble(static_cast<double>(ObjectValue6000h(hi, lo, sign)), row.decimals);
            }
            // Stores the leading number of the shown text as a double.
            ParameterDatabase.Execute("UPDATE " + part.tableName + " a SET a.SETTING_VALUE = ? WHERE a." + key + " = ?",
                                      {DbValue(LeadingNumber(text)), DbValue(row.id)});
        } else if (part.table == DictionaryTable::Objects6000h) {
            // Offline, 0x6000h values are printed with no fraction. 0x2000h values are first
            // narrowed to float and then printed with their decimals, clamped to 0..9.
            text = CFormat("%.0f", row.stored);
        } else {
            const double stored = part.table == DictionaryTable::Objects2000h
                                      ? static_cast<double>(static_cast<float>(row.stored))
                                      : row.stored;
            text = CFormat("%.*f", std::clamp(row.decimals, 0, 9), stored);
        }
        if (row.display == 0)
            continue;
        // PROFINET elements are named by the trimmed SUB_INDEX alone; 0x2000h elements by "Index_"
        // plus MAIN_INDEX; 0x6000h elements by "Index_", the main index, "_" and the sub index, as
        // in Index_6040_0. A blank name or a refused AddElem drops the row.
        std::string name;
        if (profinet)
            name = Trim(row.subIndex);
        else if (part.table == DictionaryTable::Objects2000h)
            name = "Index_" + Trim(row.mainIndex);
        else
            name = "Index_" + Trim(row.mainIndex) + "_" + Trim(row.subIndex);
        if (name.empty() || !doc.AddElem(name, text))
            continue;
    }
    if (!rows.empty())
        doc.OutOfElem();
    doc.OutOfElem();
    return true;
}

namespace {

// The lookup fields an import needs: the register addresses, decimals, range text and display
// flag, plus the lock test's inputs.
struct ImportRow {
    int low = 0, high = 0, decimals = 0, display = 0;
    std::string range, mainIndex, attrib;
};

// 0x2000h rows are found by MAIN_INDEX alone, 0x6000h rows by both indexes, and PROFINET rows by
// SUB_INDEX. Only the first match is used, and a missing row or connection gives nothing.
std::optional<ImportRow> FindImportRow(const DictionaryFilePart& part, const std::string& mainIndex,
                                       const std::string& subIndex) {
    std::string sql = "SELECT LOW_16BIT, HIGH_16BIT, DECIMAL_LENGTH, MIN_MAX, DISPLAY_FLAG, ATTRIB" +
                      std::string(part.table == DictionaryTable::Profinet ? "" : ", MAIN_INDEX") + " FROM " +
                      part.tableName + " WHERE ";
    DbParams params;
    if (part.table == DictionaryTable::Objects2000h) {
        sql += "MAIN_INDEX = ?";
        params.emplace_back(mainIndex);
    } else if (part.table == DictionaryTable::Objects6000h) {
        sql += "MAIN_INDEX = ? AND SUB_INDEX = ?";
        params.emplace_back(mainIndex);
        params.emplace_back(subIndex);
    } else {
        sql += "SUB_INDEX = ?";
        params.emplace_back(subIndex);
    }
    DbConnectionPtr connection = ParameterDatabase.Handle();
    if (!connection)
        return std::nullopt;
    DbStatement st(connection);
    if (!st.Execute(sql, params) || !st.Fetch())
        return std::nullopt;
    ImportRow row;
    st.Get("LOW_16BIT", row.low);
    st.Get("HIGH_16BIT", row.high);
    st.Get("DECIMAL_LENGTH", row.decimals);
    st.Get("MIN_MAX", row.range);
    st.Get("DISPLAY_FLAG", row.display);
    st.Get("ATTRIB", row.attrib);
    if (part.table != DictionaryTable::Profinet)
        st.Get("MAIN_INDEX", row.mainIndex);
    return row;
}

// A timeout has its own text. A LinkReadError result is reported as a read fault when it came from
// the high register or from a 0x6000h object, and any other failure is reported as a write fault.
const char* WriteFailureText(LinkResult result, bool highRegister, DictionaryTable table) {
    if (result == LinkTimeout)
        return "Read and write response timeout";
    if (result == LinkReadError && (highRegister || table == DictionaryTable::Objects6000h))
        return "A read error occurred during import";
    return "A write error occurred during import";
}

} // namespace

DictionaryImportOutcome ImportDictionaryPart(XmlDocument& doc, const DictionaryFilePart& part, int pauseMs) {
    DictionaryImportOutcome outcome;
    doc.ResetPos();
    // A bad table name, or no outer element, ends with PartMissing. An outer element with no Dict_
    // child returns the outcome as constructed, with nothing written.
    if (!IsPlainTableName(part.tableName) || !doc.FindElem(ElementName(part, false))) {
        outcome.end = DictionaryImportOutcome::End::PartMissing;
        return outcome;
    }
    if (!doc.FindChildElem(ElementName(part, true)))
        return outcome;
    doc.IntoElem();
    // Sleeps pauseMs after each register write, whether the write succeeded or not.
    const auto pause = [pauseMs] { std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs)); };
    while (doc.FindChildElem()) {
        const std::string data = doc.GetChildData();
        const std::string tag = Trim(doc.GetChildTagName());
        // Keys of this element only: a tag without them matches no row.
        std::string mainIndex;
        std::string subIndex;
        // A 0x2000h tag must be "Index_" plus at least one character. A 0x6000h tag is split at
        // its first two underscores after an "Index" prefix, so "Index_6040_0" gives 6040 and 0,
        // and any later underscores stay in the sub index. A PROFINET tag is itself the sub index.
        if (part.table == DictionaryTable::Objects2000h) {
            if (tag.rfind("Index_", 0) == 0 && tag.size() > 6)
                mainIndex = tag.substr(6);
        } else if (part.table == DictionaryTable::Objects6000h) {
            const std::size_t first = tag.find('_');
            const std::size_t second = first == std::string::npos ? first : tag.find('_', first + 1);
            if (first != std::string::npos && second != std::string::npos && tag.compare(0, first, "Index") == 0) {
                mainIndex = tag.substr(first + 1, second - first - 1);
                subIndex = tag.substr(second + 1);
            }
        } else {
            subIndex = tag;
        }
        if ((part.table != DictionaryTable::Profinet && mainIndex.empty()) ||
            (part.table != DictionaryTable::Objects2000h && subIndex.empty())) {
            ++outcome.skipped;
            continue;
        }
        const std::optional<ImportRow> row = FindImportRow(part, mainIndex, subIndex);
        // Rows that are not found, are hidden, have register addresses beyond 16 bits, are locked,
        // or have decimals outside 0 to 3 are skipped rather than refused, and the import goes on.
        if (!row || row->display == 0 || row->low < 0 || row->low > 0xFFFF || row->high < 0 || row->high > 0xFFFF ||
            IsLockedObject(part.table, row->mainIndex, row->attrib) || row->decimals < 0 || row->decimals > 3) {
            ++outcome.skipped;
            continue;
        }
        std::uint16_t hi = 0;
        std::uint16_t lo = 0;
        // The untrimmed data goes to the check, so blanks around a value make it a format fault.
        const ImportCheck check = CheckImportValue(data, row->range, hi, lo, row->decimals, row->high != 0);
        // The first refused value ends the whole import, and the rows before it have already been
        // written.
        if (!check.accepted) {
            outcome.end = DictionaryImportOutcome::End::Refused;
            outcome.text = check.text;
            outcome.decimals = row->decimals;
            return outcome;
        }
        if (row->high != 0) {
            const LinkResult result = WriteSingleRegister(0, static_cast<std::uint16_t>(row->high), hi);
            pause();
            // LinkIdle counts as a completed write, just as LinkDone does. Any other result ends
            // the import with the high-register text.
            if (result != LinkDone && result != LinkIdle) {
                outcome.end = DictionaryImportOutcome::End::WriteFailed;
                outcome.result = result;
                outcome.text = WriteFailureText(result, true, part.table);
                return outcome;
            }
        }
        const LinkResult result = WriteSingleRegister(0, static_cast<std::uint16_t>(row->low), lo);
        pause();
        if (result != LinkDone && result != LinkIdle) {
            outcome.end = DictionaryImportOutcome::End::WriteFailed;
            outcome.result = result;
            outcome.text = WriteFailureText(result, false, part.table);
            return outcome;
        }
        // written counts rows, not registers.
        ++outcome.written;
    }
    // Leaves the Dict_ element that was entered above.
    doc.OutOfElem();
    return outcome;
}
