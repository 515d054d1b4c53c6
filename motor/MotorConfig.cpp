/*
 * Keeps the chosen motor model in Config.ini under the working directory. EnsureConfigIni creates
 * the file holding the unknown name, and LoadMotorName reads the name back. SaveMotorName writes a
 * new name and, once the file is saved, publishes it through CurrentMotorName, which the rest of
 * the program reads.
 */
#include "MotorConfig.h"

#include <filesystem>

#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"

SharedValue<std::string> CurrentMotorName;
SharedValue<std::string> SelectedMotorName;

namespace {
constexpr const char* Section = "Properties";
constexpr const char* Key = "MotorName";
// The name was read into a buffer of this size.
constexpr std::size_t NameLimit = 259;
} // namespace

std::string MotorConfigPath() {
    return GetWorkingDirectory() + "/Config.ini";
}

int EnsureConfigIni() {
    const std::string path = MotorConfigPath();
    std::error_code ec;
    // An error while checking sets ec and counts as missing, so the file is then written afresh.
    if (std::filesystem::exists(path, ec))
        return 1;
    IniFile ini(path);
    ini.Set(Section, Key, UnknownMotorName);
    if (!ini.Save()) {
        ShowMessageBox("Failed to create Config.ini file!", "Hint", MbIcon::Warning);
        return 0;
    }
    return 1;
}

int LoadMotorName(std::string& name) {
    IniFile ini(MotorConfigPath());
    ini.Load();
    std::string value = ini.GetString(Section, Key, UnknownMotorName);
    // Longer names are cut to their first 259 characters.
    if (value.size() > NameLimit)
        value.resize(NameLimit);
    if (value.empty()) {
        ShowMessageBox("Failed to acquire value of MotorName node!", "Hint", MbIcon::Warning);
        return 0;
    }
    name = value;
    return 1;
}

int SaveMotorName(const std::string& name) {
    if (name.empty())
        return 0;
    IniFile ini(MotorConfigPath());
    ini.Load();
    ini.Set(Section, Key, name);
    if (!ini.Save()) {
        ShowMessageBox("Failed to set value of MotorName Node!", "Hint", MbIcon::Warning);
        return 0;
    }
    // Set only after the save succeeds, so a failed save leaves the current model as it was.
    CurrentMotorName = name;
    return 1;
}
