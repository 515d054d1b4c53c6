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
    // The boxes the window may show when it meets the loss before the poller does (which of the
    // two meets it first is the machine's timing; each window's own tests cover its path).
    std::vector<std::string> texts;
};

void PrintTo(const LostCase& c, std::ostream* os) {
    *os << c.name << " (family " << c.family << ")";
}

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
    for (const auto& box : boxes.Boxes())
        EXPECT_NE(std::find(c.texts.begin(), c.texts.end(), box.text), c.texts.end()) << box.text;
    EXPECT_LE(boxes.Count(), 1) << "one path, one text";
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
    ::testing::Values(LostCase{"NoWindow", 20, 0, {}, {}},
                      LostCase{"PositionTrialRun",
                               20,
                               0,
                               Shown<CJogPostionModDlg>,
                               {"The drive is not connected or the communication is broken."}},
                      // A page of the main view: no box of its own.
                      LostCase{"HistoricalAlarm", 144, 0, Shown<CHistoricalAlarmDlg>, {}},
                      // The dictionary's command pauses the poller while it runs; the state page still polls.
                      LostCase{"PollerPausedByTheDictionary", 96, 6, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
