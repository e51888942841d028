// Rescues of a table with a history (rows inserted, a third updated, a fifth deleted and collected)
// whose data page's line index is garbage: the page search finds old record bytes in the page's
// free space besides the live records, and only what the primary key's index confirms comes back.
// Judged by every value of every row against what the server returned from the undamaged file:
// no deleted row comes back, no row holds an older version's values, a row whose bytes are gone is
// named by its key, and each table's ledger adds up (records on the pages = saved + quarantined +
// lost), with the rescue's losses said whenever a record is missing. The diagnosis's estimate
// follows the same rules, and it lists the catalogue's empty table too.

#include <nlohmann/json.hpp>

#include <cstring>

#include "CatalogueReader.h"
#include "FileReading.h"
#include "Inspection.h"
#include "RescueFixture.h"
#include "RowValues.h"
#include "TableReader.h"

namespace tovanel::testing {
namespace {

constexpr std::uint16_t kHistory = 128;  // HIST, the first user table

std::string HistoryScript(const fs::path& path, const testserver::PrivateServer& server) {
    return CreateDatabaseStatement(path, server, "page_size 4096") +
           "create table HIST (id integer not null primary key, v varchar(60));\n"
           "create table VAZIA (id integer not null primary key, nome varchar(20));\ncommit;\n"
           "set term ^;\nexecute block as declare i integer = 0; begin while (i < 150) do begin "
           "insert into HIST values (:i, rpad('inicial ' || :i, 40, '.')); i = i + 1; end end^\n"
           "set term ;^\ncommit;\n"
           "update HIST set v = 'atualizado ' || id where mod(id, 3) = 0;\ncommit;\n"
           "delete from HIST where mod(id, 5) = 1;\ncommit;\n"
           // The server collects the deleted rows' versions as it reads past them.
           "select count(*) from HIST;\ncommit;\n";
}

std::map<std::string, std::string> RowsOf(const testserver::PrivateServer& server, const fs::path& database) {
    std::map<std::string, std::string> rows;
    for (const auto& row : server.selectRows(database, "select id, v from HIST;")) rows[row.at("ID")] = row.at("V");
    return rows;
}

// The id each live line of the healthy file holds, by page and line, read from its pages.
std::map<std::pair<std::uint32_t, std::uint16_t>, std::int32_t> IdsByLine(const fs::path& path) {
    auto opened = ondisk::OpenFileReading(path);
    const auto& reading = std::get<ondisk::FileReading>(opened);
    const auto catalogue = ondisk::ReadCatalogue(reading).catalogue;
    const auto& formats = catalogue.tables.at(kHistory).formats;
    std::map<std::pair<std::uint32_t, std::uint16_t>, std::int32_t> ids;
    ondisk::ReadTable(
        reading.file, reading.pageSize, reading.PagesOf(kHistory), formats, reading.VisibilityOf(),
        [&](ondisk::Row&& row) {
            const auto values =
                ondisk::ValuesInNewestFormat(ondisk::Bytes(row.data), *formats.Find(row.format), formats);
            std::int32_t id = 0;
            std::memcpy(&id, values.at(0).bytes.data(), sizeof id);
            ids[{row.origin.page, row.origin.line}] = id;
        },
        [](ondisk::LostRecord&&) {});
    return ids;
}

struct Damaged {
    fs::path path;
    std::map<std::string, std::string> expected;  // the server's rows of the undamaged file
    std::uint32_t page = 0;                       // whose line index is garbage
    std::optional<std::int32_t> destroyed;        // the row whose record bytes are garbage too
};

class RescueOfAPageWithHistory : public RescueInDirectory {
protected:
    // HIST with its history, the line index of one of its data pages garbage; with `destroy`, the
    // bytes of one live record on that page too.
    Damaged Make(const std::string& stem, bool destroy) {
        Damaged made;
        made.path = server().freshPath(stem);
        const auto created = testserver::runCommand({"isql-fb", "-q", "-b"}, HistoryScript(made.path, server()));
        EXPECT_TRUE(created.ok()) << created.output;
        made.expected = RowsOf(server(), made.path);
        EXPECT_EQ(made.expected.size(), 120u);
        const auto ids = IdsByLine(made.path);
        const std::string healthy = FileBytes(made.path);
        const auto damaged = fbdamage::damage(made.path, {fbdamage::Kind::LineIndex, 1, kHistory, 11});
        EXPECT_EQ(damaged.size(), 1u);
        if (damaged.empty()) return made;
        made.page = damaged.front();
        if (!destroy) return made;
        // The healthy page's line entries are gone with the damage: the healthy file's bytes say
        // where the victim's record lies.
        const auto victim = std::find_if(ids.begin(), ids.end(), [&](const auto& entry) {
            return entry.first.first == made.page && entry.first.second > 2;
        });
        EXPECT_NE(victim, ids.end());
        if (victim == ids.end()) return made;
        made.destroyed = victim->second;
        const std::size_t at = std::size_t{made.page} * 4096 + 24 + 4 * std::size_t{victim->first.second};
        const auto u16 = [&](std::size_t offset) {
            return static_cast<std::uint16_t>(static_cast<std::uint8_t>(healthy[offset]) |
                                              static_cast<std::uint8_t>(healthy[offset + 1]) << 8);
        };
        const fbdamage::DatabaseFile file(made.path);
        auto page = file.readPage(made.page);
        std::fill_n(page.begin() + u16(at), u16(at + 2), std::uint8_t{0xEE});
        file.writePage(made.page, page);
        return made;
    }
};

// The new table's rows, by id; every one must be the original's row with the same values.
std::map<std::string, std::string> Carried(const testserver::PrivateServer& server, const fs::path& target) {
    return RowsOf(server, target);
}

void ExpectLedgerAddsUp(const TableRescue& table, const std::string& log) {
    ASSERT_TRUE(table.recordsOnPages) << log;
    EXPECT_EQ(*table.recordsOnPages, table.rowsSaved + table.QuarantinedRows() + table.RecordsLost()) << log;
    EXPECT_EQ(table.recordsMissing, 0u) << log;
}

TEST_F(RescueOfAPageWithHistory, OnlyLiveCurrentRowsComeBackAndTheLedgerAddsUp) {
    const Damaged damaged = Make("historia", false);
    ASSERT_NE(damaged.page, 0u);
    const fs::path target = directory / "historia_RESGATE.FDB";
    const auto [report, log] = RescueLogged(RequestFor(damaged.path, target, server()));
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    const auto table =
        std::find_if(report.tables.begin(), report.tables.end(), [](const TableRescue& t) { return t.name == "HIST"; });
    ASSERT_NE(table, report.tables.end()) << log;
    EXPECT_EQ(table->carriedBy, CarriedBy::Pages) << log;

    const auto carried = Carried(server(), target);
    for (const auto& [id, value] : carried) {
        const auto original = damaged.expected.find(id);
        ASSERT_NE(original, damaged.expected.end()) << "a row the original does not hold came back: " << id << "\n"
                                                    << log;
        EXPECT_EQ(value, original->second) << "row " << id << " holds another version's values\n" << log;
    }
    ExpectLedgerAddsUp(*table, log);
    std::uint64_t missing = 0;
    for (const auto& [id, value] : damaged.expected) {
        if (carried.count(id) > 0) continue;
        ++missing;
        EXPECT_NE(std::find(table->lostKeys.begin(), table->lostKeys.end(), "ID = " + id), table->lostKeys.end())
            << "row " << id << " is missing and not named\n"
            << log;
    }
    EXPECT_EQ(table->RecordsLost(), missing) << log;
    EXPECT_EQ(report.WithLosses(), missing > 0) << log;
    // The primary key's index names every live row: each comes back from the page's own bytes.
    EXPECT_EQ(missing, 0u) << log;
    EXPECT_GT(table->rowsFoundBySearch, 0u) << log;

    // The diagnosis of the same damaged file carries what the rescue carried, and names the empty table.
    const Inspection inspection = InspectFile(damaged.path.string());
    const auto inspected = std::find_if(inspection.tables.begin(), inspection.tables.end(),
                                        [](const TableInspection& t) { return t.name == "HIST"; });
    ASSERT_NE(inspected, inspection.tables.end());
    ASSERT_TRUE(inspected->carried);
    EXPECT_EQ(inspected->carried->rowsReadable, table->rowsSaved + table->QuarantinedRows()) << log;
    EXPECT_EQ(inspected->carried->recordsLost, table->RecordsLost()) << log;
    EXPECT_EQ(inspected->carried->candidatesRefused, table->CandidatesQuarantined()) << log;
    const bool emptyListed = std::any_of(
        inspection.tables.begin(), inspection.tables.end(),
        [](const TableInspection& t) { return t.name == "VAZIA" && t.carried && t.carried->rowsReadable == 0; });
    EXPECT_TRUE(emptyListed);
}

TEST_F(RescueOfAPageWithHistory, ALostRowTheIndexNamesIsReportedByItsKeyAndTheRescueHasLosses) {
    const Damaged damaged = Make("historia_perdida", true);
    ASSERT_TRUE(damaged.destroyed);
    const fs::path target = directory / "historia_perdida_RESGATE.FDB";
    const auto [report, log] = RescueLogged(RequestFor(damaged.path, target, server()));
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    const auto table =
        std::find_if(report.tables.begin(), report.tables.end(), [](const TableRescue& t) { return t.name == "HIST"; });
    ASSERT_NE(table, report.tables.end()) << log;

    const auto carried = Carried(server(), target);
    const std::string lostId = std::to_string(*damaged.destroyed);
    EXPECT_EQ(carried.count(lostId), 0u) << log;
    for (const auto& [id, value] : carried) EXPECT_EQ(value, damaged.expected.at(id)) << id << "\n" << log;
    ExpectLedgerAddsUp(*table, log);
    EXPECT_GE(table->RecordsLost(), 1u) << log;
    EXPECT_NE(std::find(table->lostKeys.begin(), table->lostKeys.end(), "ID = " + lostId), table->lostKeys.end())
        << log;
    EXPECT_NE(log.find("registro perdido: ID = " + lostId), std::string::npos) << log;
    EXPECT_TRUE(report.WithLosses()) << log;
    const auto json = nlohmann::json::parse(ReportJson(report));
    EXPECT_TRUE(json.at("with_losses").get<bool>());
    for (const auto& entry : json.at("tables"))
        if (entry.at("name") == "HIST") {
            EXPECT_EQ(entry.at("records_on_pages").get<std::uint64_t>(),
                      entry.at("rows_saved").get<std::uint64_t>() + entry.at("rows_quarantined").get<std::uint64_t>() +
                          entry.at("records_lost").get<std::uint64_t>());
        }
}

}  // namespace
}  // namespace tovanel::testing
