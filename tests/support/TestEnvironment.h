#pragma once
// Every test program runs with its own config folder and runtime folder, so no test reads or
// writes the user's settings and tests running side by side do not meet.
#include <string>

void PrepareTestEnvironment();
// A fresh empty folder under the test program's scratch folder.
std::string MakeTempFolder(const std::string& prefix = "t");
