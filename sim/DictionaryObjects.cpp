/*
 * Holds the sample values of the 6000h objects and the PROFINET objects in register order and
 * writes them into the drive: one register for a narrow object, two for a wide one.
 * DictionaryObjectRegister walks the same widths to find where an object starts, so the table
 * order is the register layout.
 */
#include "DictionaryObjects.h"

namespace sim {

// Narrow negative values are written as their 16-bit words, e.g. 0xFF38; wide values are given
// signed.
const std::vector<SimDictionaryObject>& DictionaryObjects6000h() {
    // 0x603F ... 0x6502, in the sample table's order.
    static const std::vector<SimDictionaryObject> objects = {
        {false, 0x2310},    {false, 0x000F},    {false, 0x0237}, {false, 5},       {false, 1},       {false, 0},
        {false, 2},         {false, 1},         {false, 6},      {false, 6},       {true, -123456},  {true, -123400},
        {true, 2500000},    {true, 250},        {true, -54321},  {false, 150},     {false, 0xFF38},  {false, 2800},
        {false, 0xFFCE},    {true, 1048576},    {true, -2000},   {true, -1000000}, {true, 1000000},  {false, 1},
        {true, 8000000},    {true, 800000},     {true, 5000000}, {true, 5000000},  {true, 50000000}, {false, 0xFFFE},
        {true, 500000},     {true, 50000},      {true, 5000000}, {false, 0x0011},  {false, 0x0003},  {true, -12},
        {true, 0x80000001}, {true, 0x00010000}, {true, -7},      {true, 0x03AD},
    };
    return objects;
}

const std::vector<SimDictionaryObject>& ProfinetObjects() {
    // P922 ... P29021, in the sample table's order.
    static const std::vector<SimDictionaryObject> objects = {
        {false, 105}, {false, 2},    {false, 250}, {false, 325}, {true, -5000},    {true, 20000},   {false, 80},
        {false, 90},  {true, 60000}, {true, 200},  {true, 300},  {true, -1000000}, {true, 1000000}, {true, -600},
        {true, 600},  {true, 12},    {true, -34},  {true, 7000}, {true, 400},      {true, 123},     {true, -321},
        {true, 50},   {false, 25},   {true, 2000}, {false, 1},
    };
    return objects;
}

std::uint16_t DictionaryObjectRegister(const std::vector<SimDictionaryObject>& objects, std::uint16_t first,
                                       int number) {
    std::uint16_t address = first;
    // Sums the widths of the objects before number. In the 6000h table, objects 0 to 9 are narrow
    // and object 10 is wide, so object 11 starts at 0x1400 + 10 + 2 = 0x140C. A number past the
    // end gives the register after the last object.
    for (int i = 0; i < number && i < static_cast<int>(objects.size()); ++i)
        address = static_cast<std::uint16_t>(address + (objects[static_cast<std::size_t>(i)].wide ? 2 : 1));
    return address;
}

namespace {
void Fill(SimDrive& drive, const std::vector<SimDictionaryObject>& objects, std::uint16_t first) {
    std::uint32_t address = first;
    for (const SimDictionaryObject& object : objects) {
        // Negative values become 32-bit two's complement; -123456 is 0xFFFE1DC0, stored as 0x1DC0
        // and then 0xFFFE, while a narrow object keeps only the low 16 bits.
        const auto value = static_cast<std::uint32_t>(object.raw);
        if (object.wide) {
            drive.SetRegister32(address, value);
            address += 2;
        } else {
            drive.SetRegister(address, static_cast<std::uint16_t>(value));
            ++address;
        }
    }
}
} // namespace

void ApplyDictionaryObjects(SimDrive& drive, int familyCode) {
    // Only families 96, 104, 105 and 99 get values; every other family leaves the registers as
    // they were.
    switch (familyCode) {
    case 96:
    case 104:
    case 105:
        Fill(drive, DictionaryObjects6000h(), Objects6000hFirstRegister);
        break;
    case 99:
        Fill(drive, ProfinetObjects(), ProfinetObjectsFirstRegister);
        break;
    default:
        break;
    }
}

} // namespace sim
