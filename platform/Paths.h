#pragma once
// Where the program's files lie. The databases, "ecmaster.ini" and the other files the
// program keeps beside itself are found in ProgramFolder(); "Help", "Photo" and "Parameter"
// are under the current directory, as they always were.
#include <string>

// The folder of the running executable, with a trailing '/'; $VELMORA_PROGRAM_DIR overrides it.
std::string ProgramFolder();
// Where files the program writes "beside the program" go: ProgramFolder() when it is writable,
// else $XDG_DATA_HOME/VelmoraStudio/ (default ~/.local/share/VelmoraStudio/, made when missing).
// With a trailing '/'.
std::string WritableProgramFolder();
// The executable's file name without its folder and extension ("VelmoraStandardEn").
std::string ProgramBaseName();
// The current directory of the process, with no trailing '/'.
std::string GetWorkingDirectory();
