/*
 * Runs the dictionary read and save over the rows a grid hands in. Each row is looked up in the
 * parameter database to find its register addresses and value rules, and its registers are then
 * read or written one single-register request at a time. A read turns the words into shown text,
 * stores it as SETTING_VALUE and reports it through rowRead. A save turns the row's text into
 * words, checks that they fit, and drops the mark through markCleared once the row is handled. On
 * the EtherCAT tables a link failure ends the transfer, while the PROFINET table goes on to the
 * next row.
 */
#include "DictionaryTransfer.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>

#include "DictionaryRows.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "platform/MessageBox.h"
#include "platform/Messaging.h"
#include "platform/NumberText.h"

namespace {

// The row's key and the register addresses of its high and low words. A high address of 0 marks a
// one-register object, whose high word is neither read nor written.
struct ObjectRecord {
    long long id = 0;
    std::uint16_t low = 0;
    std::uint16_t high = 0;
    int decimals = 0;
    bool negative = false;
};

// The primary key column of each table: it is selected as ROW_ID by the lookup and used as the
// WHERE key by the store.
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

bool ParseId(const std::string& text, long long& id) {
    // strtoll's whole reading: white space and a plus sign may lead.
    const std::optional<long long> value = ReadNumber<long long>(text, {.blanks = true, .plus = true, .whole = true});
    // A cell that does not read as a number leaves id untouched and returns false, so the row
    // counts as skipped.
    if (!value)
        return false;
    id = *value;
    return true;
}

// The row's own number, registers and value rules; nothing when the row is not in the table
// (the row is skipped, never given another row's registers).
std::optional<ObjectRecord> LookUp(DictionaryTable table, const std::string& tableName,
                                   const DictionaryTransferRow& row) {
    const std::string key = KeyColumn(table);
    std::string sql = "SELECT a." + key +
                      " AS ROW_ID, a.LOW_16BIT, a.HIGH_16BIT, a.DECIMAL_LENGTH, a.NEGATIVE_FLAG FROM " + tableName +
                      " a WHERE ";
    DbParams params;
    // PROFINET rows are found by their numeric PARAMETER_ID, and the other tables by their
    // MAIN_INDEX and SUB_INDEX texts. All of these are bound as parameters rather than spliced
    // into the SQL.
    if (table == DictionaryTable::Profinet) {
        long long id = 0;
        if (!ParseId(row.cell0, id))
            return std::nullopt;
        sql += "a.PARAMETER_ID = ?";
        params.emplace_back(id);
    } else {
        sql += "a.MAIN_INDEX = ? AND a.SUB_INDEX = ?";
        params.emplace_back(row.cell0);
        params.emplace_back(row.cell1);
    }
    DbConnectionPtr connection = ParameterDatabase.Handle();
    if (!connection)
        return std::nullopt;
    std::optional<ObjectRecord> found;
    std::string error;
    {
        DbStatement st(connection);
        if (!st.Execute(sql, params)) {
            error = st.Error();
        } else if (st.Fetch()) {
            ObjectRecord record;
            // A low address outside 0..0xFFFF, or any column that fails to read, leaves found
            // empty. The row is then skipped rather than given a truncated address.
            int low = -1;
            int high = 0;
            int negative = 0;
            if (st.Get("ROW_ID", record.id) && st.Get("LOW_16BIT", low) && st.Get("HIGH_16BIT", high) &&
                st.Get("DECIMAL_LENGTH", record.decimals) && st.Get("NEGATIVE_FLAG", negative) && low >= 0 &&
                low <= 0xFFFF && high >= 0 && high <= 0xFFFF) {
                record.low = static_cast<std::uint16_t>(low);
                record.high = static_cast<std::uint16_t>(high);
                record.negative = negative != 0;
                found = record;
            }
        } else if (st.Failed()) {
            error = st.Error();
        }
    }
    if (!error.empty())
        ShowMessageBox(error, "Error", MbIcon::Error, MbButtons::Ok);
    return found;
}

// The 0x6000h tables store the text as a 64-bit integer, or 0 when the text holds none. The others
// store its leading number as a double, so "-1.25" stores -1.25.
bool StoreValue(DictionaryTable table, const std::string& tableName, long long id, const std::string& text) {
    DbValue value;
    if (table == DictionaryTable::Objects6000h)
        value = ReadNumber<long long>(text, StrtollReading).value_or(0);
    else
        value = LeadingNumber(text);
    return ParameterDatabase.Execute(
        "UPDATE " + tableName + " a SET a.SETTING_VALUE = ? WHERE a." + KeyColumn(table) + " = ?", {value, id});
}

void LinkStatus(WPARAM code) {
    PostMessageTo(MainFrameWindow.load(), WM_LINK_STATUS, code, 0);
}

// Posts the closing status of a row however the row ends.
struct StatusPair {
    // Posts begin now and begin + 1 when the row's scope ends, whether by continue, return or the
    // end of the loop body: 2 then 3 for a read, 4 then 5 for a save.
    explicit StatusPair(WPARAM begin) : end_(begin + 1) { LinkStatus(begin); }
    ~StatusPair() { LinkStatus(end_); }
    WPARAM end_;
};

// A read failed: any result but 0 (a refused or unsendable request gives no value either).
bool ReadWord(std::uint16_t address, std::uint16_t& word, LinkResult& result) {
    std::uint16_t value = 0;
    result = ReadHoldingRegisters(0, address, 1, &value);
    if (result != LinkDone)
        return false;
    word = value;
    return true;
}

} // namespace

// LinkTimeout and LinkWriteError have their own texts. Every other result, LinkReadError included,
// gets the read-failure text.
const char* DictionaryLinkFailureText(LinkResult result) {
    switch (result) {
    case LinkTimeout:
        return "通讯超时";
    case LinkWriteError:
        return "写入异常";
    default:
        return "读取异常";
    }
}

DictionaryTransferOutcome TransferDictionaryRows(DictionaryTable table, const std::string& tableName, int mode,
                                                 const std::vector<DictionaryTransferRow>& rows,
                                                 const DictionaryTransferEvents& events) {
    DictionaryTransferOutcome outcome;
    // The table name is spliced into the SQL, so anything but a plain name ends the transfer
    // before any row is handled or any status is posted.
    if (!IsPlainTableName(tableName)) {
        outcome.ok = false;
        return outcome;
    }
    const bool profinet = table == DictionaryTable::Profinet;
    for (int index = 0; index < static_cast<int>(rows.size()); ++index) {
        const DictionaryTransferRow& row = rows[static_cast<std::size_t>(index)];
        if (mode == DictionaryRead) {
            StatusPair status(2);
            const std::optional<ObjectRecord> record = LookUp(table, tableName, row);
            if (!record) {
                ++outcome.skippedRows;
                continue;
            }
            std::uint16_t high = 0;
            std::uint16_t low = 0;
            LinkResult result = LinkDone;
            // The high word is read first, and only when the object has one. If that read fails,
            // the low word is not requested and result keeps the failing request's code.
            const bool read =
                (record->high == 0 || ReadWord(record->high, high, result)) && ReadWord(record->low, low, result);
            if (!read) {
                outcome.ok = false;
                if (profinet)
                    continue; // the row keeps its stored value; the others are still read
                // A failed read that IsLinkFailure does not count as a link failure is reported as
                // LinkReadError.
                outcome.stopResult = IsLinkFailure(result) ? result : LinkReadError;
                return outcome;
            }
            std::string text;
            if (table == DictionaryTable::Objects2000h)
                text = ObjectText2000h(low, record->negative, record->decimals);
            else if (table == DictionaryTable::Objects6000h)
                text = ObjectText6000h(high, low, record->negative);
            else
                text = ObjectTextProfinet(high, low, record->negative, record->decimals);
            StoreValue(table, tableName, record->id, text);
            if (events.rowRead)
                events.rowRead(index, text);
            continue;
        }

        // The save's status pair is posted for every row, whether it is marked or not.
        StatusPair status(4);
        if (!row.marked)
            continue;
        const std::optional<ObjectRecord> record = LookUp(table, tableName, row);
        if (!record) {
            ++outcome.skippedRows;
            continue;
        }
        std::uint16_t low = 0;
        std::uint16_t high = 0;
        // For decimals outside 0 to 3 there are no words: the row counts as skipped and loses its
        // mark. Example: "12.34" with two decimals gives floor(1234 + 0.0001) = 1234, so low is
        // 1234 and high is 0.
        if (!ObjectWords(row.valueText, record->decimals, low, high)) {
            ++outcome.skippedRows;
            if (events.markCleared)
                events.markCleared(index);
            continue;
        }
        // A value its registers cannot hold would reach the drive cut to 16 or 32 bits: it is
        // not written, and the row keeps its mark.
        const std::optional<std::int64_t> raw = ObjectRawValue(row.valueText, record->decimals);
        if (!raw || !ObjectHolds(*raw, record->high != 0)) {
            outcome.ok = false;
            outcome.failedRows.push_back(index);
            continue;
        }
        // The never-written object passes every check and loses its mark, but no request is sent
        // for it.
        if (!profinet && IsNeverWrittenObject(row.cell0)) {
            if (events.markCleared)
                events.markCleared(index);
            continue;
        }
        LinkResult result = LinkDone;
        // The high word is written first, then the low word. The low write is left out once the
        // high one fails. Results that IsLinkFailure does not count as failures are passed over,
        // and the row's mark is cleared.
        if (record->high != 0)
            result = WriteSingleRegister(0, record->high, high);
        if (!IsLinkFailure(result))
            result = WriteSingleRegister(0, record->low, low);
        if (IsLinkFailure(result)) {
            // The row keeps its mark, so the next save tries it again.
            outcome.ok = false;
            outcome.failedRows.push_back(index);
            if (profinet)
                continue;
            outcome.stopResult = result;
            return outcome;
        }
        if (events.markCleared)
            events.markCleared(index);
    }
    return outcome;
}
