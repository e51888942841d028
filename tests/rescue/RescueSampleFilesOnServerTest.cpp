// The kits' sample database as Firebird 2.1, 2.5 and 4 wrote it (tests/samples/SOURCES.md), rescued
// from its pages into the local Firebird 3 server, which opens none of them: every row of every
// table holds, column by column, what this server returns from Firebird 3's own kit file, but for
// the rows Firebird 2.x's script inserted otherwise (each named below, from empdml.sql at R2_5_9
// against v3.0.x). The columns a rebuild from pages cannot carry (computed ones, arrays) are said.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "IBBlob.h"
#include "IBStatement.h"
#include "RescueFixture.h"

namespace tovanel::testing {
namespace {

using fbaccess::TIBStatement;
using Row = std::vector<std::string>;

// A table's stored columns as the reference database declares them: computed ones and arrays have
// no stored values to compare.
struct Table {
    // columns follows the field positions, and blob is parallel to it, true where the field's type
    // is 261.
    std::string name;
    std::vector<std::string> columns;
    std::vector<bool> blob;
};

// A single query returns the user tables, leaving out views, computed fields and arrays. It is
// ordered by relation then position, so each table's fields come together and a new Table starts
// whenever the name changes.
std::vector<Table> StoredTables(TIBTransaction& read) {
    std::vector<Table> tables;
    TIBStatement select(
        read,
        "select trim(r.rdb$relation_name), trim(rf.rdb$field_name), cast(f.rdb$field_type as varchar(6)) "
        "from rdb$relations r join rdb$relation_fields rf on rf.rdb$relation_name = r.rdb$relation_name "
        "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
        "where coalesce(r.rdb$system_flag, 0) = 0 and r.rdb$view_blr is null "
        "and f.rdb$computed_blr is null and f.rdb$dimensions is null "
        "order by r.rdb$relation_name, rf.rdb$field_position");
    select.ForEachRow([&](const fbaccess::TSqlMessage& message) {
        const std::string table = message.GetText(0).value_or("");
        if (tables.empty() || tables.back().name != table) tables.push_back(Table{table, {}, {}});
        tables.back().columns.push_back(message.GetText(1).value_or(""));
        // The type is cast to varchar, so it is compared as the text "261".
        tables.back().blob.push_back(message.GetText(2).value_or("") == "261");
        return true;
    });
    return tables;
}

// Every row as text (a blob as its bytes, NULL as "<null>"), sorted: the rows as a multiset.
std::vector<Row> RowsOf(TIBTransaction& read, const Table& table) {
    // Names are quoted as stored. Non-blob columns are cast to varchar(300) so every value comes
    // back as text; the KitDifference values are compared in that text form.
    std::string list;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (!list.empty()) list += ", ";
        const std::string name = "\"" + table.columns[c] + "\"";
        list += table.blob[c] ? name : "cast(" + name + " as varchar(300))";
    }
    std::vector<Row> rows;
    TIBStatement select(read, "select " + list + " from \"" + table.name + "\"");
    select.ForEachRow([&](const fbaccess::TSqlMessage& message) {
        Row row;
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            if (table.blob[c]) {
                const auto id = message.GetBlobId(c);
                // A blob is read up to 1 MiB (1u << 20), and a NULL blob id becomes "<null>".
                row.push_back(id ? fbaccess::ReadBlob(read, *id, 1u << 20).bytes : "<null>");
            } else {
                row.push_back(message.GetText(c).value_or("<null>"));
            }
        }
        rows.push_back(std::move(row));
        return true;
    });
    // Sorting makes the comparison blind to row order, and set_difference below needs it.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// It attaches with lc_ctype NONE so text comes back without character-set translation. It reads
// every given table in one transaction, then commits and closes.
std::map<std::string, std::vector<Row>> ContentOf(const fs::path& database, const testserver::PrivateServer& server,
                                                  const std::vector<Table>& tables) {
    TIBDatabase attached;
    attached.Params().SetValue("lc_ctype", "NONE");
    OpenDatabase(attached, database.string(), {server.user(), server.password()});
    TIBTransaction read(attached, fbaccess::TTransactionOptions::ReadDamagedSource());
    std::map<std::string, std::vector<Row>> content;
    for (const Table& table : tables) content[table.name] = RowsOf(read, table);
    read.Commit();
    attached.Close();
    return content;
}

// Where Firebird 2.x's empdml.sql differs from Firebird 3's: a value set where a column holds a key,
// or (no column) the row removed.
struct KitDifference {
    // With column null, every row whose keyColumn equals key is removed. Otherwise column is set
    // to value on those rows.
    const char* table;
    const char* keyColumn;
    const char* key;
    const char* column;  // nullptr: the older script has no such row
    const char* value;
};

// The entries apply in order to the reference's rows, giving the rows the older script inserted.
const KitDifference kFirebird2Script[] = {
    {"COUNTRY", "COUNTRY", "Italy", "CURRENCY", "Lira"},
    {"COUNTRY", "COUNTRY", "France", "CURRENCY", "FFranc"},
    {"COUNTRY", "COUNTRY", "Germany", "CURRENCY", "D-Mark"},
    {"COUNTRY", "COUNTRY", "Netherlands", "CURRENCY", "Guilder"},
    {"COUNTRY", "COUNTRY", "Belgium", "CURRENCY", "BFranc"},
    {"COUNTRY", "COUNTRY", "Austria", "CURRENCY", "Schilling"},
    {"COUNTRY", "COUNTRY", "Russia", nullptr, nullptr},
    {"COUNTRY", "COUNTRY", "Romania", nullptr, nullptr},
    {"JOB", "JOB_COUNTRY", "Italy", "MIN_SALARY", "33600000.00"},
    {"JOB", "JOB_COUNTRY", "Italy", "MAX_SALARY", "168000000.00"},
    {"JOB", "JOB_COUNTRY", "France", "MIN_SALARY", "118200.00"},
    {"JOB", "JOB_COUNTRY", "France", "MAX_SALARY", "591000.00"},
    {"EMPLOYEE", "EMP_NO", "121", "SALARY", "99000000.00"},
    {"EMPLOYEE", "EMP_NO", "134", "SALARY", "390500.00"},
    {"SALARY_HISTORY", "EMP_NO", "121", "OLD_SALARY", "90000000.00"},
    {"SALARY_HISTORY", "EMP_NO", "134", "OLD_SALARY", "355000.00"},
};

// Gives the column's position among the table's stored columns.
std::size_t IndexOf(const Table& table, const std::string& column) {
    return static_cast<std::size_t>(std::find(table.columns.begin(), table.columns.end(), column) -
                                    table.columns.begin());
}

// content comes by value, so the reference rows used for the Firebird 4 sample stay as the kit
// gave them. For example, every JOB row whose JOB_COUNTRY is Italy gets MIN_SALARY "33600000.00".
std::map<std::string, std::vector<Row>> AsFirebird2Wrote(std::map<std::string, std::vector<Row>> content,
                                                         const std::vector<Table>& tables) {
    for (const KitDifference& difference : kFirebird2Script) {
        const auto table =
            std::find_if(tables.begin(), tables.end(), [&](const Table& t) { return t.name == difference.table; });
        // A table absent from the stored list is left alone.
        if (table == tables.end()) continue;
        std::vector<Row>& rows = content[difference.table];
        const std::size_t key = IndexOf(*table, difference.keyColumn);
        if (!difference.column) {
            // Erasing keeps the remaining rows in sorted order, so no new sort is needed.
            std::erase_if(rows, [&](const Row& row) { return row[key] == difference.key; });
            continue;
        }
        const std::size_t column = IndexOf(*table, difference.column);
        for (Row& row : rows)
            if (row[key] == difference.key) row[column] = difference.value;
        // Changed values can break the sort order that set_difference relies on, so the rows are
        // sorted again.
        std::sort(rows.begin(), rows.end());
    }
    return content;
}

// version must appear within the report's reason for rescuing from pages only. firebird2Script
// selects the adjusted expected rows.
struct Sample {
    const char* file;
    const char* version;  // as the rescue names the file's structure
    bool firebird2Script;
};

const Sample kSamples[] = {
    {"employee-fb21.fdb", "ODS 11.1 (Firebird 2.1)", true},
    {"employee-fb25.fdb", "ODS 11.2 (Firebird 2.5)", true},
    {"employee-fb4.fdb", "ODS 13.0 (Firebird 4)", false},
};

class RescueOfSampleFiles : public RescueInDirectory {};

TEST_F(RescueOfSampleFiles, EveryValueOfEveryRowIsTheKitsAndWhatCannotBeCarriedIsSaid) {
    // TOVANEL_SAMPLES_DIR names the directory that holds the sample files.
    const fs::path samples = TOVANEL_SAMPLES_DIR;
    const fs::path reference = directory / "employee-fb3.fdb";
    // The reference is a copy handed to the server, so the kit file itself is never opened.
    fs::copy_file(samples / "employee-fb3.fdb", reference);
    server().handToServer(reference);
    std::vector<Table> tables;
    {
        TIBDatabase attached;
        OpenDatabase(attached, reference.string(), {server().user(), server().password()});
        TIBTransaction read(attached, fbaccess::TTransactionOptions::ReadDamagedSource());
        tables = StoredTables(read);
        read.Commit();
        attached.Close();
    }
    // The reference kit has ten tables with stored columns.
    ASSERT_EQ(tables.size(), 10u);
    const auto kit = ContentOf(reference, server(), tables);

    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.file);
        const fs::path original = directory / sample.file;
        fs::copy_file(samples / sample.file, original);
        server().handToServer(original);
        const std::string before = FileBytes(original);
        const fs::path target = directory / (std::string(sample.file) + "_RESGATE.FDB");

        const auto [report, log] = RescueLogged(RequestFor(original, target, server()));

        EXPECT_EQ(FileBytes(original), before) << "the original is byte for byte as it was";
        ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
        // The server opens none of these files, so the rescue must have built the new database
        // from the pages alone.
        ASSERT_TRUE(report.fromPagesOnly) << log;
        EXPECT_NE(report.fromPagesOnly->why.find(sample.version), std::string::npos) << log;
        EXPECT_FALSE(report.WithLosses()) << log;
        // Each of these texts must appear exactly as written among the columns reported as not
        // carried over.
        for (const char* said : {"colunas calculadas da tabela EMPLOYEE", "colunas calculadas da tabela SALARY_HISTORY",
                                 "colunas calculadas da tabela SALES", "coluna JOB.LANGUAGE_REQ (matriz)",
                                 "coluna PROJ_DEPT_BUDGET.QUART_HEAD_CNT (matriz)"})
            EXPECT_NE(std::find(report.notCarriedOver.begin(), report.notCarriedOver.end(), said),
                      report.notCarriedOver.end())
                << said << "\n"
                << log;

        // The Firebird 2.x samples are compared with the kit's rows changed as that script wrote
        // them.
        const auto expected = sample.firebird2Script ? AsFirebird2Wrote(kit, tables) : kit;
        const auto rescued = ContentOf(target, server(), tables);
        for (const Table& table : tables) {
            SCOPED_TRACE(table.name);
            const std::vector<Row>& want = expected.at(table.name);
            const std::vector<Row>& got = rescued.at(table.name);
            // Equal sizes plus the two differences over sorted rows compare the rows as multisets,
            // so a duplicated row counts too.
            EXPECT_EQ(got.size(), want.size());
            std::vector<Row> missing, foreign;
            std::set_difference(want.begin(), want.end(), got.begin(), got.end(), std::back_inserter(missing));
            std::set_difference(got.begin(), got.end(), want.begin(), want.end(), std::back_inserter(foreign));
            // The message gives the first column of the first missing row and of the first foreign
            // one.
            EXPECT_TRUE(missing.empty() && foreign.empty())
                << missing.size() << " rows of the kit missing, " << foreign.size() << " not the kit's; first "
                << (missing.empty() ? std::string("-") : missing.front().front()) << " / "
                << (foreign.empty() ? std::string("-") : foreign.front().front());
        }
    }
}

}  // namespace
}  // namespace tovanel::testing
