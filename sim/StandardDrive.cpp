/*
 * Builds the full simulated drive for one family: it adds every behaviour module to the drive,
 * then fills register memory with that family's defaults through the Apply functions in a fixed
 * order. The drive asks the latest-added behaviour first, so the order of the AddBehaviour calls
 * is the order of asking reversed: DriveRestart is asked first and RegisterAccess last. All
 * behaviours are in place before any register is set, and the caller gets back only the
 * DriveRestart, through which its faults are set.
 */
#include "StandardDrive.h"

#include "AppendedWrite.h"
#include "AuxiliaryCommands.h"
#include "BulkRead.h"
#include "DiagnosticRegisters.h"
#include "DictionaryObjects.h"
#include "DriveProfile.h"
#include "DriveRestart.h"
#include "DriveStatus.h"
#include "FrequencyTestCommand.h"
#include "InertiaCommand.h"
#include "LongWrite.h"
#include "MotorPersonality.h"
#include "ParameterRegisters.h"
#include "RegisterAccess.h"
#include "ServoState.h"
#include "TrialRun.h"
#include "WaveRecorder.h"
#include "ZeroOffsetCommand.h"

namespace sim {
// Behaviours added later are tried first, so the plain register access goes in first.
std::shared_ptr<DriveRestart> BuildStandardDrive(SimDrive& drive, int familyCode) {
    drive.AddBehaviour(std::make_shared<RegisterAccess>());
    drive.AddBehaviour(std::make_shared<LongWrite>());
    // The one BulkRead instance is both added to the drive and handed to FrequencyTestCommand.
    auto bulk = std::make_shared<BulkRead>(familyCode);
    drive.AddBehaviour(bulk);
    drive.AddBehaviour(std::make_shared<FrequencyTestCommand>(bulk));
    drive.AddBehaviour(std::make_shared<InertiaCommand>());
    drive.AddBehaviour(std::make_shared<WaveRecorder>(familyCode));
    drive.AddBehaviour(std::make_shared<AuxiliaryCommands>());
    drive.AddBehaviour(std::make_shared<ZeroOffsetCommand>(familyCode));
    drive.AddBehaviour(std::make_shared<MotorPersonality>());
    drive.AddBehaviour(std::make_shared<AppendedWrite>()); // before the wave poll that answers
    drive.AddBehaviour(std::make_shared<TrialRun>(familyCode));
    auto restart = std::make_shared<DriveRestart>();
    drive.AddBehaviour(restart);                // silent while it reboots, so asked first
    ApplyParameterRegisters(drive, familyCode); // before the profile, whose registers lie among them
    ApplyFamily(drive, familyCode);
    ApplyDriveStatus(drive, familyCode);
    ApplyServoState(drive, familyCode);
    ApplyMotorBlocks(drive, familyCode);
    ApplyStoredJogSpeeds(drive, familyCode);
    // Frequency-test registers are set only for families 20 and 96.
    if (familyCode == 20 || familyCode == 96)
        ApplyFrequencyTest(drive);
    ApplyDiagnosticRegisters(drive, familyCode);
    ApplyDictionaryObjects(drive, familyCode);
    WaveRecorder::ApplyDefaults(drive, familyCode);
    return restart;
}
} // namespace sim
