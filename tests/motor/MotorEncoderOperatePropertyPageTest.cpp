/*
 * Tests the motor-model property page against a Firebird motor database in a temporary program
 * folder. That database is either a copy of the sample or one the page creates itself. Each test
 * builds a page on MotorDatabase, passes file paths through the injected open and save choosers,
 * and records every message box so its text, answer and icon can be checked. Results are checked
 * in the model list and grid, in the shared CurrentMotorName, SelectedMotorName and Config.ini,
 * and by querying the database directly by table flag and sequence number. Grid-editing tests
 * store a known value first and reload the rows with LoadModelRows before they edit a cell.
 */
#include "motor/ui/MotorEncoderOperatePropertyPage.h"

#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "core/Messages.h"
#include "motor/MotorModelDatabase.h"
#include "motor/MotorTemplate.h"
#include "motor/ui/TessalineGridCtrl.h"
#include "platform/IniFile.h"
#include "tests/motor/MotorUiSupport.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/QtWait.h"

using namespace motortest;

namespace {

using Page = CMotorEncoderOperatePropertyPage;

// Reads the list's item texts in row order, so a whole list can be compared with one QStringList;
// an empty list gives an empty QStringList.
QStringList ListTexts(Page& page) {
    QStringList texts;
    for (int i = 0; i < page.ModelList().count(); ++i)
        texts << page.ModelList().item(i)->text();
    return texts;
}

// The folder holds a copy of the sample database, which the tests expect to hold six models.
class MotorPageWithSamples : public MotorFolderFixture {
protected:
    void SetUp() override { PrepareFolder(true); }
};

// No database file is copied in, so the page starts with an empty list and models appear only
// through Add.
class MotorPageOnNewDatabase : public MotorFolderFixture {
protected:
    void SetUp() override { PrepareFolder(false); }
    // Imports the files through the page's "Add motor model" with the chosen paths.
    void Add(Page& page, const std::vector<std::string>& paths) {
        // The lambda captures the paths by value, so it stays valid after Add returns; each call
        // replaces the chooser set by the one before.
        page.SetOpenFilesChooser([paths] { return paths; });
        page.AddMotorModels(0);
    }
};

// With the sample database the first model is selected and published as CurrentMotorName, and its
// 31 parameter rows fill the grid.
TEST_F(MotorPageWithSamples, ListsTheModelsAndShowsTheFirstOnesParameters) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    EXPECT_TRUE(page.DatabaseConnected());
    EXPECT_EQ(page.ModelList().count(), 6);
    EXPECT_EQ(page.ModelList().item(0)->text(), "VMS040-0R1-30-17B");
    EXPECT_EQ(CurrentMotorName.Get(), "VMS040-0R1-30-17B");
    EXPECT_EQ(page.Grid().rowCount(), 31);
    // Grid rows are not numbered by sequence: row 13 shows sequence 33.
    EXPECT_EQ(page.Grid().SequenceText(13), "33");
    EXPECT_EQ(page.Grid().horizontalHeaderItem(1)->text(), "The parameter name");
    // All five drive buttons start enabled on a page that stands alone.
    for (int id : {Page::IDC_WRITE, Page::IDC_ADJUST_ZERO, Page::IDC_READ_MOTOR, Page::IDC_CLEAR_MULTI_TURN,
                   Page::IDC_CLEAR_ALARM})
        EXPECT_TRUE(page.Button(id)->isEnabled()) << id; // the tool window disables them
    // The disable message turns off drive buttons such as Write but leaves Add, a database action,
    // enabled; the enable message turns them back on.
    SendMessageTo(page.Handle(), WM_MOTOR_PAGE_DISABLE);
    EXPECT_FALSE(page.Button(Page::IDC_WRITE)->isEnabled());
    EXPECT_TRUE(page.Button(Page::IDC_ADD_MODEL)->isEnabled());
    SendMessageTo(page.Handle(), WM_MOTOR_PAGE_ENABLE);
    EXPECT_TRUE(page.Button(Page::IDC_CLEAR_ALARM)->isEnabled());
}

TEST_F(MotorPageWithSamples, AMissingConfigIniIsCreatedWithUnknown) {
    // Precondition: the sample folder has no Config.ini, so the page itself must create it.
    ASSERT_FALSE(std::filesystem::exists(folder + "/Config.ini"));
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    IniFile ini(folder + "/Config.ini");
    ASSERT_TRUE(ini.Load());
    // Created with "Unknown", then every list fill saves the first model.
    EXPECT_EQ(ini.GetString("Properties", "MotorName"), "VMS040-0R1-30-17B");
}

// Choosing row 3 writes the name to both SelectedMotorName and CurrentMotorName and refills the
// grid; a refresh must then keep row 3 selected rather than return to the first model.
TEST_F(MotorPageWithSamples, SelectingAModelSavesItAndFillsTheGrid) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    page.ModelList().setCurrentRow(3);
    EXPECT_EQ(SelectedMotorName.Get(), "VMS080-0R7-30-23B");
    EXPECT_EQ(CurrentMotorName.Get(), "VMS080-0R7-30-23B");
    EXPECT_EQ(page.Grid().ValueText(3), "4.4"); // rated current, one decimal
    SendMessageTo(page.Handle(), WM_MOTOR_PAGE_REFRESH);
    EXPECT_EQ(page.ModelList().currentRow(), 3);
}

TEST_F(MotorPageWithSamples, GridColumnsFollowTheFrameWidth) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    // For a 400-pixel frame, column 0 gets 80 pixels (a fifth) and column 3 gets 90 (22.5 %).
    page.Grid().SetColumnWidthsFor(400);
    EXPECT_EQ(page.Grid().columnWidth(0), 80);
    EXPECT_EQ(page.Grid().columnWidth(3), 90);
}

// The size filter lists ABC130D but not 130ABCD, so a size at the very front of a name does not
// match. A filter with no match empties both the list and the grid, and 11011 lists both models
// again.
TEST_F(MotorPageOnNewDatabase, TheFrameFilterListsOnlyItsSize) {
    MessageBoxRecorder boxes;
    // Every box is answered OK without listing it, so only the boxes checked with Saw matter.
    boxes.AnswerAllWith(IDOK);
    Page page(MotorDatabase);
    EXPECT_EQ(page.ModelList().count(), 0);
    Add(page, {WriteFile("130ABCD.Txt", DefaultTemplateText()), WriteFile("ABC130D.Txt", DefaultTemplateText())});
    EXPECT_TRUE(boxes.Saw("Insert successful!"));
    EXPECT_EQ(ListTexts(page), QStringList({"130ABCD", "ABC130D"}));
    page.OnFilterCommand(11018); // 130
    EXPECT_EQ(ListTexts(page), QStringList({"ABC130D"}));
    EXPECT_EQ(page.Grid().rowCount(), 31);
    page.OnFilterCommand(11017); // 110
    EXPECT_EQ(page.ModelList().count(), 0);
    EXPECT_EQ(page.Grid().rowCount(), 0);
    page.OnFilterCommand(11011);
    EXPECT_EQ(page.ModelList().count(), 2);
}

TEST_F(MotorPageOnNewDatabase, ALongNameInABatchImportsNothing) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    // Only the length hint is expected; the short file gets no success box either, and the
    // database stays empty.
    boxes.Expect("File name characters are too long!", IDOK, "Hint");
    Add(page, {WriteFile("SHORT.Txt", DefaultTemplateText()),
               WriteFile(std::string(27, 'L') + ".Txt", DefaultTemplateText())}); // 31 characters
    boxes.VerifyAllShown();
    EXPECT_TRUE(QueryModelNames(MotorDatabase).empty());
}

// Four outcomes run in order: a first import, the same path again, a file cut short, and a batch
// with CRLF line ends and an apostrophe in the name. Each failure text is "Insert", the file name
// and the reason joined with no spaces.
TEST_F(MotorPageOnNewDatabase, DuplicatesAndShortFilesAreRefusedCrLfAndQuotesImport) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    boxes.Expect("Insert successful!");
    Add(page, {WriteFile("TB_2024_01_02_03_04_05.Txt", DefaultTemplateText())});
    EXPECT_EQ(ListTexts(page), QStringList({"TB_2024_01_02_03_04_05"}));
    EXPECT_EQ(CurrentMotorName.Get(), "TB_2024_01_02_03_04_05");

    boxes.Expect("InsertTB_2024_01_02_03_04_05.TxtFailure to insert file name in database or duplicate file name in "
                 "database!");
    Add(page, {folder + "/TB_2024_01_02_03_04_05.Txt"});

    std::string shortText = DefaultTemplateText();
    // After the loop, pos points just past the twentieth newline, so the substring keeps exactly
    // the first 20 lines.
    std::size_t pos = 0;
    for (int i = 0; i < 20; ++i)
        pos = shortText.find('\n', pos) + 1;
    boxes.Expect("InsertSHORT20.TxtFile parameter insert database failed!");
    Add(page, {WriteFile("SHORT20.Txt", shortText.substr(0, pos))});

    boxes.Expect("Insert successful!");
    // A CRLF template and a name holding an apostrophe both import, and they are listed after the
    // model already present.
    Add(page, {WriteFile("CRLF.Txt", DefaultTemplateText({}, "\r\n")), WriteFile("Q'UOTE.Txt", DefaultTemplateText())});
    boxes.VerifyAllShown();
    EXPECT_EQ(ListTexts(page), QStringList({"TB_2024_01_02_03_04_05", "CRLF", "Q'UOTE"}));
    // After a batch the last imported file is the current model.
    EXPECT_EQ(page.ModelList().currentItem()->text(), "Q'UOTE");
    EXPECT_EQ(page.Grid().rowCount(), 31);
}

TEST_F(MotorPageOnNewDatabase, ARowOutsideTheMotorBlockRefusesTheFile) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    // Each sequence number replaces the leading "0" of the first row. Each file fails at the
    // parameter insert and leaves no model name behind, so a failed insert does not keep a
    // half-made model.
    for (const char* sequence : {"256", "4352"}) {
        std::string text = DefaultTemplateText();
        text.replace(0, 1, sequence); // the first row, "0"
        const std::string file = std::string("SEQ") + sequence + ".Txt";
        boxes.Expect("Insert" + file + "File parameter insert database failed!");
        Add(page, {WriteFile(file, text)});
    }
    boxes.VerifyAllShown();
    EXPECT_TRUE(QueryModelNames(MotorDatabase).empty());
    EXPECT_EQ(page.ModelList().count(), 0);
}

// Generates a template and edits three values to two, three and one decimals. It imports the file,
// checks that the grid shows each value with its row's decimals, then exports and parses the
// result to check that the values come back unchanged.
TEST_F(MotorPageOnNewDatabase, GeneratedTemplatesRoundTripWithTheirDecimals) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    const std::string path = folder + "/GEN.Txt";
    std::string offered;
    page.SetSaveFileChooser([&](const std::string& initial) {
        offered = initial;
        return path;
    });
    boxes.Expect("File generated successfully!", IDOK, "Hint");
    page.GenerateTemplate(0);
    // The suggested file name starts with "TB_"; rfind at position 0 tests only for that prefix.
    EXPECT_EQ(offered.rfind("TB_", 0), 0u);
    std::vector<double> values;
    // The values start from the defaults, so only rows 2, 6 and 13 differ from a plain template.
    for (const auto& d : MotorTemplateDefaults)
        values.push_back(std::stod(d.value));
    values[2] = 12.34;   // two decimals
    values[6] = 0.125;   // three decimals
    values[13] = -361.5; // zero point, one decimal
    std::string updated;
    ASSERT_TRUE(ReplaceTemplateValues(ReadFile(path), values, updated));
    WriteFile("GEN.Txt", updated);
    boxes.Expect("Insert successful!");
    Add(page, {path});
    ASSERT_EQ(page.Grid().rowCount(), 31);
    EXPECT_EQ(page.Grid().ValueText(2), "12.34");
    EXPECT_EQ(page.Grid().ValueText(6), "0.125");
    EXPECT_EQ(page.Grid().ValueText(13), "-361.5");
    // An untouched integer row keeps its default and shows no decimals.
    EXPECT_EQ(page.Grid().ValueText(0), "150");

    const std::string exported = folder + "/EXPORTED.Txt";
    page.SetSaveFileChooser([&](const std::string&) { return exported; });
    boxes.Expect("File generation successful!");
    page.OnExportParameters();
    boxes.VerifyAllShown();
    MotorTemplateRows rows;
    ASSERT_TRUE(ParseTemplateText(ReadFile(exported), "E", rows));
    EXPECT_DOUBLE_EQ(rows[2].value, 12.34);
    EXPECT_DOUBLE_EQ(rows[13].value, -361.5);
}

TEST_F(MotorPageOnNewDatabase, GridEditsAreStoredWithTheRowsDecimals) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    Page page(MotorDatabase);
    Add(page, {WriteFile("EDIT.Txt", DefaultTemplateText())});
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(MotorDatabase, "EDIT", flag), 1);
    // Sequence 3 sits in grid row 2, which shows two decimals.
    ASSERT_TRUE(UpdateParameterValue(MotorDatabase, flag, 3, 3));   // d 2
    ASSERT_TRUE(UpdateParameterValue(MotorDatabase, flag, 0, 2.7)); // d 0
    page.Grid().LoadModelRows("EDIT");
    EXPECT_EQ(page.Grid().ValueText(2), "3.00");
    // A zero-decimal row holds an Int in its edit role, and the stored 2.7 shows as 2, so the
    // fraction is dropped rather than rounded to 3.
    EXPECT_EQ(page.Grid().item(0, 2)->data(Qt::EditRole).toInt(), 2);
    EXPECT_EQ(page.Grid().item(0, 2)->data(Qt::EditRole).typeId(), QMetaType::Int);
    // The sequence column is read-only; only the value column takes edits.
    EXPECT_FALSE(page.Grid().item(0, 0)->flags() & Qt::ItemIsEditable);

    // Setting the text alone reformats the cell to the row's three decimals and writes the value
    // to the database; no separate save step is needed.
    page.Grid().item(6, 2)->setText("1.5"); // Rotor_Inertia, d 3
    EXPECT_EQ(page.Grid().ValueText(6), "1.500");
    float stored = 0;
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 7, stored));
    EXPECT_FLOAT_EQ(stored, 1.5f);
    page.Grid().item(0, 2)->setData(Qt::EditRole, 77);
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 0, stored));
    EXPECT_FLOAT_EQ(stored, 77.0f);

    // The new page reads the rows from the database for the current model EDIT, so it shows the
    // stored edit.
    Page reopened(MotorDatabase); // the edit survives a new page
    EXPECT_EQ(reopened.Grid().ValueText(6), "1.500");
    // The zero point has one decimal: 12.25 shows as 12.2, not 12.3.
    reopened.Grid().ShowZeroPoint(12.25);
    EXPECT_EQ(reopened.Grid().ValueText(13), "12.2");
}

TEST_F(MotorPageOnNewDatabase, AGridValueThatIsNoNumberIsRefusedAndNothingStored) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    Page page(MotorDatabase);
    Add(page, {WriteFile("EDIT.Txt", DefaultTemplateText())});
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(MotorDatabase, "EDIT", flag), 1);
    ASSERT_TRUE(UpdateParameterValue(MotorDatabase, flag, 7, 1.25)); // d 3
    ASSERT_TRUE(UpdateParameterValue(MotorDatabase, flag, 0, 42));   // d 0
    page.Grid().LoadModelRows("EDIT");
    ASSERT_EQ(page.Grid().ValueText(6), "1.250");
    // While the newer recorder refused exists, boxes counts none of the refusals, so its count
    // must stay at before.
    const int before = boxes.Count();

    MessageBoxRecorder refused;
    refused.Expect("The parameter value must be a number.", IDOK, "Hint");
    refused.Expect("The parameter value must be a number.", IDOK, "Hint");
    refused.Expect("The parameter value must be a number.", IDOK, "Hint");
    page.Grid().item(6, 2)->setText("abc");
    EXPECT_EQ(page.Grid().ValueText(6), "1.250");
    // An empty text is refused like letters, and the cell keeps 1.250.
    page.Grid().item(6, 2)->setText("");
    EXPECT_EQ(page.Grid().ValueText(6), "1.250");
    // In an integer row a refused text leaves the Int 42 in place rather than a string.
    page.Grid().item(0, 2)->setText("x1");
    EXPECT_EQ(page.Grid().item(0, 2)->data(Qt::EditRole).toInt(), 42);
    EXPECT_EQ(page.Grid().item(0, 2)->data(Qt::EditRole).typeId(), QMetaType::Int);
    refused.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), before);
    float stored = 0;
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 7, stored));
    EXPECT_FLOAT_EQ(stored, 1.25f);
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 0, stored));
    EXPECT_FLOAT_EQ(stored, 42.0f);

    // A number after a refused entry is stored, and is what a later refusal puts back.
    page.Grid().item(6, 2)->setText("2");
    EXPECT_EQ(page.Grid().ValueText(6), "2.000");
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 7, stored));
    EXPECT_FLOAT_EQ(stored, 2.0f);
    refused.Expect("The parameter value must be a number.", IDOK, "Hint");
    // A second decimal point is refused, and the cell returns to the last stored number, 2, not to
    // the first value, 1.25.
    page.Grid().item(6, 2)->setText("2.5.1");
    EXPECT_EQ(page.Grid().ValueText(6), "2.000");
    refused.VerifyAllShown();
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 7, stored));
    EXPECT_FLOAT_EQ(stored, 2.0f);
}

// One grid-entry case: the text typed, the text expected in the cell, and the float expected in
// the database.
struct GridNumber {
    const char* text;
    const char* shown; // nullptr: refused, the cell and the database keep 1.250
    float stored;
};
// Runs one test per GridNumber case on a new, empty database.
class MotorGridNumbers : public MotorPageOnNewDatabase, public ::testing::WithParamInterface<GridNumber> {};

// Rotor_Inertia (three decimals, a single-precision column): what is no number that column
// holds is refused with the grid's text; the rest is stored as shown.
TEST_P(MotorGridNumbers, RefusedOrStoredExactly) {
    const GridNumber& c = GetParam();
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    Page page(MotorDatabase);
    Add(page, {WriteFile("EDIT.Txt", DefaultTemplateText())});
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(MotorDatabase, "EDIT", flag), 1);
    ASSERT_TRUE(UpdateParameterValue(MotorDatabase, flag, 7, 1.25));
    page.Grid().LoadModelRows("EDIT");
    ASSERT_EQ(page.Grid().ValueText(6), "1.250");
    MessageBoxRecorder refused;
    // A refusal box is expected only for refused cases; a case that is accepted must show none.
    if (!c.shown)
        refused.Expect("The parameter value must be a number.", IDOK, "Hint");
    page.Grid().item(6, 2)->setText(QString::fromLatin1(c.text));
    refused.VerifyAllShown();
    // A refused case must leave the cell showing 1.250.
    EXPECT_EQ(page.Grid().ValueText(6), QString::fromLatin1(c.shown ? c.shown : "1.250"));
    float stored = 0;
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 7, stored));
    EXPECT_FLOAT_EQ(stored, c.shown ? c.stored : 1.25f);
}

// The cases that must be refused are a lone sign, doubled signs, a comma as decimal mark, values
// past the single-precision maximum of about 3.4e38, nan and inf. Twenty nines are stored as 1e20
// and shown in full with three decimals and no exponent, and exponent notation such as 1e3 is
// accepted.
INSTANTIATE_TEST_SUITE_P(Table, MotorGridNumbers,
                         ::testing::Values(GridNumber{"-", nullptr, 0}, GridNumber{"--5", nullptr, 0},
                                           GridNumber{"+-5", nullptr, 0}, GridNumber{"1,5", nullptr, 0},
                                           GridNumber{"1e39", nullptr, 0}, GridNumber{"1e70", nullptr, 0},
                                           GridNumber{"nan", nullptr, 0}, GridNumber{"inf", nullptr, 0},
                                           GridNumber{"-2.5", "-2.500", -2.5f},
                                           GridNumber{"99999999999999999999", "100000000000000000000.000", 1e20f},
                                           GridNumber{"1e3", "1000.000", 1000.0f}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

// The integer spin runs from 0 to 10000, but opening a cell that holds more and pressing Enter
// keeps the value; a typed number past the maximum is clamped, shown, then stored.
TEST_F(MotorPageOnNewDatabase, TheIntegerSpinStoresWhatWasThereOrTheClampOfWhatWasTyped) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    Page page(MotorDatabase);
    // The page is shown so that an open spin editor is visible; shownSpin only counts visible
    // spins.
    page.show();
    Add(page, {WriteFile("EDIT.Txt", DefaultTemplateText())});
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(MotorDatabase, "EDIT", flag), 1);
    ASSERT_TRUE(UpdateParameterValue(MotorDatabase, flag, 0, 30000)); // Current_Loop_KP, d 0
    page.Grid().LoadModelRows("EDIT");
    CTessalineGridCtrl& grid = page.Grid();
    ASSERT_EQ(grid.ValueText(0), "30000");
    // Returns the spin editor that is open over the grid, or nullptr once the editor has closed.
    auto shownSpin = [&]() -> QSpinBox* {
        for (QSpinBox* spin : grid.viewport()->findChildren<QSpinBox*>())
            if (spin->isVisible())
                return spin;
        return nullptr;
    };
    auto openSpin = [&] {
        grid.setCurrentCell(0, 2);
        grid.editItem(grid.item(0, 2));
        return shownSpin();
    };
    // The delegate commits Enter after the spin has handled the key: wait for the editor to go.
    auto enter = [&](QSpinBox* spin) {
        QTest::keyClick(spin, Qt::Key_Return);
        EXPECT_TRUE(ProcessEventsUntil([&] { return shownSpin() == nullptr; }));
    };
    QSpinBox* spin = openSpin();
    ASSERT_NE(spin, nullptr);
    // Enter with nothing typed keeps 30000 even though it is above the spin's maximum.
    enter(spin);
    float stored = 0;
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 0, stored));
    EXPECT_FLOAT_EQ(stored, 30000.0f);
    EXPECT_EQ(grid.ValueText(0), "30000");

    ASSERT_TRUE(UpdateParameterValue(MotorDatabase, flag, 0, 5));
    grid.LoadModelRows("EDIT");
    spin = openSpin();
    ASSERT_NE(spin, nullptr);
    spin->clear();
    // Typed 40000 goes past the maximum of 10000, so 10000 is shown and stored.
    QTest::keyClicks(spin, "40000");
    EXPECT_EQ(spin->text(), "40000") << "no keystroke dropped";
    enter(spin);
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 0, stored));
    EXPECT_FLOAT_EQ(stored, 10000.0f);
    EXPECT_EQ(grid.ValueText(0), "10000");

    // A grouped number is not taken for its leading digits: the cell keeps its value.
    spin = openSpin();
    ASSERT_NE(spin, nullptr);
    spin->clear();
    // "1,000" is not read as 1: the cell and the database keep 10000.
    QTest::keyClicks(spin, "1,000");
    enter(spin);
    ASSERT_TRUE(QueryParameterValue(MotorDatabase, flag, 0, stored));
    EXPECT_FLOAT_EQ(stored, 10000.0f);
    EXPECT_EQ(grid.ValueText(0), "10000");
}

TEST_F(MotorPageOnNewDatabase, DeletingTheLastModelEmptiesListAndGrid) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    Page page(MotorDatabase);
    Add(page, {WriteFile("ONE.Txt", DefaultTemplateText()), WriteFile("TWO.Txt", DefaultTemplateText())});
    ASSERT_EQ(page.ModelList().count(), 2);
    // Deleting a model while one is left keeps the delete button enabled.
    page.OnDeleteMotorModel(); // the current model, TWO
    EXPECT_TRUE(boxes.Saw("Delete succeeded."));
    EXPECT_EQ(ListTexts(page), QStringList({"ONE"}));
    EXPECT_TRUE(page.Button(Page::IDC_DELETE_MODEL)->isEnabled());
    page.OnDeleteMotorModel();
    EXPECT_EQ(page.ModelList().count(), 0);
    EXPECT_EQ(page.Grid().rowCount(), 0);
    // With no models left, both delete buttons are disabled and the grid is cleared.
    EXPECT_FALSE(page.Button(Page::IDC_DELETE_MODEL)->isEnabled());
    EXPECT_FALSE(page.Button(Page::IDC_DELETE_ALL)->isEnabled());
}

TEST_F(MotorPageOnNewDatabase, DeleteAllAsksFirst) {
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK);
    Page page(MotorDatabase);
    Add(page, {WriteFile("ONE.Txt", DefaultTemplateText()), WriteFile("TWO.Txt", DefaultTemplateText())});
    {
        // Answering Cancel to the confirmation leaves both models in place.
        MessageBoxRecorder cancel;
        cancel.Expect("Are you sure to delete all files?", IDCANCEL);
        page.OnDeleteAllMotors();
        cancel.VerifyAllShown();
    }
    EXPECT_EQ(page.ModelList().count(), 2);
    MessageBoxRecorder ok;
    ok.Expect("Are you sure to delete all files?", IDOK);
    ok.Expect("Deletion Done Successfully!");
    page.OnDeleteAllMotors();
    ok.VerifyAllShown();
    EXPECT_EQ(page.ModelList().count(), 0);
    EXPECT_TRUE(QueryModelNames(MotorDatabase).empty());
}

TEST_F(MotorPageOnNewDatabase, ThePermissionBoxTakesAnAccessCode) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    // The database starts locked. The access code filled in by OnFillAccessCode lets OnDecode
    // unlock it and relabel the button "Encode"; a second OnDecode locks it again and puts back
    // "Decode".
    ASSERT_EQ(MotorDbLocked, 1);
    page.OnFillAccessCode();
    page.OnDecode();
    EXPECT_EQ(MotorDbLocked, 0);
    EXPECT_EQ(page.Button(Page::IDC_DECODE)->text(), "Encode");
    page.OnDecode();
    EXPECT_EQ(MotorDbLocked, 1);
    EXPECT_EQ(page.Button(Page::IDC_DECODE)->text(), "Decode");
}

} // namespace

namespace {

TEST_F(MotorPageOnNewDatabase, ACancelledTemplateSaveShowsNothingAndARefusedOneItsReason) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    // An empty path from the chooser counts as a cancel: no box appears and no file is written.
    page.SetSaveFileChooser([](const std::string&) { return std::string(); });
    page.GenerateTemplate(0);
    EXPECT_EQ(boxes.Count(), 0);

    // A path in a folder that does not exist gives one hint box with the failure reason, and the
    // folder is not created.
    page.SetSaveFileChooser([&](const std::string&) { return folder + "/missing/GEN.Txt"; });
    boxes.Expect("Reason of data write operation failure:2", IDOK, "Hint");
    page.GenerateTemplate(0);
    boxes.VerifyAllShown();
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));
}

// Without a drive connection, each of the four drive actions shows only the warning hint. No drive
// operation is left running, and database actions such as Add stay enabled.
TEST_F(MotorPageWithSamples, OfflineTheDriveButtonsOnlyShowTheHint) {
    MessageBoxRecorder boxes;
    Page page(MotorDatabase);
    const std::string hint = "No connection or abnormal communication between serial port.";
    for (int i = 0; i < 4; ++i)
        boxes.Expect(hint, IDOK, "Hint");
    page.OnWrite();
    page.OnAdjustEncoderZero();
    page.OnClearMultiTurn();
    page.OnReadMotorParameters();
    boxes.VerifyAllShown();
    for (const MessageBoxRequest& box : boxes.Boxes())
        EXPECT_EQ(box.icon, MbIcon::Warning);
    EXPECT_FALSE(page.DriveOperationRunning());
    EXPECT_TRUE(page.Button(Page::IDC_ADD_MODEL)->isEnabled());
}

} // namespace
