/*
 * Checks which tool-window kinds the shell registers into the process-wide ToolWindowRegistry, and
 * how later registrations, a switch from modeless to modal, and Unregister change what the
 * registry hands out. Each test calls Clear first because the singleton keeps its entries from
 * test to test.
 */
#include "shell/ToolWindowRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "shell/MainFrameCommands.h"

TEST(ToolWindowRegistry, TheShellBringsItsOwnWindowsAndListsTheOthersAsMissing) {
    ToolWindowRegistry::Instance().Clear();
    RegisterMainFrameCommands();
    // Taken right after registering into an empty registry, so every kind that
    // RegisterMainFrameCommands covers is absent from this snapshot.
    auto missing = ToolWindowRegistry::Instance().Missing();
    EXPECT_TRUE(ToolWindowRegistry::Instance().Has(ToolWindow::ConnectDevice));
    EXPECT_TRUE(ToolWindowRegistry::Instance().Has(ToolWindow::ProductInfo));
    // The subsystems register theirs as they come; the shell's own two are never missing.
    EXPECT_LE(missing.size(), AllToolWindows().size() - 2);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ToolWindow::ConnectDevice), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ToolWindow::ProductInfo), 0);
    // These kinds are also expected to be absent, so RegisterMainFrameCommands must register them
    // as well as the shell's two.
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ToolWindow::EncoderSoftware), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ToolWindow::FrequencyCharacteristicHint), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ToolWindow::HistoricalAlarm), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ToolWindow::Jog), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ToolWindow::PositionTrialRun), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ToolWindow::InertiaHint), 0);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), ToolWindow::GainHint), 0);
}

TEST(ToolWindowRegistry, ALaterRegistrationReplacesTheKindAndIsKeptByTheShell) {
    auto& registry = ToolWindowRegistry::Instance();
    registry.Clear();
    int built = 0;
    // Registered before the shell's defaults; the counter shows whether this factory is the one
    // kept.
    registry.RegisterModeless(ToolWindow::ProductInfo, [&](QWidget* parent) -> QWidget* {
        ++built;
        return new QWidget(parent);
    });
    RegisterMainFrameCommands(); // does not replace a window a subsystem registered
    ASSERT_NE(registry.Modeless(ToolWindow::ProductInfo), nullptr);
    // Calls the stored factory with no parent and deletes its widget; built being 1 proves the
    // subsystem's factory survived the shell's registration.
    delete (*registry.Modeless(ToolWindow::ProductInfo))(nullptr);
    EXPECT_EQ(built, 1);

    // A modal registration for the same kind replaces the modeless one, so Modeless returns null
    // afterwards.
    registry.RegisterModal(ToolWindow::ProductInfo, [](QWidget*) { return std::make_unique<QDialog>(); });
    EXPECT_EQ(registry.Modeless(ToolWindow::ProductInfo), nullptr);
    EXPECT_NE(registry.BuildModal(ToolWindow::ProductInfo), nullptr);
    registry.Unregister(ToolWindow::ProductInfo);
    // After Unregister the kind has no factory, and BuildModal returns null.
    EXPECT_EQ(registry.BuildModal(ToolWindow::ProductInfo), nullptr);
    EXPECT_STREQ(ToolWindowName(ToolWindow::EncoderSoftware), "TessalineStandardDlg");
}
