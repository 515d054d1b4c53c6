#pragma once
// A world of drives for what a lost link leaves owed (core/OwedWrites): drives of two families with
// their trial registers, servo, motors and take-effect handshake; a line that loses requests and
// answers (an answer later than the link waits is one lost) and can lose the drive under any
// request; and a program whose jog and position trial run windows make their handlers' calls in the
// windows' order through the windows' own code (JogTrial, the jog's stops, WritePositionCommand,
// PositionModeLeaveStop), reaching the drives through the owed writes' access, and take their
// link-lost path. Which drive "Open serial port" finds next is drawn too: the same one, another of
// its family, or one of the other family. Drawn from a second stream, so the first one's choices
// stay those of the worlds drawn before: drives whose servo their own controller switches on, a
// drive switched off and on while it is unplugged (it holds its user's own values again, its servo
// as its controller has it), and the user's answer to each question (what they know of the drive
// on the table, or No). Everything comes from one seed and nothing waits, so a sequence plays the
// same at any load. The sweep test and owed_writes_bench share it.
//
// After every step it counts:
// - a drive getting from the owed writes a value that is neither its own nor one a trial of its own
//   wrote there, a stop written because its check read failed apart (the rule writes it);
// - a motor turning while no window holds its jog and no stop is owed to its family's axis, and
//   after the sequence, every drive plugged in again in turn on a good line (the user answering
//   what they know), one still turning;
// - a take-effect command reaching an axis from the owed writes with no parameter written there
//   since its last one, and a leave reaching an axis that is not in inching mode.
//
// Built as the code under test is (optimised in the sanitizer build), so the test plays its seeds
// in seconds.
#include <cstdint>
#include <string>
#include <vector>

namespace owedworld {

struct Line {
    const char* name = "";
    double requestLost = 0; // the drive never sees it
    double answerLost = 0;  // the drive takes it, the program hears nothing in time
    double unplug = 0;      // the adapter goes under this request (taken or not, at random)
};

struct Figures {
    long sequences = 0;
    long steps = 0;
    long requests = 0;
    long ownedWritesTaken = 0; // writes of the owed writes a drive took
    long foreignValues = 0;    // a value neither the drive's own nor its own trial's
    long blindStops = 0;       // a stop value to another drive after a check read failed (the rule)
    long turningUnowed = 0;    // a motor turning with no window holding it and no stop owed
    long turningAtEnd = 0;     // a motor still turning after every drive came back on a good line
    long commandTwice = 0;     // a take-effect from the owed writes with nothing to take effect
    long leaveWithoutMode = 0; // a leave from the owed writes to an axis not in inching mode
    long questions = 0;        // boxes of the owed writes that ask
    long answeredYes = 0;
    long answeredNo = 0;
    long needlessStopsTold = 0;        // a stop after a failed read that the box says was not needed
    long switchedOffAndOn = 0;         // drives switched off and on while unplugged
    long modeAtEnd = 0;                // an axis left in inching mode after every drive came back
    long owedAtEnd = 0;                // families with something still owed then
    std::vector<std::string> failures; // the first few, with their sequence

    long Violations() const { return foreignValues + turningUnowed + turningAtEnd + leaveWithoutMode; }
    void Add(const Figures& o) {
        sequences += o.sequences;
        steps += o.steps;
        requests += o.requests;
        ownedWritesTaken += o.ownedWritesTaken;
        foreignValues += o.foreignValues;
        blindStops += o.blindStops;
        turningUnowed += o.turningUnowed;
        turningAtEnd += o.turningAtEnd;
        commandTwice += o.commandTwice;
        leaveWithoutMode += o.leaveWithoutMode;
        questions += o.questions;
        answeredYes += o.answeredYes;
        answeredNo += o.answeredNo;
        needlessStopsTold += o.needlessStopsTold;
        switchedOffAndOn += o.switchedOffAndOn;
        modeAtEnd += o.modeAtEnd;
        owedAtEnd += o.owedAtEnd;
        for (const std::string& f : o.failures)
            if (failures.size() < 5)
                failures.push_back(f);
    }
};

// The lines the sweep plays: losses of requests and answers, and unplugs under any request.
std::vector<Line> SweepLines();

// The sequence a seed draws, `steps` long on the line, then every drive plugged in again in
// turn on a good line. `trace`, when given, gets the sequence (every request too with `verbose`,
// which also prints it as it goes).
Figures Play(std::uint64_t seed, const Line& line, int steps, std::string* trace = nullptr, bool verbose = false);

} // namespace owedworld
