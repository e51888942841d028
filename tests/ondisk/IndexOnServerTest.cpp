// Index pages the real server wrote, read back from the file: every row the server returns has its
// record number in each index's leaf walk with exactly the key computed from its values as read
// from the pages, for integer, text (NONE, WIN1252, ISO8859_1, OCTETS), compound, descending, exact numeric,
// floating, date and time indexes, at 4 and 8 KB pages, after rows were inserted, updated (keys
// too), deleted and collected.
#include "BtreePage.h"
#include "Catalogue.h"
#include "CatalogueReader.h"
#include "FileReading.h"
#include "IndexKey.h"
#include "IndexWalk.h"
#include "PrivateServer.h"
#include "RowValues.h"
#include "TableReader.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <variant>

namespace {

using namespace ondisk;

// Has no members of its own; server(), which the test below uses to make, sweep and query
// databases, comes from RealServerTest.
class IndexOnServer : public testserver::RealServerTest {};

// The table: one column per kind of key, rows with NULLs, empty and blank texts, negative numbers,
// Latin-1 letters, duplicates.
std::string TableScript(const std::string& database, const std::string& user, const std::string& password,
                        unsigned pageSize) {
    // The script makes a database at the given page size with twenty indexes on P besides the
    // primary key's, inserts 3000 rows, and then changes them so that index entries are left for
    // old key values. For example, row 9 gets id 100009 in the first update; 100009 mod 4 is 1, so
    // the second update also changes its nomew and dia. The select count(*) only prints, and the
    // rows inserted last leave most columns NULL.
    return "create database '" + database + "' user '" + user + "' password '" + password + "' page_size " +
           std::to_string(pageSize) + " default character set NONE;\n" +
           "create table P (id integer not null primary key, nome varchar(40), "
           "nomew varchar(60) character set WIN1252, codigo char(12) character set WIN1252, "
           "bruto varchar(16) character set OCTETS, sigla char(6), grupo smallint, valor numeric(18,2), "
           "preco numeric(9,2), grande bigint, dia date, momento timestamp, hora time, taxa double precision, "
           "razao float, ativo boolean, largo varchar(220), nomei varchar(30) character set ISO8859_1);\n"
           "create index p_nome on P (nome);\n"
           "create index p_nomew on P (nomew);\n"
           "create index p_nomei on P (nomei);\n"
           "create index p_codigo on P (codigo);\n"
           "create index p_bruto on P (bruto);\n"
           "create index p_sigla on P (sigla);\n"
           "create index p_grupo_nome on P (grupo, nome);\n"
           "create index p_dia_nomew_valor on P (dia, nomew, valor);\n"
           "create descending index p_valor_desc on P (valor);\n"
           "create descending index p_nome_desc on P (nome);\n"
           "create descending index p_grupo_dia_desc on P (grupo, dia);\n"
           "create index p_preco on P (preco);\n"
           "create index p_grande on P (grande);\n"
           "create index p_dia on P (dia);\n"
           "create index p_momento on P (momento);\n"
           "create index p_hora on P (hora);\n"
           "create index p_taxa on P (taxa);\n"
           "create index p_razao on P (razao);\n"
           "create index p_ativo on P (ativo);\n"
           // Wide keys: a tree of three levels at 4 KB.
           "create index p_largo on P (largo);\n"
           "commit;\n"
           "set term ^;\n"
           "execute block as declare i integer = 0; begin while (i < 3000) do begin\n"
           "  insert into P values (:i,\n"
           "    case when mod(:i, 17) = 0 then null when mod(:i, 19) = 0 then '' when mod(:i, 23) = 0 then '   '\n"
           "         else 'n' || mod(:i * 7, 500) || ascii_char(32 + mod(:i, 90)) end,\n"
           "    case when mod(:i, 29) = 0 then null else 'Jos' || ascii_char(224 + mod(:i, 30)) || ' ' ||\n"
           "         mod(:i, 300) || ascii_char(128 + mod(:i, 100)) end,\n"
           "    'c' || mod(:i, 97),\n"
           "    case when mod(:i, 31) = 0 then null when mod(:i, 37) = 0 then '' else\n"
           "         ascii_char(mod(:i, 3)) || 'b' || :i || ascii_char(0) end,\n"
           "    case when mod(:i, 41) = 0 then '' else ascii_char(65 + mod(:i, 26)) end,\n"
           "    mod(:i, 7) - 3,\n"
           "    case when mod(:i, 13) = 0 then null else (:i - 1500) * 1.25 end,\n"
           "    (:i - 1400) * 0.07,\n"
           "    (:i - 1500) * 1000000007,\n"
           "    case when mod(:i, 11) = 5 then null else dateadd(:i - 1000 day to date '2001-03-04') end,\n"
           "    dateadd(:i * 3607 second to timestamp '1999-12-31 23:00:00.1234'),\n"
           "    dateadd(:i * 29 second to time '00:00:00'),\n"
           "    (:i - 1500) / 7.0e0,\n"
           "    (:i - 100) * 0.5e0,\n"
           "    case when mod(:i, 5) = 0 then null else mod(:i, 2) = 0 end,\n"
           "    lpad(:i, 6, '0') || rpad('', 180, 'x') || mod(:i, 10),\n"
           "    case when mod(:i, 43) = 0 then '' else 'Jo' || ascii_char(192 + mod(:i, 64)) || mod(:i, 77) || ' ' "
           "end);\n"
           "  i = i + 1; end end^\n"
           "set term ;^\n"
           "commit;\n"
           // Keys changed, rows updated twice, deleted and collected, and inserted again.
           "update P set id = id + 100000, nome = 'mudado ' || id, valor = -valor where mod(id, 9) = 0;\n"
           "commit;\n"
           "update P set nomew = nomew || ascii_char(233), dia = dateadd(1 day to dia) where mod(id, 4) = 1;\n"
           "commit;\n"
           "update P set largo = 'z' || largo, grande = -grande where mod(id, 6) = 2;\n"
           "commit;\n"
           "delete from P where mod(id, 10) = 3;\n"
           "commit;\n"
           "select count(*) from P;\n"
           "insert into P (id, nome, valor) select id + 200000, 'de novo ' || id, 7 from P where mod(id, 50) = 1;\n"
           "commit;\n";
}

// What ReadFromPages learns from the file alone: the id of table P, each row's values, and the
// index descriptions from its index root page.
struct PageRows {
    std::uint16_t relation = 0;
    // Keyed by record number, so the test can match these rows to the ones the server reports
    // through RDB$DB_KEY.
    std::map<std::uint64_t, std::vector<FieldValue>> values;  // by record number
    std::vector<IndexDescription> indexes;
};

// Finds P in the catalogue by name, reads its rows and then parses its index root page. Each
// failure (no table, no root page, a root fault) throws, which ends the test with the message.
PageRows ReadFromPages(const std::filesystem::path& path, FileReading& reading) {
    PageRows read;
    const Catalogue catalogue = ReadCatalogue(reading).catalogue;
    const CatalogueTable* table = nullptr;
    for (const auto& [id, candidate] : catalogue.tables)
        if (candidate.name == "P") table = &candidate;
    if (!table) throw std::runtime_error("no table P in " + path.string());
    read.relation = table->id;
    const RelationFormats& formats = table->formats;
    ReadTable(
        reading.file, reading.pageSize, reading.PagesOf(read.relation), formats, reading.VisibilityOf(),
        [&](Row&& row) {
            // Converted to the newest format so every row's values come in one layout, whatever
            // format it was stored in; a later row with the same record number replaces an earlier
            // one.
            read.values[row.origin.recordNumber] = ValuesInNewestFormat(row.data, *formats.Find(row.format), formats);
        },
        [](LostRecord&&) {});
    const auto rootPage = IndexRootPageOf(reading.pagesRows, read.relation);
    if (!rootPage) throw std::runtime_error("no index root page");
    std::vector<std::uint8_t> buffer;
    // value() throws if the root page cannot be read, so a failed read stops the test rather than
    // parsing nothing.
    const auto bytes = reading.file.ReadPage(*rootPage, reading.pageSize, buffer);
    auto root = ReadIndexRoot(bytes.value(), read.relation);
    if (auto* fault = std::get_if<std::string>(&root)) throw std::runtime_error(*fault);
    read.indexes = std::get<std::vector<IndexDescription>>(root);
    return read;
}

// Takes a 16-digit hex DB_KEY: bytes 4 to 7, little-endian, give the low 32 bits, byte 3 gives the
// bits above them, and the sum less one is returned; bytes 0 to 2 are not used. For example,
// "0000000005000000" gives stored 5, high 0, record 4.
std::uint64_t RecordNumberOfKey(const std::string& hex) {
    std::uint64_t stored = 0;
    for (int i = 7; i >= 4; --i) stored = stored << 8 | std::stoul(hex.substr(2 * i, 2), nullptr, 16);
    const std::uint64_t high = std::stoul(hex.substr(6, 2), nullptr, 16);
    return (high << 32 | stored) - 1;
}

// Runs at 4 KB and 8 KB so the same checks meet trees of different shapes.
TEST_F(IndexOnServer, EveryRowIsInEachIndexUnderTheKeyItsValuesMake) {
    for (const unsigned pageSize : {4096u, 8192u}) {
        SCOPED_TRACE(pageSize);
        const auto path = server().freshPath("btree-keys");
        const auto made = testserver::runCommand(
            {"isql-fb", "-q", "-b"},
            TableScript(testserver::PrivateServer::remote(path), server().user(), server().password(), pageSize));
        ASSERT_TRUE(made.ok()) << made.output;
        // The sweep runs before the file is read, so the pages the reader sees are those left
        // after it.
        ASSERT_TRUE(server().gfix({"-sweep"}, path).ok());

        // The server's rows: record number (from RDB$DB_KEY) to id; its indexes: slot to name and kind.
        std::map<std::uint64_t, long long> rows;
        for (const auto& row : server().selectRows(path, "select rdb$db_key as k, id from P;"))
            rows[RecordNumberOfKey(row.at("K"))] = std::stoll(row.at("ID"));
        // 3000 rows were inserted, those with id mod 10 = 3 deleted and a few re-inserted, so far
        // more than 2000 must remain.
        ASSERT_GT(rows.size(), 2000u);
        std::map<std::uint16_t, testserver::PrivateServer::Row> named;
        for (const auto& row :
             server().selectRows(path,
                                 "select rdb$index_id as slot, rdb$index_name as name, "
                                 "coalesce(rdb$index_type, 0) as descending, coalesce(rdb$unique_flag, 0) as uniq, "
                                 "rdb$segment_count as segments from rdb$indices where rdb$relation_name = 'P';"))
            named[static_cast<std::uint16_t>(std::stoi(row.at("SLOT")) - 1)] = row;
        // Twenty created indexes plus the one behind the primary key.
        ASSERT_EQ(named.size(), 21u);

        auto opened = OpenFileReading(path);
        auto& reading = std::get<FileReading>(opened);
        const PageRows pages = ReadFromPages(path, reading);
        ASSERT_EQ(pages.indexes.size(), named.size());
        std::set<std::uint8_t> levels;
        for (const IndexDescription& index : pages.indexes) {
            const auto& server = named.at(index.id);
            SCOPED_TRACE(server.at("NAME"));
            EXPECT_TRUE(index.active);
            EXPECT_EQ(index.descending, server.at("DESCENDING") == "1");
            EXPECT_EQ(index.unique, server.at("UNIQ") == "1");
            EXPECT_EQ(index.segments.size(), std::stoul(server.at("SEGMENTS")));

            // A record number can carry more than one leaf entry once its keys were updated, so
            // every entry is kept and the search below accepts any of them.
            std::multimap<std::uint64_t, std::vector<std::uint8_t>> entries;
            std::vector<std::uint8_t> previous;
            bool ordered = true;
            const IndexTreeCheck walk =
                CheckIndexTree(reading.file, reading.pageSize, pages.relation, index, [&](IndexEntry&& entry) {
                    // ordered stays false after the first key that sorts below its predecessor;
                    // previous starts empty, so the first key always passes. Descending indexes
                    // skip this check.
                    ordered = ordered && (index.descending || previous <= entry.key);
                    previous = entry.key;
                    entries.emplace(entry.recordNumber, std::move(entry.key));
                });
            ASSERT_TRUE(walk.outcome.complete) << walk.outcome.fault << " (page " << walk.outcome.faultPage << ")";
            EXPECT_TRUE(ordered) << "leaf keys in byte order";
            // The leaf walk can hold more entries than the server returns rows, for example stale
            // entries from updated keys, so only a lower bound is checked.
            EXPECT_GE(entries.size(), rows.size());
            std::vector<std::uint8_t> buffer;
            // The root page's level is collected over all indexes for the depth check after the
            // loop.
            levels.insert(ReadBtreePageHeader(*reading.file.ReadPage(index.rootPage, reading.pageSize, buffer))->level);

            std::size_t checked = 0;
            for (const auto& [record, id] : rows) {
                const auto values = pages.values.find(record);
                ASSERT_NE(values, pages.values.end()) << "record " << record << " not read from the pages";
                // Field 0 is the id column, so this confirms the page row and the server row are
                // the same record before its key is compared.
                ASSERT_EQ(IntegerField(values->second, 0), id) << "record " << record;
                // The key is rebuilt from the values read from the pages and must equal, byte for
                // byte, one of the entries the server wrote for that record.
                const auto key = IndexKeyOf(index, values->second);
                ASSERT_TRUE(key.has_value()) << "id " << id;
                const auto [first, last] = entries.equal_range(record);
                bool found = false;
                for (auto at = first; at != last; ++at) found = found || at->second == *key;
                ASSERT_TRUE(found) << "id " << id << ": " << std::distance(first, last) << " entries for record "
                                   << record << ", none with the key computed";
                ++checked;
            }
            // Every server row was compared against this index.
            EXPECT_EQ(checked, rows.size());
        }
        // A root at level 2 or 3 in some index is taken as a tree of at least three levels, which
        // p_largo's wide keys are meant to produce at 4 KB.
        EXPECT_TRUE(levels.count(2) || levels.count(3)) << "a tree of three levels at least";
    }
}

}  // namespace
