// The server lost in the middle of a table's natural scan, after one batch of rows went into the
// new database: the pump asks nothing more of the copy, raises "server gone" once the server
// answers no attach and no service, and the rows written stay counted in the progress it gave.
// When the server answers but refuses the copy, the table ends cut short with what was read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeClient.h"
#include "FakeSql.h"
#include "IBDatabase.h"
#include "RescuePump.h"
#include "RescueReport.h"
#include "SqlValues.h"

using namespace fbaccess;

namespace tovanel {
namespace {

using fakeclient::Failure;
using fakeclient::Push;
using fakeclient::sql::Field;
using fakeclient::sql::LittleEndian;

constexpr int16_t kRelationId = 131;
constexpr std::size_t kBatchRows = 2;

std::string DialectReply() { return fakeclient::Bytes({62, 1, 0, 3, 1}); }

void ScriptAttach() {
    Push("isc_attach_database", {});
    Push("isc_database_info", fakeclient::Output(DialectReply()));
}

void ScriptPrepare(int type, std::vector<Field> columns, std::vector<Field> params = {}) {
    Push("isc_dsql_sql_info", fakeclient::Output(fakeclient::sql::StatementTypeReply(type)));
    fakeclient::sql::PushDescription("isc_dsql_describe", std::move(columns));
    fakeclient::sql::PushDescription("isc_dsql_describe_bind", std::move(params));
}

TTableInfo OneIntegerTable() {
    TTableInfo table;
    table.name = "CLIENTES";
    table.relationId = kRelationId;
    TColumnInfo id;
    id.name = "ID";
    id.fieldType = fieldtype::Long;
    id.length = 4;
    table.columns.push_back(id);
    return table;
}

std::string KeyBytes(std::uint32_t record) {
    const TDbKey key = TDbKey::For(kRelationId, record);
    return std::string(key.bytes.begin(), key.bytes.end());
}

const Field kId{SQL_LONG + 1, 4, 0, 0, "ID"};
const Field kDbKey{SQL_TEXT, 8, 0, 1, "DB_KEY"};

struct LossCase {
    const char* name;
    ISC_STATUS code;          // what the scan's fetch meets after the rows
    int rowsBeforeLoss;       // rows the scan delivers first
    bool serverAnswers;       // whether a service attach still succeeds afterwards
    std::uint64_t lastCount;  // rows saved as the progress last gave them
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

class ServerLostInMidScan : public testing::TestWithParam<LossCase> {
protected:
    void SetUp() override {
        fakeclient::sql::Reset();
        fakeclient::SetMessage(isc_net_connect_err, "Unable to complete network request to host \"localhost\"");
        fakeclient::SetMessage(GetParam().code, "connection lost to database");
        ScriptAttach();
        source_.emplace("/data/copia.fdb", ServerLogin{"SYSDBA", "chave"});
        target_.SetLoginPrompt(false);
        target_.SetDatabaseName("localhost:/data/novo.fdb");
        ScriptAttach();
        target_.Open();
        fakeclient::Reset();  // the calls of the set-up are not the pump's
        fakeclient::SetMessage(isc_net_connect_err, "Unable to complete network request to host \"localhost\"");
        fakeclient::SetMessage(GetParam().code, "connection lost to database");

        ScriptPrepare(isc_info_sql_stmt_ddl, {});                         // the quarantine table
        ScriptPrepare(isc_info_sql_stmt_exec_procedure, {}, {kId, kId});  // a full batch
        ScriptPrepare(isc_info_sql_stmt_insert, {},                       // into the quarantine
                      {kId, Field{SQL_INT64 + 1, 8}, Field{SQL_VARYING + 1, 250}});
        ScriptPrepare(isc_info_sql_stmt_select, {kId, kDbKey});  // the natural scan
        for (int i = 0; i < GetParam().rowsBeforeLoss; ++i) {
            fakeclient::sql::PushRow({LittleEndian(1000 + i, 4), KeyBytes(static_cast<std::uint32_t>(i))});
            Push("isc_dsql_fetch", {});
        }
        Push("isc_dsql_fetch", Failure(GetParam().code));
        // Every attach to the copy after the loss fails, as against a server that is gone.
        for (int i = 0; i < 4; ++i) Push("isc_attach_database", Failure(isc_net_connect_err));
        if (!GetParam().serverAnswers) Push("isc_service_attach", Failure(isc_net_connect_err));
    }

    TableRescue Pump() {
        PumpSettings settings;
        settings.batchRows = kBatchRows;
        const PumpProgress progress = [this](const TableRescue& sofar) { counts_.push_back(sofar.rowsSaved); };
        return PumpTable(*source_, target_, table_, 100, damage_, {"CLIENTES"}, settings, progress);
    }

    std::size_t FetchesOfTheCopy() const { return fakeclient::CallsTo("isc_dsql_fetch").size(); }

    TTableInfo table_ = OneIntegerTable();
    DamageMap damage_;
    std::optional<SourceLink> source_;
    TIBDatabase target_;
    std::vector<std::uint64_t> counts_;
};

TEST_P(ServerLostInMidScan, ThePumpStopsWithWhatItWroteCounted) {
    const LossCase& c = GetParam();
    if (!c.serverAnswers) {
        try {
            Pump();
            ADD_FAILURE() << "the pump went on without a server";
        } catch (const ERescueServerGone& gone) {
            EXPECT_EQ(std::string(gone.what()),
                      "O servidor Firebird não responde mais: Unable to complete network request to host "
                      "\"localhost\"");
        }
        // The write transaction is not committed: only the quarantine table's creation was.
        EXPECT_EQ(fakeclient::CallsTo("isc_commit_transaction").size(), 1u);
    } else {
        // What was read is kept: the pending row goes in, the write is committed, the empty
        // quarantine table dropped.
        ScriptPrepare(isc_info_sql_stmt_insert, {}, {kId});  // the last, shorter batch
        ScriptPrepare(isc_info_sql_stmt_ddl, {});            // the quarantine table dropped
        const TableRescue report = Pump();
        EXPECT_EQ(report.rowsSaved, c.lastCount);
        EXPECT_EQ(report.cutShort,
                  "o servidor recusa a cópia de trabalho: Unable to complete network request to host \"localhost\"");
        EXPECT_EQ(report.unreadableRecords, 0u);
        EXPECT_TRUE(report.quarantineTable.empty());
        EXPECT_EQ(fakeclient::CallsTo("isc_commit_transaction").size(), 3u);
    }
    // The rows written before the loss stay counted, one count per batch sent.
    std::vector<std::uint64_t> expected;
    for (std::uint64_t rows = kBatchRows; rows <= c.lastCount; rows += kBatchRows) expected.push_back(rows);
    if (c.lastCount % kBatchRows != 0) expected.push_back(c.lastCount);
    EXPECT_EQ(counts_, expected);
    // The copy is asked nothing after the failed fetch: one fetch per row, the failing one, no probe.
    EXPECT_EQ(FetchesOfTheCopy(), static_cast<std::size_t>(c.rowsBeforeLoss) + 1);
    EXPECT_EQ(fakeclient::CallsTo("isc_attach_database").size(), 4u);
    EXPECT_EQ(fakeclient::CallsTo("isc_service_attach").size(), 1u);
    EXPECT_EQ(fakeclient::Pending("isc_attach_database"), 0u);
    // Every statement of both attachments was freed.
    for (const std::string& handle : fakeclient::sql::OpenHandles())
        EXPECT_EQ(handle.rfind("statement", 0), std::string::npos) << handle;
}

INSTANTIATE_TEST_SUITE_P(
    Losses, ServerLostInMidScan,
    testing::Values(LossCase{"connection_lost_after_one_batch", isc_lost_db_connection, 2, false, 2},
                    LossCase{"read_error_with_a_row_pending", isc_net_read_err, 3, false, 2},
                    LossCase{"write_error_after_two_batches", isc_net_write_err, 4, false, 4},
                    LossCase{"copy_refused_with_a_row_pending", isc_lost_db_connection, 3, true, 3}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanel
