#pragma once
// The current-loop page's drive side: KP and KI, the current step command, the step-response
// samples and the model identification by rated values; and the encoder pairing check that
// uses the same step.
#include <array>
#include <cstdint>
#include <ctime>
#include <string>

class CFirebirdDatabase;

constexpr int StepSampleCount = 100;
extern std::array<std::uint16_t, 256> StepLowWords;
extern std::array<std::uint16_t, 256> StepHighWords;
extern std::array<std::int32_t, 256> StepSamples;
// TABLE_FLAG (decimal) of the model the identification compared last.
extern std::string IdentifiedTableFlag;

constexpr std::uint16_t StepCommandWord = 0xFF28;
constexpr std::uint16_t StepDoneWord = 0x28CC;

struct StepRegisters {
    std::uint16_t command;
    std::uint16_t status;
    std::uint16_t clear;
    std::uint16_t lowWords;
    std::uint16_t highWords;
};
StepRegisters CurrentStepRegisters();
// KP at sequence 0 and KI at 1 of the motor-parameter block; the three rated values.
std::uint16_t RatedValuesRegister();

// 1 with kp and ki; 0 after the link-result box.
int ReadCurrentLoopGainWords(std::uint16_t& kp, std::uint16_t& ki);
// 1 when both were written; 0 after the link-result box.
int WriteCurrentLoopGainWords(std::uint16_t kp, std::uint16_t ki);
// A typed gain: digits alone (blanks around them aside) that fit 16 bits; false for anything
// else, the empty text included.
bool ParseGainText(const std::string& text, std::uint16_t& value);

// Command 0xFF28, StepCommandWaitMs (3000), one status read, StepReadWaitMs (1000), require
// 0x28CC, clear. 1 done; 0 (after the link-result box for a link failure).
int SendStepCommand();
// The 100 low and high words into StepSamples; 0 after the link-result box.
int ReadStepSamples();
// The earliest of the first 100 samples nearest 1350 (90 % of 1500).
int FindRiseIndex(const std::array<std::int32_t, 256>& samples);
// The drive can pair: one of the first 16 samples is 1500 and none of the first 100 exceeds 2100.
bool SamplesAllowPairing(const std::array<std::int32_t, 256>& samples);

// The version number after the first two digits of the identification value (1346 gives 46).
int FirmwareSubVersion(std::uint16_t identification);
// Regular step path: sub-version 42 or more, or a tool family that always has the step command.
bool StepCommandAvailable(int subVersion, int encoderToolFamily);

enum class PairingResult { CanPair, CannotPair, ReadFailed, StepFailed, SamplesFailed };
// Register 3, the version rule, the step and the samples; each failing step has shown its box
// where it has one (ReadFailed: the link-result box).
PairingResult RunEncoderPairingCheck();

// The model whose rated values the drive holds, among the models named SelectedMotorName;
// "Unknown" when none matches, "" after a failed read.
std::string IdentifyMotorModel(CFirebirdDatabase& db);

// "Photo" file name "%4d-%.2d-%.2d %.2d：%.2d：%.2d.bmp" (full-width colons).
std::string ChartScreenshotName(const std::tm& local);
