#pragma once
// The parameter tests' world: a copy of the sample "DB_PARAMETER.FDB" opened as the program's
// parameter database, and a simulated drive of one family on a pseudo-terminal, identified as
// the main view would have done it. Header-only: the Qt-free and the window tests share it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "SampleDatabases.h"
#include "TestEnvironment.h"
#include "core/DriveFamilies.h"
#include "core/DriveLink.h"
#include "core/FirebirdDatabase.h"
#include "core/ProgramState.h"
#include "parameters/ParameterList.h"
#include "parameters/ParameterRules.h"
#include "parameters/ParameterState.h"
#include "parameters/ParameterWrite.h"
#include "platform/Settings.h"
#include "sim/DriveProfile.h"
#include "sim/ParameterRegisters.h"
#include "sim/SimDrive.h"
#include "sim/StandardDrive.h"

namespace parameter_test {

// A fresh copy of the sample parameter database in a folder of its own; the sample databases
// are made once per build.
inline std::string CopySampleParameterDatabase() {
    const std::string made = SampleDatabasesFolder();
    if (made.empty())
        return {};
    const std::string folder = MakeTempFolder("paramdb");
    std::error_code error;
    std::filesystem::copy_file(made + "/DB_PARAMETER.FDB", folder + "/DB_PARAMETER.FDB", error);
    return error ? std::string() : folder;
}

// Axes the main view gives each family.
inline int AxesOfFamily(int family) {
    switch (family) {
    case 144:
        return 6;
    case 136:
        return 3;
    case 102:
    case 128:
    case 133:
    case 2193:
    case 2194:
    case 87:
    case 24608:
    case 24864:
    case 25120:
        return 2;
    default:
        return 1;
    }
}

// The program-wide values of an identified drive of this family.
inline void IdentifyFamily(int family, bool online) {
    DeviceFamily = family;
    AxisCount = AxesOfFamily(family);
    CurrentAxis = 1;
    LongFrameFamily = IsLongFrameFamily(family) ? 1 : 0;
    if (IsLongFrameFamily(family))
        RegisterMaps.Set(LongFrameRegisterMaps());
    BuildParameterSectionMap(family);
    const int row = FindDriveFamilyRow(static_cast<std::uint32_t>(family));
    FamilySectionCount = row >= 0 ? static_cast<int>(DriveFamilyTable[row].sectionCount) : 4;
    if (row >= 0)
        FamilyParameterTable = std::string(DriveFamilyTable[row].parameterTable);
    PortOpen = online;
    DriveOnline = online;
}

// The waits of the parameter window's writes and drive commands, shortened for the tests.
inline constexpr const char* WindowCommandTimings =
    "[Timing]\nReplyWaitMs=40\nPortCloseSettleMs=0\nPortCloseWaitMs=0\nCommandHandshakeMs=400\n"
    "HandshakePollPauseMs=5\nTakeEffectWaitMs=150\nEepromWaitMs=10\nFactoryResetWaitMs=10\n";

struct SeenRequest {
    int function = 0;
    int first = 0;
    int count = 0;
    bool operator==(const SeenRequest&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const SeenRequest& r) {
    return out << "{fc " << r.function << ", " << r.first << ", " << r.count << "}";
}

class ParameterWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        ResetDriveFamilyState();
        ResetParameterState();
        UseSettingsText("[Timing]\nReplyWaitMs=40\nPortCloseSettleMs=0\nPortCloseWaitMs=0\nImportWritePauseMs=1\n");
        const std::string folder = CopySampleParameterDatabase();
        ASSERT_FALSE(folder.empty()) << "scripts/make-databases.sh failed";
        setenv("VELMORA_PROGRAM_DIR", folder.c_str(), 1);
        ParameterDatabase.Disconnect();
        ParameterDatabase.SetDatabasePath("DB_PARAMETER.FDB");
        ASSERT_TRUE(ParameterDatabase.Connect());
    }
    void TearDown() override {
        CloseDriveLink();
        if (drive_)
            drive_->Stop();
        drive_.reset();
        ParameterDatabase.Disconnect();
        unsetenv("VELMORA_PORTS");
        UseSettingsText("");
        ResetParameterState();
        ResetDriveFamilyState();
        ResetProgramState();
    }

    // A drive of the family on COM9, the link open and the drive identified.
    sim::SimDrive& StartDrive(int family, int subCode = 37) {
        drive_ = std::make_unique<sim::SimDrive>();
        sim::BuildStandardDrive(*drive_, family);
        sim::ApplyFamily(*drive_, family, subCode);
        drive_->SetRequestObserver([this](const sim::Request& r) {
            std::lock_guard lock(mutex_);
            seen_.push_back({r.function, r.PduLength() >= 5 ? r.Word(1) : -1, r.PduLength() >= 5 ? r.Word(3) : -1});
        });
        EXPECT_TRUE(drive_->Start());
        setenv("VELMORA_PORTS", ("9=" + drive_->DevicePath()).c_str(), 1);
        EXPECT_EQ(OpenDriveLink(9), 1);
        IdentifyFamily(family, true);
        return *drive_;
    }

    // The requests the drive saw since the last call; a request sent again at once (the link
    // resends when a loaded machine delays the answer) counts once.
    std::vector<SeenRequest> TakeRequests() {
        std::lock_guard lock(mutex_);
        std::vector<SeenRequest> r;
        for (const SeenRequest& s : seen_)
            if (r.empty() || !(r.back() == s))
                r.push_back(s);
        seen_.clear();
        return r;
    }

    // CURRENT_VALUE of a family table row.
    static float StoredValue(const std::string& table, int section, int sequence, int axis = 1) {
        std::vector<float> value(1, -12345.0f);
        ParameterDatabase.QueryFloat("SELECT CURRENT_VALUE FROM " + table +
                                         " WHERE PARAMETER_SECTION = ? AND SEQUENCE_NUMBER = ? AND AXIS_NO = ?",
                                     "CURRENT_VALUE", value,
                                     BindValues(static_cast<long long>(section), static_cast<long long>(sequence),
                                                static_cast<long long>(axis)));
        return value[0];
    }

    // A row of the family's table with its decimals and sign under the family's convention.
    struct TableRow {
        int axis = 1;
        int section = 0;
        int sequence = 0;
        double minimum = 0;
        double maximum = 0;
        int decimals = 0;
        bool signedWord = false;
    };
    static std::vector<TableRow> FamilyTableRows() {
        const int family = DeviceFamily.load();
        std::vector<TableRow> rows;
        std::string error;
        QueryRows(
            "SELECT AXIS_NO, PARAMETER_SECTION, SEQUENCE_NUMBER, MIN_VALUE, MAX_VALUE, DECIMAL_LENGTH, "
            "DISPLAY_LENGHT, DECIMAL_FLG, NEGATIVE_FLAG FROM " +
                FamilyParameterTable.Get(),
            {},
            [&](DbStatement& row) {
                TableRow r;
                int length = 0, display = 0, flag = 0, negative = 0;
                row.Get("AXIS_NO", r.axis);
                row.Get("PARAMETER_SECTION", r.section);
                row.Get("SEQUENCE_NUMBER", r.sequence);
                row.Get("MIN_VALUE", r.minimum);
                row.Get("MAX_VALUE", r.maximum);
                row.Get("DECIMAL_LENGTH", length);
                row.Get("DISPLAY_LENGHT", display);
                row.Get("DECIMAL_FLG", flag);
                row.Get("NEGATIVE_FLAG", negative);
                r.decimals = UsesSharedTable(family) ? (flag ? display : 0) : length;
                r.signedWord = IsSignedWord(family, negative);
                rows.push_back(r);
                return true;
            },
            error);
        EXPECT_TRUE(error.empty()) << error;
        return rows;
    }

    // Puts every parameter register of the drive to its row's minimum (a value the range check
    // accepts), or to its maximum.
    void SetRegistersTo(bool maximum) {
        for (const TableRow& row : FamilyTableRows())
            if (const auto address = ParameterRegisterAddress(row.axis, row.section, row.sequence))
                drive_->SetRegister(
                    *address, RegisterWord(static_cast<float>(maximum ? row.maximum : row.minimum), row.decimals));
    }
    std::unique_ptr<sim::SimDrive> drive_;
    std::mutex mutex_;
    std::vector<SeenRequest> seen_;
};

} // namespace parameter_test
