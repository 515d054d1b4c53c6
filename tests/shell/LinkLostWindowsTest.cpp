// The adapter pulled while a window that talks to the drive on its own is open: whoever meets the
// vanished port first takes the program's one link-lost path, so the status turns red within the
// poller's time, the dead port is closed, and the next "Open serial port" opens it.
#include <QDialog>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConnectionTestSupport.h"
#include "diagnostics/ui/CHistoricalAlarmDlg.h"
#include "tools/ui/JogPostionModDlg.h"

namespace {

struct LostCase {
    const char* name;
    int family;
    int toolMode; // what the window's command sets while it runs
    std::function<std::unique_ptr<QWidget>(QWidget* frame)> open;
    std::vector<std::string> texts; // the boxes the window may show on its path
    bool closes;                    // a window of its own, closed by its path
};

template <typename W> std::unique_ptr<QWidget> Shown(QWidget* frame) {
    auto window = std::make_unique<W>(frame);
    window->show();
    return window;
}

class LinkLostWindows : public ConnectionFixture, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LinkLostWindows, TheStatusTurnsRedThePortClosesAndOpensAgain) {
    const LostCase& c = GetParam();
    sim::SimDrive& drive = AddDrive(3, c.family);
    OpenPort(3);
    ASSERT_TRUE(DriveOnline);
    boxes.AnswerAllWith(IDOK);
    auto window = c.open ? c.open(frame.get()) : nullptr;
    ToolMode = c.toolMode;
    ProcessEventsUntil([] { return false; }, 300); // the window's own reads run
    ASSERT_TRUE(DriveOnline);

    drive.Unplug();
    ASSERT_TRUE(ProcessEventsUntil([&] { return frame->StatusPaneColor(0) == StatusRed; }, 20000))
        << "the status stays green over a dead port";
    EXPECT_TRUE(ProcessEventsUntil([&] { return DriveLinkDevicePath().empty(); }, 20000)) << "the dead port stays open";
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_TRUE(ProcessEventsUntil([&] { return Dock().StatusText() == "Offline"; }, 20000));
    for (const auto& box : boxes.Boxes())
        EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), box.text), c.texts.end()) << box.text;
    EXPECT_LE(boxes.Count(), 1) << "one path, one text";
    if (c.closes) {
        EXPECT_TRUE(ProcessEventsUntil([&] { return !window->isVisible(); }, 20000)) << "the window closes";
    }
    ToolMode = 0;
    window.reset();

    // The drive back on the line: one click opens the port.
    AddDrive(3, c.family);
    dialog->OnlinePage().OnTimer();
    EXPECT_EQ(dialog->OnlinePage().OpenButton()->text(), "Open serial port");
    OpenPort(3);
    EXPECT_TRUE(PortOpen);
    EXPECT_TRUE(DriveOnline);
    EXPECT_EQ(DeviceFamily, c.family);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, LinkLostWindows,
    ::testing::Values(LostCase{"NoWindow", 20, 0, {}, {}, false},
                      LostCase{"PositionTrialRun",
                               20,
                               0,
                               Shown<CJogPostionModDlg>,
                               {"The drive is not connected or the communication is broken."},
                               true},
                      // A page of the main view: no box and no window of its own to close.
                      LostCase{"HistoricalAlarm", 144, 0, Shown<CHistoricalAlarmDlg>, {}, false},
                      // The dictionary's command pauses the poller while it runs; the state page still polls.
                      LostCase{"PollerPausedByTheDictionary", 96, 6, {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
