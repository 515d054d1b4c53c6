/*
 * Checks the main window built by CMainFrame: its menus with and without a document, its
 * accelerators, toolbar order and tips, the series box, and command states taken from
 * CommandTable. It also covers status panes driven by link messages, dock panes, document children
 * and the tool windows the frame owns. The fixture resets program state and the command table,
 * answers every message box with OK, and builds a fresh frame for each test. Menu items, toolbar
 * buttons and shortcuts all carry a commandId property and end up in CommandTable handlers. One
 * test starts this same binary again under configured offscreen screens to repeat a screen-size
 * check.
 */
#include "shell/MainFrame.h"

#include "MessageBoxRecorder.h"
#include "QtPrinters.h"
#include "QtWait.h"
#include "TestEnvironment.h"
#include "core/DriveFamilies.h"
#include "core/Messages.h"
#include "core/ProgramState.h"
#include "core/ui/ThinDlg.h"
#include "shell/ChildFrame.h"
#include "shell/CommandIds.h"
#include "shell/CommandTable.h"
#include "shell/PageDock.h"

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

class MainFrameFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ResetProgramState();
        CommandTable::Instance().Clear();
        boxes.AnswerAllWith(IDOK); // the main view's own start-up boxes are not this test's subject
        frame = std::make_unique<CMainFrame>();
    }
    void TearDown() override {
        // The frame is destroyed before the table is cleared, leaving nothing registered for the
        // next test.
        frame.reset();
        CommandTable::Instance().Clear();
    }

    // Menu bar titles and, for each menu, its items as (command id, text); sub-menus as (0, title).
    std::vector<QString> MenuTitles() const {
        std::vector<QString> titles;
        for (QAction* a : frame->menuBar()->actions())
            titles.push_back(a->text());
        return titles;
    }
    // Actions without a commandId property read as 0 through toInt().
    QAction* ToolbarAction(int commandId) const {
        for (QAction* a : frame->ToolBar()->actions())
            if (a->property("commandId").toInt() == commandId)
                return a;
        return nullptr;
    }
    QAction* MenuItem(int commandId) const {
        // Searches depth first through sub-menus and returns the first action with the id.
        // std::function is used so that the lambda can call itself.
        std::function<QAction*(QMenu*)> find = [&](QMenu* menu) -> QAction* {
            for (QAction* a : menu->actions()) {
                if (a->menu()) {
                    if (QAction* found = find(a->menu()))
                        return found;
                } else if (a->property("commandId").toInt() == commandId) {
                    return a;
                }
            }
            return nullptr;
        };
        for (QAction* a : frame->menuBar()->actions())
            if (QAction* found = find(a->menu()))
                return found;
        return nullptr;
    }

    MessageBoxRecorder boxes;
    std::unique_ptr<CMainFrame> frame;
};

TEST(MainFrameDpiScale, FollowsTheLogicalDpiTable) {
    // The listed steps give the logical DPI over 96, e.g. 144 gives 1.5, while the other values
    // tried (110, 72 and 0) all give 1.0.
    const std::pair<int, double> cases[] = {{96, 1.0},  {120, 1.25}, {144, 1.5}, {168, 1.75},
                                            {192, 2.0}, {110, 1.0},  {72, 1.0},  {0, 1.0}};
    for (auto [dpi, scale] : cases)
        EXPECT_DOUBLE_EQ(DpiScaleFromLogicalDpi(dpi), scale) << dpi;
}

TEST_F(MainFrameFixture, MenusAndTheirCommandIdsWithAndWithoutADocument) {
    EXPECT_EQ(CMainFrame::Instance(), frame.get());
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("VelmoraStudio(B734)"));
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    // The frame is 0.7 of the primary screen in each direction, truncated to int, e.g. a 1280 x
    // 800 screen gives 896 x 560.
    EXPECT_EQ(frame->size(), QSize(int(screen.width() * 0.7), int(screen.height() * 0.7)));
    // No document window: menu 128.
    EXPECT_FALSE(frame->ShowsDocumentMenu());
    EXPECT_EQ(MenuTitles(), (std::vector<QString>{"&File", "&View", "&Help"}));
    ASSERT_NE(MenuItem(ID_CONNECT_DEVICE), nullptr);
    EXPECT_EQ(MenuItem(ID_CONNECT_DEVICE)->text(), QStringLiteral("&Connect\tCtrl+O"));
    EXPECT_EQ(MenuItem(ID_APP_ABOUT)->text(), QStringLiteral("&About VelmoraStandardEn..."));
    ASSERT_NE(MenuItem(ID_VIEW_APPLOOK_2007_AQUA), nullptr);
    EXPECT_EQ(MenuItem(ID_VIEW_APPLOOK_2007_AQUA)->text(), QStringLiteral("&Aqua Style"));

    // With the main view open: menu 129.
    frame->OpenNewDocument();
    EXPECT_TRUE(frame->ShowsDocumentMenu());
    EXPECT_EQ(MenuTitles(), (std::vector<QString>{"System", "Parameter", "Function", "Interface", "Help"}));
    // Texts are compared exactly, including tab-separated shortcuts, mnemonics and trailing
    // spaces.
    const std::pair<int, const char*> items[] = {
        {ID_CONNECT_DEVICE, "Connect\tCtrl+O "},
        {ID_PRODUCT_INFO, "Product information"},
        {ID_ZERO_OFFSET, "Gets the zero offset value"},
        {ID_HISTORICAL_ALARM, "Historical alarm information"},
        {ID_TRIAL_OPERATION, "Trial operation"},
        {ID_INERTIA_PRESUMPTION, "Presumption of inertia"},
        {ID_GAIN_ADJUSTMENT, "Adjustment"},
        {ID_POSITION_TRIAL_RUN, "Trial operation(Location model)"},
        {ID_FREQUENCY_CHARACTERISTIC, "Frequency characteristic "},
        {ID_HELP_TR7N_ETHERCAT, "TR7N EtherCAT Series Help(&A)"},
        {ID_HELP_TR7N_PROFINET, "TR7N PROFINET Series Help(&P)"},
        {ID_APP_ABOUT, "About VelmoraStudio V2.5...(&B)"},
    };
    for (auto [id, text] : items) {
        QAction* item = MenuItem(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->text(), QString::fromUtf8(text)) << id;
    }
    // The looks are there but greyed while the main view is open.
    QMenu* interfaceMenu = frame->menuBar()->actions()[3]->menu();
    // The Interface menu is the fourth on the bar and holds a single disabled Layout entry.
    ASSERT_EQ(interfaceMenu->actions().size(), 1);
    EXPECT_EQ(interfaceMenu->actions()[0]->text(), QStringLiteral("Layout"));
    EXPECT_FALSE(interfaceMenu->actions()[0]->isEnabled());
    // MenuItem descends into every sub-menu whatever its enabled state, so this only shows that
    // the look command is still present.
    EXPECT_NE(MenuItem(ID_VIEW_APPLOOK_VS_2008), nullptr);

    // Closing the last document window brings menu 128 back.
    frame->MdiArea()->closeAllSubWindows();
    // Lets the closed sub-windows go away before the menu check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(frame->ShowsDocumentMenu());
}

TEST_F(MainFrameFixture, AcceleratorsCarryTheirCommandIds) {
    // Each key sequence must sit on exactly one of the frame's actions, carrying the listed id.
    // Ids repeat, e.g. Ctrl+C and Ctrl+Ins both copy, but sequences do not.
    const std::pair<const char*, int> table[] = {
        {"Ctrl+C", ID_EDIT_COPY},        {"Ctrl+N", ID_FILE_NEW},    {"Ctrl+V", ID_EDIT_PASTE},
        {"Alt+Backspace", ID_EDIT_UNDO}, {"Shift+Del", ID_EDIT_CUT}, {"F6", ID_NEXT_PANE},
        {"Shift+F6", ID_PREV_PANE},      {"Ctrl+Ins", ID_EDIT_COPY}, {"Shift+Ins", ID_EDIT_PASTE},
        {"Ctrl+X", ID_EDIT_CUT},         {"Ctrl+Z", ID_EDIT_UNDO},   {"Ctrl+O", ID_CONNECT_DEVICE},
    };
    for (auto [keys, id] : table) {
        QKeySequence sequence(QString::fromUtf8(keys));
        int found = 0;
        for (QAction* a : frame->actions())
            if (a->shortcut() == sequence) {
                EXPECT_EQ(a->property("commandId").toInt(), id) << keys;
                ++found;
            }
        EXPECT_EQ(found, 1) << keys;
    }
}

TEST_F(MainFrameFixture, TriggeredCommandsGoThroughTheCommandTable) {
    std::vector<int> ran;
    for (int id : {ID_PRODUCT_INFO, ID_CONNECT_DEVICE, ID_OSCILLOSCOPE, ID_FILE_NEW})
        CommandTable::Instance().Register(id, [&ran, id] { ran.push_back(id); });
    frame->OpenNewDocument();
    // A disabled QAction ignores trigger(), and states follow the newly registered handlers only
    // after UpdateCommandUi.
    frame->UpdateCommandUi();
    MenuItem(ID_PRODUCT_INFO)->trigger();
    ToolbarAction(ID_OSCILLOSCOPE)->trigger();
    for (QAction* a : frame->actions())
        if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+N")) || a->shortcut() == QKeySequence("Ctrl+O"))
            a->trigger();
    // The shortcut loop walks frame->actions() in order, and the expected order shows Ctrl+N's
    // action before Ctrl+O's.
    EXPECT_EQ(ran, (std::vector<int>{ID_PRODUCT_INFO, ID_OSCILLOSCOPE, ID_FILE_NEW, ID_CONNECT_DEVICE}));
}

TEST_F(MainFrameFixture, CommandStatesFollowTheUpdateRules) {
    frame->OpenNewDocument();
    frame->UpdateCommandUi();
    // Always enabled, registered or not; the series box never; the rest when a handler exists.
    for (int id : {ID_CONNECT_DEVICE, ID_CONFIGURE, ID_ALARM_INFO, ID_DICTIONARY_SEARCH, ID_FIRMWARE_UPDATE,
                   ID_FACTORY_RESET, ID_ENCODER_SOFTWARE})
        EXPECT_TRUE(ToolbarAction(id)->isEnabled()) << id;
    EXPECT_FALSE(frame->SeriesCombo()->isEnabled());
    EXPECT_FALSE(ToolbarAction(ID_OSCILLOSCOPE)->isEnabled());
    EXPECT_FALSE(MenuItem(ID_TRIAL_OPERATION)->isEnabled());
    CommandTable::Instance().Register(ID_OSCILLOSCOPE, [] {});
    // The third argument is an update rule. Returning false keeps Trial operation disabled even
    // though a handler exists.
    CommandTable::Instance().Register(
        ID_TRIAL_OPERATION, [] {}, [] { return false; });
    frame->UpdateCommandUi();
    EXPECT_TRUE(ToolbarAction(ID_OSCILLOSCOPE)->isEnabled());
    EXPECT_FALSE(MenuItem(ID_TRIAL_OPERATION)->isEnabled());
}

TEST_F(MainFrameFixture, ToolbarButtonsInOrderWithPromptsAndTheSeriesBox) {
    QToolBar* bar = frame->ToolBar();
    EXPECT_EQ(bar->windowTitle(), QStringLiteral("Standard"));
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    std::vector<int> order;
    // Only visible actions are collected, separators as 0. Every other button except the series
    // box must have an icon.
    for (QAction* a : bar->actions()) {
        if (!a->isVisible())
            continue;
        order.push_back(a->isSeparator() ? 0 : a->property("commandId").toInt());
        if (!a->isSeparator() && a->property("commandId").toInt() != ID_SERIES_COMBO) {
            EXPECT_FALSE(a->icon().isNull()) << order.back();
        }
    }
    EXPECT_EQ(order, (std::vector<int>{ID_CONNECT_DEVICE, ID_CONFIGURE, ID_OSCILLOSCOPE, ID_ALARM_INFO,
                                       ID_DICTIONARY_SEARCH, ID_FACTORY_RESET, ID_FIRMWARE_UPDATE, ID_ENCODER_SOFTWARE,
                                       0, ID_DRIVE_RESTART, ID_APP_ABOUT, ID_SERIES_COMBO}));
    const std::tuple<int, const char*, const char*> prompts[] = {
        {ID_CONNECT_DEVICE, "Connecting to Device", "Connection"},
        {ID_CONFIGURE, "Setting parameter value of servo drive", "Configure"},
        {ID_OSCILLOSCOPE, "Oscilloscope", "Waveform display"},
        {ID_ALARM_INFO, "Alarm info", "Alarm"},
        {ID_DICTIONARY_SEARCH, "Dictionary Search", "Dictionary"},
        {ID_FACTORY_RESET, "Manufacture Param Setting Recover", "Manufacture Recover"},
        {ID_FIRMWARE_UPDATE, "Firmware Update", "Firmware Update"},
        {ID_ENCODER_SOFTWARE, "Encoder Sotware", "Encoder Software"},
        {ID_DRIVE_RESTART, "Drive restart", "Drive restart"},
    };
    for (auto [id, prompt, tip] : prompts) {
        QAction* a = ToolbarAction(id);
        ASSERT_NE(a, nullptr) << id;
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(prompt)) << id;
        EXPECT_EQ(a->toolTip(), QString::fromUtf8(tip)) << id;
    }
    EXPECT_EQ(ToolbarAction(ID_APP_ABOUT)->toolTip(), QStringLiteral("About"));

    QComboBox* combo = frame->SeriesCombo();
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), DriveFamilyRowCount);
    for (int row = 0; row < combo->count(); ++row) {
        // Each row is "Series - " followed by the DriveFamilyTable row's English name, with the
        // family code as item data, in table order.
        EXPECT_EQ(combo->itemText(row),
                  QStringLiteral("Series - ") + QString::fromUtf8(DriveFamilyTable[row].englishName));
        EXPECT_EQ(combo->itemData(row).toInt(), int(DriveFamilyTable[row].code));
    }
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(combo->width(), 150);
}

TEST_F(MainFrameFixture, SelectSeriesByMode) {
    struct Case {
        int row, mode, expected;
    };
    // The cases run in order on one frame, so each starts from the index the previous case left.
    // For example, row DriveFamilyRowCount with mode -1 expects the 9 left by the case before.
    const Case cases[] = {{5, -1, 5}, {12, 3, 5}, {7, 0, 0}, {9, -1, 9}, {DriveFamilyRowCount, -1, 9}, {4, 1, 9}};
    for (const Case& c : cases) {
        frame->SelectSeries(c.row, c.mode);
        EXPECT_EQ(frame->SeriesCombo()->currentIndex(), c.expected) << c.row << "," << c.mode;
    }
    // A second toolbar reset keeps the same box in its place.
    QComboBox* combo = frame->SeriesCombo();
    // A toolbar reset must keep the existing combo instead of creating a new one.
    frame->OnResetToolbar();
    EXPECT_EQ(frame->SeriesCombo(), combo);
}

// With the main view open and shown, the frame keeps 0.7 of the screen: no pane's minimum size
// may push it past that on a small screen (the panes scroll instead). Run on whatever screen
// this process has; the test below runs it once more on screens of the sizes users have.
TEST_F(MainFrameFixture, WithTheMainViewTheFrameTakesSevenTenthsOfTheScreen) {
    frame->OpenNewDocument();
    frame->show();
    QCoreApplication::processEvents();
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const QSize wanted(int(screen.width() * 0.7), int(screen.height() * 0.7));
    // The size is polled through the event loop rather than read once after show.
    EXPECT_TRUE(ProcessEventsUntil([&] { return frame->size() == wanted; }))
        << "screen " << screen.width() << "x" << screen.height() << ": frame " << frame->width() << "x"
        << frame->height() << ", wanted " << wanted.width() << "x" << wanted.height();
    frame->hide();
}

// The check above on the screens users have, each in a process of its own: the offscreen
// platform takes its screen's size from a file named at start.
TEST(MainFrameOnSmallScreens, TheFrameTakesSevenTenthsOfEachScreen) {
    // The path of this test binary, started again below with a filter that selects only the
    // screen-size test.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    for (const auto& [width, height] : {std::pair{1280, 800}, std::pair{1024, 600}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::string folder = MakeTempFolder("screen");
        const std::string config = folder + "/screen.json";
        // Describes a single screen of the case's size at 96 DPI and device pixel ratio 1.
        std::ofstream(config) << "{\"screens\":[{\"name\":\"s\",\"x\":0,\"y\":0,\"width\":" << width
                              << ",\"height\":" << height << ",\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}";
        const std::string output = folder + "/out.txt";
        // Paths are single-quoted for the shell, and both output streams go to one file so that a
        // failure can print everything.
        const std::string command =
            "QT_QPA_PLATFORM='offscreen:configfile=" + config + "' '" + self +
            "' --gtest_filter=MainFrameFixture.WithTheMainViewTheFrameTakesSevenTenthsOfTheScreen"
            " > '" +
            output + "' 2>&1";
        const int status = std::system(command.c_str());
        std::ifstream in(output);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Both the gtest summary line and a zero exit status are required.
        EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    }
}

TEST_F(MainFrameFixture, TheStatusTextsAreWholeAtTheDefaultWindowSize) {
    // 0.7 of a 1280 x 800 screen, whatever screen the test runs on.
    frame->resize(896, 560);
    frame->show();
    QCoreApplication::processEvents();
    QLabel* pane0 = frame->findChild<QLabel*>(QStringLiteral("statusPane0"));
    QLabel* pane1 = frame->findChild<QLabel*>(QStringLiteral("statusPane1"));
    ASSERT_TRUE(pane0 && pane1);
    for (const char* text :
         {"Connection state: the connection is disconnected", "Connection state:  connection is disconnected",
          "Connection state: COM255  connection is successful"}) {
        SCOPED_TRACE(text);
        // Each connection text must fit in the pane's content width at the pane's font.
        EXPECT_GE(pane0->contentsRect().width(), pane0->fontMetrics().horizontalAdvance(QString::fromUtf8(text)));
    }
    for (const char* text : {"Reading parameters from the controller", "Writing parameters to the controller"})
        EXPECT_GE(pane1->contentsRect().width(), pane1->fontMetrics().horizontalAdvance(QString::fromUtf8(text)));
    frame->hide();
}

TEST_F(MainFrameFixture, LinkStatusPaintsTheConnectionAndActivityPanes) {
    // Initially pane 0 shows the disconnected text in red and panes 1 and 2 are empty.
    EXPECT_EQ(frame->StatusPaneText(0), QStringLiteral("Connection state: the connection is disconnected"));
    EXPECT_EQ(frame->StatusPaneColor(0), QColor(243, 49, 101));
    EXPECT_TRUE(frame->StatusPaneText(1).isEmpty());
    EXPECT_TRUE(frame->StatusPaneText(2).isEmpty());
    ASSERT_EQ(MainFrameWindow.load(), frame->Handle());

    struct Step {
        WPARAM wParam;
        int pane;
        const char* text;
        QColor color;
    };
    const QColor green(36, 130, 26), red(243, 49, 101);
    // The steps run in order and each sends WM_LINK_STATUS with the port string "COM3 ". Its
    // trailing space plus the text's own gives the double space before "connection". Value 1
    // connects, 2 and 4 write the reading and writing texts to pane 1, and 3 and 5 blank pane 1
    // with a space. Value 9 leaves pane 0 as it was, and 0 shows the disconnected text in red.
    const Step steps[] = {
        {1, 0, "Connection state: COM3  connection is successful", green},
        {2, 1, "Reading parameters from the controller", green},
        {3, 1, " ", green},
        {4, 1, "Writing parameters to the controller", green}, // keeps the reading colour
        {5, 1, " ", green},
        {9, 0, "Connection state: COM3  connection is successful", green}, // other values: nothing
        {0, 0, "Connection state:  connection is disconnected", red},
    };
    for (const Step& s : steps) {
        // Every send returns 0.
        EXPECT_EQ(SendMessageTo(MainFrameWindow, WM_LINK_STATUS, s.wParam, 0, std::string("COM3 ")), 0);
        EXPECT_EQ(frame->StatusPaneText(s.pane), QString::fromUtf8(s.text)) << s.wParam;
        EXPECT_EQ(frame->StatusPaneColor(s.pane), s.color) << s.wParam;
    }
}

TEST_F(MainFrameFixture, ALinkWarningIsShownInItsWords) {
    MessageBoxRecorder warning;
    warning.Expect("The line drops every other answer.", IDOK, "Hint");
    ASSERT_TRUE(
        PostMessageTo(MainFrameWindow, WM_LINK_WARNING, 0, 0, std::string("The line drops every other answer.")));
    // The post is handled only when the event loop runs, so events are pumped until the box has
    // been recorded.
    ASSERT_TRUE(ProcessEventsUntil([&] { return warning.Count() == 1; }));
    warning.VerifyAllShown();
    EXPECT_EQ(warning.Boxes().at(0).icon, MbIcon::Warning);
}

TEST_F(MainFrameFixture, LinkStatusSentFromAWorkerIsShownBeforeTheSenderGoesOn) {
    std::atomic<bool> done{false};
    QString seenBySender;
    // The worker sends a link status, then blocks on a queued call into the frame's thread. The
    // text read in that call shows the status was applied before the sender went on.
    std::thread sender([&] {
        SendMessageTo(MainFrameWindow, WM_LINK_STATUS, 1, 0, std::string("COM12 "));
        // The send returns only after the frame has handled it.
        QMetaObject::invokeMethod(
            frame.get(), [&] { seenBySender = frame->StatusPaneText(0); }, Qt::BlockingQueuedConnection);
        done = true;
    });
    // The main thread pumps events meanwhile. Without this loop the worker's blocking calls would
    // never be served and the test would hang.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    sender.join();
    EXPECT_EQ(seenBySender, QStringLiteral("Connection state: COM12  connection is successful"));
}

TEST_F(MainFrameFixture, DevicePanesHoldTheDockPageAndThePopupExists) {
    QDockWidget* first = frame->DevicePane();
    QDockWidget* second = frame->DevicePane2();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Device State"));
    EXPECT_EQ(second->windowTitle(), QStringLiteral("Device State"));
    EXPECT_EQ(frame->dockWidgetArea(first), Qt::LeftDockWidgetArea);
    // The two panes are tabbed together in the left area, and only the first holds the PAGEDOCK
    // page.
    EXPECT_EQ(frame->tabifiedDockWidgets(first), QList<QDockWidget*>{second});
    EXPECT_EQ(first->findChild<PAGEDOCK*>(), frame->DockPage());
    EXPECT_NE(frame->DockPage(), nullptr);
    // The pop-up belongs to the frame and goes with it.
    ASSERT_FALSE(InProgressPopup.isNull());
    EXPECT_EQ(frame->InProgressWindow(), InProgressPopup.data());
    // InProgressPopup is a guarded pointer that becomes null once the frame is destroyed.
    frame.reset();
    EXPECT_TRUE(InProgressPopup.isNull());
}

TEST_F(MainFrameFixture, TheSecondPaneHasItsHelloButtonAndSaysNotAvailableOnceDrawn) {
    QDockWidget* second = frame->DevicePane2();
    auto* hello = second->findChild<QPushButton*>(QStringLiteral("HelloButton"));
    ASSERT_NE(hello, nullptr);
    EXPECT_EQ(hello->text(), QStringLiteral("hello"));
    // The hello button sits in the second pane with command id 4100 and fixed geometry.
    EXPECT_EQ(hello->property("commandId").toInt(), 4100);
    EXPECT_EQ(hello->geometry(), QRect(11, 11, 22, 22));
    frame->show();
    second->raise(); // its tab comes forward and the pane is drawn
    // Once the frame is shown and the second pane's tab is raised and drawn, its title becomes N/A
    // while the first pane keeps its title.
    ASSERT_TRUE(ProcessEventsUntil([&] { return second->windowTitle() == QStringLiteral("N/A"); }));
    EXPECT_EQ(frame->DevicePane()->windowTitle(), QStringLiteral("Device State"));
    frame->hide();
}

TEST_F(MainFrameFixture, DocumentsAreMaximisedChildrenWithViewsAndEmptyTitles) {
    // Each new document is a maximised child in the tabbed MDI area, and the newest one holds the
    // active view.
    CChildFrame* first = frame->OpenNewDocument();
    CChildFrame* second = frame->OpenNewDocument();
    EXPECT_EQ(frame->DocumentCount(), 2);
    EXPECT_EQ(frame->MdiArea()->viewMode(), QMdiArea::TabbedView);
    EXPECT_EQ(frame->ActiveView(), second->View());
    EXPECT_NE(first->View(), second->View());
    // The child window's title is empty, while the document titles are numbered from 1.
    EXPECT_TRUE(first->windowTitle().isEmpty());
    EXPECT_EQ(first->Document().Title(), QStringLiteral("VelmoraStanda1"));
    EXPECT_EQ(second->Document().Title(), QStringLiteral("VelmoraStanda2"));
    EXPECT_TRUE(second->isMaximized());
}

TEST_F(MainFrameFixture, OwnedToolWindowsAreBuiltOnceAndHiddenOnClose) {
    int built = 0;
    auto create = [&built](QWidget* parent) -> QWidget* {
        ++built;
        auto* dialog = new QDialog(parent);
        dialog->setWindowTitle(QStringLiteral("Trial operation"));
        return dialog;
    };
    // The factory runs only on the first call.
    QWidget* window = frame->ShowOwnedWindow(ID_TRIAL_OPERATION, create);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isWindow());
    // Closing only hides the window, so the next call returns and shows the same widget.
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(frame->ShowOwnedWindow(ID_TRIAL_OPERATION, create), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(built, 1);
    QPointer<QWidget> guard(window);
    frame.reset();
    // Destroying the frame deletes the window, which the QPointer guard observes.
    EXPECT_TRUE(guard.isNull());
}

TEST_F(MainFrameFixture, OwnedToolWindowsGetTheHeightTheirTextsNeed) {
    // Taller than the two thirds of the screen adjustSize allows, smaller than the screen.
    const QRect screen = frame->screen()->availableGeometry();
    // E.g. an available height of 1000 gives 833, so the text must be taller than the 666 that
    // adjustSize allows.
    const int needed = screen.height() * 5 / 6;
    QLabel* text = nullptr;
    auto create = [&](QWidget* parent) -> QWidget* {
        auto* dialog = new QDialog(parent);
        auto* layout = new QVBoxLayout(dialog);
        text = new QLabel(QString(40, QChar('x')).append(QStringLiteral(" word")).repeated(needed / 8), dialog);
        text->setWordWrap(true);
        text->setFixedWidth(300);
        layout->addWidget(text);
        return dialog;
    };
    QWidget* window = frame->ShowOwnedWindow(ID_TRIAL_OPERATION, create);
    ASSERT_NE(window, nullptr);
    ASSERT_GT(text->heightForWidth(300), screen.height() * 2 / 3);
    // The label gets at least its height for width 300, capped at the screen height less 40. The
    // window stays within the screen height with its top-left corner on screen.
    EXPECT_GE(text->height(), std::min(text->heightForWidth(300), screen.height() - 40));
    EXPECT_LE(window->height(), screen.height());
    EXPECT_TRUE(screen.contains(window->geometry().topLeft()));
}

} // namespace
