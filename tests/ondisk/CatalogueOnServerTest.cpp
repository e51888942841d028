// The catalogue read from the file's own pages against what the server's system tables say, on a
// healthy file and on a copy whose RDB$RELATIONS page holds garbage (the server cannot list its
// tables then; the names survive in RDB$RELATION_FIELDS and the layouts in RDB$FORMATS).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "CatalogueReader.h"
#include "FbDamage.h"
#include "FileReading.h"
#include "PrivateServer.h"

namespace {

using namespace ondisk;

// Tests run against a real server through this fixture, reading the same file both from its pages
// and through SQL.
class CatalogueOnServer : public testserver::RealServerTest {};

// `formats` is the count of RDB$FORMATS rows the server holds for the table.
struct ServerTable {
    std::string name;
    std::vector<std::pair<std::string, std::uint16_t>> columns;  // name, field id, by position
    std::size_t formats = 0;
};

// First query: user tables only. System flag 0 and no view BLR exclude system tables and views,
// and relation type 0, with null taken as 0, excludes the global temporary table. Second query:
// each table's columns in field-position order.
std::map<std::uint16_t, ServerTable> TablesOnServer(testserver::PrivateServer& server,
                                                    const std::filesystem::path& path) {
    std::map<std::uint16_t, ServerTable> tables;
    for (const auto& row : server.selectRows(
             path,
             "select r.rdb$relation_id as rid, trim(r.rdb$relation_name) as rname, "
             "(select count(*) from rdb$formats f where f.rdb$relation_id = r.rdb$relation_id) as formats "
             "from rdb$relations r where r.rdb$system_flag = 0 and r.rdb$view_blr is null "
             "and coalesce(r.rdb$relation_type, 0) = 0;")) {
        // Keyed by relation id, the same key the catalogue uses, so the two maps can be compared
        // id by id.
        ServerTable& table = tables[static_cast<std::uint16_t>(std::stoi(row.at("RID")))];
        table.name = row.at("RNAME");
        table.formats = static_cast<std::size_t>(std::stoul(row.at("FORMATS")));
    }
    for (auto& [id, table] : tables) {
        // The table name is put straight into the SQL text; the names here come from the test's
        // own script.
        for (const auto& row : server.selectRows(path,
                                                 "select trim(rdb$field_name) as fname, rdb$field_id as fid "
                                                 "from rdb$relation_fields where rdb$relation_name = '" +
                                                     table.name + "' order by rdb$field_position;")) {
            table.columns.emplace_back(row.at("FNAME"), static_cast<std::uint16_t>(std::stoi(row.at("FID"))));
        }
    }
    return tables;
}

CatalogueReading CatalogueOf(const std::filesystem::path& path) {
    // Any result other than a FileReading throws, failing the test that called it.
    auto opened = OpenFileReading(path);
    if (!std::holds_alternative<FileReading>(opened)) throw std::runtime_error("not readable");
    return ReadCatalogue(std::get<FileReading>(opened));
}

std::string Names(const Catalogue& catalogue) {
    // An "id name; " listing of every catalogue table, used in failure messages.
    std::string names;
    for (const auto& [id, table] : catalogue.tables) names += std::to_string(id) + " " + table.name + "; ";
    return names;
}

// `emptyExtras`: tables the server does not list may be in the catalogue when they hold no data page
// (with its row lost, a temporary table cannot be told from an empty table: both have a pointer page).
void ExpectSameTables(const Catalogue& catalogue, const std::map<std::uint16_t, ServerTable>& server,
                      const std::set<std::uint16_t>& emptyExtras = {}) {
    // A table the server does not list may appear only when the caller allows it as an empty
    // extra.
    for (const auto& [id, table] : catalogue.tables) {
        if (!server.contains(id)) {
            EXPECT_TRUE(emptyExtras.contains(id)) << Names(catalogue);
        }
    }
    // Each server table must be read with the same name, the same column names and field ids in
    // the same order, and formats present.
    for (const auto& [id, expected] : server) {
        ASSERT_TRUE(catalogue.tables.contains(id)) << expected.name;
        const CatalogueTable& table = catalogue.tables.at(id);
        EXPECT_EQ(table.name, expected.name);
        std::vector<std::pair<std::string, std::uint16_t>> columns;
        for (const CatalogueColumn& column : table.columns) columns.emplace_back(column.name, column.id);
        EXPECT_EQ(columns, expected.columns) << expected.name;
        EXPECT_TRUE(table.hasFormats) << expected.name;
        ASSERT_NE(table.formats.Newest(), nullptr);
        // The newest format's number must equal the server's count of format rows; a table with
        // two format rows must read newest number 2.
        EXPECT_EQ(table.formats.Newest()->number, expected.formats) << expected.name;
        // Every column must have resolved to a type.
        for (const CatalogueColumn& column : table.columns) EXPECT_TRUE(column.type) << column.name;
    }
}

std::uint16_t TemporaryTableId(testserver::PrivateServer& server, const std::filesystem::path& path) {
    const auto rows = server.selectRows(
        path, "select rdb$relation_id as rid from rdb$relations where rdb$relation_name = 'GTT_NOTAS';");
    // Throws if the temporary table is missing, since at(0) checks its bounds.
    return static_cast<std::uint16_t>(std::stoi(rows.at(0).at("RID")));
}

// The sample's tables, one of them altered into a second format, a view, a temporary table, a
// procedure with a parameter of each way, a trigger and an exception.
std::filesystem::path MakeDatabase(testserver::PrivateServer& server) {
    // A fresh healthy database, then one script that adds a second format to PRODUTOS and creates
    // every other kind of definition the catalogue reads.
    const auto path = server.freshPath("catalogue");
    server.createHealthyDatabase(path);
    const auto made =
        server.isql(path,
                    "alter table produtos add estoque integer default 7;\n"
                    "create view v_produtos as select * from produtos;\n"
                    "create global temporary table gtt_notas (id integer, nota varchar(20));\n"
                    "create exception e_estoque 'Sem estoque';\n"
                    "set term ^;\n"
                    "create procedure p_conta (minimo integer) returns (n integer) as\n"
                    "begin select count(*) from produtos where estoque >= :minimo into :n; suspend; end^\n"
                    "create trigger t_produtos for produtos after update position 4 as\n"
                    "begin if (new.estoque < 0) then exception e_estoque; end^\n"
                    "set term ;^\n"
                    "commit;\n");
    // EXPECT rather than ASSERT, because this function returns a path.
    EXPECT_TRUE(made.ok()) << made.output;
    return path;
}

TEST_F(CatalogueOnServer, TheCatalogueReadFromThePagesNamesWhatTheServersSystemTablesName) {
    auto& server = testserver::PrivateServer::instance();
    const auto path = MakeDatabase(server);
    const auto expected = TablesOnServer(server, path);
    // The server must list at least three user tables before any comparison means anything.
    ASSERT_GE(expected.size(), 3u);

    const CatalogueReading reading = CatalogueOf(path);
    ExpectSameTables(reading.catalogue, expected);
    // On a healthy file, every table's name comes from its RDB$RELATIONS row.
    for (const auto& [id, table] : reading.catalogue.tables) EXPECT_EQ(table.nameSource, NameSource::Relations);
    EXPECT_EQ(reading.formatsUnreadable, 0u);
    // Every system table read must give rows and lose none.
    for (const SystemTableReading& system : reading.systemTables) {
        EXPECT_GT(system.rows, 0u) << system.relation;
        EXPECT_EQ(system.lost, 0u) << system.relation;
    }

    // The user's definitions, none of the server's own, each with its source as written.
    const Catalogue& catalogue = reading.catalogue;
    ASSERT_EQ(catalogue.views.size(), 1u);
    EXPECT_EQ(catalogue.views[0].name, "V_PRODUTOS");
    // The view's source is stored without its CREATE VIEW ... AS header.
    EXPECT_EQ(catalogue.views[0].source.text, "select * from produtos");
    EXPECT_FALSE(catalogue.views[0].columns.empty());
    ASSERT_EQ(catalogue.procedures.size(), 1u);
    EXPECT_EQ(catalogue.procedures[0].name, "P_CONTA");
    EXPECT_EQ(catalogue.procedures[0].source.text,
              "begin select count(*) from produtos where estoque >= :minimo into :n; suspend; end");
    // One input and one output parameter, in that order.
    ASSERT_EQ(catalogue.procedures[0].parameters.size(), 2u);
    EXPECT_EQ(catalogue.procedures[0].parameters[0].name, "MINIMO");
    EXPECT_FALSE(catalogue.procedures[0].parameters[0].output);
    EXPECT_EQ(catalogue.procedures[0].parameters[1].name, "N");
    EXPECT_TRUE(catalogue.procedures[0].parameters[1].output);
    EXPECT_TRUE(catalogue.procedures[0].parameters[1].type) << "its domain's row is known";
    ASSERT_EQ(catalogue.triggers.size(), 1u);
    EXPECT_EQ(catalogue.triggers[0].name, "T_PRODUTOS");
    EXPECT_EQ(catalogue.triggers[0].relation, "PRODUTOS");
    EXPECT_EQ(catalogue.triggers[0].type, 4);  // AFTER UPDATE
    // The sequence is the POSITION 4 of the trigger's definition.
    EXPECT_EQ(catalogue.triggers[0].sequence, 4);
    // The trigger's source starts at its AS, newline included.
    EXPECT_EQ(catalogue.triggers[0].source.text, "as\nbegin if (new.estoque < 0) then exception e_estoque; end");
    ASSERT_EQ(catalogue.exceptions.size(), 1u);
    EXPECT_EQ(catalogue.exceptions[0].name, "E_ESTOQUE");
    EXPECT_EQ(catalogue.exceptions[0].message, "Sem estoque");
}

TEST_F(CatalogueOnServer, GarbageOverEveryPageOfTheTablesRowsLeavesEveryTableNamedFromItsColumns) {
    auto& server = testserver::PrivateServer::instance();
    const auto path = MakeDatabase(server);
    const auto expected = TablesOnServer(server, path);
    // Read from the healthy file before the copy is damaged.
    const std::uint16_t temporary = TemporaryTableId(server, path);
    const auto damaged = server.freshPath("catalogue-relations");
    // The damage goes on a copy, so the healthy file stays available for the server's answers.
    std::filesystem::copy_file(path, damaged);
    fbdamage::DamageOptions options;
    options.kind = fbdamage::Kind::RelationsGarbage;
    options.relation = fbdamage::kRelationsRelation;
    options.pages = 1000;  // every data page of it
    // An empty result would mean nothing was damaged, and the test would prove nothing.
    ASSERT_FALSE(fbdamage::damage(damaged, options).empty());

    const CatalogueReading reading = CatalogueOf(damaged);
    // The temporary table is allowed as an extra; with its RDB$RELATIONS row gone, it looks like
    // an empty table.
    ExpectSameTables(reading.catalogue, expected, {temporary});
    // Relation id 6 is RDB$RELATIONS.
    const auto relations = std::find_if(reading.systemTables.begin(), reading.systemTables.end(),
                                        [](const SystemTableReading& r) { return r.relation == 6; });
    ASSERT_NE(relations, reading.systemTables.end());
    EXPECT_EQ(relations->rows, 0u) << "no row of RDB$RELATIONS survived";
    // With RDB$RELATIONS unreadable, every name must come from matching the columns in
    // RDB$RELATION_FIELDS.
    for (const auto& [id, table] : reading.catalogue.tables)
        EXPECT_EQ(table.nameSource, NameSource::MatchedColumns) << table.name;
}

}  // namespace

// Collations as the pages hold them against what the server's system tables say: each column's
// own COLLATE, its domain's, and the user's own collations with what declares them again.
TEST_F(CatalogueOnServer, TheCollationsReadFromThePagesAreTheOnesTheServerNames) {
    auto& server = testserver::PrivateServer::instance();
    const auto path = server.freshPath("catalogue-collations");
    server.createHealthyDatabase(path);
    // A domain with its own collation, two user collations, and a table whose columns take a
    // collation directly, through the domain, override the domain, or take none.
    const auto made =
        server.isql(path,
                    "create domain d_apelido varchar(40) character set iso8859_1 collate pt_br;\n"
                    "create collation utf8_ptbr_ci for utf8 from unicode case insensitive 'LOCALE=pt_BR';\n"
                    "create collation win_ptbr_cs for win1252 from win_ptbr case sensitive;\n"
                    "create table pessoas (id integer, nome varchar(40) character set win1252 collate win_ptbr_cs,"
                    " apelido d_apelido, outro d_apelido collate da_da, cidade varchar(40) character set utf8 collate "
                    "utf8_ptbr_ci, obs varchar(40) character set utf8);\n"
                    "commit;\n");
    ASSERT_TRUE(made.ok()) << made.output;

    const CatalogueReading reading = CatalogueOf(path);
    const auto table = std::find_if(reading.catalogue.tables.begin(), reading.catalogue.tables.end(),
                                    [](const auto& entry) { return entry.second.name == "PESSOAS"; });
    ASSERT_NE(table, reading.catalogue.tables.end()) << Names(reading.catalogue);
    // A missing collation id prints as "<null>".
    const auto text = [](const std::optional<std::int16_t>& value) {
        return value ? std::to_string(*value) : std::string("<null>");
    };
    std::vector<std::string> read;
    // Per column: name, its own collation, and its type's collation, or "?" when the type is
    // unknown. The server query gives the same three values in field-position order.
    for (const CatalogueColumn& column : table->second.columns)
        read.push_back(column.name + " " + text(column.ownCollation) + " " +
                       (column.type ? text(column.type->collation) : "?"));
    std::vector<std::string> expected;
    for (const auto& row :
         server.selectRows(path,
                           "select trim(rf.rdb$field_name) as c, rf.rdb$collation_id as own, f.rdb$collation_id as dom"
                           " from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
                           " where rf.rdb$relation_name = 'PESSOAS' order by rf.rdb$field_position;"))
        expected.push_back(row.at("C") + " " + row.at("OWN") + " " + row.at("DOM"));
    EXPECT_EQ(read, expected);

    read.clear();
    // Each collation is written as name, character set, id, attributes, base, and specific
    // attributes or "<null>", plus " lost" when those attributes could not be read. The order must
    // match the server's user collations sorted by character set, then id.
    for (const CollationRow& collation : reading.catalogue.collations)
        read.push_back(collation.name + " " + std::to_string(collation.characterSet) + " " +
                       std::to_string(collation.id) + " " + text(collation.attributes) + " " + collation.base + " " +
                       collation.specificAttributes.value_or("<null>") + (collation.specificLost ? " lost" : ""));
    expected.clear();
    for (const auto& row :
         server.selectRows(path,
                           "select trim(rdb$collation_name) as n, rdb$character_set_id as s, rdb$collation_id as i,"
                           " rdb$collation_attributes as a, coalesce(trim(rdb$base_collation_name), '') as b,"
                           " cast(rdb$specific_attributes as varchar(200)) as sa from rdb$collations"
                           " where rdb$system_flag = 0 order by rdb$character_set_id, rdb$collation_id;"))
        expected.push_back(row.at("N") + " " + row.at("S") + " " + row.at("I") + " " + row.at("A") + " " + row.at("B") +
                           " " + row.at("SA"));
    EXPECT_EQ(read, expected);
    // Exactly the two collations the script created.
    EXPECT_EQ(read.size(), 2u);
}
