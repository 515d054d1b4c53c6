/*
 * These tests check how the program's shared objects start and stop. StartProgramObjects puts
 * every shared value, flag and text back to its initial state, and passes the ecmaster.ini path in
 * the program folder to the EtherCAT settings loader. StopProgramObjects runs the registered hooks
 * in a fixed step order: poller, then link, then databases. It does so only once per start. The
 * fixture clears the hooks and the recorded messages before each test, and stops the objects and
 * clears the hooks again after it, so hooks added by one test never reach the next.
 */
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "FirebirdFixture.h"
#include "LinkTestDrive.h"
#include "MessageBoxRecorder.h"
#include "TestEnvironment.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramObjects.h"
#include "core/ProgramState.h"
#include "core/RefreshLogic.h"

namespace {

class ProgramObjects : public ::testing::Test {
protected:
    void SetUp() override {
        ClearProgramObjectHooks();
        DefaultRecordingBackend().Clear();
    }
    void TearDown() override {
        StopProgramObjects();
        ClearProgramObjectHooks();
    }
};

// Each entry pairs a shared atomic with a name for failure messages and the value that start must
// restore.
struct IntValue {
    const char* name;
    std::atomic<int>* value;
    int initial;
};

TEST_F(ProgramObjects, StartGivesEveryValueItsInitialState) {
    const std::vector<IntValue> values = {
        {"AxisCount", &AxisCount, 2},
        {"CurrentAxis", &CurrentAxis, -1},
        {"WaveRecordState", &WaveRecordState, -1},
        {"UiLanguage", &UiLanguage, 1},
        {"LinkTransport", &LinkTransport, 1},
        {"SelectedPortIndex", &SelectedPortIndex, -1},
        {"DockSeriesRow", &DockSeriesRow, -1},
        {"OfflineSeriesRow", &OfflineSeriesRow, -1},
        {"DeviceFamily", &DeviceFamily, 0},
        {"ToolMode", &ToolMode, 0},
        {"LongFrameFamily", &LongFrameFamily, 0},
    };
    // Spoil everything first, so the start has to put each value back.
    for (auto& v : values)
        *v.value = 77;
    // The flags, wait request and texts are spoiled as well, so the test fails if start resets
    // only the integers.
    PortOpen = true;
    DriveOnline = true;
    WaitRequest.Set({"Exporting parameter file", 400, 300});
    ProfinetDictionaryTable.Set("X");
    ProfinetEditStartText.Set("X");
    ActiveDictionaryTable.Set("X");
    DictionaryEditStartText.Set("X");
    GroupItemCounts.Set({1, 2});
    FamilyParameterTable.Set("X");

    StartProgramObjects();

    for (auto& v : values)
        EXPECT_EQ(v.value->load(), v.initial) << v.name;
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    // Start replaces the whole wait request: the exporting text at 400,300 becomes the fixed
    // progress caption at 0,0.
    WaitWindowRequest request = WaitRequest.Get();
    EXPECT_EQ(request.text, "进程进度");
    EXPECT_EQ(request.x, 0);
    EXPECT_EQ(request.y, 0);
    // The family parameter table is the only text here that start sets to a non-empty name. The
    // four other texts and the group counts go back to empty.
    EXPECT_EQ(FamilyParameterTable.Get(), "TB_DVK_ABSOLUTE");
    for (auto* text :
         {&ProfinetDictionaryTable, &ProfinetEditStartText, &ActiveDictionaryTable, &DictionaryEditStartText})
        EXPECT_TRUE(text->Get().empty());
    EXPECT_TRUE(GroupItemCounts.Get().empty());
}

TEST_F(ProgramObjects, TextTablesHoldThePagesTexts) {
    EXPECT_EQ(std::vector<std::string>(MonitorCategoryNames.begin(), MonitorCategoryNames.end()),
              (std::vector<std::string>{"All", "Position", "Speed", "Torque", "Voltage", "Current", "Temperature",
                                        "Others"}));
    EXPECT_EQ(std::vector<std::string>(AlarmCategoryNames.begin(), AlarmCategoryNames.end()),
              (std::vector<std::string>{"Clearable Alarm", "Unclearable Alarm", "History Alarm"}));
    EXPECT_EQ(std::vector<std::string>(AlarmTreeHeadings.begin(), AlarmTreeHeadings.end()),
              (std::vector<std::string>{"N/A", "Potential Causes", "Measures"}));
}

TEST_F(ProgramObjects, StartReadsTheEtherCatFileBesideTheProgram) {
    std::string folder = MakeTempFolder("program");
    // The environment variable sets the program folder. It is removed right after start so that
    // later tests see the default folder.
    setenv("VELMORA_PROGRAM_DIR", folder.c_str(), 1);
    std::vector<std::string> loaded;
    // The loader only records the path it is given, so nothing is read from disk. Exactly one call
    // is expected per start.
    SetEtherCatSettingsLoader([&](const std::string& path) { loaded.push_back(path); });
    StartProgramObjects();
    unsetenv("VELMORA_PROGRAM_DIR");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], folder + "/ecmaster.ini");
}

TEST_F(ProgramObjects, StopRunsPollerLinkDatabasesInThatOrderOncePerStart) {
    std::vector<std::string> steps;
    // Registered out of order on purpose: the order is the stop's, not the registration's.
    AddStopHook(StopStep::CloseDatabases, [&] { steps.push_back("parameter database"); });
    AddStopHook(StopStep::CloseLink, [&] { steps.push_back("link"); });
    AddStopHook(StopStep::StopPoller, [&] { steps.push_back("poller"); });
    AddStopHook(StopStep::CloseDatabases, [&] { steps.push_back("motor database"); });

    // Before any start, a stop runs no hook at all.
    StopProgramObjects();
    EXPECT_TRUE(steps.empty()) << "a stop without a start does nothing";

    StartProgramObjects();
    EXPECT_TRUE(ProgramObjectsRunning());
    EXPECT_TRUE(steps.empty()) << "the start touches none of them";
    StopProgramObjects();
    EXPECT_FALSE(ProgramObjectsRunning());
    // Hooks of one step keep their registration order: the two CloseDatabases hooks run parameter
    // first, then motor, after the poller and link steps.
    EXPECT_EQ(steps, (std::vector<std::string>{"poller", "link", "parameter database", "motor database"}));

    // A second stop after a finished one is a no-op, so the count stays at four.
    StopProgramObjects();
    EXPECT_EQ(steps.size(), 4u);
}

using ProgramObjectsThreads = ProgramObjects;

TEST_F(ProgramObjectsThreads, StopJoinsTheRunningPollerBeforeItClosesTheOpenLink) {
    LinkTestDrive sim;
    ASSERT_TRUE(sim.started);
    // The poll interval is long, so no poll runs: only the stop order is under test.
    sim.Map(ShortTimings() + "PollIntervalMs=600000\n");
    StartProgramObjects();
    ASSERT_EQ(OpenDriveLink(TestComPort), 1);
    std::uint16_t value = 0;
    // This read succeeds before the stop, which proves the link is open. A failed read inside the
    // hook therefore shows that the link step itself closed it.
    ASSERT_EQ(ReadHoldingRegisters(0, 0x1000, 1, &value), 0);
    LinkPoller.Start();
    ASSERT_TRUE(LinkPoller.WorkerRunning());

    bool pollerRunningAtLinkClose = true;
    bool linkUsableAtLinkStep = true;
    // The hook runs within the CloseLink step. It samples whether the poller worker is still alive
    // and whether the link still answers.
    AddStopHook(StopStep::CloseLink, [&] {
        pollerRunningAtLinkClose = LinkPoller.WorkerRunning();
        linkUsableAtLinkStep = ReadHoldingRegisters(0, 0x1000, 1, &value) == 0;
    });
    StopProgramObjects();

    EXPECT_FALSE(pollerRunningAtLinkClose);
    EXPECT_FALSE(linkUsableAtLinkStep) << "the link is closed before the step's hooks run";
    // Stopping also removes the poller's poll timer, not just its worker.
    EXPECT_FALSE(LinkPoller.HasTimer(RefreshLogic::PollTimerId));
    // After the stop, a read against the closed link reports a link failure.
    EXPECT_TRUE(IsLinkFailure(ReadHoldingRegisters(0, 0x1000, 1, &value)));
}

TEST_F(ProgramObjects, StopClosesTheOpenDatabasesAfterTheLink) {
    FirebirdFixture parameters({"CREATE TABLE T (ID INTEGER)"}, "DB_PARAMETER.FDB");
    FirebirdFixture motors({"CREATE TABLE M (ID INTEGER)"}, "MotorTypeInfo.FDB");
    StartProgramObjects();
    ASSERT_TRUE(ParameterDatabase.ConnectServer(parameters.Path()));
    ASSERT_TRUE(MotorDatabase.ConnectServer(motors.Path()));
    bool openAtLinkStep = false;
    // The hook runs in the link step, where the parameter database is still connected. This proves
    // the databases close in a later step.
    AddStopHook(StopStep::CloseLink, [&] { openAtLinkStep = ParameterDatabase.IsConnected(); });
    StopProgramObjects();
    EXPECT_TRUE(openAtLinkStep) << "the databases outlive the link";
    EXPECT_FALSE(ParameterDatabase.IsConnected());
    EXPECT_FALSE(MotorDatabase.IsConnected());
}

// With no drive and no database files, a start and stop must show no message box, record no window
// message and leave every link and database flag off.
TEST_F(ProgramObjects, StartAndStopWithoutDriveOrDatabaseAreQuiet) {
    MessageBoxRecorder boxes;
    StartProgramObjects();
    StopProgramObjects();
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(DefaultRecordingBackend().Take().empty());
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_FALSE(ParameterDatabase.IsConnected());
    EXPECT_FALSE(MotorDatabase.IsConnected());
    EXPECT_FALSE(FirmwareDatabase.IsConnected());
}

} // namespace
