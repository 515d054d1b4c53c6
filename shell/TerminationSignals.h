#pragma once
// SIGTERM, SIGINT and SIGHUP (kill, Ctrl+C in the terminal, the end of the desktop session) end
// the program as closing its main window does. They are blocked in every thread from the first
// line of main, so no library that installed handlers of its own (the embedded database engine
// shuts its connections down on them) acts on them; they are read from a signal descriptor in
// the Qt event loop instead.
#include <QObject>
#include <functional>

class QSocketNotifier;

// Blocks the three signals in the calling thread and in every thread it starts later. Call
// first thing in main, before any thread exists.
void BlockTerminationSignals();

class TerminationSignalWatcher : public QObject {
    Q_OBJECT
public:
    // `onSignal` runs on the GUI thread, once per signal received.
    explicit TerminationSignalWatcher(std::function<void(int signalNumber)> onSignal, QObject* parent = nullptr);
    ~TerminationSignalWatcher() override;
    bool Watching() const { return fd_ >= 0; }

private:
    void ReadSignals();

    std::function<void(int)> onSignal_;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

// Ends the program as "Exit" does: closes the open modal windows and boxes one after the other,
// then the main frame, and any box its close shows, until the frame has closed; the event loop
// then ends and the exit processing runs.
void CloseProgramAsExit();
