#pragma once
// What a test of the card-control facade sets up and takes down: a program folder of its own
// (for "ecmaster.log"), short master waits, a fresh parameter table, and the settings the
// firmware download gives the facade.
#include <cstdlib>
#include <string>

#include "TestEnvironment.h"
#include "ethercat/CardControlKT.h"
#include "ethercat/EcParam.h"
#include "ethercat/EcWorkingCopies.h"
#include "platform/Settings.h"

// Returns the program folder made for the test.
inline std::string BeginMasterTest(const std::string& settingsText) {
    std::string folder = MakeTempFolder("program");
    setenv("VELMORA_PROGRAM_DIR", folder.c_str(), 1);
    UseSettingsText(settingsText);
    ecmaster_reset_working_copies();
    ecparam_load(nullptr);
    return folder;
}

inline CardControlSettings DownloadSettings(const std::string& adapter) {
    CardControlSettings settings;
    settings.adapterName = adapter;
    settings.reserved = 500;
    settings.maxSpeed = 20 * 131072.0;
    settings.maxAcceleration = 100 * 131072.0;
    settings.cycleUs = 8000;
    settings.logEnable = 1;
    return settings;
}

inline void EndMasterTest() {
    g_CardControl.UnInit();
    unsetenv("VELMORA_PROGRAM_DIR");
    ecmaster_reset_working_copies();
    ecparam_load(nullptr);
    ReloadSettings();
}
