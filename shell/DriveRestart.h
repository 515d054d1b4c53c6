#pragma once
// "Drive restart" (command 32974): after the servo-state checks and the typed Y/N confirmation
// the drive gets the restart keyword and a worker waits for it to report back at register 0xF002
// while the wait window shows "The drive is restarting". The status is read once before the
// keyword: it may still read 1 from an earlier restart. "Drive rebooted successfully" needs a 1
// and a sign that a keyword restarted the drive: its acknowledgement, the drive's silence once the
// keyword's late answer could last have come (LateAnswerMs after it) with the line carrying
// nothing for longer than LateAnswerMs (a slow drive's answers still reach it), or the status
// read other than 1 since before the keyword. Each keyword is sent once by the link; one the drive answered
// otherwise goes again at once. One that met silence goes again only when the drive answers a
// status read unrestarted (another word than 1; a 1 once, when the status stood at 1) and was not
// silent since LateAnswerMs after that keyword: a drive that may be rebooting on a keyword never
// gets another. Five keywords at most.
// RestartInProgress is set while the worker runs: a second restart does nothing meanwhile, and
// the link poller leaves the silent drive alone instead of declaring the link lost.
//
// Waits ("[Timing]"): RestartTimeoutMs 20000 (the drive must be back by then, counted from the
// last keyword), RestartPollMs 200 (pause between two status reads).
#include <functional>
#include <string>

constexpr const char* RestartPromptEnabledMultiAxis =
    "   The drive is currently in the enabled state with a shaft. Reset will force the drive to "
    "disenable.Do you want to continue?To continue the reset command, enter Y;Do not continue with the reset "
    "command, enter N.";
constexpr const char* RestartPromptEnabled =
    "  The drive is currently in the enabled state with a shaft. Reset will force the drive to "
    "disenable.Do you want to continue?To continue the reset command, enter Y;Do not continue with the reset "
    "command, enter N.";
constexpr const char* RestartPromptNotEnabled =
    "  Please make sure that the drive has a shaft that is currently enabled. Resetting will force the drive to "
    "disenable.Do you want to continue?To continue the reset command, enter Y;Do not continue with the reset "
    "command, enter N.";

void OnDriveRestart();
// The worker's whole run; it clears RestartInProgress when it ends.
void DriveRestartThread();

// Starts the worker; false when no thread could be started. Tests replace it to see a failure.
using RestartThreadLauncher = std::function<bool(std::function<void()> work)>;
RestartThreadLauncher SetRestartThreadLauncher(RestartThreadLauncher launcher);
// Waits until the worker that the last restart started has ended (tests, and the exit).
void JoinDriveRestartThread();
