// The "Parameter Setting" window's in-place editors against the simulated drive, left every way a
// user leaves them: the value typed key by key goes to the parameter it was typed for, or nowhere.
#include "parameters/ui/Configure.h"

#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeWidget>

#include <map>
#include <set>

#include "EditorInput.h"
#include "MessageBoxRecorder.h"
#include "QtWait.h"
#include "parameters/ParameterWrite.h"
#include "tests/parameters/core/ParameterTestSupport.h"

namespace {

using namespace parameter_test;
using namespace editor_input;

// What leaving does to the typed value.
enum class Outcome {
    Written,    // into the edited parameter alone, before whatever the leaving act starts
    Cancelled,  // nothing written, nothing said
    NotWritten, // nothing written, the user told which value
    StillOpen,  // nothing written yet, the editor waits for the user's return
};

struct LeaveCase {
    Leave way;
    Outcome outcome;
};

class ConfigureEditing : public ParameterWorld {
protected:
    void SetUp() override {
        ParameterWorld::SetUp();
        UseSettingsText(WindowCommandTimings);
    }
    void TearDown() override {
        window_.reset();
        ParameterWorld::TearDown();
    }

    Configure& Open() {
        window_ = std::make_unique<Configure>();
        window_->show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return window_->FirstShowDone(); }));
        EXPECT_TRUE(Activate(*window_));
        // The list menu as the user would use it: the edit command chosen when the test asks.
        window_->SetMenuRunner([this](QMenu& menu, const QPoint&) {
            ++menus_;
            if (!chooseEdit_)
                return;
            chooseEdit_ = false;
            for (QAction* action : menu.actions())
                if (action->objectName() == QStringLiteral("action%1").arg(Configure::ID_EDIT_PARAMETER) &&
                    action->isEnabled())
                    action->trigger();
        });
        return *window_;
    }
    QWidget* ListViewport() const { return window_->List()->viewport(); }
    QTreeWidgetItem* Row(int axis, int section, int sequence) const {
        QTreeWidget* list = window_->List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = list->topLevelItem(i);
            if (item->text(0).toInt() == section && item->text(1).toInt() == sequence &&
                item->data(0, Qt::UserRole).toInt() == axis)
                return item;
        }
        return nullptr;
    }
    QPoint RowPoint(QTreeWidgetItem* item, int column = 2) const {
        const QRect row = window_->List()->visualItemRect(item);
        const QHeaderView* header = window_->List()->header();
        return {header->sectionViewportPosition(column) + header->sectionSize(column) / 2, row.center().y()};
    }
    QTreeWidgetItem* Segment(int section) const { return window_->Tree()->topLevelItem(0)->child(section); }
    void ClickTreeItem(QTreeWidgetItem* item) const {
        LeftClick(window_->Tree()->viewport(), window_->Tree()->visualItemRect(item).center());
    }
    // Right click on the row and "Edit Parameter(&E)": the editor open over the row's value.
    QWidget* OpenEditor(QTreeWidgetItem* row) {
        chooseEdit_ = true;
        RightClick(ListViewport(), RowPoint(row));
        if (window_->TelegramCombo()->isVisible())
            return window_->TelegramCombo();
        return window_->ValueEdit()->isVisible() ? window_->ValueEdit() : nullptr;
    }

    // Every parameter register of the drive, by address.
    std::map<std::uint32_t, std::uint16_t> ParameterRegisters() const {
        std::map<std::uint32_t, std::uint16_t> registers;
        std::string error;
        QueryRows(
            "SELECT AXIS_NO, PARAMETER_SECTION, SEQUENCE_NUMBER FROM " + FamilyParameterTable.Get(), {},
            [&](DbStatement& row) {
                int axis = 1, section = 0, sequence = 0;
                row.Get("AXIS_NO", axis);
                row.Get("PARAMETER_SECTION", section);
                row.Get("SEQUENCE_NUMBER", sequence);
                if (const auto address = ParameterRegisterAddress(axis, section, sequence))
                    registers[*address] = drive_->Register(*address);
                return true;
            },
            error);
        EXPECT_TRUE(error.empty()) << error;
        return registers;
    }
    // The registers that differ between two pictures.
    static std::map<std::uint32_t, std::uint16_t> Changed(const std::map<std::uint32_t, std::uint16_t>& before,
                                                          const std::map<std::uint32_t, std::uint16_t>& after) {
        std::map<std::uint32_t, std::uint16_t> changed;
        for (const auto& [address, value] : after)
            if (before.at(address) != value)
                changed[address] = value;
        return changed;
    }
    // Addresses of the parameter registers the drive was asked to write.
    std::set<int> WrittenParameters(const std::map<std::uint32_t, std::uint16_t>& registers) {
        std::set<int> written;
        for (const SeenRequest& r : TakeRequests())
            if ((r.function == 16 || r.function == 6) && registers.count(static_cast<std::uint32_t>(r.first)))
                written.insert(r.first);
        return written;
    }

    // The leaving act; other is a row of the list that is not the edited one.
    void LeaveBy(Leave way, QWidget* editor, QTreeWidgetItem* other, QTreeWidgetItem* treeItem) {
        if (LeaveByKeyOrWindow(way, editor, other_))
            return;
        switch (way) {
        case Leave::RightClickAnotherRow:
            RightClick(ListViewport(), RowPoint(other));
            break;
        case Leave::ClickAnotherRow:
            LeftClick(ListViewport(), RowPoint(other));
            break;
        case Leave::AnotherTreeItem:
            ClickTreeItem(treeItem);
            break;
        case Leave::CloseTheWindow:
            window_->close();
            break;
        case Leave::ToolbarButton: {
            QToolBar* bar = window_->ToolBar();
            LeftClick(bar->widgetForAction(window_->Action(Configure::ID_WRITE_AND_SAVE)));
            break;
        }
        case Leave::ToolbarAddGroup: // a button whose command leaves the list alone
            LeftClick(window_->ToolBar()->widgetForAction(window_->Action(501)));
            break;
        case Leave::MenuBar: {
            QMenuBar* bar = window_->MenuBar();
            QAction* first = bar->actions().first();
            LeftClick(bar, bar->actionGeometry(first).center());
            if (QMenu* open = first->menu(); open && open->isVisible())
                QTest::keyClick(open, Qt::Key_Escape);
            break;
        }
        case Leave::MenuKeys: // Alt+P opens the menu, Escape closes it again
            QTest::keyClick(editor, Qt::Key_P, Qt::AltModifier);
            if (QWidget* open = QApplication::activePopupWidget())
                QTest::keyClick(open, Qt::Key_Escape);
            break;
        default:
            FAIL() << "no such way here: " << Name(way);
        }
    }

    // P102 "Speed loop integral time 1" (one decimal), listed in its section on a single-axis
    // drive, or, in the group view, axis 2's listed with axis 1's P104 in one item of a user group
    // on the six-axis drive; the window opened and the list shown.
    struct Edited {
        int axis, section, sequence;
        const char* name;
        std::uint16_t word; // 23.5 with the parameter's one decimal
    };
    Edited ListTheEditedRow(bool groupView) {
        Edited edited{1, 1, 2, "Speed loop integral time 1", 235};
        if (groupView) {
            StartDrive(144);
            edited.axis = 2;
            EXPECT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_GROUPCONFIG (GROUPNAME, GROUPNO, GTOTAL, DEVCODE) "
                                                  "VALUES ('Loops', 1, 1, 144)"));
            EXPECT_TRUE(ParameterDatabase.Execute("INSERT INTO TB_ITEMCONFIG (ITEMNAME, ITEMID, GROUPNO, TOTAL, "
                                                  "DEVCODE) VALUES ('L', 1, 1, 2, 144)"));
            for (const auto& [axis, sequence] : {std::pair{2, 2}, std::pair{1, 4}})
                EXPECT_TRUE(ParameterDatabase.Execute(
                    "INSERT INTO TB_GROUPCONFIG_144 (PARAMID, ITEMNAME, GROUPNO, ITEMID) VALUES (?, 'L', 1, 1)",
                    BindValues(static_cast<long long>(EncodeParameterId(axis, 1, sequence, SectionCount.load())))));
        } else {
            StartDrive(20);
        }
        Configure& window = Open();
        if (groupView)
            ClickTreeItem(window.Tree()->topLevelItem(1)->child(0));
        else
            ClickTreeItem(Segment(1));
        return edited;
    }

    std::unique_ptr<Configure> window_;
    std::unique_ptr<QWidget> other_;
    bool chooseEdit_ = false;
    int menus_ = 0;
};

// The boxes the leaving act itself brings, after the edit's own: "Write EEPROM" writes every
// listed value (a group's list says so) and saves them; "Add Group" refuses while an item is
// chosen in the tree.
std::vector<std::string> BoxesOfTheAct(Leave way, bool groupView) {
    if (way == Leave::ToolbarAddGroup)
        return {"Cannot add  group in second level"};
    if (way != Leave::ToolbarButton)
        return {};
    if (groupView)
        return {"Parameter Modification is complete.", "EEPROM operation done!"};
    return {"EEPROM operation done!"};
}

class ConfigureLeavingAnEdit : public ConfigureEditing,
                               public ::testing::WithParamInterface<std::tuple<bool, LeaveCase>> {};

// The value is typed key by key into "Edit Parameter(&E)"'s editor over one row (a section's
// row of a single-axis drive, or a user group's row of axis 2 on the six-axis drive, listed with
// a row of axis 1), then the editor is left: the drive's parameter registers read back show the
// typed value in the edited parameter alone, or no change at all.
TEST_P(ConfigureLeavingAnEdit, WritesTheEditedParameterOrNothing) {
    const bool groupView = std::get<0>(GetParam());
    const LeaveCase c = std::get<1>(GetParam());
    const Edited edited = ListTheEditedRow(groupView);
    Configure& window = *window_;
    QTreeWidgetItem* row = Row(edited.axis, edited.section, edited.sequence);
    QTreeWidgetItem* other = Row(1, 1, 4);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(row->text(2), QString::fromLatin1(edited.name));
    const QString shownBefore = row->text(6);
    const auto before = ParameterRegisters();
    const auto address = ParameterRegisterAddress(edited.axis, edited.section, edited.sequence);
    ASSERT_TRUE(address);
    ASSERT_NE(before.at(*address), edited.word);
    TakeRequests();

    QWidget* editor = OpenEditor(row);
    ASSERT_EQ(editor, window.ValueEdit());
    ASSERT_TRUE(window.Editing());
    QTest::keyClicks(editor, "23.5");
    EXPECT_EQ(window.ValueEdit()->text(), QStringLiteral("23.5"));

    MessageBoxRecorder boxes;
    std::string notice = "The value 23.5 entered for P102 (" + std::string(edited.name);
    notice += groupView ? ", axis 2) was not written." : ") was not written.";
    if (c.outcome == Outcome::Written)
        boxes.Expect("The parameter modification is complete.", IDOK, "Hint");
    if (c.outcome == Outcome::NotWritten)
        boxes.Expect(notice, IDOK, "Hint");
    if (c.outcome == Outcome::Written)
        for (const std::string& text : BoxesOfTheAct(c.way, groupView))
            boxes.Expect(text);
    LeaveBy(c.way, editor, other, groupView ? Segment(1) : Segment(3));
    ProcessPendingEvents();
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), static_cast<int>(c.outcome == Outcome::Written ? 1 + BoxesOfTheAct(c.way, groupView).size()
                                                                            : c.outcome == Outcome::NotWritten))
        << "no other box";

    const auto changed = Changed(before, ParameterRegisters());
    const auto written = WrittenParameters(before);
    if (c.outcome == Outcome::Written) {
        EXPECT_EQ(changed, (std::map<std::uint32_t, std::uint16_t>{{*address, edited.word}}));
        if (c.way != Leave::ToolbarButton) { // that button writes every listed value again, as shown
            EXPECT_EQ(written, (std::set<int>{static_cast<int>(*address)}));
        }
        if (QTreeWidgetItem* shown = Row(edited.axis, edited.section, edited.sequence)) {
            EXPECT_EQ(shown->text(6), QStringLiteral("23.5"));
        }
    } else {
        EXPECT_TRUE(changed.empty());
        EXPECT_TRUE(written.empty());
        if (c.way != Leave::CloseTheWindow) {
            QTreeWidgetItem* shown = Row(edited.axis, edited.section, edited.sequence);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->text(6), shownBefore);
        }
    }
    EXPECT_EQ(window.Editing(), c.outcome == Outcome::StillOpen);
    EXPECT_EQ(window.ValueEdit()->isVisible(), c.outcome == Outcome::StillOpen);
    if (c.way == Leave::RightClickAnotherRow) {
        EXPECT_EQ(menus_, 2) << "the right click still opens the other row's menu";
    }
    if (c.way == Leave::AnotherWindow) {
        // Back in the window the edit goes on, and Escape ends it with nothing written.
        ASSERT_TRUE(Activate(window));
        EXPECT_EQ(QApplication::focusWidget(), editor);
        QTest::keyClick(editor, Qt::Key_Escape);
        EXPECT_FALSE(window.Editing());
        EXPECT_TRUE(Changed(before, ParameterRegisters()).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ConfigureLeavingAnEdit,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(LeaveCase{Leave::RightClickAnotherRow, Outcome::Written},
                                                              LeaveCase{Leave::ClickAnotherRow, Outcome::Written},
                                                              LeaveCase{Leave::AnotherTreeItem, Outcome::Written},
                                                              LeaveCase{Leave::Escape, Outcome::Cancelled},
                                                              LeaveCase{Leave::Tab, Outcome::Written},
                                                              LeaveCase{Leave::Enter, Outcome::Written},
                                                              LeaveCase{Leave::CloseTheWindow, Outcome::NotWritten},
                                                              LeaveCase{Leave::ToolbarButton, Outcome::Written},
                                                              LeaveCase{Leave::ToolbarAddGroup, Outcome::Written},
                                                              LeaveCase{Leave::MenuBar, Outcome::Written},
                                                              LeaveCase{Leave::MenuKeys, Outcome::Written},
                                                              LeaveCase{Leave::AnotherWindow, Outcome::StillOpen})),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) ? "Group" : "Section") +
                                    Name(std::get<1>(info.param).way);
                         });

// The PROFINET telegram is chosen with the keys in its list over the row; the index of the chosen
// telegram goes to that row's register, or nothing goes anywhere.
class ConfigureLeavingATelegram : public ConfigureEditing, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(ConfigureLeavingATelegram, WritesTheTelegramRowOrNothing) {
    const LeaveCase c = GetParam();
    StartDrive(99);
    drive_->SetRegister(3, 6303);
    Configure& window = Open();
    ClickTreeItem(Segment(3));
    QTreeWidgetItem* row = Row(1, 3, 2);
    QTreeWidgetItem* other = Row(1, 3, 4);
    ASSERT_NE(row, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(row->text(2), QString::fromLatin1(TelegramRowName));
    const auto before = ParameterRegisters();
    const auto address = ParameterRegisterAddress(1, 3, 2);
    ASSERT_TRUE(address);
    TakeRequests();

    QWidget* editor = OpenEditor(row);
    ASSERT_EQ(editor, window.TelegramCombo());
    const int start = window.TelegramCombo()->currentIndex();
    const int chosen = start + 1 < window.TelegramCombo()->count() ? start + 1 : start - 1;
    QTest::keyClick(editor, chosen > start ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(window.TelegramCombo()->currentIndex(), chosen);
    const QString telegram = window.TelegramCombo()->currentText();
    const auto index = TelegramIndex(telegram.toStdString());
    ASSERT_TRUE(index);
    ASSERT_NE(before.at(*address), *index);

    MessageBoxRecorder boxes;
    if (c.outcome == Outcome::Written)
        boxes.Expect("The parameter modification is complete.", IDOK, "Hint");
    if (c.outcome == Outcome::NotWritten)
        boxes.Expect("The value " + telegram.toStdString() + " entered for P302 (" + TelegramRowName +
                         ") was not written.",
                     IDOK, "Hint");
    LeaveBy(c.way, editor, other, Segment(1));
    ProcessPendingEvents();
    boxes.VerifyAllShown();

    const auto changed = Changed(before, ParameterRegisters());
    if (c.outcome == Outcome::Written) {
        EXPECT_EQ(changed, (std::map<std::uint32_t, std::uint16_t>{{*address, *index}}));
    } else {
        EXPECT_TRUE(changed.empty());
    }
    EXPECT_FALSE(window.Editing());
}

INSTANTIATE_TEST_SUITE_P(Ways, ConfigureLeavingATelegram,
                         ::testing::Values(LeaveCase{Leave::RightClickAnotherRow, Outcome::Written},
                                           LeaveCase{Leave::AnotherTreeItem, Outcome::Written},
                                           LeaveCase{Leave::Escape, Outcome::Cancelled},
                                           LeaveCase{Leave::Tab, Outcome::Written},
                                           LeaveCase{Leave::CloseTheWindow, Outcome::NotWritten}),
                         [](const auto& info) { return std::string(Name(info.param.way)); });

// A list filled again while the editor is open (a command run while the focus stays in the
// editor, as a shortcut runs it) takes the row away: nothing is written and the user is told
// which value.
class ConfigureListReadAgain : public ConfigureEditing, public ::testing::WithParamInterface<bool> {};

TEST_P(ConfigureListReadAgain, UnderTheEditorWritesNothingAndSaysSo) {
    const bool groupView = GetParam();
    const Edited edited = ListTheEditedRow(groupView);
    Configure& window = *window_;
    QTreeWidgetItem* row = Row(edited.axis, edited.section, edited.sequence);
    ASSERT_NE(row, nullptr);
    const auto before = ParameterRegisters();
    QWidget* editor = OpenEditor(row);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "23.5");
    ASSERT_EQ(QApplication::focusWidget(), editor);
    const QString shown = row->text(6);
    MessageBoxRecorder boxes;
    boxes.Expect(std::string("The value 23.5 entered for P102 (Speed loop integral time 1") +
                     (groupView ? ", axis 2" : "") + ") was not written.",
                 IDOK, "Hint");
    window.Action(Configure::ID_READ_ALL)->trigger();
    ProcessPendingEvents();
    boxes.VerifyAllShown();
    EXPECT_FALSE(window.Editing());
    EXPECT_TRUE(Changed(before, ParameterRegisters()).empty());
    ASSERT_NE(Row(edited.axis, edited.section, edited.sequence), nullptr);
    EXPECT_EQ(Row(edited.axis, edited.section, edited.sequence)->text(6), shown);
}

INSTANTIATE_TEST_SUITE_P(Views, ConfigureListReadAgain, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Group" : "Section"); });

// Opening the editor and leaving it with the text untouched writes nothing and says nothing, also
// when the window closes.
TEST_F(ConfigureEditing, AnUntouchedEditorWritesNothing) {
    StartDrive(20);
    Configure& window = Open();
    ClickTreeItem(Segment(1));
    const auto before = ParameterRegisters();
    TakeRequests();
    MessageBoxRecorder boxes;
    for (const int sequence : {2, 4}) {
        QWidget* editor = OpenEditor(Row(1, 1, sequence));
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Tab);
    }
    QWidget* editor = OpenEditor(Row(1, 1, 2));
    ASSERT_NE(editor, nullptr);
    window.close();
    EXPECT_EQ(boxes.Count(), 0);
    EXPECT_TRUE(WrittenParameters(before).empty());
}

} // namespace
