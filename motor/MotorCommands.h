#pragma once
// The motor tools' drive commands: the four command-register blocks, the commit and
// store-to-encoder handshakes, the encoder zero, the multi-turn and alarm clears, and the
// motor-parameter block reads and writes. They run on the calling (GUI) thread through the one
// handshake of core/DriveCommandHelper; the polls keep the window's events flowing.
#include <cstdint>
#include <string>
#include <vector>

class CFirebirdDatabase;

struct MotorCommandBlock {
    std::uint16_t command;
    std::uint16_t clear; // the register written with 0 at the end
    std::uint16_t Status() const { return static_cast<std::uint16_t>(command + 1); }
};

// Axis block (10092 + A, clears the status), first-axis block (10092), family-1 block
// (10238 + A, clears the command), short block (4352).
MotorCommandBlock AxisCommandBlock();
MotorCommandBlock FirstAxisCommandBlock();
MotorCommandBlock FamilyOneCommandBlock(bool firstAxis = false);
MotorCommandBlock ShortCommandBlock();

// The block CommitMotorParameters and encoder zero use for this family (EncoderToolFamily).
MotorCommandBlock CommitBlockFor(int encoderToolFamily);

// 1 done, 0 failed (after the link-result box where the form reports).
int CommitMotorParameters();
int StoreToEncoder();
int SendEncoderZero();

enum class EncoderClearResult { Done, Failed, NoMatchingDrive };
enum class EncoderClear { MultiTurn, Alarm };
EncoderClearResult ClearEncoder(EncoderClear what);
// The text shown for the result on the current DeviceFamily.
std::string EncoderClearText(EncoderClear what, EncoderClearResult result);

// Register word of a database value with its decimals: v x 10^d + 0.0001, rounded down. False
// when the word would leave -32768 .. 65535.
bool ScaleMotorValue(float value, int decimals, std::uint16_t& word);

struct MotorWriteRow {
    int sequence = 0;
    std::uint16_t word = 0;
};
// Reads and checks every row's value of CurrentMotorName before anything is written. False with
// badRow (counted from 1) when a row has no value in the database or does not fit a register.
bool PrepareMotorWrite(CFirebirdDatabase& db, const std::vector<int>& sequences, std::vector<MotorWriteRow>& rows,
                       int& badRow);
// Writes the words, one register each (function 16); false after the link-result box.
bool WriteMotorRows(const std::vector<MotorWriteRow>& rows);

// Reads sequence 33 (tenths) and stores it as the zero point of CurrentMotorName; the value
// through zeroPoint. 0 after the link-result box.
int ReadBackZeroPoint(CFirebirdDatabase& db, double& zeroPoint);

// The 31 template registers as values with their decimals; false after the link-result box.
bool ReadMotorParameterValues(std::vector<double>& values);

// The template written for a read-out: folder/<timestamp>.Txt, the folder made when missing
// (nothing in it is removed). The path, or "" after its box.
std::string WriteReadOutTemplate(const std::string& folder);
// Puts the values into that file (CR LF line ends); false when it cannot.
bool UpdateTemplateValues(const std::string& path, const std::vector<double>& values);
