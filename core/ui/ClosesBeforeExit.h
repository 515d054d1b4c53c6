#pragma once
// A modeless window whose close gives the drive back what the window took from it for a trial
// (the drive's own settings, the leaving of a drive mode). A window deleted with the program
// without its close would leave the drive in the trial, its servo on: the program's close runs
// this for every such window still shown, before the link poller stops and the link closes.
class ClosesBeforeExit {
public:
    // Closes as the window's own close does, asking nothing (nobody may be there to answer). A
    // window that waits for running drive work before it closes stays shown meanwhile; the
    // program's close waits for its hiding.
    virtual void CloseBeforeExit() = 0;

protected:
    ~ClosesBeforeExit() = default;
};
