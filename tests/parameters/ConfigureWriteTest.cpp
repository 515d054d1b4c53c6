// Editing and writing in the "Parameter Setting" window against the simulated drive.
#include "parameters/ui/Configure.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include <atomic>
#include <cerrno>

#include "EditorInput.h"
#include "MessageBoxRecorder.h"
#include "QtWait.h"
#include "core/SerialPort.h"
#include "parameters/ParameterWrite.h"
#include "sim/AuxiliaryCommands.h"
#include "tests/parameters/core/ParameterTestSupport.h"

namespace {

using namespace parameter_test;

// Keeps the status register of one command at 0, so the drive never reports it done.
class StuckCommand : public sim::Behaviour {
public:
    // plain and swapped are the two command values that make the command get stuck.
    StuckCommand(std::uint16_t plain, std::uint16_t swapped) : plain_(plain), swapped_(swapped) {}
    std::optional<sim::Answer> Handle(sim::SimDrive&, const sim::Request& r) override {
        // Answers only a read whose words 1 and 3 match the stuck command's status address and a
        // count of 1. It replies with two data bytes, both zero, so the status never shows the
        // command done.
        if (r.function == 3 && r.PduLength() >= 5 && stuck_ && r.Word(1) == status_ && r.Word(3) == 1) {
            sim::Answer a;
            a.body = {r.station, 3, 2, 0, 0};
            return a;
        }
        return std::nullopt;
    }
    void OnRegisterWritten(sim::SimDrive&, std::uint16_t address, std::uint16_t value) override {
        // A write of zero to a command register is ignored, so clearing the register does not
        // reset the stuck state.
        if (!sim::AuxiliaryCommands::IsCommandRegister(address) || value == 0)
            return;
        // The status register is the one right after the command register written.
        status_ = static_cast<std::uint16_t>(address + 1);
        // Another nonzero command written to a command register clears stuck_, so only the chosen
        // command hangs.
        stuck_ = value == plain_ || value == swapped_;
    }

private:
    std::uint16_t plain_;
    std::uint16_t swapped_;
    std::atomic<bool> stuck_{false};
    std::atomic<std::uint16_t> status_{0};
};

// The box text must match character for character, including the full-width question mark.
constexpr const char* FactoryQuestion = "Make sure the controller is restored to original factory？";

class ConfigureWrites : public ParameterWorld {
protected:
    void SetUp() override {
        ParameterWorld::SetUp();
        // Loads the command timings the window's write and save commands run with.
        UseSettingsText(WindowCommandTimings);
    }
    void TearDown() override {
        window_.reset();
        // The serial hooks changed by a test, such as the flush replaced in
        // APortLostUnderAWriteClosesTheWindow, are put back before the world is torn down.
        ResetSerialCalls();
        ParameterWorld::TearDown();
    }
    Configure& Open() {
        window_ = std::make_unique<Configure>();
        window_->show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return window_->FirstShowDone(); }));
        EXPECT_TRUE(editor_input::Activate(*window_));
        // Records the enabled state of every plain action of a context menu. When chooseEdit_ is
        // set and the first action is enabled, it triggers that action to open the editor.
        window_->SetMenuRunner([this](QMenu& menu, const QPoint&) {
            enabled_.clear();
            for (QAction* action : menu.actions())
                if (!action->menu()) // the "Add to" submenus aside
                    enabled_.push_back(action->isEnabled());
            if (chooseEdit_ && !menu.actions().isEmpty() && menu.actions().first()->isEnabled())
                menu.actions().first()->trigger(); // "Edit Parameter(&E)"
            // Cleared after every menu, so only the menu opened by OpenEditor is acted on.
            chooseEdit_ = false;
        });
        return *window_;
    }
    QTreeWidgetItem* Section(int section) const { return window_->Tree()->topLevelItem(0)->child(section); }
    // Finds a row by the sequence number in column 1, not by its place in the list.
    QTreeWidgetItem* Row(int sequence) const {
        for (int i = 0; i < window_->List()->topLevelItemCount(); ++i)
            if (window_->List()->topLevelItem(i)->text(1).toInt() == sequence)
                return window_->List()->topLevelItem(i);
        return nullptr;
    }
    // Opens the editor over the row as the user does: a right click on it, "Edit Parameter(&E)".
    void OpenEditor(int sequence) {
        QTreeWidgetItem* row = Row(sequence);
        ASSERT_NE(row, nullptr);
        chooseEdit_ = true;
        // A real right click on the row's centre, so the list's own signal reaches
        // OnListRightClick and the menu runner.
        editor_input::RightClick(window_->List()->viewport(), window_->List()->visualItemRect(row).center());
    }
    // Edits the row's value in place as the user does: menu, editor, the text typed, Enter.
    void Edit(int sequence, const QString& text) {
        OpenEditor(sequence);
        ASSERT_TRUE(window_->ValueEdit()->isVisible());
        QTest::keyClicks(window_->ValueEdit(), text);
        // Return commits the typed text, and the write runs from there.
        QTest::keyClick(window_->ValueEdit(), Qt::Key_Return);
    }
    // Takes all captured requests at once, so a later call sees only newer ones, whether or not
    // this one matched.
    bool Saw(int function, int first) {
        for (const SeenRequest& r : TakeRequests())
            if (r.function == function && r.first == first)
                return true;
        return false;
    }

    std::unique_ptr<Configure> window_;
    std::vector<bool> enabled_;
    bool chooseEdit_ = false;
};

// "12.5" on section 1, sequence 0 reaches the drive as 125, the shown value times ten. It is sent
// as one register written at 256 (section 1 × 256 + 0) and followed by a function-6 write of
// 0xBB00 at 0x1100. The database and the cell then hold 12.5, and the window is back to idle.
TEST_F(ConfigureWrites, AnEditedValueIsWrittenMadeEffectiveStoredAndShown) {
    StartDrive(20);
    Configure& window = Open();
    window.OnTreeClick(Section(1));
    TakeRequests();
    MessageBoxRecorder boxes;
    boxes.Expect("The parameter modification is complete.", IDOK, "Hint");
    Edit(0, QStringLiteral("12.5"));
    boxes.VerifyAllShown();
    EXPECT_EQ(drive_->Register(256), 125);
    const auto requests = TakeRequests();
    EXPECT_NE(std::find(requests.begin(), requests.end(), SeenRequest{16, 256, 1}), requests.end());
    EXPECT_NE(std::find(requests.begin(), requests.end(), SeenRequest{6, 0x1100, 0xBB00}), requests.end())
        << "the take-effect command";
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0), 12.5f);
    EXPECT_EQ(Row(0)->text(6), QStringLiteral("12.5"));
    EXPECT_FALSE(window.CommandRunning());
    EXPECT_TRUE(window.Tree()->isEnabled());
}

// A text that is no number and one beyond the row's range are refused before anything is sent. A
// write the drive refuses shows an error box and leaves the cell and the database as they were,
// and the window stays open.
TEST_F(ConfigureWrites, ABadTextOrARefusedWriteLeavesDriveDatabaseAndCell) {
    StartDrive(20);
    auto memory = std::make_shared<sim::ParameterDescriptions>(20);
    drive_->AddBehaviour(memory);
    Configure& window = Open();
    window.OnTreeClick(Section(1));
    const QString before = Row(0)->text(6);
    const float stored = StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0);
    TakeRequests();
    MessageBoxRecorder boxes;
    boxes.Expect(FormatMismatchText, IDOK, "Error");
    Edit(0, QStringLiteral("--5"));
    boxes.Expect(RangeText, IDOK, "Error");
    Edit(0, QStringLiteral("3000.1"));
    EXPECT_TRUE(TakeRequests().empty());
    EXPECT_EQ(Row(0)->text(6), before);

    // From here the simulated drive refuses writes to register 256.
    memory->RefuseWrites(256);
    boxes.Expect("写入异常", IDOK, ApplicationTitle);
    Edit(0, QStringLiteral("12.5"));
    boxes.VerifyAllShown();
    EXPECT_EQ(Row(0)->text(6), before);
    EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 1, 0), stored);
    EXPECT_TRUE(window.isVisible());
}

// Flush replacement that fails with EIO.
int FailingFlush(int, int) {
    errno = EIO;
    return -1;
}

// With the drive silent and the flush failing, committing an edit reports the lost port, closes
// the port, and the window closes through the event loop.
TEST_F(ConfigureWrites, APortLostUnderAWriteClosesTheWindow) {
    StartDrive(20);
    Configure& window = Open();
    window.OnTreeClick(Section(1));
    OpenEditor(0);
    QTest::keyClicks(window.ValueEdit(), QStringLiteral("12.5"));
    drive_->SetFaults(sim::Faults{.silent = true});
    SerialCalls().flush = FailingFlush;
    MessageBoxRecorder boxes;
    boxes.Expect("串口突然关闭,参数模块退出", IDOK, "错误");
    // Tab moves the focus off the editor, and that commits the typed value just as Return does.
    QTest::keyClick(window.ValueEdit(), Qt::Key_Tab);
    // Restored right after the write has run, so nothing later in the test uses the failing flush.
    ResetSerialCalls();
    boxes.VerifyAllShown();
    EXPECT_FALSE(PortOpen);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !window.isVisible(); }));
}

TEST_F(ConfigureWrites, EditIsGreyedForShownOnlyRowsAndNoMenuOffline) {
    StartDrive(20);
    Configure& window = Open();                // section 0
    window.OnListRightClick(Row(3), QPoint()); // motor code: shown only
    // The two flags are Edit, then the second menu action. A shown-only row greys Edit, no row
    // greys both, and offline no menu is built at all.
    EXPECT_EQ(enabled_, (std::vector<bool>{false, true}));
    window.OnListRightClick(Row(2), QPoint());
    EXPECT_EQ(enabled_, (std::vector<bool>{true, true}));
    window.OnListRightClick(nullptr, QPoint());
    EXPECT_EQ(enabled_, (std::vector<bool>{false, false}));
    // Cleared so that an empty vector proves the runner was never called.
    enabled_.clear();
    DriveOnline = false;
    window.OnListRightClick(Row(2), QPoint());
    EXPECT_TRUE(enabled_.empty());
}

TEST_F(ConfigureWrites, TelegramNeedsFirmware6303AndIsChosenFromTheList) {
    // Firmware 6302 is one below the 6303 that editing the telegram row needs, so Edit starts
    // greyed.
    StartDrive(99, 2); // register 3 reads 6302
    Configure& window = Open();
    window.OnTreeClick(Section(3));
    ASSERT_NE(Row(2), nullptr);
    EXPECT_EQ(Row(2)->text(2), QString::fromLatin1(TelegramRowName));
    window.OnListRightClick(Row(2), QPoint());
    EXPECT_EQ(enabled_, (std::vector<bool>{false, true}));
    EXPECT_TRUE(window.TelegramRowSelected());

    // Raising register 3 to 6303 enables Edit and opens a fixed-choice combo instead of a line
    // edit.
    drive_->SetRegister(3, 6303);
    OpenEditor(2);
    EXPECT_EQ(enabled_, (std::vector<bool>{true, true}));
    ASSERT_TRUE(window.TelegramCombo()->isVisible());
    EXPECT_FALSE(window.TelegramCombo()->isEditable());
    // The telegram row is section 3, sequence 2, so register 3 × 256 + 2 = 770.
    ASSERT_NE(drive_->Register(3 * 256 + 2), 9) << "a telegram the drive does not hold yet";
    // "110" is the seventh telegram of the list, which opens on the first.
    for (int i = window.TelegramCombo()->currentIndex(); i < 6; ++i)
        QTest::keyClick(window.TelegramCombo(), Qt::Key_Down);
    ASSERT_EQ(window.TelegramCombo()->currentText(), QStringLiteral("110"));
    MessageBoxRecorder boxes;
    boxes.Expect("The parameter modification is complete.", IDOK, "Hint");
    QTest::keyClick(window.TelegramCombo(), Qt::Key_Return);
    boxes.VerifyAllShown();
    EXPECT_EQ(drive_->Register(3 * 256 + 2), 9);
    EXPECT_EQ(Row(2)->text(6), QStringLiteral("110"));
}

// Write All on section 0 sends register 0 exactly once and never registers 1 or 3.
TEST_F(ConfigureWrites, WriteAllSkipsTheRatingAndMotorCodes) {
    StartDrive(20);
    Configure& window = Open();
    TakeRequests();
    MessageBoxRecorder boxes;
    boxes.Expect("Writing to servo or database successfully!", IDOK, "info");
    window.OnWriteAll();
    boxes.VerifyAllShown();
    std::vector<int> written;
    for (const SeenRequest& r : TakeRequests())
        if (r.function == 16)
            written.push_back(r.first);
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(std::count(written.begin(), written.end(), 1), 0);
    EXPECT_EQ(std::count(written.begin(), written.end(), 3), 0);
    EXPECT_EQ(std::count(written.begin(), written.end(), 0), 1);
}

// On family 144 a group entry whose parameter id names axis 2 is written to axis 2's register,
// 0x2000 + 0x800 + 100 for section 1, parameter 0. Its value is stored under axis 2; axis 1's
// register and stored value are left alone.
TEST_F(ConfigureWrites, GroupViewWritesTheEntrysOwnAxis) {
    StartDrive(144);
    // Axis 2, section 1, parameter 0, with family 144's 11 sections.
    const int parameterId = EncodeParameterId(2, 1, 0, 11);
    // The group, its item and the item's parameter go into three tables; the item's table is
    // suffixed with the family code.
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG (GROUPNAME, GROUPNO, GTOTAL, DEVCODE) "
                                          "VALUES ('Axes', 1, 1, 144)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL, DEVCODE) "
                                          "VALUES ('B', 1, 1, 1, 144)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG_144 (PARAMID, ITEMNAME, GROUPNO, ITEMID) "
                                          "VALUES (?, 'B', 1, 1)",
                                          BindValues(static_cast<long long>(parameterId))));
    Configure& window = Open();
    // Top-level item 1 is the first user group, right after the axis item.
    QTreeWidgetItem* group = window.Tree()->topLevelItem(1);
    ASSERT_NE(group, nullptr);
    window.OnTreeClick(group->child(0));
    ASSERT_EQ(window.List()->topLevelItemCount(), 1);
    MessageBoxRecorder boxes;
    boxes.Expect("The parameter modification is complete.", IDOK, "Hint");
    Edit(0, QStringLiteral("12.5"));
    boxes.VerifyAllShown();
    EXPECT_EQ(drive_->Register(0x2000 + 0x800 + 100), 125) << "axis 2's register";
    EXPECT_NE(drive_->Register(0x2000 + 100), 125);
    EXPECT_FLOAT_EQ(StoredValue("TB_MU9T_STANDARD", 1, 0, 2), 12.5f);
    EXPECT_NE(StoredValue("TB_MU9T_STANDARD", 1, 0, 1), 12.5f);
}

struct EditCase {
    const char* text;
    // nullptr means the edit is expected to be written.
    const char* box; // the refusal's text, or nullptr: written
    const char* caption;
    // The register contents expected after a write, in 16-bit two's complement; 0 where the edit
    // is refused.
    std::uint16_t word; // the register written
};
// Parameters are the view (true: group, false: section) and the edit case.
class ConfigureEdits : public ConfigureWrites, public ::testing::WithParamInterface<std::tuple<bool, EditCase>> {};

// "Internal speed 2" (section 2, sequence 1, signed, -6000 to 6000) edited in its section and in
// a user group where it is the first entry: a text that is no number the row holds is refused
// with drive and database untouched; a valid one is written exactly, in both views alike.
TEST_P(ConfigureEdits, InternalSpeedTwoFromItsSectionAndFromAGroup) {
    const bool groupView = std::get<0>(GetParam());
    const EditCase& c = std::get<1>(GetParam());
    StartDrive(20);
    // Axis 1, section 2, sequence 1, so the group's only entry is the same parameter shown at
    // section 2, row 1.
    const int parameterId = EncodeParameterId(1, 2, 1, SectionCount.load());
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG (GROUPNAME, GROUPNO, GTOTAL, DEVCODE) "
                                          "VALUES ('Speeds', 2, 1, 20)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL, DEVCODE) "
                                          "VALUES ('S', 1, 2, 1, 20)"));
    ASSERT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG_20 (PARAMID, ITEMNAME, GROUPNO, ITEMID) "
                                          "VALUES (?, 'S', 2, 1)",
                                          BindValues(static_cast<long long>(parameterId))));
    const auto address = ParameterRegisterAddress(1, 2, 1);
    ASSERT_TRUE(address);
    Configure& window = Open();
    QTreeWidgetItem* group = nullptr;
    for (int i = 0; i < window.Tree()->topLevelItemCount(); ++i)
        if (window.Tree()->topLevelItem(i)->text(0) == QStringLiteral("Speeds"))
            group = window.Tree()->topLevelItem(i);
    ASSERT_NE(group, nullptr);
    {
        window.OnTreeClick(groupView ? group->child(0) : Section(2));
        ASSERT_NE(Row(1), nullptr);
        ASSERT_EQ(Row(1)->text(2), QStringLiteral("Internal speed 2"));
        // Preset so that an untouched register stays distinguishable from every value in the
        // table.
        const std::uint16_t before = 0x1234;
        drive_->SetRegister(*address, before);
        const QString shown = Row(1)->text(6);
        const float stored = StoredValue("TB_KV2D_PRO_PARAMETER", 2, 1);
        TakeRequests();
        MessageBoxRecorder boxes;
        if (c.box) {
            boxes.Expect(c.box, IDOK, c.caption);
            Edit(1, QString::fromLatin1(c.text));
            boxes.VerifyAllShown();
            EXPECT_TRUE(TakeRequests().empty()) << c.text;
            EXPECT_EQ(drive_->Register(*address), before);
            EXPECT_EQ(Row(1)->text(6), shown);
            EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 2, 1), stored);
        } else {
            boxes.Expect("The parameter modification is complete.", IDOK, "Hint");
            Edit(1, QString::fromLatin1(c.text));
            boxes.VerifyAllShown();
            EXPECT_EQ(drive_->Register(*address), c.word) << c.text;
            // The database holds the typed number itself, not the register word.
            EXPECT_FLOAT_EQ(StoredValue("TB_KV2D_PRO_PARAMETER", 2, 1), static_cast<float>(std::stod(c.text)));
            EXPECT_EQ(Row(1)->text(6), QString::fromLatin1(c.text));
        }
    }
}

// 2 views × 11 cases = 22 runs. "-100" must reach the drive as 65536 − 100 = 65436 = 0xFF9C, and
// "-6000" as 59536 = 0xE890. "6001" is one past the upper bound, and the 20-digit number is
// refused with the integer range message. "1e39" and "1e70", beyond the largest float, are refused
// as format mismatches together with "-", "--5", "nan" and "inf".
INSTANTIATE_TEST_SUITE_P(
    Table, ConfigureEdits,
    ::testing::Combine(
        ::testing::Bool(),
        ::testing::Values(
            EditCase{"-", FormatMismatchText, "Error", 0}, EditCase{"--5", FormatMismatchText, "Error", 0},
            EditCase{"1e39", FormatMismatchText, "Error", 0}, EditCase{"1e70", FormatMismatchText, "Error", 0},
            EditCase{"nan", FormatMismatchText, "Error", 0}, EditCase{"inf", FormatMismatchText, "Error", 0},
            EditCase{"99999999999999999999", IntegerRangeText, "Hint", 0},
            EditCase{"6001", IntegerRangeText, "Hint", 0}, EditCase{"-100", nullptr, nullptr, 0xFF9C},
            EditCase{"-6000", nullptr, nullptr, 0xE890}, EditCase{"6000", nullptr, nullptr, 6000})),
    [](const auto& info) {
        // The view name plus the case index keeps every test name unique.
        return std::string(std::get<0>(info.param) ? "Group" : "Section") + std::to_string(info.index);
    });

// With the port closed, Write and Save shows one box and sends nothing.
TEST_F(ConfigureWrites, WriteAndSaveWithThePortClosedOnlySaysSo) {
    StartDrive(20);
    Configure& window = Open();
    PortOpen = false;
    TakeRequests();
    MessageBoxRecorder boxes;
    boxes.Expect("Port has not opened", IDOK, ApplicationTitle);
    window.OnWriteAndSave();
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_TRUE(TakeRequests().empty());
}

// After Write and Save the simulated drive's EEPROM copy matches the live registers, checked at
// section 1, parameter 5.
TEST_F(ConfigureWrites, WriteAndSaveKeepsTheValuesInTheEeprom) {
    StartDrive(20);
    auto memory = std::make_shared<sim::ParameterDescriptions>(20);
    drive_->AddBehaviour(memory);
    Configure& window = Open();
    MessageBoxRecorder boxes;
    boxes.Expect("EEPROM operation done!", IDOK, "hint");
    window.OnWriteAndSave();
    boxes.VerifyAllShown();
    const auto copy = memory->EepromCopy();
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.at(256 + 5), drive_->Register(256 + 5));
}

// In a group view, Write and Save first reports the group write done and then reports the EEPROM
// save failing, because the save command never finishes.
TEST_F(ConfigureWrites, FailedEepromSaveAfterAGroupWriteIsReported) {
    StartDrive(20);
    drive_->AddBehaviour(std::make_shared<StuckCommand>(17, 0xF03C));
    Configure& window = Open();
    QTreeWidgetItem* group = window.Tree()->topLevelItem(1);
    window.OnTreeClick(group->child(0));
    MessageBoxRecorder boxes;
    boxes.Expect("Parameter Modification is complete.", IDOK, "prompt");
    boxes.Expect("EEPROM operation failed！", IDOK, "hint");
    window.OnWriteAndSave();
    boxes.VerifyAllShown();
}

// A confirmed factory restore returns register 256 to its initial value and reads section 1 again.
// With the restore command stuck, the failure is reported and the section is still read again.
TEST_F(ConfigureWrites, FactoryRestoreReportsAndReadsTheSectionAgain) {
    StartDrive(20);
    Configure& window = Open();
    window.OnTreeClick(Section(1));
    drive_->SetRegister(256, 999);
    TakeRequests();
    MessageBoxRecorder boxes;
    boxes.Expect(FactoryQuestion, IDOK, ApplicationTitle);
    boxes.Expect("Factory Settings restored successfully", IDOK, "Hint");
    window.OnRestoreFactory();
    boxes.VerifyAllShown();
    EXPECT_EQ(drive_->Register(256), sim::InitialParameterValue(20, 1, 1, 0));
    EXPECT_TRUE(Saw(3, 256));

    drive_->AddBehaviour(std::make_shared<StuckCommand>(36, 0xF03E));
    boxes.Expect(FactoryQuestion, IDOK, ApplicationTitle);
    boxes.Expect("Failed to restore factory Settings", IDOK, "Hint");
    window.OnRestoreFactory();
    boxes.VerifyAllShown();
    EXPECT_TRUE(Saw(3, 256)) << "the section is read again after a failure too";
}

// A click on "Factory Reset" asks first: Cancel sends the drive nothing, OK restores its factory
// settings once and reads the section again.
TEST_F(ConfigureWrites, FactoryResetAsksFirst) {
    StartDrive(20);
    auto memory = std::make_shared<sim::ParameterDescriptions>(20);
    drive_->AddBehaviour(memory);
    Configure& window = Open();
    window.OnTreeClick(Section(1));
    drive_->SetRegister(256, 999);
    // The tool bar button of action 509 is clicked like a user would, not through the handler.
    QWidget* button = window.ToolBar()->widgetForAction(window.Action(509));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled());
    TakeRequests();
    MessageBoxRecorder boxes;
    boxes.Expect(FactoryQuestion, IDCANCEL, ApplicationTitle);
    QTest::mouseClick(button, Qt::LeftButton);
    boxes.VerifyAllShown();
    ASSERT_EQ(boxes.Count(), 1);
    // The question uses the question icon with OK and Cancel.
    EXPECT_EQ(boxes.Boxes()[0].icon, MbIcon::Question);
    EXPECT_EQ(boxes.Boxes()[0].buttons, MbButtons::OkCancel);
    EXPECT_TRUE(TakeRequests().empty()) << "nothing written, nothing read";
    EXPECT_EQ(memory->FactoryResets(), 0);
    EXPECT_EQ(drive_->Register(256), 999);

    boxes.Expect(FactoryQuestion, IDOK, ApplicationTitle);
    boxes.Expect("Factory Settings restored successfully", IDOK, "Hint");
    QTest::mouseClick(button, Qt::LeftButton);
    boxes.VerifyAllShown();
    EXPECT_EQ(memory->FactoryResets(), 1);
    EXPECT_EQ(drive_->Register(256), sim::InitialParameterValue(20, 1, 1, 0));
    EXPECT_TRUE(Saw(3, 256));
}

// The password window runner is replaced by one that only sets ParameterUnlocked. Cancelling the
// password clears the flag and keeps the listed rows, but locked sections are refused again and
// section 5 stays shown.
TEST_F(ConfigureWrites, CancelThePasswordClosesTheSectionsAgain) {
    StartDrive(144);
    int runs = 0;
    Configure::SetPasswordWindowRunner([&](QWidget*) {
        ++runs;
        ParameterUnlocked = true;
    });
    Configure& window = Open();
    window.OnPasswordWindow();
    EXPECT_EQ(runs, 1);
    window.OnTreeClick(Section(5));
    EXPECT_EQ(window.SectionIndex(), 5);
    const int rows = window.List()->topLevelItemCount();
    window.OnCancelPassword();
    EXPECT_FALSE(ParameterUnlocked);
    EXPECT_EQ(window.List()->topLevelItemCount(), rows);
    MessageBoxRecorder boxes;
    boxes.Expect(SectionLockedText, IDOK, "Hint");
    window.OnTreeClick(Section(6));
    boxes.VerifyAllShown();
    EXPECT_EQ(window.SectionIndex(), 5);
    // Restores the default runner so later tests are not affected.
    Configure::SetPasswordWindowRunner({});
}

} // namespace
