#pragma once
// The whole window (frame, view, dock page) against simulated drives on pseudo-terminals, with
// a parameter database made for the test program.
#include <QCoreApplication>
#include <QTabWidget>
#include <QTreeWidget>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "core/RefreshLogic.h"
#include "platform/Settings.h"
#include "shell/ConnectDevice.h"
#include "shell/MainFrame.h"
#include "shell/PageDock.h"
#include "shell/VelmoraStandardEnView.h"
#include "diagnostics/ui/DiagnosticsPages.h"
#include "sim/DriveProfile.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"
#include "tests/support/TestEnvironment.h"


// One parameter database per test program: monitor rows for six axes and the KV2D parameter
// tables the sub-code update touches.
void PrepareParameterDatabase();
// SEQUENCE_NUMBER -> STATUS_VALUE of TB_SERVO_MONITOR.
std::string MonitorValueText(int sequenceNumber);
int DisplayFlag(const std::string& table, int sequenceNumber);

class ConnectionFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A drive of the family on a new pty, mapped as COM<port>.
    sim::SimDrive& AddDrive(int port, int familyCode);
    void MapPorts();
    // Opens COM<port> with the Online page (the identification runs inside).
    void OpenPort(int port);
    void ClosePort();

    PAGEDOCK& Dock() { return *frame->DockPage(); }
    QStringList TreeTexts();
    QStringList TabTexts();

    // More [Timing] settings of the program, set before SetUp.
    std::string moreTimings;
    MessageBoxRecorder boxes;
    std::unique_ptr<CMainFrame> frame;
    CVelmoraStandardEnView* view = nullptr;
    std::unique_ptr<ConnectDevice> dialog;
    std::vector<std::pair<int, std::unique_ptr<sim::SimDrive>>> drives;
};
