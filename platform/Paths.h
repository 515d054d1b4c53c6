#pragma once
// Where the program's files lie. The databases, "ecmaster.ini" and the other files the
// program keeps beside itself are found in ProgramFolder(); "Help", "Photo" and "Parameter"
// are under the current directory, as they always were.
#include <string>

// The folder of the running executable, with a trailing '/'; $VELMORA_PROGRAM_DIR overrides it.
std::string ProgramFolder();
// The executable's file name without its folder and extension ("VelmoraStandardEn").
std::string ProgramBaseName();
// The current directory of the process, with no trailing '/'.
std::string GetWorkingDirectory();
