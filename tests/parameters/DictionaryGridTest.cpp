// The dictionary grids' in-place editor left every way a user leaves it: the typed value goes to
// the object it was typed for (its SETTING_VALUE, and the drive only by "Save Parameter Changes"),
// or nowhere.
#include "parameters/ui/DictionaryGrid.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListWidget>
#include <QTest>

#include <map>

#include "EditorInput.h"
#include "MessageBoxRecorder.h"
#include "QtWait.h"
#include "parameters/ui/NewObjectEditDlg.h"
#include "parameters/ui/ObjectEditView.h"
#include "tests/parameters/core/DictionaryTestSupport.h"

namespace {

using namespace parameter_test;
using namespace dictionary_test;
using namespace editor_input;

// One enumerator per grid under test; CaseName indexes its name array by the enumerator's value,
// so the order here and there must match.
enum class Grid { EtherCat6000h, EtherCat2000h, Profinet };
// One run: which grid is edited and which way its editor is left.
struct GridCase {
    Grid grid;
    Leave way;
};

// The case name is the grid's name followed by Name of the way; gtest requires such names to hold
// only letters, digits and underscores.
std::string CaseName(const GridCase& c) {
    static const char* grids[] = {"EtherCat6000h", "EtherCat2000h", "Profinet"};
    return std::string(grids[static_cast<int>(c.grid)]) + Name(c.way);
}

std::vector<GridCase> AllCases() {
    std::vector<GridCase> cases;
    // Every grid with every way, except AnotherTable on the Profinet grid, whose window has one
    // table: 3 × 9 - 1 = 26 cases.
    for (Grid grid : {Grid::EtherCat6000h, Grid::EtherCat2000h, Grid::Profinet})
        for (Leave way : {Leave::ClickAnotherRow, Leave::RightClickAnotherRow, Leave::AnotherTable, Leave::Escape,
                          Leave::Tab, Leave::Enter, Leave::SaveButton, Leave::CloseTheWindow, Leave::AnotherWindow})
            if (grid != Grid::Profinet || way != Leave::AnotherTable) // one table only
                cases.push_back({grid, way});
    return cases;
}

class DictionaryGridLeaving : public ParameterWorld, public ::testing::WithParamInterface<GridCase> {
protected:
    // The window and the other widget go before the base fixture's teardown.
    void TearDown() override {
        window_.reset();
        other_.reset();
        ParameterWorld::TearDown();
    }
    DictionaryTable Table() const {
        switch (GetParam().grid) {
        case Grid::EtherCat6000h:
            return DictionaryTable::Objects6000h;
        case Grid::EtherCat2000h:
            return DictionaryTable::Objects2000h;
        case Grid::Profinet:
            return DictionaryTable::Profinet;
        }
        // Not reached for any of the three grids; it keeps every path returning a table.
        return DictionaryTable::Objects6000h;
    }
    std::string TableName() const {
        switch (GetParam().grid) {
        case Grid::EtherCat6000h:
            return Dictionary6000hTable.Get();
        case Grid::EtherCat2000h:
            return Dictionary2000hTable.Get();
        case Grid::Profinet:
            return ProfinetDictionaryTable.Get();
        }
        return {};
    }
    // SETTING_VALUE of every object of the grid's table, by its two key cells.
    std::map<std::string, std::string> Stored() const {
        std::map<std::string, std::string> stored;
        // Keys are built as the test builds its key, first cell, slash, second cell, so the edited
        // object can be looked up; the value comes from the table's value column.
        for (const DictionaryRow& row : Rows(Table(), TableName()))
            stored[row.cells[0] + "/" + row.cells[1]] =
                row.cells[static_cast<std::size_t>(DictionaryValueColumn(Table()))];
        return stored;
    }
    std::map<std::uint32_t, std::uint16_t> DriveMemory() const {
        std::map<std::uint32_t, std::uint16_t> memory;
        // The counter is 32-bit so the loop ends after 0xFFFF; a 16-bit counter would wrap to 0
        // and never stop. All 65536 registers are read.
        for (std::uint32_t address = 0; address <= 0xFFFF; ++address)
            memory[address] = drive_->Register(address);
        return memory;
    }
    QPoint CellPoint(int row, int column) const {
        DictionaryGrid* grid = window_->Grid();
        // Scrolling first brings the cell on screen, so the rectangle's centre lies inside the
        // viewport that receives the click.
        grid->scrollTo(grid->model()->index(row, column));
        return grid->visualRect(grid->model()->index(row, column)).center();
    }
    // Two editable rows whose value can take 7 and does not hold it.
    std::pair<int, int> TwoRows() const {
        DictionaryGrid* grid = window_->Grid();
        std::vector<int> rows;
        // Takes the first two qualifying rows, top down.
        for (int row = 0; row < grid->RowCount() && rows.size() < 2; ++row) {
            const DictionaryRow& r = grid->Model().Row(row);
            float low = 0, high = 0;
            DictionaryGrid::ParseMinMaxFloat(r.range, low, high);
            // Each chosen row is unlocked, takes whole numbers, has a range holding 7, has a
            // second key cell and does not already show 7, so typing 7 is an accepted change.
            if (!r.locked && r.decimals == 0 && low <= 7 && high >= 7 && r.cells.size() > 1 &&
                grid->CellText(row, grid->ValueColumn()) != QStringLiteral("7"))
                rows.push_back(row);
        }
        // Fewer than two such rows gives {-1, -1}, which the test's check on the first row stops
        // at.
        return rows.size() == 2 ? std::pair{rows[0], rows[1]} : std::pair{-1, -1};
    }

    std::unique_ptr<DictionaryWindow> window_;
    std::unique_ptr<QWidget> other_;
};

// The value 7 is typed into the editor a press on an object's row opens, and the editor is left.
TEST_P(DictionaryGridLeaving, TheTypedValueGoesToItsObjectOrNowhere) {
    const GridCase c = GetParam();
    // Family 99 opens the Profinet window, 96 the EtherCAT one.
    const int family = c.grid == Grid::Profinet ? 99 : 96;
    StartDrive(family);
    NameDictionaries(family);
    bool read = false;
    if (c.grid == Grid::Profinet)
        window_ = std::make_unique<NewObjectEditDlg>();
    else
        window_ = std::make_unique<CObjectEditView>();
    // Connected before show so the first read's finish is not missed; nothing is edited before it.
    QObject::connect(window_.get(), &DictionaryWindow::FirstReadFinished, [&read] { read = true; });
    window_->resize(1090, 530);
    window_->show();
    ASSERT_TRUE(ProcessEventsUntil([&] { return read; }));
    ASSERT_TRUE(Activate(*window_));
    // Null for the Profinet window; used only on the 2000h grid and by the AnotherTable way, which
    // Profinet never takes.
    auto* etherCat = dynamic_cast<CObjectEditView*>(window_.get());
    MessageBoxRecorder reads;
    reads.AnswerAllWith(IDOK);
    // The 2000h grid is reached by clicking the table list's first item, and the active table must
    // then be the 2000h one.
    if (c.grid == Grid::EtherCat2000h) {
        LeftClick(etherCat->TableList()->viewport(),
                  etherCat->TableList()->visualItemRect(etherCat->TableList()->item(0)).center());
        ASSERT_EQ(ActiveDictionaryTable.Get(), Dictionary2000hTable.Get());
    }
    DictionaryGrid* grid = window_->Grid();
    const auto [a, b] = TwoRows();
    ASSERT_GE(a, 0);
    // The edited object's key in the form Stored uses.
    const std::string key = grid->CellText(a, 0).toStdString() + "/" + grid->CellText(a, 1).toStdString();
    const auto storedBefore = Stored();
    const auto memoryBefore = DriveMemory();
    std::vector<QString> shownBefore;
    for (int row = 0; row < grid->RowCount(); ++row)
        shownBefore.push_back(grid->CellText(row, grid->ValueColumn()));
    // Drops the requests sent so far, so the write check below sees only those from the edit and
    // its leaving.
    TakeRequests();

    // A press on the row's name cell opens its value editor.
    LeftClick(grid->viewport(), CellPoint(a, DictionaryGrid::NameColumn));
    ASSERT_TRUE(grid->Editing());
    // The editor has the focus, and it must be a widget other than the grid.
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor, grid);
    // Ctrl+A selects the shown value so the typed 7 replaces it instead of joining it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "7");

    MessageBoxRecorder boxes;
    // Only the save way expects a box, Write success.
    if (c.way == Leave::SaveButton)
        boxes.Expect("Write success");
    // Ways LeaveByKeyOrWindow does not perform, shown by its false, are done by this switch; any
    // way it does not name fails the run.
    if (!LeaveByKeyOrWindow(c.way, editor, other_))
        switch (c.way) {
        case Leave::ClickAnotherRow:
            LeftClick(grid->viewport(), CellPoint(b, DictionaryGrid::NameColumn));
            break;
        case Leave::RightClickAnotherRow:
            RightClick(grid->viewport(), CellPoint(b, DictionaryGrid::NameColumn));
            break;
        case Leave::AnotherTable: {
            QListWidget* tables = etherCat->TableList();
            // Item 1 from the 2000h grid, item 0 from the 6000h grid: the other table in both
            // cases.
            QListWidgetItem* to = tables->item(c.grid == Grid::EtherCat2000h ? 1 : 0);
            LeftClick(tables->viewport(), tables->visualItemRect(to).center());
            ASSERT_EQ(tables->currentItem(), to);
            break;
        }
        case Leave::SaveButton:
            LeftClick(window_->Button(1179));
            break;
        case Leave::CloseTheWindow:
            window_->close();
            break;
        default:
            FAIL() << "no such way here: " << Name(c.way);
        }
    // Lets queued events run before anything is checked.
    ProcessPendingEvents();
    boxes.VerifyAllShown();

    // The database: the edited object alone, holding what was typed, or nothing changed.
    const bool committed = c.way != Leave::Escape;
    auto storedAfter = Stored();
    std::map<std::string, std::string> changed;
    // at throws for a key absent before, failing the test; the loop keeps only objects whose
    // stored value changed.
    for (const auto& [object, value] : storedAfter)
        if (storedBefore.at(object) != value)
            changed[object] = value;
    if (committed) {
        // Exactly one change: the edited object now holds 7.
        EXPECT_EQ(changed, (std::map<std::string, std::string>{{key, "7"}}));
    } else {
        EXPECT_TRUE(changed.empty());
    }

    // The drive: written by the save alone, and then only the edited object (read back: 7).
    const auto memoryAfter = DriveMemory();
    int changedRegisters = 0;
    for (const auto& [address, value] : memoryAfter)
        changedRegisters += memoryBefore.at(address) != value;
    // Requests with function 6 or 16 are treated as writes; only the save way may send them.
    for (const SeenRequest& r : TakeRequests()) {
        if (c.way != Leave::SaveButton) {
            EXPECT_TRUE(r.function != 6 && r.function != 16) << r;
        }
    }
    if (c.way != Leave::SaveButton) {
        EXPECT_EQ(changedRegisters, 0);
        return;
    }
    // An object spans one register or two, so the save changes one or two registers.
    EXPECT_GE(changedRegisters, 1);
    EXPECT_LE(changedRegisters, 2) << "one object, one or two registers";
    // A read from the drive follows, and every row must then show what it showed before, except
    // the edited row, which shows 7.
    boxes.Expect("Read success");
    LeftClick(window_->Button(c.grid == Grid::Profinet ? NewObjectEditDlg::IDC_READ : CObjectEditView::IDC_READ));
    boxes.VerifyAllShown();
    for (int row = 0; row < grid->RowCount(); ++row)
        EXPECT_EQ(grid->CellText(row, grid->ValueColumn()),
                  row == a ? QStringLiteral("7") : shownBefore[static_cast<std::size_t>(row)])
            << grid->CellText(row, 0).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Ways, DictionaryGridLeaving, ::testing::ValuesIn(AllCases()),
                         [](const auto& info) { return CaseName(info.param); });

} // namespace
