/*
 * Tests the Firebird model store: creating or reopening the database, importing template files as
 * named models, refusing bad files whole, and reading, updating and deleting rows. Each test opens
 * a fresh database file in a temporary folder and disconnects it on teardown. Import writes the
 * text to a file in that folder and imports it under the given file name, whose name without
 * extension becomes the model name. A parameterised suite feeds edge-case numbers into the
 * stator-resistance row and checks that a refusal leaves neither model nor rows.
 */
#include "motor/MotorModelDatabase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include "core/FirebirdDatabase.h"
#include "motor/MotorModelFiles.h"
#include "motor/MotorTemplate.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ReadableNumber.h"
#include "tests/support/TestEnvironment.h"

namespace {

class MotorModelDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        folder = MakeTempFolder("motordb");
        path = folder + "/MotorTypeInfo.FDB";
        ASSERT_EQ(OpenMotorDatabase(db, path), 1);
    }
    void TearDown() override { db.Disconnect(); }

    std::string WriteFile(const std::string& name, const std::string& text) {
        const std::string file = folder + "/" + name;
        // Binary mode keeps the given line endings, so CRLF cases reach the importer unchanged.
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }
    int Import(const std::string& fileName, const std::string& text) {
        std::string model;
        return ImportModelFile(db, fileName, WriteFile(fileName, text), model);
    }
    int RowCount(int flag) {
        // Stays -1 if the query fails, which no valid count can equal.
        int n = -1;
        db.QueryInt("SELECT COUNT(*) AS N FROM TB_MOTOR_PARAMETER WHERE TABLE_FLAG = ?", "N", &n,
                    {static_cast<long long>(flag)});
        return n;
    }

    std::string folder;
    std::string path;
    CFirebirdDatabase db;
};

TEST_F(MotorModelDatabase, ADatabaseTheProgramCreatesHasTablesAndProcedures) {
    EXPECT_TRUE(QueryModelNames(db).empty());
    int procedures = 0;
    ASSERT_TRUE(db.QueryInt("SELECT COUNT(*) AS N FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME IN "
                            "('UPD_ENCODER_LINE_NUMBER', 'DEL_811_AND_812', 'DROP_SPECIFY_COLUMN')",
                            "N", &procedures));
    EXPECT_EQ(procedures, 3);
    db.Disconnect();
    CFirebirdDatabase again;
    // Reopening an existing file must keep its empty contents rather than build it again.
    EXPECT_EQ(OpenMotorDatabase(again, path), 1); // an existing file is opened, not made again
    EXPECT_TRUE(QueryModelNames(again).empty());
}

TEST_F(MotorModelDatabase, AnEmptyPathGivesTheCreationFailure) {
    MessageBoxRecorder boxes;
    // The box is matched by text, answer and title "Hint".
    boxes.Expect("Database Creation Failed!", IDOK, "Hint");
    CFirebirdDatabase other;
    EXPECT_EQ(OpenMotorDatabase(other, ""), 0);
    boxes.VerifyAllShown();
}

TEST_F(MotorModelDatabase, ImportMakesAModelNamedAfterTheFile) {
    // The extension is dropped for the model name; the stored name is trimmed before comparing.
    ASSERT_EQ(Import("TB_2024_01_02_03_04_05.Txt", DefaultTemplateText()), 1);
    const auto names = QueryModelNames(db);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(TrimText(names[0]), "TB_2024_01_02_03_04_05");
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(db, "TB_2024_01_02_03_04_05", flag), 1);
    // New models get table flags of at least 100.
    EXPECT_GE(flag, 100);
    EXPECT_EQ(RowCount(flag), 31);
    std::vector<MotorGridRow> rows;
    ASSERT_EQ(QueryModelRows(db, "TB_2024_01_02_03_04_05", rows), 1);
    ASSERT_EQ(rows.size(), 31u);
    EXPECT_EQ(rows[2].sequence, 3);
    EXPECT_NEAR(rows[2].value, 15.4, 1e-5);
    EXPECT_EQ(rows[2].decimals, 2);
    // Rows come back in layout order: index 13 holds sequence 33.
    EXPECT_EQ(rows[13].sequence, 33);
}

TEST_F(MotorModelDatabase, ADuplicateNameIsRefused) {
    ASSERT_EQ(Import("MODEL_A.Txt", DefaultTemplateText()), 1);
    // A second import under the same name returns -2 and adds nothing.
    EXPECT_EQ(Import("MODEL_A.Txt", DefaultTemplateText()), -2);
    EXPECT_EQ(QueryModelNames(db).size(), 1u);
}

TEST_F(MotorModelDatabase, AShortFileInsertsNothing) {
    std::string text = DefaultTemplateText();
    std::size_t pos = 0;
    // Keeps the first 20 of the 31 lines.
    for (int i = 0; i < 20; ++i)
        pos = text.find('\n', pos) + 1;
    // A short file returns -1 and creates no name.
    EXPECT_EQ(Import("SHORT.Txt", text.substr(0, pos)), -1);
    EXPECT_TRUE(QueryModelNames(db).empty());
}

// A sequence number names a register of the motor-parameter block; one outside would reach
// another register (4352: the command register). Such a file is refused whole.
TEST_F(MotorModelDatabase, SequenceNumbersOutsideTheMotorBlockAreRefused) {
    struct Case {
        const char* sequence;
        const char* file;
        int result;
    };
    // 255 is the last sequence accepted; 256, 4352 and -1 are refused with -1.
    for (const Case c : {Case{"255", "SEQ255.Txt", 1}, Case{"256", "SEQ256.Txt", -1}, Case{"4352", "SEQ4352.Txt", -1},
                         Case{"-1", "SEQMINUS1.Txt", -1}}) {
        SCOPED_TRACE(c.sequence);
        std::string text = DefaultTemplateText();
        // The text ends in '\n', so searching back from before that finds the start of the last
        // line, which holds sequence 55.
        const std::size_t last = text.rfind('\n', text.size() - 2) + 1;
        ASSERT_EQ(text.compare(last, 3, "55\t"), 0);
        text.replace(last, 2, c.sequence);
        EXPECT_EQ(Import(c.file, text), c.result);
    }
    const auto names = QueryModelNames(db);
    ASSERT_EQ(names.size(), 1u);
    // Only the one accepted file became a model, with its 31 rows.
    EXPECT_EQ(TrimText(names[0]), "SEQ255");
    int rows = -1;
    db.QueryInt("SELECT COUNT(*) AS N FROM TB_MOTOR_PARAMETER", "N", &rows);
    EXPECT_EQ(rows, 31);
}

TEST_F(MotorModelDatabase, NamesWithQuotesAndPercentSignsAreJustNames) {
    // CRLF line ends are read too.
    ASSERT_EQ(Import("O'Brien%6.Txt", DefaultTemplateText({}, "\r\n")), 1);
    EXPECT_EQ(ModelNameExists(db, "O'Brien%6"), 1);
    // The name is matched whole: a prefix of it finds nothing.
    EXPECT_EQ(ModelNameExists(db, "O'Brien"), 0);
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(db, "O'Brien%6", flag), 1);
    EXPECT_EQ(RowCount(flag), 31);
}

TEST_F(MotorModelDatabase, AnInsertFailingHalfwayLeavesNeitherRowsNorName) {
    ASSERT_EQ(Import("KEPT.Txt", DefaultTemplateText()), 1);
    int kept = 0;
    ASSERT_EQ(LookupTableFlag(db, "KEPT", kept), 1);
    // The database refuses one row in the middle of the next import, as a full disk or a
    // constraint would.
    ASSERT_TRUE(db.Execute("CREATE EXCEPTION E_REFUSED_ROW 'row refused'"));
    // The trigger refuses only sequence 33 of a new model, so the import fails partway through its
    // rows.
    ASSERT_TRUE(db.Execute("CREATE TRIGGER T_REFUSE_ROW FOR TB_MOTOR_PARAMETER BEFORE INSERT AS BEGIN "
                           "IF (NEW.SEQUENCE_NUMBER = 33 AND NEW.TABLE_FLAG <> " +
                           std::to_string(kept) + ") THEN EXCEPTION E_REFUSED_ROW; END"));
    MessageBoxRecorder boxes;
    boxes.AnswerAllWith(IDOK); // the database layer's box with the server's text
    EXPECT_EQ(Import("HALF.Txt", DefaultTemplateText()), -1);
    EXPECT_GE(boxes.Count(), 1);
    EXPECT_EQ(ModelNameExists(db, "HALF"), 0);
    int rows = -1;
    ASSERT_TRUE(db.QueryInt("SELECT COUNT(*) AS N FROM TB_MOTOR_PARAMETER WHERE TABLE_FLAG <> ?", "N", &rows,
                            {static_cast<long long>(kept)}));
    // The failed import leaves no rows under any other flag, and no name.
    EXPECT_EQ(rows, 0) << "rows of the half-made model are left";
    EXPECT_EQ(RowCount(kept), 31); // the earlier model is untouched
    const auto names = QueryModelNames(db);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(TrimText(names[0]), "KEPT");
}

TEST_F(MotorModelDatabase, DeleteTakesRowsAndName) {
    ASSERT_EQ(Import("GONE.Txt", DefaultTemplateText()), 1);
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(db, "GONE", flag), 1);
    EXPECT_TRUE(DeleteModel(db, flag));
    EXPECT_TRUE(QueryModelNames(db).empty());
    EXPECT_EQ(RowCount(flag), 0);
}

TEST_F(MotorModelDatabase, UpdatedValuesAndDecimalsReadBack) {
    ASSERT_EQ(Import("EDIT.Txt", DefaultTemplateText()), 1);
    int flag = 0;
    ASSERT_EQ(LookupTableFlag(db, "EDIT", flag), 1);
    int decimals = -1;
    // Sequence 7 has three decimals in the template.
    ASSERT_TRUE(QueryDecimalLength(db, flag, 7, decimals));
    EXPECT_EQ(decimals, 3);
    ASSERT_TRUE(UpdateParameterValue(db, flag, 7, 1.5));
    float value = 0;
    ASSERT_TRUE(QueryParameterValue(db, flag, 7, value));
    EXPECT_FLOAT_EQ(value, 1.5f);
    float untouched = -9;
    // A missing row still returns true and leaves the output as it was.
    ASSERT_TRUE(QueryParameterValue(db, flag, 2, untouched)); // no row 2 in the template
    EXPECT_FLOAT_EQ(untouched, -9);
}

TEST_F(MotorModelDatabase, AnUnknownNameLooksUpNoRows) {
    int flag = 0;
    // An unknown name succeeds with flag 0, while an empty name returns 0.
    EXPECT_EQ(LookupTableFlag(db, "NOPE", flag), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(LookupTableFlag(db, "", flag), 0);
    std::vector<MotorGridRow> rows;
    // Rows are looked up for the unknown name too, and none are found.
    EXPECT_EQ(QueryModelRows(db, "NOPE", rows), 1);
    EXPECT_TRUE(rows.empty());
}

TEST_F(MotorModelDatabase, RefusedFilesAndOversizedOnesAreNotRead) {
    std::string text;
    EXPECT_FALSE(ReadTemplateFile(folder + "/missing.Txt", text));
    // A directory is refused like a missing file.
    EXPECT_FALSE(ReadTemplateFile(folder, text));
    // One byte over the limit is enough to refuse the file.
    const std::string big = WriteFile("big.Txt", std::string(MaxTemplateFileBytes + 1, 'x'));
    EXPECT_FALSE(ReadTemplateFile(big, text));
    std::string model;
    EXPECT_EQ(ImportModelFile(db, "", big, model), 0);
    // ".Txt" leaves an empty model name, refused with -3; an empty file name gives 0.
    EXPECT_EQ(ImportModelFile(db, ".Txt", WriteFile(".Txt", DefaultTemplateText()), model), -3);
}

// One case: the text put in as the row's value and decimals, whether the import takes it, and the
// value expected back.
struct TemplateNumber {
    const char* value;    // PARAMETER_VALUE of the stator resistance row (two decimals)
    const char* decimals; // its DECIMAL_LENGTH
    bool taken;
    double stored;
};

// Lets gtest print a case as its text, decimals and outcome.
void PrintTo(const TemplateNumber& c, std::ostream* os) {
    *os << "\"" << c.value << "\" (" << c.decimals << " decimals) -> ";
    if (c.taken)
        *os << Readable(c.stored);
    else
        *os << "refused";
}

class TemplateNumbers : public MotorModelDatabase, public ::testing::WithParamInterface<TemplateNumber> {};

// A template value the single-precision column cannot hold, or a DECIMAL_LENGTH nothing can
// show, refuses the whole file: no model and no rows go in.
TEST_P(TemplateNumbers, RefusedOrStoredExactly) {
    const TemplateNumber& c = GetParam();
    std::string text = DefaultTemplateText();
    // The default row this suite rewrites; the find must succeed for the case to mean anything.
    const std::string row = "3\tStator_Resistance\t15.40\tom\t1\t0\t2\t";
    const auto at = text.find(row);
    ASSERT_NE(at, std::string::npos);
    text.replace(at, row.size(), std::string("3\tStator_Resistance\t") + c.value + "\tom\t1\t0\t" + c.decimals + "\t");
    EXPECT_EQ(Import("M1.Txt", text), c.taken ? 1 : -1) << c.value;
    const auto names = QueryModelNames(db);
    // A refused file must leave the database empty, not only lack the name.
    if (!c.taken) {
        EXPECT_TRUE(names.empty()) << c.value;
        int rows = -1;
        db.QueryInt("SELECT COUNT(*) AS N FROM TB_MOTOR_PARAMETER", "N", &rows);
        EXPECT_EQ(rows, 0) << c.value;
        return;
    }
    ASSERT_EQ(names.size(), 1u);
    std::vector<MotorGridRow> shown;
    ASSERT_EQ(QueryModelRows(db, "M1", shown), 1);
    const auto it = std::find_if(shown.begin(), shown.end(), [](const MotorGridRow& r) { return r.sequence == 3; });
    ASSERT_NE(it, shown.end());
    // Compared in single precision, the column's width.
    EXPECT_FLOAT_EQ(static_cast<float>(it->value), static_cast<float>(c.stored)) << c.value;
}

// A malformed sign, NaN, infinities, values beyond single precision such as 1e39, and decimals of
// 99999 or -1 are refused. 1e20 and 3.4e38 fit single precision and are taken.
INSTANTIATE_TEST_SUITE_P(
    Table, TemplateNumbers,
    ::testing::Values(TemplateNumber{"-", "2", false, 0}, TemplateNumber{"--5", "2", false, 0},
                      TemplateNumber{"1e39", "2", false, 0}, TemplateNumber{"1e70", "2", false, 0},
                      TemplateNumber{"nan", "2", false, 0}, TemplateNumber{"inf", "2", false, 0},
                      TemplateNumber{"-inf", "2", false, 0}, TemplateNumber{"15.40", "99999", false, 0},
                      TemplateNumber{"15.40", "-1", false, 0}, TemplateNumber{"-2.5", "2", true, -2.5},
                      TemplateNumber{"99999999999999999999", "0", true, 1e20},
                      TemplateNumber{"3.4e38", "0", true, 3.4e38}, TemplateNumber{"15.40", "3", true, 15.4}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
