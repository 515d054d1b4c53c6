#pragma once
// The main frame's menu and toolbar commands with their gates. Each command checks, in its
// fixed order, what its tool window needs (a recognised family, the parameter database, the
// drive online, the family or firmware version that has the feature, P304 at 0, the servo not
// enabled); the first check that fails shows its one message box and the command ends without
// changing anything. A modal tool window runs while ToolMode holds its code. The windows come
// from ToolWindowRegistry; a command whose window is not registered yet ends after its gates.
#include <functional>
#include <string>

// Registers every command handler into CommandTable and the tool windows the shell itself has
// (connection dialog, product information). Call once after the main frame exists.
void RegisterMainFrameCommands();

// The typed Y/N confirmation (CDlgMotorRestHit) with a prompt; answers the typed text (empty
// when the dialog was closed). Tests answer it through SetTypedConfirmation.
using TypedConfirmation = std::function<std::string(const std::string& prompt)>;
// Installs a replacement and returns the previous one; an empty function restores the dialog.
TypedConfirmation SetTypedConfirmation(TypedConfirmation confirmation);
std::string RunTypedConfirmation(const std::string& prompt);

// Opens a help manual with the desktop's handler for its file type; false when it could not.
using HelpOpener = std::function<bool(const std::string& path)>;
HelpOpener SetHelpOpener(HelpOpener opener);

// The manuals, in the folder "Help" of the current directory.
struct HelpManual {
    int commandId;
    const char* fileName;
};
const HelpManual* FindHelpManual(int commandId);

struct MainFrameCommands {
    static void OnConnectDevice();           // 32865
    static void OnConfigure();               // 32866
    static void OnOscilloscope();            // 32867
    static void OnAlarmInfo();               // 32868
    static void OnDictionarySearch();        // 32870
    static void OnFirmwareUpdate();          // 32871
    static void OnEncoderSoftware();         // 32873
    static void OnTrialOperation();          // 32975
    static void OnProductInfo();             // 32978
    static void OnInertiaPresumption();      // 33057
    static void OnGainAdjustment();          // 33059
    static void OnPositionTrialRun();        // 33061
    static void OnFrequencyCharacteristic(); // 33063
    static void OnHistoricalAlarm();         // 33065
    // The help commands: the manual of the folder "Help"; a missing file is reported.
    static void OpenHelpFile(const std::string& fileName);
};
