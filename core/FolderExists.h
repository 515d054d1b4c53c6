#pragma once
// File-system questions the screenshot and template code ask.
#include <string>

// True when something exists at the path and it is a folder (a link to a folder counts); false
// for a file, a missing path and any error. Never throws.
bool FolderExists(const std::string& path);
