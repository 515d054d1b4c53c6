#pragma once
// Reading every shown dictionary object from the drive into its table, and writing the objects
// the user changed: the work of the dictionary windows' transfers, run on a worker. One
// single-register request per register; the caller's grid hears of each row as it is done.
//
// A vanished serial port throws CSerialException out of the transfer (the window takes the
// link-lost path).
#include <functional>
#include <string>
#include <vector>

#include "DictionaryRules.h"
#include "core/LinkResult.h"

// What the transfer needs of one grid row.
struct DictionaryTransferRow {
    std::string cell0; // MAIN_INDEX text, or the PROFINET PARAMETER_ID text
    std::string cell1; // SUB_INDEX text
    bool marked = false;
    std::string valueText;
};

struct DictionaryTransferEvents {
    // A read stored this SETTING_VALUE text for the row.
    std::function<void(int row, const std::string& stored)> rowRead;
    // A save handled the marked row: its mark goes.
    std::function<void(int row)> markCleared;
};

struct DictionaryTransferOutcome {
    bool ok = true;              // the window's 1
    LinkResult stopResult = 0;   // EtherCAT: the link result that stopped the transfer, 0 none
    int skippedRows = 0;         // rows whose lookup found nothing or whose decimals give no value
    std::vector<int> failedRows; // a save's rows not written: no register holds the value, or the write failed
};

constexpr int DictionaryRead = 0;
constexpr int DictionarySave = 1;

// table names the kind of rows; tableName must be a plain SQL name (else nothing happens and
// the outcome is a failure). Posts WM_LINK_STATUS 2/3 (read) or 4/5 (save) around every row to
// the main frame.
DictionaryTransferOutcome TransferDictionaryRows(DictionaryTable table, const std::string& tableName, int mode,
                                                 const std::vector<DictionaryTransferRow>& rows,
                                                 const DictionaryTransferEvents& events);

// The Chinese text of a failed request ("通讯超时", "写入异常", "读取异常").
const char* DictionaryLinkFailureText(LinkResult result);
