#pragma once
// The remembered motor model: "Config.ini" in the current directory, section "Properties",
// key "MotorName" ("Unknown" until a model is chosen), and the program-wide names of the
// motor tools.
#include <string>

#include "core/SharedValue.h"

// The model last saved as MotorName; Write, the zero read-back and delete act on it.
extern SharedValue<std::string> CurrentMotorName;
// The model list's selection.
extern SharedValue<std::string> SelectedMotorName;

constexpr const char* UnknownMotorName = "Unknown";

std::string MotorConfigPath();
// Creates the file with MotorName "Unknown" when it is missing; 0 (after its box) when it cannot.
int EnsureConfigIni();
// MotorName, default "Unknown"; an empty value shows its box and answers 0.
int LoadMotorName(std::string& name);
// Writes a non-empty name and makes it CurrentMotorName; 0 (after its box) when it cannot.
int SaveMotorName(const std::string& name);
