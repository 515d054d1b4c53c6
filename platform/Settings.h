#pragma once
// The program's own settings: one ini file under the user's config folder
// ($XDG_CONFIG_HOME/VelmoraStudio/VelmoraStudio.ini, or $VELMORA_CONFIG_DIR when set).
// Waits, paths and logins that the program fixes have their default here and may be
// overridden in the file, so tests shorten waits without touching the code.
// Safe to use from any thread.
#include <string>

#include "IniFile.h"

std::string ConfigFolder();
std::string SettingsFilePath();

// Reloads the settings file (also done on first use).
void ReloadSettings();
// Replaces the in-memory settings with this content without touching the file (tests).
void UseSettingsText(const std::string& iniText);

long long SettingInt(const std::string& section, const std::string& key, long long fallback);
double SettingDouble(const std::string& section, const std::string& key, double fallback);
std::string SettingString(const std::string& section, const std::string& key, const std::string& fallback);

void SetSetting(const std::string& section, const std::string& key, const std::string& value);
void SetSettingInt(const std::string& section, const std::string& key, long long value);
bool RemoveSettingsSection(const std::string& section);
IniFile SettingsSnapshot();
// Writes the settings file; false when it cannot be written.
bool SaveSettings();
