/*
 * Checks DriveOperationRunner, which runs one drive operation at a time with its controls switched
 * off. Run turns off the listed controls and any shared ones, runs the body, and then gives each
 * control back the state it had before. Run tolerates null entries and controls destroyed during
 * the body. A serial exception thrown by the body runs the restore callback, and then the
 * link-lost handler once the controls are back. Runners joined with ShareWith count as one: an
 * enabling asked for during the operation, or a WhenIdle callback, waits until the operation ends.
 */
#include "motor/ui/DriveOperationRunner.h"

#include <QPushButton>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "core/SerialPort.h"

namespace {

// The shared list comes from a callback and may contain null; the listed controls come from Run's
// first argument.
TEST(DriveOperationRunner, ControlsAreOffDuringTheOperationAndGetTheirOwnStateBack) {
    QPushButton own;
    QPushButton alreadyOff;
    alreadyOff.setEnabled(false);
    QPushButton shared;
    DriveOperationRunner runner;
    runner.SetSharedControls([&] { return std::vector<QWidget*>{&shared, nullptr}; });
    bool ran = false;
    runner.Run({&own, &alreadyOff, nullptr}, [&] {
        ran = true;
        EXPECT_TRUE(runner.Running());
        EXPECT_FALSE(own.isEnabled());
        EXPECT_FALSE(shared.isEnabled());
    });
    EXPECT_TRUE(ran);
    EXPECT_FALSE(runner.Running());
    EXPECT_TRUE(own.isEnabled());
    EXPECT_TRUE(shared.isEnabled());
    // A control that was off before the operation stays off afterwards; it is not switched on just
    // because it was listed.
    EXPECT_FALSE(alreadyOff.isEnabled());
}

// A Run started while another runs is ignored, so only the outer body runs.
TEST(DriveOperationRunner, NoSecondOperationStartsInsideOne) {
    DriveOperationRunner runner;
    int runs = 0;
    runner.Run({}, [&] {
        ++runs;
        runner.Run({}, [&] { ++runs; });
    });
    EXPECT_EQ(runs, 1);
}

// The body throws CSerialException; the order restored, then lost shows that the restore callback
// runs first and the link-lost handler runs after the controls are back on.
TEST(DriveOperationRunner, AVanishedPortTakesTheLinkLostPathAfterTheControlsAreBack) {
    QPushButton own;
    DriveOperationRunner runner;
    std::vector<std::string> steps;
    runner.SetLinkLostHandler([&] {
        EXPECT_TRUE(own.isEnabled());
        steps.push_back("lost");
    });
    runner.Run(
        {&own}, [] { throw CSerialException(5, "read"); }, [&] { steps.push_back("restored"); });
    EXPECT_EQ(steps, (std::vector<std::string>{"restored", "lost"}));
    EXPECT_FALSE(runner.Running());

    // Without an exception, only the restore callback runs; the link-lost handler is not called.
    steps.clear();
    runner.Run(
        {&own}, [] {}, [&] { steps.push_back("restored"); });
    EXPECT_EQ(steps, std::vector<std::string>{"restored"});
}

// The two runners are joined, so each sees the other's operation as running.
TEST(DriveOperationRunner, SharedRunnersHoldEveryEnablingUntilTheOperationEnds) {
    QPushButton held;
    held.setEnabled(false);
    QPushButton other;
    QPushButton notHeld;
    DriveOperationRunner runner;
    DriveOperationRunner page;
    runner.ShareWith(page);
    std::vector<std::string> steps;
    runner.Run({&held, &other}, [&] {
        EXPECT_TRUE(page.Running());
        // The nested Run is ignored because the shared runner is busy, which is why "nested" never
        // appears in steps.
        page.Run({}, [&] { steps.push_back("nested"); });
        page.SetEnabled(&held, true);
        page.SetEnabled(&notHeld, true);
        // During the operation every SetEnabled request is held: held and even the unlisted
        // notHeld stay off, and each gets its requested state when the operation ends.
        runner.SetEnabled(&other, false);
        EXPECT_FALSE(held.isEnabled());
        EXPECT_FALSE(notHeld.isEnabled());
        // Called after the operation ends, by which time the held enabling has already been
        // applied.
        page.WhenIdle([&] {
            EXPECT_FALSE(runner.Running());
            EXPECT_TRUE(held.isEnabled());
            steps.push_back("idle");
        });
    });
    EXPECT_EQ(steps, std::vector<std::string>{"idle"});
    EXPECT_TRUE(held.isEnabled());
    EXPECT_TRUE(notHeld.isEnabled());
    // The disabling asked for during the operation wins over other's saved enabled state.
    EXPECT_FALSE(other.isEnabled());
    page.SetEnabled(&other, true);
    EXPECT_TRUE(other.isEnabled());
    // With no operation running, WhenIdle runs its callback at once.
    page.WhenIdle([&] { steps.push_back("now"); });
    EXPECT_EQ(steps.back(), "now");
}

// Destroying a listed control inside the body must not keep the remaining controls from getting
// their state back.
TEST(DriveOperationRunner, AControlDeletedDuringTheOperationIsSkipped) {
    auto gone = std::make_unique<QPushButton>();
    QPushButton kept;
    DriveOperationRunner runner;
    runner.Run({gone.get(), &kept}, [&] { gone.reset(); });
    EXPECT_TRUE(kept.isEnabled());
}

} // namespace
