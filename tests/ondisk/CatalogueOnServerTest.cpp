// The catalogue read from the file's own pages against what the server's system tables say, on a
// healthy file and on a copy whose RDB$RELATIONS page holds garbage (the server cannot list its
// tables then; the names survive in RDB$RELATION_FIELDS and the layouts in RDB$FORMATS).
#include <gtest/gtest.h>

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

class CatalogueOnServer : public testserver::RealServerTest {};

struct ServerTable {
    std::string name;
    std::vector<std::pair<std::string, std::uint16_t>> columns;  // name, field id, by position
    std::size_t formats = 0;
};

std::map<std::uint16_t, ServerTable> TablesOnServer(testserver::PrivateServer& server,
                                                    const std::filesystem::path& path) {
    std::map<std::uint16_t, ServerTable> tables;
    for (const auto& row : server.selectRows(
             path,
             "select r.rdb$relation_id as rid, trim(r.rdb$relation_name) as rname, "
             "(select count(*) from rdb$formats f where f.rdb$relation_id = r.rdb$relation_id) as formats "
             "from rdb$relations r where r.rdb$system_flag = 0 and r.rdb$view_blr is null "
             "and coalesce(r.rdb$relation_type, 0) = 0;")) {
        ServerTable& table = tables[static_cast<std::uint16_t>(std::stoi(row.at("RID")))];
        table.name = row.at("RNAME");
        table.formats = static_cast<std::size_t>(std::stoul(row.at("FORMATS")));
    }
    for (auto& [id, table] : tables) {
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
    auto opened = OpenFileReading(path);
    if (!std::holds_alternative<FileReading>(opened)) throw std::runtime_error("not readable");
    return ReadCatalogue(std::get<FileReading>(opened));
}

std::string Names(const Catalogue& catalogue) {
    std::string names;
    for (const auto& [id, table] : catalogue.tables) names += std::to_string(id) + " " + table.name + "; ";
    return names;
}

// `emptyExtras`: tables the server does not list may be in the catalogue when they hold no data page
// (with its row lost, a temporary table cannot be told from an empty table: both have a pointer page).
void ExpectSameTables(const Catalogue& catalogue, const std::map<std::uint16_t, ServerTable>& server,
                      const std::set<std::uint16_t>& emptyExtras = {}) {
    for (const auto& [id, table] : catalogue.tables) {
        if (!server.contains(id)) {
            EXPECT_TRUE(emptyExtras.contains(id)) << Names(catalogue);
        }
    }
    for (const auto& [id, expected] : server) {
        ASSERT_TRUE(catalogue.tables.contains(id)) << expected.name;
        const CatalogueTable& table = catalogue.tables.at(id);
        EXPECT_EQ(table.name, expected.name);
        std::vector<std::pair<std::string, std::uint16_t>> columns;
        for (const CatalogueColumn& column : table.columns) columns.emplace_back(column.name, column.id);
        EXPECT_EQ(columns, expected.columns) << expected.name;
        EXPECT_TRUE(table.hasFormats) << expected.name;
        ASSERT_NE(table.formats.Newest(), nullptr);
        EXPECT_EQ(table.formats.Newest()->number, expected.formats) << expected.name;
        for (const CatalogueColumn& column : table.columns) EXPECT_TRUE(column.type) << column.name;
    }
}

std::uint16_t TemporaryTableId(testserver::PrivateServer& server, const std::filesystem::path& path) {
    const auto rows = server.selectRows(
        path, "select rdb$relation_id as rid from rdb$relations where rdb$relation_name = 'GTT_NOTAS';");
    return static_cast<std::uint16_t>(std::stoi(rows.at(0).at("RID")));
}

// The sample's tables, one of them altered into a second format, a view and a temporary table.
std::filesystem::path MakeDatabase(testserver::PrivateServer& server) {
    const auto path = server.freshPath("catalogue");
    server.createHealthyDatabase(path);
    const auto made = server.isql(path,
                                  "alter table produtos add estoque integer default 7;\n"
                                  "create view v_produtos as select * from produtos;\n"
                                  "create global temporary table gtt_notas (id integer, nota varchar(20));\n"
                                  "commit;\n");
    EXPECT_TRUE(made.ok()) << made.output;
    return path;
}

TEST_F(CatalogueOnServer, TheCatalogueReadFromThePagesNamesWhatTheServersSystemTablesName) {
    auto& server = testserver::PrivateServer::instance();
    const auto path = MakeDatabase(server);
    const auto expected = TablesOnServer(server, path);
    ASSERT_GE(expected.size(), 3u);

    const CatalogueReading reading = CatalogueOf(path);
    ExpectSameTables(reading.catalogue, expected);
    for (const auto& [id, table] : reading.catalogue.tables) EXPECT_EQ(table.nameSource, NameSource::Relations);
    EXPECT_EQ(reading.formatsUnreadable, 0u);
    for (const SystemTableReading& system : reading.systemTables) {
        EXPECT_GT(system.rows, 0u) << system.relation;
        EXPECT_EQ(system.lost, 0u) << system.relation;
    }
}

TEST_F(CatalogueOnServer, GarbageOverEveryPageOfTheTablesRowsLeavesEveryTableNamedFromItsColumns) {
    auto& server = testserver::PrivateServer::instance();
    const auto path = MakeDatabase(server);
    const auto expected = TablesOnServer(server, path);
    const std::uint16_t temporary = TemporaryTableId(server, path);
    server.stop();  // the file is damaged by hand: nothing may hold it open
    server.start();
    const auto damaged = server.freshPath("catalogue-relations");
    std::filesystem::copy_file(path, damaged);
    fbdamage::DamageOptions options;
    options.kind = fbdamage::Kind::RelationsGarbage;
    options.relation = fbdamage::kRelationsRelation;
    options.pages = 1000;  // every data page of it
    ASSERT_FALSE(fbdamage::damage(damaged, options).empty());

    const CatalogueReading reading = CatalogueOf(damaged);
    ExpectSameTables(reading.catalogue, expected, {temporary});
    const auto relations = std::find_if(reading.systemTables.begin(), reading.systemTables.end(),
                                        [](const SystemTableReading& r) { return r.relation == 6; });
    ASSERT_NE(relations, reading.systemTables.end());
    EXPECT_EQ(relations->rows, 0u) << "no row of RDB$RELATIONS survived";
    for (const auto& [id, table] : reading.catalogue.tables)
        EXPECT_EQ(table.nameSource, NameSource::MatchedColumns) << table.name;
}

}  // namespace
