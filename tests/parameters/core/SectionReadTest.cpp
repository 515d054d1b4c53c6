/*
 * Checks how ReadSectionValues reads one parameter section from a simulated drive. It covers the
 * register block requested for each family, how raw words become listed texts and stored database
 * values, and when rows are listed or stored. Offline, silent, exception-answer and lost-port
 * cases are covered, along with the firmware-gated row and the starred section-zero codes. A
 * description refresh stores the drive's ranges and defaults but leaves current values alone.
 */
#include "parameters/SectionRead.h"

#include "MessageBoxRecorder.h"
#include "ParameterTestSupport.h"
#include "core/LinkResult.h"
#include "core/SerialPort.h"

#include "platform/MessageBox.h"
#include <cerrno>

namespace {

using namespace parameter_test;

class SectionRead : public ParameterWorld {};

// Family 2 reads section 1 with one function-3 request for 100 registers at 0x2000 + 100. 0x8000
// shows as 3276.8 with one decimal unsigned, and as -32768 when signed with no decimals.
TEST_F(SectionRead, SharedTableFamilyReadsItsHundredRegistersAndStoresTheShownRows) {
    sim::SimDrive& drive = StartDrive(2);
    drive.SetRegister(0x2000 + 100 + 0, 0x8000); // section 1 parameter 0: one decimal, unsigned
    drive.SetRegister(0x2000 + 200 + 0, 0x8000); // section 2 parameter 0: no decimals, signed
    SectionReadResult result = ReadSectionValues(1, false);
    ASSERT_TRUE(result.completed);
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{3, 0x2000 + 100, 100}}));
    ASSERT_TRUE(result.listed);
    ASSERT_GE(result.rows.size(), 3u);
    EXPECT_EQ(result.rows[0].sequence, 0);
    EXPECT_EQ(result.rows[0].current, "3276.8");
    EXPECT_FLOAT_EQ(StoredValue("TB_YJ8_GU_WD_HQ", 1, 0), 3276.8f);
    EXPECT_EQ(result.rows[2].current, "10.9"); // the drive's 109 with one decimal
    for (const ParameterListRow& row : result.rows)
        EXPECT_EQ(row.section, 1);
    result = ReadSectionValues(2, false);
    ASSERT_FALSE(result.rows.empty());
    EXPECT_EQ(result.rows[0].current, "-32768");
    EXPECT_FLOAT_EQ(StoredValue("TB_YJ8_GU_WD_HQ", 2, 0), -32768.0f);
}

// Family 96 reads section 1 as 70 registers from 256. The stored value is the initial word divided
// by 100, for two decimals.
TEST_F(SectionRead, FlatFamilyReadsTheSectionMapAndSixAxisFamilyItsAxisBlock) {
    StartDrive(96);
    ASSERT_TRUE(ReadSectionValues(1, false).completed);
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{3, 256, 70}}));
    EXPECT_FLOAT_EQ(StoredValue("TB_ETHERCAT_NK_ABSOLUTE", 1, 4),
                    static_cast<float>(sim::InitialParameterValue(96, 1, 1, 4)) / 100.0f)
        << "two decimals in the sample table";
}

// For axis 3, section 6 starts at 0x2000 + (3 − 1) × 0x800 + 600 and is 30 registers. Section 7
// has no registers, so it completes with no request.
TEST_F(SectionRead, SixAxisDriveReadsTheCurrentAxisAndSkipsEmptySections) {
    StartDrive(144);
    CurrentAxis = 3;
    ASSERT_TRUE(ReadSectionValues(6, false).completed);
    EXPECT_EQ(TakeRequests(), (std::vector<SeenRequest>{{3, 0x2000 + 2 * 0x800 + 600, 30}}));
    const SectionReadResult empty = ReadSectionValues(7, false);
    EXPECT_TRUE(empty.completed);
    EXPECT_TRUE(TakeRequests().empty());
}

// Offline, the rows come from the database with no request, and the stored value stays as it was.
TEST_F(SectionRead, OfflineListsTheStoredRowsWithoutAnyRequest) {
    StartDrive(20);
    PortOpen = false;
    DriveOnline = false;
    const float before = StoredValue("TB_KV2D_PRO_PARAMETER", 0, 0);
    const SectionReadResult result = ReadSectionValues(0, false);
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(TakeRequests().empty());
    ASSERT_TRUE(result.listed);
    EXPECT_FALSE(result.rows.empty());
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 0, 0), before);
}

// A silent drive gives exactly one read-error box. The read is not completed, nothing is listed,
// and the stored value is unchanged.
TEST_F(SectionRead, SilentDriveShowsTheReadErrorOnceAndStoresNothing) {
    sim::SimDrive& drive = StartDrive(20);
    const float before = StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0);
    sim::Faults faults;
    faults.silent = true;
    drive.SetFaults(faults);
    MessageBoxRecorder boxes;
    boxes.Expect("读取异常", IDOK, ApplicationTitle);
    const SectionReadResult result = ReadSectionValues(1, false);
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_FALSE(result.completed);
    EXPECT_FALSE(result.listed);
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0), before);
}

// An exception answer still completes and lists the stored rows, but stores nothing new.
TEST_F(SectionRead, UnusableAnswerStoresNothingButListsTheStoredRows) {
    sim::SimDrive& drive = StartDrive(20);
    const float before = StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0);
    sim::Faults faults;
    faults.exceptionCode = 1; // 128 to the program
    drive.SetFaults(faults);
    const SectionReadResult result = ReadSectionValues(1, false);
    EXPECT_TRUE(result.completed);
    EXPECT_TRUE(result.listed);
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0), before);
}

TEST_F(SectionRead, NewerFirmwareSettingIsListedFromIdentification6010On) {
    auto listsP042 = [](const SectionReadResult& r) {
        for (const ParameterListRow& row : r.rows)
            if (row.sequence == 42)
                return true;
        return false;
    };
    // The last request is the one-register read of register 3, and P042 appears only once that
    // register reads 6010.
    StartDrive(96, 9); // register 3 reads 6009
    SectionReadResult result = ReadSectionValues(0, false);
    EXPECT_FALSE(listsP042(result));
    EXPECT_EQ(TakeRequests().back(), (SeenRequest{3, 3, 1}));
    drive_->SetRegister(3, 6010);
    result = ReadSectionValues(0, false);
    EXPECT_TRUE(listsP042(result));
}

// Rows 1 and 3 of section 0 show "*" for their ranges. Row 1's current value is shown as the
// rating name, not a number.
TEST_F(SectionRead, SectionZeroStarsTheRatingAndMotorCodesAndNamesTheRating) {
    StartDrive(20);
    drive_->SetRegister(1, 5); // rating code WK06
    const SectionReadResult result = ReadSectionValues(0, false);
    ASSERT_GE(result.rows.size(), 4u);
    EXPECT_EQ(result.rows[1].minimum, "*");
    EXPECT_EQ(result.rows[1].maximum, "*");
    EXPECT_EQ(result.rows[1].defaultValue, "*");
    EXPECT_EQ(result.rows[1].current, "WK06");
    EXPECT_EQ(result.rows[3].minimum, "*");
}

TEST_F(SectionRead, DescriptionRefreshStoresTheDrivesRangesButNoValue) {
    StartDrive(1);
    const float before = StoredValue("TB_YJ8_GU_WD_HQ", 2, 1);
    // The refresh flag reads section 2 with five function-4 requests of 20 registers each,
    // stepping by 20 from 0x2000 + 200, and lists nothing.
    const SectionReadResult result = ReadSectionValues(2, true);
    EXPECT_TRUE(result.completed);
    EXPECT_FALSE(result.listed);
    const auto requests = TakeRequests();
    ASSERT_EQ(requests.size(), 5u);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(requests[static_cast<std::size_t>(i)], (SeenRequest{4, 0x2000 + 200 + 20 * i, 20}));
    // Parameter 1: default 103 with one decimal, range 0 to 30000.
    float maximum[1] = {0};
    float deflt[1] = {0};
    ParameterDatabase.QueryFloat(
        "SELECT MAX_VALUE FROM TB_YJ8_GU_WD_HQ WHERE PARAMETER_SECTION = 2 AND SEQUENCE_NUMBER = 1", "MAX_VALUE",
        maximum);
    ParameterDatabase.QueryFloat(
        "SELECT DEFAULT_VALUE FROM TB_YJ8_GU_WD_HQ WHERE PARAMETER_SECTION = 2 AND SEQUENCE_NUMBER = 1",
        "DEFAULT_VALUE", deflt);
    // A raw maximum of 30000 and default of 103 with one decimal are stored as 3000 and 10.3,
    // while the current value stays unchanged.
    EXPECT_FLOAT_EQ(maximum[0], 3000.0f);
    EXPECT_FLOAT_EQ(deflt[0], 10.3f);
    EXPECT_FLOAT_EQ(StoredValue("TB_YJ8_GU_WD_HQ", 2, 1), before);
    EXPECT_EQ(result.attributes.at(1).decimals, 1);
    EXPECT_EQ(result.attributes.at(30).displayFlag, 1);
}

// Fails the port flush with EIO and -1.
int FailingFlush(int, int) {
    errno = EIO;
    return -1;
}

// A silent drive with a failing flush lets CSerialException leave the read; the serial hooks are
// then reset so later tests use the normal flush.
TEST_F(SectionRead, LostPortSurfacesForTheLinkLostPath) {
    sim::SimDrive& drive = StartDrive(20);
    drive.SetFaults(sim::Faults{.silent = true});
    SerialCalls().flush = FailingFlush;
    EXPECT_THROW(ReadSectionValues(1, false), CSerialException);
    ResetSerialCalls();
}

} // namespace
