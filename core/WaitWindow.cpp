/*
 * Sends show and close requests to WaitWindowThread as posted TM_WAIT_WINDOW messages.
 */
#include "WaitWindow.h"

#include "Messages.h"
#include "ProgramState.h"

void ShowWaitWindow(const WaitWindowRequest& request) { PostMessageTo(WaitWindowThread, TM_WAIT_WINDOW, 0, 0, request); }

void CloseWaitWindow() { PostMessageTo(WaitWindowThread, TM_WAIT_WINDOW, 1, 0); }
