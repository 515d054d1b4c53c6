#include "core/ui/LinkLossWatch.h"

#include <QCoreApplication>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/LinkLostPath.h"
#include "core/ProgramState.h"

namespace {

// A window that hears of a lost link takes its path; a notice that comes only after the port was
// opened again (a quick reconnect, a busy event loop) leaves the new link alone.
TEST(LinkLossWatch, ActsOnALossNotOnANoticeThatComesAfterTheNextOpen) {
    ResetProgramState();
    QWidget window;
    int heard = 0;
    WatchForLinkLoss(&window, [&] { ++heard; });

    PortOpen = true;
    TakeLinkLostPath(NoWindow, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 1);
    EXPECT_FALSE(PortOpen);

    TakeLinkLostPath(NoWindow, {});
    PortOpen = true; // opened again before the window heard
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 1) << "the old notice does not close the new link";
    ResetProgramState();
}

} // namespace
