#pragma once
// Requests to the wait window ("Processing"). Any thread may post them; the window itself lives
// on the GUI thread (core/ui). The request travels by value with TM_WAIT_WINDOW.
#include <string>

struct WaitWindowRequest {
    std::string text = "进程进度";
    int x = 0; // (0, 0): centred
    int y = 0;
};

// TM_WAIT_WINDOW wParam 0 with the request: show (or retitle) the wait window.
void ShowWaitWindow(const WaitWindowRequest& request);
// TM_WAIT_WINDOW wParam 1: close it (nothing happens when it is not shown).
void CloseWaitWindow();
