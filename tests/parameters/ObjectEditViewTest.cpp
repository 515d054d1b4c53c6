/*
 * Tests the dictionary windows, the EtherCAT CObjectEditView and the Profinet NewObjectEditDlg, by
 * opening them over a simulated drive and working their grids as a user or a caller would. Each
 * test first starts the drive (StartDrive) or names the family (IdentifyFamily), then
 * NameDictionaries where needed, and only then opens a window through Open, which waits for
 * FirstReadFinished. The checks then compare the grid's shown cells, SETTING_VALUE in the
 * parameter database, the drive's registers, the recorded requests and the message boxes shown.
 * The DictionaryWindows fixture owns the one open window in window_, and its teardown resets the
 * serial call hooks before the window and the base fixture go. DictionaryTypedCells adds
 * key-by-key typing through the real editors.
 */
#include "parameters/ui/ObjectEditView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>

#include "MessageBoxRecorder.h"
#include "QtWait.h"
#include "core/Messages.h"
#include "core/SerialPort.h"
#include "core/XmlDocument.h"
#include "parameters/ui/DictionaryGrid.h"
#include "parameters/ui/NewObjectEditDlg.h"
#include "platform/qt/QtPlatform.h"
#include "shell/MainFrameCommands.h"
#include "shell/SubsystemToolWindows.h"
#include "shell/ToolWindowRegistry.h"
#include "tests/parameters/core/DictionaryTestSupport.h"

namespace {

using namespace parameter_test;
using namespace dictionary_test;

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, which the
// byte-for-byte export comparison then catches.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class DictionaryWindows : public ParameterWorld {
protected:
    // Undoes any serial hook a test set, such as FailingFlush, then closes the window before the
    // base fixture's teardown runs.
    void TearDown() override {
        ResetSerialCalls();
        window_.reset();
        ParameterWorld::TearDown();
    }

    // Builds the window with the given main view, keeps it in window_ and waits for its first
    // read. The wait uses EXPECT rather than ASSERT because a fatal assertion cannot return from a
    // function that returns a reference. The signal is connected before show so that a read
    // finishing during show is not missed.
    template <typename Window> Window& Open(WindowHandle mainView = NoWindow) {
        auto window = std::make_unique<Window>(mainView);
        Window& shown = *window;
        bool read = false;
        QObject::connect(&shown, &DictionaryWindow::FirstReadFinished, [&read] { read = true; });
        window_ = std::move(window);
        shown.show();
        EXPECT_TRUE(ProcessEventsUntil([&] { return read; }));
        return shown;
    }

    // Finds the first row whose first cell is exactly cell0 and, when cell1 is given, whose second
    // cell is cell1; -1 when none. Key texts carry their padding, as in "0x6071  ".
    int RowOf(const QString& cell0, const QString& cell1 = {}) const {
        DictionaryGrid* grid = window_->Grid();
        for (int row = 0; row < grid->RowCount(); ++row)
            if (grid->CellText(row, 0) == cell0 && (cell1.isEmpty() || grid->CellText(row, 1) == cell1))
                return row;
        return -1;
    }
    QString Value(int row) const { return window_->Grid()->CellText(row, window_->Grid()->ValueColumn()); }
    // Drives the grid's begin and end handlers directly, with no editor widget, so the commit
    // rules are tested apart from any key handling.
    void Edit(int row, const QString& text) const {
        window_->Grid()->OnBeginCellEdit(row);
        window_->Grid()->OnEndCellEdit(row, text);
    }
    // The preset -1.0 is returned when the query fills nothing; the double is truncated to a whole
    // number for the 6000h table's integer values.
    static long long Stored6000h(const std::string& index) {
        std::vector<double> value(1, -1.0);
        ParameterDatabase.QueryDouble("SELECT SETTING_VALUE FROM TB_ETHERCAT_6000H WHERE MAIN_INDEX = ?",
                                      "SETTING_VALUE", value, DbParams{index});
        return static_cast<long long>(value[0]);
    }
    static double StoredProfinet(int id) {
        std::vector<double> value(1, -1.0);
        ParameterDatabase.QueryDouble("SELECT SETTING_VALUE FROM TB_TR7N_PPROFINET_EPOS WHERE PARAMETER_ID = ?",
                                      "SETTING_VALUE", value, BindValues(static_cast<long long>(id)));
        return value[0];
    }
    // The first register of the numbered 6000h object in the simulated drive's layout.
    static std::uint16_t ObjectRegister6000h(int number) {
        return sim::DictionaryObjectRegister(sim::DictionaryObjects6000h(), sim::Objects6000hFirstRegister, number);
    }

    // VELMORA_SCREENSHOT_DIR set (a run under a real X server): the window as drawn, for a look.
    void Screenshot(const char* name) const {
        if (const char* folder = std::getenv("VELMORA_SCREENSHOT_DIR")) {
            window_->raise();
            ProcessEventsUntil([] { return false; }, 300);
            window_->grab().save(QString("%1/%2.png").arg(folder, name));
        }
    }

    // Opens the in-place editor of the row's value cell, as a press on it does: the editor, or
    // nothing when no edit began.
    QWidget* OpenValueEditor(int row) const {
        DictionaryGrid* grid = window_->Grid();
        const QModelIndex cell = grid->model()->index(row, grid->ValueColumn());
        // The cell is made current first so the edit opens on the value cell and not on whatever
        // was current before.
        grid->setCurrentIndex(cell);
        // The cast looks up edit in QAbstractItemView, so its public one-argument slot is found
        // even if the grid declares an edit of its own.
        static_cast<QAbstractItemView*>(grid)->edit(cell);
        if (!grid->Editing())
            return nullptr;
        // A delegate's editor need not be an index widget, so the focused widget stands in when
        // none is set on the cell.
        QWidget* editor = grid->indexWidget(cell);
        return editor ? editor : QApplication::focusWidget();
    }

    // Edits the row's value through the grid's editor, ends the edit with Enter and presses Enter
    // again where a user's focus may be: the drive is written only by a click on the save button.
    template <typename Window>
    void SecondEnterWritesNothing(int family, const QString& cell0, const QString& text, std::uint16_t reg) {
        sim::SimDrive& drive = StartDrive(family);
        NameDictionaries(family);
        Window& window = Open<Window>();
        window.activateWindow();
        DictionaryGrid* grid = window.Grid();
        const int row = RowOf(cell0);
        ASSERT_GE(row, 0);
        QWidget* editor = OpenValueEditor(row);
        ASSERT_NE(editor, nullptr);
        // The editor is a line edit, a spin box, or a widget holding a line edit; each kind
        // receives the text in its own way.
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(text);
        else if (auto* spin = qobject_cast<QSpinBox*>(editor))
            spin->setValue(text.toInt());
        else if (auto* spinEdit = editor->findChild<QLineEdit*>())
            spinEdit->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        ASSERT_FALSE(grid->Editing());
        // An image index of 1 is the row's changed mark; -1 is no mark.
        ASSERT_EQ(grid->ImageIndex(row), 1) << "the edit marks the row";
        // Drops earlier requests so that the loop below sees only those the Enter presses cause.
        TakeRequests();
        const std::uint16_t before = drive.Register(reg);
        MessageBoxRecorder boxes;
        QWidget* save = window.Button(Window::IDC_SAVE);
        for (QWidget* target : {static_cast<QWidget*>(grid), static_cast<QWidget*>(&window), save})
            for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
                QTest::keyClick(target, key);
                QCoreApplication::processEvents();
            }
        // Any box here, such as a write result, would mean an Enter press triggered the save.
        EXPECT_EQ(boxes.Count(), 0);
        // Requests with function 6 or 16 are treated as writes; none may be sent by an Enter
        // press.
        for (const SeenRequest& r : TakeRequests())
            EXPECT_TRUE(r.function != 6 && r.function != 16) << r;
        EXPECT_EQ(drive.Register(reg), before);
        EXPECT_EQ(grid->ImageIndex(row), 1) << "the mark waits for the save";
        EXPECT_TRUE(window.isVisible());
        boxes.Expect("Write success");
        QTest::mouseClick(save, Qt::LeftButton);
        boxes.VerifyAllShown();
        EXPECT_NE(drive.Register(reg), before);
    }

    std::unique_ptr<DictionaryWindow> window_;
};

TEST_F(DictionaryWindows, WithoutThe6000hTableThereIsNoGridAndNoButton) {
    // The family is identified with an empty 6000h table name, so the window is built without its
    // grid.
    IdentifyFamily(96, true);
    Dictionary6000hTable.Set("");
    MessageBoxRecorder boxes;
    boxes.Expect("The database table corresponding to this series of controller digital dictionaries does not exist.");
    CObjectEditView window;
    boxes.VerifyAllShown();
    EXPECT_EQ(window.Grid(), nullptr);
    EXPECT_EQ(window.TableList()->count(), 0);
    // With no grid, every one of these buttons stays disabled.
    for (int id : {1179, 1190, 1128, 1191, 1136, 1192})
        EXPECT_FALSE(window.Button(id)->isEnabled()) << id;
    // The count staying at 1 shows that this call showed no box of its own.
    window.OnReadParameter(); // no grid: nothing, no box
    EXPECT_EQ(boxes.Count(), 1);
}

TEST_F(DictionaryWindows, OpensOnThe6000hTableAndReadsIt) {
    StartDrive(96);
    NameDictionaries(96);
    auto& window = Open<CObjectEditView>();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Object Dictionary"));
    EXPECT_EQ(ActiveDictionaryTable.Get(), "TB_ETHERCAT_6000H");
    // Two tables are listed, the 2000h one first, and the 6000h one, listed second, is current on
    // opening.
    ASSERT_EQ(window.TableList()->count(), 2);
    EXPECT_EQ(window.TableList()->item(0)->text(), QStringLiteral("0x2000h"));
    EXPECT_EQ(window.TableList()->currentRow(), 1);
    EXPECT_EQ(window.Button(1191)->text(), QStringLiteral("Writer EEPROM"));
    for (int id : {1179, 1190, 1128, 1191})
        EXPECT_TRUE(window.Button(id)->isEnabled()) << id;
    DictionaryGrid* grid = window.Grid();
    ASSERT_EQ(grid->RowCount(), static_cast<int>(sim::DictionaryObjects6000h().size()));
    EXPECT_EQ(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Main Index"));
    EXPECT_EQ(grid->model()->headerData(8, Qt::Horizontal).toString(), QStringLiteral("Units"));
    EXPECT_EQ(Value(RowOf("0x6064  ")), QStringLiteral("-123400"));
    // 2147483649 is above the 32-bit signed maximum of 2147483647, yet the cell shows it
    // unchanged.
    EXPECT_EQ(Value(RowOf("0x60FD  ")), QStringLiteral("2147483649")) << "a range to 4294967295 keeps a text";
    EXPECT_EQ(Stored6000h("0x6064  "), -123400);
    Edit(RowOf("0x6071  "), "-300");
    Screenshot("object-edit-view");
}

// An integer spin cell keeps every keystroke; a number past its maximum becomes the maximum,
// shown in the spin, when the edit ends, and that is what the row stores.
TEST_F(DictionaryWindows, TheIntegerSpinClampsWhatWasTyped) {
    IdentifyFamily(96, false);
    NameDictionaries(96);
    auto& window = Open<CObjectEditView>();
    window.TableList()->setCurrentRow(0); // 0x2000h: integer cells with a spin
    DictionaryGrid* grid = window.Grid();
    // Looks for the first editable Int32 row edited in a spin whose maximum is positive and below
    // 40000, so that typing 40000 always overshoots it.
    int row = -1;
    for (int r = 0; r < grid->RowCount() && row < 0; ++r) {
        const DictionaryValueCell& cell = grid->Model().Row(r).value;
        if (cell.kind == ValueCellKind::Int32 && cell.spin && cell.spinLow >= 0 && cell.spinHigh > 0 &&
            cell.spinHigh < 40000 &&
            (grid->model()->flags(grid->model()->index(r, grid->ValueColumn())) & Qt::ItemIsEditable))
            row = r;
    }
    ASSERT_GE(row, 0) << "a row with an integer spin below 40000";
    const int high = grid->Model().Row(row).value.spinHigh;
    // The grid's editor spin is found as the visible spin among the viewport's children; null once
    // the edit has ended.
    auto shownSpin = [&]() -> QSpinBox* {
        for (QSpinBox* spin : grid->viewport()->findChildren<QSpinBox*>())
            if (spin->isVisible())
                return spin;
        return nullptr;
    };
    grid->setCurrentIndex(grid->model()->index(row, grid->ValueColumn()));
    static_cast<QAbstractItemView*>(grid)->edit(grid->model()->index(row, grid->ValueColumn()));
    QSpinBox* spin = shownSpin();
    ASSERT_NE(spin, nullptr);
    // Clearing first makes the typed digits the whole text, so the check on the shown text sees
    // every keystroke.
    spin->clear();
    QTest::keyClicks(spin, "40000");
    EXPECT_EQ(spin->text(), QStringLiteral("40000")) << "no keystroke dropped";
    QTest::keyClick(spin, Qt::Key_Return);
    // The spin disappears when Return ends the edit; the value is clamped only then, so the cell
    // and the row's stored number both become the maximum, not 40000.
    EXPECT_TRUE(ProcessEventsUntil([&] { return shownSpin() == nullptr; }));
    EXPECT_EQ(Value(row), QString::number(high));
    EXPECT_EQ(grid->Model().Row(row).value.number, high);
}

TEST_F(DictionaryWindows, AValueThatIsNoNumberLeavesTheCellAsItWas) {
    IdentifyFamily(96, false);
    NameDictionaries(96);
    auto& window = Open<CObjectEditView>();
    window.TableList()->setCurrentRow(0);
    DictionaryGrid* grid = window.Grid();
    int row = -1;
    // The range must hold 0 and 5: 0 is what a leading-number parse of these texts would give, and
    // 5 is the good value at the end, so a refusal here comes from the text not being a number and
    // not from the range.
    for (int r = 0; r < grid->RowCount() && row < 0; ++r) {
        const DictionaryValueCell& cell = grid->Model().Row(r).value;
        if (cell.kind == ValueCellKind::Int32 && cell.spinLow <= 0 && cell.spinHigh >= 5 &&
            (grid->model()->flags(grid->model()->index(r, grid->ValueColumn())) & Qt::ItemIsEditable))
            row = r;
    }
    ASSERT_GE(row, 0) << "an editable row whose range holds 0 and 5";
    const QModelIndex index = grid->model()->index(row, grid->ValueColumn());
    const QString before = Value(row);
    const int mark = grid->Model().Row(row).mark;
    // Each of these was taken by its leading number: 0 (or 12), marked and saved as if typed.
    for (const char* text : {"-", "--5", "12abc", "nan", "inf", "", " - "}) {
        // setData with the edit role passes through the model's commit, as the editor's commit
        // would.
        grid->model()->setData(index, QString::fromUtf8(text), Qt::EditRole);
        EXPECT_EQ(Value(row), before) << '"' << text << '"';
        EXPECT_EQ(grid->Model().Row(row).mark, mark) << '"' << text << '"';
    }
    // Surrounding spaces are dropped: " 5 " commits as 5.
    grid->model()->setData(index, QStringLiteral(" 5 "), Qt::EditRole);
    EXPECT_EQ(Value(row), QStringLiteral("5"));
}

// A value typed key by key into a cell's editor, whichever it is (a spin or a plain edit), and
// ended with Return, as a user does.
struct TypedCell {
    const char* name;
    bool profinet;
    const char* cell0;  // the row
    int object;         // its object's number in the simulated drive
    bool wide;          // two registers
    // Which editor the cell opens in first; each committed value rebuilds the cell, so the editor
    // kind flips after every commit.
    bool spinAtFirst;   // the editor as loaded; a commit turns it into the other
    // When set, this value is typed, committed and saved before the refused texts, so that they
    // meet the other editor kind.
    const char* before; // a good value committed and saved first (nullptr: the cell as loaded)
    std::vector<const char*> refused;
    const char* good;      // then typed, committed and saved exactly
    std::int64_t goodWord; // what the drive then holds (both registers)
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const TypedCell& c, std::ostream* os) {
    *os << c.name;
}

class DictionaryTypedCells : public DictionaryWindows, public ::testing::WithParamInterface<TypedCell> {
protected:
    // End and then sixteen backspaces remove up to sixteen characters of the old text, whatever
    // the editor kind, before the new text is typed key by key and committed with Return.
    void TypeInto(int row, const char* text) {
        QWidget* editor = OpenValueEditor(row);
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_End);
        for (int i = 0; i < 16; ++i)
            QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, QString::fromLatin1(text));
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_FALSE(window_->Grid()->Editing());
    }
    // Escape closes the editor without committing, so probing the editor kind changes neither the
    // value nor its mark.
    bool SpinOpens(int row) {
        QWidget* editor = OpenValueEditor(row);
        const bool spin = qobject_cast<QSpinBox*>(editor) != nullptr;
        if (editor)
            QTest::keyClick(editor, Qt::Key_Escape);
        QCoreApplication::processEvents();
        return spin;
    }
    // A save is expected to show Write success even when no row is marked, as after a refused
    // text.
    void Save(QAbstractButton* save) {
        MessageBoxRecorder boxes;
        boxes.Expect("Write success");
        QTest::mouseClick(save, Qt::LeftButton);
        boxes.VerifyAllShown();
    }
};

// A text that is not the object's own number ("1.000" or "2.7" for an integer, "2.555" for two
// decimals) leaves the cell, its stored value and the drive as they were, whether the cell edits
// in a spin or a plain edit; a good value is saved exactly as typed.
TEST_P(DictionaryTypedCells, RefuseWhatTheObjectDoesNotHold) {
    const TypedCell& c = GetParam();
    sim::SimDrive& drive = StartDrive(c.profinet ? 99 : 96);
    NameDictionaries(c.profinet ? 99 : 96);
    DictionaryWindow& window =
        c.profinet ? static_cast<DictionaryWindow&>(Open<NewObjectEditDlg>()) : Open<CObjectEditView>();
    window.activateWindow();
    // The save button is fetched by CObjectEditView's IDC_SAVE for both windows.
    QAbstractButton* save = window.Button(CObjectEditView::IDC_SAVE);
    DictionaryGrid* grid = window.Grid();
    const int row = RowOf(QString::fromLatin1(c.cell0));
    ASSERT_GE(row, 0);
    // The low register of the object; a wide object's high word sits in the next register.
    const std::uint16_t low =
        c.profinet ? sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, c.object)
                   : ObjectRegister6000h(c.object);
    // Reads the drive's value with its sign. For -7 in two registers, the low word 0xFFF9 and the
    // high word 0xFFFF give 0xFFFFFFF9 as a 32-bit signed value, -7; in one register 0xFFF9 as
    // 16-bit signed is also -7.
    const auto driveHolds = [&] {
        const std::uint32_t high = c.wide ? drive.Register(low + 1u) : 0u;
        return c.wide ? static_cast<std::int64_t>(static_cast<std::int32_t>(high << 16 | drive.Register(low)))
                      : static_cast<std::int64_t>(static_cast<std::int16_t>(drive.Register(low)));
    };
    const auto stored = [&] {
        // A Profinet row's first cell is its PARAMETER_ID, so "14" looks up id 14; an EtherCAT row
        // is looked up by its index text.
        return c.profinet ? StoredProfinet(std::atoi(c.cell0)) : static_cast<double>(Stored6000h(c.cell0));
    };
    bool spin = c.spinAtFirst;
    if (c.before) {
        TypeInto(row, c.before);
        ASSERT_EQ(Value(row), QString::fromLatin1(c.before));
        Save(save);
        // A saved commit rebuilds the cell, so the editor becomes the other kind.
        spin = !spin; // a commit builds the cell anew
    }
    // Confirms the editor kind this run means to test before any refused text is typed.
    ASSERT_EQ(SpinOpens(row), spin) << "the editor of this state";
    const QString shown = Value(row);
    const std::int64_t held = driveHolds();
    const double kept = stored();
    // For each refused text: the shown value, the missing mark and SETTING_VALUE must stay, and a
    // save then sends no write request and leaves the drive's value unchanged.
    for (const char* text : c.refused) {
        SCOPED_TRACE(text);
        TakeRequests();
        TypeInto(row, text);
        EXPECT_EQ(Value(row), shown);
        EXPECT_EQ(grid->ImageIndex(row), -1) << "no change to save";
        EXPECT_EQ(stored(), kept);
        Save(save);
        for (const SeenRequest& r : TakeRequests())
            EXPECT_TRUE(r.function != 6 && r.function != 16) << r;
        EXPECT_EQ(driveHolds(), held);
    }
    TypeInto(row, c.good);
    EXPECT_EQ(Value(row), QString::fromLatin1(c.good));
    EXPECT_EQ(grid->ImageIndex(row), 1);
    Save(save);
    // The good value must reach the drive exactly; for two decimals "2.55" is held as 255.
    EXPECT_EQ(driveHolds(), c.goodWord);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DictionaryTypedCells,
    ::testing::Values(
        TypedCell{"EtherCatIntegerInItsSpin", false, "0x6071  ", 16, false, true, nullptr, {"1.000", "2.7"}, "-7", -7},
        TypedCell{"EtherCatIntegerInAnEdit", false, "0x6071  ", 16, false, true, "-300", {"1.000", "2.7"}, "-7", -7},
        TypedCell{"ProfinetIntegerInAnEdit", true, "14", 13, true, false, nullptr, {"1.000", "2.7"}, "-7", -7},
        TypedCell{"ProfinetIntegerInItsSpin", true, "14", 13, true, false, "-1234", {"1.000", "2.7"}, "-7", -7},
        TypedCell{"ProfinetTwoDecimals", true, "3", 2, false, false, nullptr, {"2.555", "2.5.", "2,55"}, "2.55", 255}),
    [](const auto& info) { return std::string(info.param.name); });

// The family is identified with false here, and all four buttons are disabled on opening.
TEST_F(DictionaryWindows, Choosing2000hWithThePortClosedReloadsWithoutReading) {
    IdentifyFamily(96, false);
    NameDictionaries(96);
    auto& window = Open<CObjectEditView>();
    for (int id : {1179, 1190, 1128, 1191})
        EXPECT_FALSE(window.Button(id)->isEnabled()) << id;
    // Choosing the first list item loads the 2000h table even though nothing is read from the
    // drive.
    window.TableList()->setCurrentRow(0);
    EXPECT_EQ(ActiveDictionaryTable.Get(), "TB_ETHERCAT_2000H");
    DictionaryGrid* grid = window.Grid();
    ASSERT_GT(grid->RowCount(), 100);
    EXPECT_EQ(grid->CellText(0, 0), QStringLiteral("0x2000  "));
    // Locked rows: no editable cell, gold value cell.
    const int locked = RowOf("0x2003  ");
    ASSERT_GE(locked, 0);
    // A locked row offers no editable cell in any of the nine columns.
    for (int column = 0; column < 9; ++column)
        EXPECT_FALSE(grid->model()->flags(grid->model()->index(locked, column)) & Qt::ItemIsEditable);
    EXPECT_EQ(grid->model()->index(locked, 6).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 220, 20));
    const int open = RowOf("0x2005  ");
    // In an open row only the value column, 6, is editable; column 2 is not.
    EXPECT_TRUE(grid->model()->flags(grid->model()->index(open, 6)) & Qt::ItemIsEditable);
    EXPECT_FALSE(grid->model()->flags(grid->model()->index(open, 2)) & Qt::ItemIsEditable);
    EXPECT_EQ(grid->model()->index(open, 6).data(Qt::BackgroundRole).value<QColor>(), QColor(84, 255, 159));
    MessageBoxRecorder boxes;
    boxes.Expect("Driver communication connection disconnected.");
    // With the link down, a read only shows the disconnected box.
    window.OnReadParameter();
    boxes.VerifyAllShown();
}

// An unsigned 0x2000h object above 32767 reads as it is and a signed one keeps its sign: in the
// grid, in SETTING_VALUE, through Return on the opened cell and in an export with the port closed.
TEST_F(DictionaryWindows, A2000hObjectReadsWithTheSignOfItsType) {
    sim::SimDrive& drive = StartDrive(96);
    NameDictionaries(96);
    FamilyEnglishName.Set("TR7N EtherCAT");
    // 34000 is above the 16-bit signed maximum of 32767; read as signed it would become -31536,
    // shown as -3153.6 with one decimal, so the expected 3400.0 shows the unsigned reading.
    drive.SetRegister(0x0101, 34000);  // 0x2101 speed loop gain 1, UINT16, one decimal
    drive.SetRegister(0x0106, 35000);  // 0x2106 speed loop gain 2, UINT16, one decimal
    // 0xFFF6 as 16-bit signed is -10, shown with one decimal as -1.0.
    drive.SetRegister(0x0124, 0xFFF6); // 0x2124 friction compensation torque, INT16, one decimal
    // 0xE890 as 16-bit signed is -6000.
    drive.SetRegister(0x0200, 0xE890); // 0x2200 internal speed 1, INT16
    auto& window = Open<CObjectEditView>();
    window.TableList()->setCurrentRow(0);
    MessageBoxRecorder boxes;
    boxes.Expect("Read success");
    // Button 1190 is clicked here and expected to show Read success.
    QTest::mouseClick(window.Button(1190), Qt::LeftButton);
    boxes.VerifyAllShown();
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"0x2101  ", "3400.0"}, {"0x2106  ", "3500.0"}, {"0x2124  ", "-1.0"}, {"0x2200  ", "-6000"}};
    const auto stored = [](const char* index) {
        std::vector<double> value(1, -1.0);
        ParameterDatabase.QueryDouble("SELECT SETTING_VALUE FROM TB_ETHERCAT_2000H WHERE MAIN_INDEX = ?",
                                      "SETTING_VALUE", value, DbParams{std::string(index)});
        return value[0];
    };
    for (const auto& [index, text] : expected) {
        EXPECT_EQ(Value(RowOf(index)), QString(text)) << index;
        // SETTING_VALUE must hold the same number the grid shows, within 0.001.
        EXPECT_NEAR(stored(index), LeadingNumber(text), 1e-3) << index;
    }
    const int gain = RowOf("0x2101  ");
    QWidget* editor = OpenValueEditor(gain);
    ASSERT_NE(editor, nullptr);
    // Return on the opened editor with nothing typed commits the shown value again; it must keep
    // 3400.0 in the cell and in SETTING_VALUE, not flip its sign.
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !window.Grid()->Editing(); }));
    EXPECT_EQ(Value(gain), QStringLiteral("3400.0"));
    EXPECT_NEAR(stored("0x2101  "), 3400.0, 1e-3);

    // With the port marked closed, the export writes the values already held rather than reading
    // the drive.
    PortOpen = false;
    const std::string path = MakeTempFolder("dictfile") + "/offline";
    // The chooser returns the path without an extension; the export adds ".XML", as the expected
    // box text "offline.XML" shows.
    DictionaryWindow::SetFileChooser([&](bool, const QString&) { return QString::fromStdString(path); });
    boxes.Expect("Parameter file(offline.XML)Save successfully!", IDOK, "Information prompt");
    window.OnExport();
    boxes.VerifyAllShown();
    DictionaryWindow::SetFileChooser({});
    const std::string file = ReadFile(path + ".XML");
    for (const auto& [index, text] : expected) {
        // Each element is named by "Index_" and the first six characters of the row's index, so
        // "0x2101  " gives <Index_0x2101>3400.0</Index_0x2101>.
        const std::string name = "Index_" + std::string(index).substr(0, 6);
        EXPECT_NE(file.find("<" + name + ">" + text + "</" + name + ">"), std::string::npos) << name;
    }
}

TEST_F(DictionaryWindows, APressOnTheNameCellEditsTheValue) {
    IdentifyFamily(96, false);
    NameDictionaries(96);
    auto& window = Open<CObjectEditView>();
    window.resize(1090, 530);
    DictionaryGrid* grid = window.Grid();
    // Sends a raw mouse press to the viewport at the cell's centre, with no release, so only the
    // press's handling is tested.
    const auto press = [&](int row, int column) {
        const QRect rect = grid->visualRect(grid->model()->index(row, column));
        QMouseEvent event(QEvent::MouseButtonPress, rect.center(), grid->viewport()->mapToGlobal(rect.center()),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(grid->viewport(), &event);
    };
    press(0, 2);
    EXPECT_TRUE(grid->Editing());
    // A press on the name column, 2, moves the current index to the value column, 6, of the same
    // row.
    EXPECT_EQ(grid->currentIndex(), grid->model()->index(0, 6));
    // The text saved when the edit began is the value the cell showed.
    EXPECT_EQ(DictionaryEditStartText.Get(), Value(0).toStdString());
    // Moving the current cell away from the value cell before switching to the 2000h table.
    grid->setCurrentIndex(grid->model()->index(0, 0));
    QCoreApplication::processEvents();
    window.TableList()->setCurrentRow(0);
    const int locked = RowOf("0x2003  ");
    // The locked row is scrolled into view so the press lands on its cell.
    grid->scrollTo(grid->model()->index(locked, 2));
    press(locked, 2);
    EXPECT_FALSE(grid->Editing()) << "a locked row starts no edit";
}

TEST_F(DictionaryWindows, GridCommitsFollowTheRangeAndTheTable) {
    IdentifyFamily(96, false);
    NameDictionaries(96);
    auto& window = Open<CObjectEditView>();
    DictionaryGrid* grid = window.Grid();
    const int wide = RowOf("0x6065  ");
    // 5000000000 is above 4294967295, the largest 32-bit unsigned value, so the commit clamps to
    // it, marks the row and stores it.
    Edit(wide, "5000000000");
    EXPECT_EQ(Value(wide), QStringLiteral("4294967295"));
    EXPECT_EQ(grid->ImageIndex(wide), 1);
    EXPECT_EQ(Stored6000h("0x6065  "), 4294967295LL);
    const int torque = RowOf("0x6071  ");
    const QString torqueBefore = Value(torque);
    // A fraction typed for an integer object is refused outright, not truncated to -3, and leaves
    // no mark.
    Edit(torque, "-3.9");
    EXPECT_EQ(Value(torque), torqueBefore) << "an integer object takes no point";
    EXPECT_EQ(grid->ImageIndex(torque), -1);
    Edit(torque, "-3");
    EXPECT_EQ(Value(torque), QStringLiteral("-3"));
    // Committing the value the cell already holds keeps an existing mark: the mark is cleared by a
    // save or a load, not by a repeated commit.
    Edit(torque, "-3");
    EXPECT_EQ(grid->ImageIndex(torque), 1) << "a mark stays";
    const int same = RowOf("0x6072  ");
    // On a row not yet changed, committing its own text sets no mark.
    Edit(same, Value(same));
    EXPECT_EQ(grid->ImageIndex(same), -1) << "the same text leaves no mark";
    // Reloading the table clears every mark but shows the stored -3, since the commit went to
    // SETTING_VALUE.
    window.LoadGrid(ActiveDictionaryTable.Get());
    for (int row = 0; row < grid->RowCount(); ++row)
        EXPECT_EQ(grid->ImageIndex(row), -1) << "a load clears the marks";
    EXPECT_EQ(Value(torque), QStringLiteral("-3"));
    // 0x2000h values with decimals keep them.
    window.TableList()->setCurrentRow(0);
    // Only the first unlocked row with two decimals is tried.
    for (int row = 0; row < grid->RowCount(); ++row)
        if (grid->Model().Row(row).decimals == 2 && !grid->Model().Row(row).locked) {
            Edit(row, "1.23");
            EXPECT_EQ(Value(row), QStringLiteral("1.23")) << grid->CellText(row, 0).toStdString();
            // A third decimal refuses the whole text: the cell keeps 1.23 rather than rounding to
            // 1.24.
            Edit(row, "1.236");
            EXPECT_EQ(Value(row), QStringLiteral("1.23")) << "no third decimal, no rounding to 1.24";
            break;
        }
}

TEST_F(DictionaryWindows, AnEditedValueIsSavedAndReadBack) {
    sim::SimDrive& drive = StartDrive(96);
    NameDictionaries(96);
    auto& window = Open<CObjectEditView>();
    const int torque = RowOf("0x6071  "); // object 16, one register
    Edit(torque, "-300");
    ASSERT_EQ(window.Grid()->ImageIndex(torque), 1);
    MessageBoxRecorder boxes;
    boxes.Expect("Write success");
    window.OnSaveChanges();
    boxes.VerifyAllShown();
    EXPECT_EQ(window.Grid()->ImageIndex(torque), -1);
    // -300 in a 16-bit register is 65536 - 300 = 65236, 0xFED4; the save also clears the row's
    // mark.
    EXPECT_EQ(drive.Register(ObjectRegister6000h(16)), 0xFED4);
    // 0xFED3 is -301, so the read that follows must bring -301 into the cell and into
    // SETTING_VALUE.
    drive.SetRegister(ObjectRegister6000h(16), 0xFED3);
    boxes.Expect("Read success");
    window.OnReadParameter();
    boxes.VerifyAllShown();
    EXPECT_EQ(Value(torque), QStringLiteral("-301"));
    EXPECT_EQ(Stored6000h("0x6071  "), -301);
    boxes.Expect("Write EEPROM success");
    window.OnWriteEeprom();
    // The restore question is answered with OK, so the restore runs and is followed by its success
    // box and a parameter read's box.
    boxes.Expect("Make sure the controller is restored to original factory？", IDOK, ApplicationTitle);
    boxes.Expect("Factory setup restored successfully");
    boxes.Expect("Read parameters successfully");
    window.OnRestoreFactory();
    boxes.VerifyAllShown();
}

// The factory settings go only after the question, as in the parameter window: Cancel sends the
// drive nothing.
void RestoreAsksFirst(sim::SimDrive& drive, QAbstractButton* restore) {
    ASSERT_NE(restore, nullptr);
    ASSERT_TRUE(restore->isEnabled());
    const int requests = drive.RequestCount();
    MessageBoxRecorder boxes;
    boxes.Expect("Make sure the controller is restored to original factory？", IDCANCEL, ApplicationTitle);
    QTest::mouseClick(restore, Qt::LeftButton);
    boxes.VerifyAllShown();
    ASSERT_EQ(boxes.Count(), 1);
    // The question box must carry the question icon.
    EXPECT_EQ(boxes.Boxes()[0].icon, MbIcon::Question);
    EXPECT_EQ(drive.RequestCount(), requests) << "nothing sent after Cancel";

    boxes.Expect("Make sure the controller is restored to original factory？", IDOK, ApplicationTitle);
    boxes.Expect("Factory setup restored successfully");
    boxes.Expect("Read parameters successfully");
    QTest::mouseClick(restore, Qt::LeftButton);
    boxes.VerifyAllShown();
    EXPECT_GT(drive.RequestCount(), requests);
}

TEST_F(DictionaryWindows, RestoreFactorySettingsAsksFirstInTheEtherCatWindow) {
    sim::SimDrive& drive = StartDrive(96);
    NameDictionaries(96);
    // The EtherCAT window's restore button is 1128; the Profinet window's is 1132.
    RestoreAsksFirst(drive, Open<CObjectEditView>().Button(1128));
}

TEST_F(DictionaryWindows, RestoreFactorySettingsAsksFirstInTheProfinetWindow) {
    sim::SimDrive& drive = StartDrive(99);
    NameDictionaries(99);
    RestoreAsksFirst(drive, Open<NewObjectEditDlg>().Button(1132));
}

TEST_F(DictionaryWindows, ASecondEnterAfterAnEditWritesNothingInTheEtherCatWindow) {
    SecondEnterWritesNothing<CObjectEditView>(96, "0x6071  ", "-300", ObjectRegister6000h(16));
}

TEST_F(DictionaryWindows, ASecondEnterAfterAnEditWritesNothingInTheProfinetWindow) {
    SecondEnterWritesNothing<NewObjectEditDlg>(
        99, "14", "-1234",
        sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 13));
}

TEST_F(DictionaryWindows, ASilentEtherCatDriveGivesTheChineseTextAndReadFailure) {
    sim::SimDrive& drive = StartDrive(96);
    NameDictionaries(96);
    auto& window = Open<CObjectEditView>();
    // From here the drive answers nothing, so the read times out.
    drive.SetFaults(sim::Faults{.silent = true});
    MessageBoxRecorder boxes;
    // A silent EtherCAT drive gives two boxes in this order: the Chinese text first, then Read
    // failure.
    boxes.Expect("读取异常");
    boxes.Expect("Read failure");
    window.OnReadParameter();
    boxes.VerifyAllShown();
    // The read button stays usable after the failure.
    EXPECT_TRUE(window.Button(1190)->isEnabled());
}

// Stands in for the serial flush: sets errno to EIO and returns -1, so every flush fails as on a
// lost line.
int FailingFlush(int, int) {
    errno = EIO;
    return -1;
}

TEST_F(DictionaryWindows, UnplugDuringAReadTakesTheLinkLostPath) {
    sim::SimDrive& drive = StartDrive(96);
    NameDictionaries(96);
    QObject view;
    std::vector<std::pair<WPARAM, LPARAM>> heard;
    // The registered target plays the main view and keeps the parameters of every
    // WM_CONNECTION_STATE message it hears.
    const WindowHandle handle = RegisterMessageTarget(&view, [&](const WindowMessage& m) -> LRESULT {
        if (m.message == WM_CONNECTION_STATE)
            heard.emplace_back(m.wParam, m.lParam);
        return 0;
    });
    auto& window = Open<CObjectEditView>(handle);
    drive.Unplug(); // the pty's far end goes: the read meets a hung-up line
    MessageBoxRecorder boxes;
    boxes.Expect("Serial port suddenly closed, parameter module exit.", IDOK, "Error");
    window.OnReadParameter();
    boxes.VerifyAllShown();
    // After the lost link, the port is closed, the drive is offline and no device path is kept.
    EXPECT_FALSE(PortOpen);
    EXPECT_FALSE(DriveOnline);
    EXPECT_EQ(DriveLinkDevicePath(), "");
    // The window hides and the main view hears of the connection state, both after the box, so
    // both are awaited.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !window.isVisible() && !heard.empty(); }));
    // The first message heard must carry wParam 0 and lParam 1.
    EXPECT_EQ(heard.front(), (std::pair<WPARAM, LPARAM>{0, 1}));
}

TEST_F(DictionaryWindows, UnplugDuringAnExportWritesNoFile) {
    sim::SimDrive& drive = StartDrive(99);
    auto& window = Open<NewObjectEditDlg>();
    const std::string path = MakeTempFolder("dictfile") + "/lost.XML";
    DictionaryWindow::SetFileChooser([&](bool, const QString&) { return QString::fromStdString(path); });
    drive.SetFaults(sim::Faults{.silent = true});
    // Each flush now fails, on top of the silent drive.
    SerialCalls().flush = FailingFlush;
    MessageBoxRecorder boxes;
    boxes.Expect("串口突然关闭,参数模块退出", IDOK, "错误");
    window.OnExport();
    // The normal serial calls come back at once, so nothing after the export meets the failing
    // flush.
    ResetSerialCalls();
    boxes.VerifyAllShown();
    DictionaryWindow::SetFileChooser({});
    // The export must not have left a file at the chosen path.
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(PortOpen);
    EXPECT_TRUE(ProcessEventsUntil([&] { return !window.isVisible(); }));
}

TEST_F(DictionaryWindows, ProfinetWindowReadsScalesAndShowsAll) {
    StartDrive(99);
    auto& window = Open<NewObjectEditDlg>();
    EXPECT_EQ(ProfinetDictionaryTable.Get(), "TB_TR7N_PPROFINET_EPOS");
    DictionaryGrid* grid = window.Grid();
    ASSERT_EQ(grid->RowCount(), static_cast<int>(sim::ProfinetObjects().size()));
    EXPECT_EQ(grid->ValueColumn(), 7);
    // The Profinet grid's value column is 7, and columns 0, 1, 3, 4 and 8 are hidden until Show
    // All is checked.
    for (int column : {0, 1, 3, 4, 8})
        EXPECT_TRUE(grid->isColumnHidden(column)) << column;
    // Row "3" has two decimals, so the stored 2.5 shows as "2.50".
    EXPECT_EQ(Value(RowOf("3")), QStringLiteral("2.50"));
    EXPECT_EQ(Value(RowOf("5")), QStringLiteral("-5000"));
    EXPECT_DOUBLE_EQ(StoredProfinet(3), 2.5);
    auto* showAll = window.ShowAllBox();
    EXPECT_EQ(showAll->text(), QStringLiteral("Show All"));
    // Checking Show All shows column 1 again; unchecking hides it once more.
    showAll->setChecked(true);
    EXPECT_FALSE(grid->isColumnHidden(1));
    showAll->setChecked(false);
    EXPECT_TRUE(grid->isColumnHidden(1));
    EXPECT_EQ(window.Button(1130)->text(), QStringLiteral("Write EEPROM"));
    // "RO" rows are locked.
    Screenshot("new-object-edit-dlg");
    const int readOnly = RowOf("20");
    // Row "20" is a read-only row, and its value cell is not editable.
    EXPECT_FALSE(grid->model()->flags(grid->model()->index(readOnly, 7)) & Qt::ItemIsEditable);
}

TEST_F(DictionaryWindows, ProfinetValueIsSavedAndReadBack) {
    sim::SimDrive& drive = StartDrive(99);
    auto& window = Open<NewObjectEditDlg>();
    const int jog = RowOf("14"); // P2585, two registers
    Edit(jog, "-1234");
    EXPECT_EQ(Value(jog), QStringLiteral("-1234"));
    EXPECT_DOUBLE_EQ(StoredProfinet(14), -1234.0);
    MessageBoxRecorder boxes;
    boxes.Expect("Write success");
    window.OnSaveChanges();
    boxes.VerifyAllShown();
    const std::uint16_t low =
        sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 13);
    // -1234 as 32-bit is 0xFFFFFB2E; the low word 0xFB2E is in the object's first register and the
    // high word 0xFFFF in the next.
    EXPECT_EQ(drive.Register(low), 0xFB2E);
    EXPECT_EQ(drive.Register(low + 1u), 0xFFFF);
    boxes.Expect("Read success");
    window.OnReadParameter();
    // The read brings back -1234 from both registers.
    EXPECT_EQ(Value(jog), QStringLiteral("-1234"));
}

// A decimal object shows what the drive holds and is saved as typed: P1120 "Ramp-up time" (two
// decimals, 0x1602) holding 2.50 is not "2,00", and 2.5 typed writes 250, not 200.
TEST_F(DictionaryWindows, ADecimalValueIsShownAndSavedAsTyped) {
    sim::SimDrive& drive = StartDrive(99);
    const std::uint16_t ramp =
        sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 2);
    // The object numbered 2 sits at register 0x1602 in the simulated layout.
    ASSERT_EQ(ramp, 0x1602);
    // 250 at two decimals is 2.50.
    drive.SetRegister(ramp, 250);
    auto& window = Open<NewObjectEditDlg>();
    const int row = RowOf("3");
    ASSERT_GE(row, 0);
    EXPECT_EQ(Value(row), QStringLiteral("2.50"));
    EXPECT_DOUBLE_EQ(StoredProfinet(3), 2.5);
    // "2.5" commits as 2.50, the same value, in the cell and in SETTING_VALUE.
    Edit(row, "2.5");
    EXPECT_EQ(Value(row), QStringLiteral("2.50"));
    EXPECT_DOUBLE_EQ(StoredProfinet(3), 2.5);
    Edit(row, "3.75");
    ASSERT_EQ(Value(row), QStringLiteral("3.75"));
    EXPECT_DOUBLE_EQ(StoredProfinet(3), 3.75);
    MessageBoxRecorder boxes;
    boxes.Expect("Write success");
    window.OnSaveChanges();
    boxes.VerifyAllShown();
    // 3.75 at two decimals is written as 375, and the read brings "3.75" back.
    EXPECT_EQ(drive.Register(ramp), 375);
    boxes.Expect("Read success");
    window.OnReadParameter();
    boxes.VerifyAllShown();
    EXPECT_EQ(Value(row), QStringLiteral("3.75"));
}

TEST_F(DictionaryWindows, ProfinetSavesExactlyWhatTheObjectsHoldOrFails) {
    sim::SimDrive& drive = StartDrive(99);
    // Late and split replies: the save must still write exactly, despite the drive's slow answers.
    drive.SetFaults(sim::Faults{.lateMilliseconds = 2, .splitPauseMilliseconds = 1});
    auto& window = Open<NewObjectEditDlg>();
    const int velocity = RowOf("6"); // P2531, 1 to 2147483647 in two registers
    // 99999999999 clamps to 2147483647, 0x7FFFFFFF, written as low word 0xFFFF and high word
    // 0x7FFF.
    Edit(velocity, "99999999999");
    EXPECT_EQ(Value(velocity), QStringLiteral("2147483647"));
    MessageBoxRecorder boxes;
    boxes.Expect("Write success");
    window.OnSaveChanges();
    boxes.VerifyAllShown();
    const std::uint16_t low =
        sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 5);
    EXPECT_EQ(drive.Register(low), 0xFFFF);
    EXPECT_EQ(drive.Register(low + 1u), 0x7FFF);
    // P2545: one decimal in one register, though its range reaches 100000.
    const int time = RowOf("23");
    const std::uint16_t timeRegister =
        sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 22);
    // A known value is put in the register so the failed save can be seen to leave it untouched.
    drive.SetRegister(timeRegister, 0x5A5A);
    // 7000.0 at one decimal is 70000, beyond what the object's single 16-bit register holds, so
    // the save fails naming the row.
    Edit(time, "7000.0");
    boxes.Expect("Write failure: " + window.Grid()->CellText(time, DictionaryGrid::NameColumn).toStdString());
    window.OnSaveChanges();
    boxes.VerifyAllShown();
    EXPECT_EQ(drive.Register(timeRegister), 0x5A5A);
    // A failed write keeps the row marked, so it can be saved again.
    EXPECT_EQ(window.Grid()->ImageIndex(time), 1) << "the row keeps its mark";
}

TEST_F(DictionaryWindows, ASilentProfinetDriveIsAskedForEveryRowAndStoresNothing) {
    // A reply wait of 10 and no port close waits keep the read over every row short against a
    // silent drive.
    UseSettingsText("[Timing]\nReplyWaitMs=10\nPortCloseSettleMs=0\nPortCloseWaitMs=0\n");
    sim::SimDrive& drive = StartDrive(99);
    auto& window = Open<NewObjectEditDlg>();
    const double before = StoredProfinet(1);
    drive.SetFaults(sim::Faults{.silent = true});
    TakeRequests();
    MessageBoxRecorder boxes;
    boxes.Expect("Read failure");
    window.OnReadParameter();
    boxes.VerifyAllShown();
    std::set<int> asked;
    // Collects the first register of every request sent; one distinct register per row shows the
    // read tried every row, not stopping at the first failure.
    for (const SeenRequest& r : TakeRequests())
        asked.insert(r.first);
    EXPECT_EQ(static_cast<int>(asked.size()), window.Grid()->RowCount()) << "one register tried per row";
    // A read that fails stores nothing: SETTING_VALUE of row 1 is unchanged.
    EXPECT_DOUBLE_EQ(StoredProfinet(1), before);
}

TEST_F(DictionaryWindows, ExportChangeImportBringsTheValuesBack) {
    const std::string folder = MakeTempFolder("dictfile");
    // Three EtherCAT families and the Profinet one, each with its own drive, window and files.
    for (int family : {96, 104, 105, 99}) {
        const bool etherCat = family != 99;
        sim::SimDrive& drive = StartDrive(family);
        NameDictionaries(family);
        FamilyEnglishName.Set("TR7N EtherCAT");
        DictionaryWindow* window = nullptr;
        if (etherCat)
            window = &Open<CObjectEditView>();
        else
            window = &Open<NewObjectEditDlg>();
        const std::string path = folder + "/dict" + std::to_string(family);
        QString offered;
        // Records the name offered when saving, and answers every dialog with the family's path.
        DictionaryWindow::SetFileChooser([&](bool save, const QString& name) {
            if (save)
                offered = name;
            return QString::fromStdString(path);
        });
        MessageBoxRecorder boxes;
        boxes.AnswerAllWith(IDOK);
        const std::uint16_t reg =
            etherCat ? ObjectRegister6000h(16)
                     : sim::DictionaryObjectRegister(sim::ProfinetObjects(), sim::ProfinetObjectsFirstRegister, 2);
        const std::uint16_t before = drive.Register(reg);
        // The first export takes the drive's values before any change.
        window->OnExport(); // the untouched drive's own values
        EXPECT_TRUE(boxes.Saw("Parameter file(dict" + std::to_string(family) + ".XML)Save successfully!"));
        // The file name offered on saving comes from the family's English name for EtherCAT and
        // from the table for Profinet.
        EXPECT_EQ(offered,
                  etherCat ? QStringLiteral("TR7N EtherCAT Object dictionary") : QStringLiteral("TR7N_PPROFINET_EPOS"));
        // The register is bumped by one so that the import has a difference to undo.
        drive.SetRegister(reg, static_cast<std::uint16_t>(before + 1));
        DictionaryWindow::SetFileChooser([&](bool, const QString&) { return QString::fromStdString(path + ".XML"); });
        window->OnImport();
        EXPECT_TRUE(boxes.Saw("Successfully import the file")) << family;
        // The import writes the file's values to the drive, bringing the bumped register back.
        EXPECT_EQ(drive.Register(reg), before) << family;
        // The values read back after the import export to the same file, byte for byte.
        DictionaryWindow::SetFileChooser([&](bool, const QString&) { return QString::fromStdString(path + "-again"); });
        window->OnExport();
        // A second export after the import must match the first byte for byte.
        EXPECT_EQ(ReadFile(path + "-again.XML"), ReadFile(path + ".XML")) << family;
        if (!etherCat)
            EXPECT_EQ(Value(RowOf("3")), QStringLiteral("2.50")) << "read back after the import";
        else
            EXPECT_EQ(Value(RowOf("0x6071  ")), QStringLiteral("-200")) << "read back after the import";
        DictionaryWindow::SetFileChooser({});
        // Window, link and drive are torn down at the end of each pass so the next family starts
        // from nothing.
        window_.reset();
        CloseDriveLink();
        drive.Stop();
    }
}

TEST_F(DictionaryWindows, ImportRefusesAFileOfTheOtherTypeOrWithoutPort) {
    StartDrive(96);
    NameDictionaries(96);
    auto& window = Open<CObjectEditView>();
    const std::string path = MakeTempFolder("dictfile") + "/wrong.XML";
    // A file holding both EtherCAT roots is refused as not matching the connected drive.
    XmlDocument doc;
    doc.SetDoc(DictionaryXmlDeclaration);
    doc.AddElem("TB_ETHERCAT_6000H");
    doc.AddElem("TB_ETHERCAT_2000H");
    ASSERT_TRUE(doc.Save(path));
    DictionaryWindow::SetFileChooser([&](bool, const QString&) { return QString::fromStdString(path); });
    TakeRequests();
    MessageBoxRecorder boxes;
    boxes.Expect("The loaded  parameter type does not match the currently connected servo drive!", IDOK,
                 "Information prompt");
    window.OnImport();
    boxes.VerifyAllShown();
    // A file holding only the 2000h root fails to import.
    XmlDocument only;
    only.SetDoc(DictionaryXmlDeclaration);
    only.AddElem("TB_ETHERCAT_2000H");
    ASSERT_TRUE(only.Save(path));
    boxes.Expect("Import parameters failed", IDOK, "Information prompt");
    window.OnImport();
    boxes.VerifyAllShown();
    // Neither refused file sent the drive anything.
    EXPECT_TRUE(TakeRequests().empty());
    // With the port marked closed, the import stops at the port check with its own box.
    PortOpen = false;
    boxes.Expect("Serial port is not connected", IDOK, "Hint");
    window.OnImport();
    boxes.VerifyAllShown();
    DictionaryWindow::SetFileChooser({});
}

TEST_F(DictionaryWindows, TheDictionaryCommandOpensTheFamilysWindow) {
    // The tool windows are registered first so the dictionary command can find the family's
    // window.
    RegisterParameterToolWindows(ToolWindowRegistry::Instance());
    for (int family : {96, 99}) {
        IdentifyFamily(family, false);
        NameDictionaries(family);
        std::string opened;
        int mode = -1;
        QTimer poll;
        // The command opens its window modally and does not return while it is open, so a 5 ms
        // timer records the modal window's class and ToolMode, then rejects the dialog to let the
        // command return.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = modal->metaObject()->className();
                mode = ToolMode;
                static_cast<QDialog*>(modal)->reject();
            }
        });
        poll.start(5);
        MessageBoxRecorder boxes;
        MainFrameCommands::OnDictionarySearch();
        // Family 96 opens the EtherCAT window and 99 the Profinet one, with ToolMode 6 in both.
        EXPECT_EQ(opened, family == 96 ? "CObjectEditView" : "NewObjectEditDlg");
        EXPECT_EQ(mode, 6);
    }
}

} // namespace
