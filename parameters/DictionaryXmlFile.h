#pragma once
// The dictionary file: the object values of a drive's dictionary tables as XML, written from the
// drive (port open) or from the database, and read back into the drive with every value checked
// against its object's range first. The EtherCAT file holds the family's 0x2000h and 0x6000h
// tables, the PROFINET file its one table.
//
// A vanished serial port throws CSerialException out of the export and the import.
#include <cstdint>
#include <string>
#include <vector>

#include "DictionaryRules.h"
#include "core/LinkResult.h"
#include "core/XmlDocument.h"

constexpr const char* DictionaryXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

struct DictionaryFilePart {
    DictionaryTable table;
    std::string tableName;
};

// Why CheckImportValue refused a value; the text is the one to show. A value the object's
// registers cannot hold (one register: -32768 to 65535) is outside its range as well.
struct ImportCheck {
    bool accepted = false;
    std::string text;
};
ImportCheck CheckImportValue(const std::string& value, const std::string& range, std::uint16_t& high,
                             std::uint16_t& low, int decimals, bool twoRegisters = true);
constexpr const char* ImportFormatText = "Input data format does not match, containing non-numeric characters or "
                                         "decimal places exceeding the number of decimal places allowed";

// Adds the part's elements to doc (at the top level). online: values read from the drive (hi
// then lo) and stored as SETTING_VALUE; else the stored values. Any read result but 0 stops the
// export (stopResult set, false): no file may be written then.
bool ExportDictionaryPart(XmlDocument& doc, const DictionaryFilePart& part, bool online, LinkResult& stopResult);

struct DictionaryImportOutcome {
    enum class End { Done, PartMissing, Refused, WriteFailed };
    End end = End::Done;
    std::string text;      // the message of a refusal or a failed write
    LinkResult result = 0; // the failed write's result
    int decimals = 0;      // the refused row's decimals (its caption depends on them)
    int written = 0;       // elements written to the drive
    int skipped = 0;       // elements without a shown, unlocked row or without a value rule
};
// Writes the part's elements of doc to the drive, in file order, high register then low with a
// pause of pauseMs after each.
DictionaryImportOutcome ImportDictionaryPart(XmlDocument& doc, const DictionaryFilePart& part, int pauseMs = 5);
