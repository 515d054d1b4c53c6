/*
 * Tests MessageBoxRecorder, which takes the place of real boxes while it lives. Expect queues the
 * text, the answer and an optional caption in order, and each shown box is matched and answered in
 * turn. VerifyAllShown fails for an expectation never met. An unexpected box, a box with no
 * recorder, or a box with the wrong caption is a non-fatal failure, caught with gtest-spi.
 */
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <thread>

#include "MessageBoxRecorder.h"
#include "platform/MessageBox.h"

TEST(MessageBox, RecorderAnswersExpectedBoxesInOrder) {
    MessageBoxRecorder boxes;
    boxes.Expect("Port not connected", IDOK, "Hint");
    boxes.Expect("Do we need to presuppose inertia?", IDNO);
    EXPECT_EQ(ShowMessageBox("Port not connected", "Hint", MbIcon::Warning), IDOK);
    // The answer comes from the expectation, not from the buttons offered.
    EXPECT_EQ(ShowMessageBox("Do we need to presuppose inertia?", "Hint", MbIcon::Question, MbButtons::YesNo), IDNO);
    boxes.VerifyAllShown();
    ASSERT_EQ(boxes.Count(), 2);
    EXPECT_EQ(boxes.Boxes()[1].buttons, MbButtons::YesNo);
    EXPECT_EQ(boxes.Boxes()[0].icon, MbIcon::Warning);
}

TEST(MessageBox, BoxFromWorkerThreadIsRecorded) {
    MessageBoxRecorder boxes;
    boxes.Expect("通讯超时", IDOK, ApplicationTitle);
    int answer = 0;
    // A box from another thread reaches the same recorder, and its answer returns to that thread.
    std::thread([&] { answer = ShowMessageBox("通讯超时", ApplicationTitle); }).join();
    EXPECT_EQ(answer, IDOK);
    EXPECT_TRUE(boxes.Saw("通讯超时"));
}

TEST(MessageBox, UnexpectedBoxFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(
        {
            MessageBoxRecorder boxes;
            ShowMessageBox("Something nobody expected", "Error", MbIcon::Error);
        },
        "unexpected message box");
    EXPECT_NONFATAL_FAILURE(ShowMessageBox("Outside any recorder"), "outside a recorder");
    EXPECT_NONFATAL_FAILURE(
        {
            MessageBoxRecorder boxes;
            boxes.Expect("Never shown");
            boxes.VerifyAllShown();
        },
        "was not shown");
}

TEST(MessageBox, WrongCaptionDoesNotMatch) {
    EXPECT_NONFATAL_FAILURE(
        {
            MessageBoxRecorder boxes;
            boxes.Expect("Connection to database failed", IDOK, "Hint");
            ShowMessageBox("Connection to database failed", "Error");
        },
        "unexpected message box");
}
