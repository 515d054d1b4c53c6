/*
 * Keeps one in-memory IniFile for the whole process behind a mutex, loaded from SettingsFilePath
 * on first use. Every accessor takes the lock, loads if needed, then reads or changes the copy in
 * memory. Changes reach the disk only through SaveSettings.
 */
#include "Settings.h"

#include <cstdlib>
#include <mutex>

namespace {
std::mutex settingsMutex;
IniFile settings;
bool loaded = false;

// Callers hold settingsMutex. loaded is set whatever Load returns, so a missing file is not read
// again until ReloadSettings.
void EnsureLoaded() {
    if (!loaded) {
        settings.Load(SettingsFilePath());
        loaded = true;
    }
}
} // namespace

std::string ConfigFolder() {
    if (const char* dir = std::getenv("VELMORA_CONFIG_DIR"); dir && *dir)
        return dir;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg)
        return std::string(xdg) + "/VelmoraStudio";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/VelmoraStudio";
    return "/tmp/VelmoraStudio";
}

std::string SettingsFilePath() { return ConfigFolder() + "/VelmoraStudio.ini"; }

void ReloadSettings() {
    std::lock_guard lock(settingsMutex);
    settings.Load(SettingsFilePath());
    loaded = true;
}

void UseSettingsText(const std::string& iniText) {
    std::lock_guard lock(settingsMutex);
    // A fresh IniFile drops every earlier entry before parsing, and loaded is set so the file on
    // disk is not read afterwards.
    settings = IniFile(SettingsFilePath());
    settings.Parse(iniText);
    loaded = true;
}

long long SettingInt(const std::string& section, const std::string& key, long long fallback) {
    std::lock_guard lock(settingsMutex);
    EnsureLoaded();
    return settings.GetInt(section, key, fallback);
}

double SettingDouble(const std::string& section, const std::string& key, double fallback) {
    std::lock_guard lock(settingsMutex);
    EnsureLoaded();
    return settings.GetDouble(section, key, fallback);
}

std::string SettingString(const std::string& section, const std::string& key, const std::string& fallback) {
    std::lock_guard lock(settingsMutex);
    EnsureLoaded();
    return settings.GetString(section, key, fallback);
}

void SetSetting(const std::string& section, const std::string& key, const std::string& value) {
    std::lock_guard lock(settingsMutex);
    EnsureLoaded();
    settings.Set(section, key, value);
}

void SetSettingInt(const std::string& section, const std::string& key, long long value) {
    // Goes through SetSetting, which takes the non-recursive mutex, so this function must not lock
    // it itself.
    SetSetting(section, key, std::to_string(value));
}

bool RemoveSettingsSection(const std::string& section) {
    std::lock_guard lock(settingsMutex);
    EnsureLoaded();
    return settings.RemoveSection(section);
}

// Returns a copy, so callers such as the port table iterate it without holding the lock.
IniFile SettingsSnapshot() {
    std::lock_guard lock(settingsMutex);
    EnsureLoaded();
    return settings;
}

bool SaveSettings() {
    std::lock_guard lock(settingsMutex);
    EnsureLoaded();
    return settings.Save(SettingsFilePath());
}
