// The one-call statements against the fake client: the calls they make, the values they hand
// back, and every handle freed whether the server answers or fails.
#include "FakeSqlSetup.h"
#include "IBSqlError.h"
#include "StatementHelpers.h"

#include <gtest/gtest.h>

using namespace fbaccess;

namespace {

using fakeclient::sql::Field;
using fakeclient::sql::LittleEndian;
using Names = std::vector<std::string>;

// Statement kinds handed to ScriptPrepare; isc_io_error is the failure pushed onto single calls
// below.
constexpr int kSelect = isc_info_sql_stmt_select;
constexpr int kDdl = isc_info_sql_stmt_ddl;
constexpr ISC_STATUS kIoError = isc_io_error;

using StatementHelpers = fbtest::SqlFixture;

TEST_F(StatementHelpers, DdlRunsInATransactionOfItsOwnThatItCommits) {
    ScriptPrepare(kDdl, {});
    ExecuteDdl(db, "drop table T");
    // The commit comes before the statement's free, and OpenHandles below shows both the
    // transaction and the statement gone.
    EXPECT_EQ(SqlCalls(), (Names{"isc_start_multiple", "isc_dsql_alloc_statement2", "isc_dsql_prepare",
                                 "isc_dsql_sql_info", "isc_dsql_describe", "isc_dsql_describe_bind",
                                 "isc_dsql_execute2", "isc_commit_transaction", "isc_dsql_free_statement"}));
    EXPECT_EQ(fakeclient::CallsTo("isc_dsql_prepare").at(0).Bytes("sql"), "drop table T");
    EXPECT_TRUE(fakeclient::sql::OpenHandles().empty());
}

TEST_F(StatementHelpers, DdlTheServerRefusesIsRaisedAndNothingIsCommitted) {
    ScriptPrepare(kDdl, {});
    // A failed execute must roll the transaction back once instead of committing, and still free
    // every handle.
    fakeclient::Push("isc_dsql_execute2", fakeclient::Failure(kIoError));
    EXPECT_THROW(ExecuteDdl(db, "drop table T"), EIBSqlError);
    EXPECT_TRUE(fakeclient::CallsTo("isc_commit_transaction").empty());
    EXPECT_EQ(fakeclient::CallsTo("isc_rollback_transaction").size(), 1u);
    EXPECT_TRUE(fakeclient::sql::OpenHandles().empty());
}

// SQL_LONG + 1 and SQL_INT64 + 1 are the nullable forms under the client API's odd-type rule; rows
// holds what the fetches return and value the expected result.
struct IntegerCase {
    const char* name;
    Field field;
    std::vector<fakeclient::sql::Row> rows;
    std::optional<int64_t> value;
};

class FetchedInteger : public fbtest::SqlFixture, public testing::WithParamInterface<IntegerCase> {};

TEST_P(FetchedInteger, IsTheFirstRowsFirstColumnAndTheCursorIsClosed) {
    {
        TIBTransaction tr = Start();
        ScriptPrepare(kSelect, {GetParam().field});
        for (const auto& row : GetParam().rows) fakeclient::sql::PushRow(row);
        // FetchInteger reads just the first row's first column: in the integer case 8192 comes
        // back and the second row, 4096, is never fetched; a null column or no row gives nullopt.
        EXPECT_EQ(FetchInteger(tr, "select x from t"), GetParam().value);
        EXPECT_EQ(fakeclient::CallsTo("isc_dsql_fetch").size(), 1u);
        // Only the caller's transaction is still open: the statement is freed inside FetchInteger,
        // the transaction at the end of this scope.
        EXPECT_EQ(fakeclient::sql::OpenHandles(), (Names{"transaction 500"}));
    }
    // A cursor still open would have been closed (option DSQL_close) before the drop.
    const auto frees = fakeclient::CallsTo("isc_dsql_free_statement");
    ASSERT_FALSE(frees.empty());
    // The last free of the statement is a drop, so no statement handle survives.
    EXPECT_EQ(frees.back().Number("option"), DSQL_drop);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FetchedInteger,
    testing::Values(
        IntegerCase{"integer", Field{SQL_LONG + 1, 4}, {{LittleEndian(8192, 4)}, {LittleEndian(4096, 4)}}, 8192},
        IntegerCase{"bigint", Field{SQL_INT64 + 1, 8}, {{LittleEndian(5000000000LL, 8)}}, 5000000000LL},
        IntegerCase{"null", Field{SQL_INT64 + 1, 8}, {{std::nullopt}}, std::nullopt},
        IntegerCase{"no_row", Field{SQL_LONG + 1, 4}, {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatementHelpers, AFetchThatFailsIsRaisedAndTheStatementFreed) {
    {
        TIBTransaction tr = Start();
        ScriptPrepare(kSelect, {Field{SQL_LONG + 1, 4}});
        fakeclient::Push("isc_dsql_fetch", fakeclient::Failure(kIoError));
        // The fetch failure surfaces as EIBSqlError, and OpenHandles after the scope shows the
        // statement and the transaction freed.
        EXPECT_THROW(FetchInteger(tr, "select x from t"), EIBSqlError);
    }
    EXPECT_TRUE(fakeclient::sql::OpenHandles().empty());
}

struct NameCase {
    const char* name;
    std::optional<std::string> raw;
    std::string trimmed;
};

class TrimmedNames : public fbtest::SqlFixture, public testing::WithParamInterface<NameCase> {};

TEST_P(TrimmedNames, LoseTheirPaddingOnly) {
    TIBTransaction tr = Start();
    // A nullable 12-byte text column in UnicodeFss, so every name arrives padded to 12 bytes.
    ScriptPrepare(kSelect, {Field{SQL_TEXT + 1, 12, 0, charset::UnicodeFss}});
    TIBStatement st(tr, "select rdb$relation_name from rdb$relations");
    fakeclient::sql::PushRow({GetParam().raw});
    st.Execute();
    ASSERT_TRUE(st.Fetch());
    // TrimmedName removes trailing blanks only, so inner and leading blanks stay, a name of all
    // blanks becomes empty, and a null column also gives the empty string.
    EXPECT_EQ(TrimmedName(st.Columns(), 0), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(Padding, TrimmedNames,
                         testing::Values(NameCase{"padded", std::string("CLIENTES    "), "CLIENTES"},
                                         NameCase{"inner_blank_kept", std::string("A B  C      "), "A B  C"},
                                         NameCase{"leading_blank_kept", std::string(" X          "), " X"},
                                         NameCase{"full_width", std::string("ABCDEFGHIJKL"), "ABCDEFGHIJKL"},
                                         NameCase{"all_blanks", std::string(12, ' '), ""},
                                         NameCase{"null", std::nullopt, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatementHelpers, NamesAskedForArePassedAsParametersAndComeBackTrimmed) {
    TIBTransaction tr = Start();
    const Field name{SQL_TEXT, 12, 0, charset::UnicodeFss};
    // Two non-nullable 12-byte text parameters match the two question marks.
    ScriptPrepare(kSelect, {Field{SQL_TEXT + 1, 12, 0, charset::UnicodeFss}}, {name, name});
    fakeclient::sql::PushRow({std::string("TRG_A       ")});
    fakeclient::sql::PushRow({std::string("TRG_B       ")});
    const std::string sql =
        "select rdb$trigger_name from rdb$triggers where rdb$relation_name = ? or "
        "rdb$relation_name = ?";
    // The quotes inside the names reach the server as parameter data, so the prepared SQL stays
    // exactly as given.
    EXPECT_EQ(FetchNames(tr, sql, {"O'BRIEN", "T\"2"}), (Names{"TRG_A", "TRG_B"}));
    EXPECT_EQ(fakeclient::CallsTo("isc_dsql_prepare").at(0).Bytes("sql"), sql);
    const auto execute = fakeclient::CallsTo("isc_dsql_execute2").at(0);
    // Each parameter is padded with blanks to its declared 12 bytes, and a null flag of 0 marks it
    // as a value.
    EXPECT_EQ(execute.Bytes("in[0].data"), "O'BRIEN     ");
    EXPECT_EQ(execute.Bytes("in[1].data"), "T\"2         ");
    EXPECT_EQ(execute.Number("in[0].null"), 0);
}

}  // namespace
