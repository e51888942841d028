// The page reader on files the real server made: healthy files of 4 and 8 KB pages and several
// sizes pass the structure check, and their data pages hold exactly the rows the server counts.
#include "PageMap.h"
#include "PrivateServer.h"
#include "StructureCheck.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using namespace ondisk;

class OnDiskOnServer : public testserver::RealServerTest {};

// A database of `tables` tables with `rows` rows each (text of about `width` bytes), some rows
// updated and some deleted (rows wider than a page are split over pages), made by the server at `pageSize`.
void MakeDatabase(testserver::PrivateServer& server, const std::filesystem::path& path, unsigned pageSize, int tables,
                  int rows, int width) {
    std::string script = "create database '" + testserver::PrivateServer::remote(path) + "' user '" + server.user() +
                         "' password '" + server.password() + "' page_size " + std::to_string(pageSize) + ";\n";
    for (int t = 0; t < tables; ++t) {
        const std::string name = "T" + std::to_string(t);
        script += "create table " + name + " (id integer not null primary key, s varchar(" + std::to_string(width) +
                  "));\ncommit;\n";
        script += "set term ^;\nexecute block as declare i integer = 0; begin while (i < " + std::to_string(rows) +
                  ") do begin insert into " + name + " values (:i, rpad('x', " + std::to_string(width) +
                  ", cast(:i as varchar(10)))); i = i + 1; end end^\nset term ;^\ncommit;\n";
        script += "update " + name + " set s = 'changed' where mod(id, 7) = 0;\ncommit;\n";
        script += "delete from " + name + " where mod(id, 11) = 0;\ncommit;\n";
    }
    const auto result = testserver::runCommand({"isql-fb", "-q", "-b"}, script);
    ASSERT_TRUE(result.ok()) << result.output;
}

TEST_F(OnDiskOnServer, HealthyFilesOfEveryShapePassAndTheirPagesHoldTheRowsTheServerCounts) {
    struct Shape {
        unsigned pageSize;
        int tables, rows, width;
    };
    for (const Shape shape : {Shape{4096, 1, 10, 10}, Shape{4096, 3, 3000, 60}, Shape{8192, 2, 2000, 200},
                              Shape{8192, 1, 1500, 2000}, Shape{16384, 1, 500, 30}, Shape{4096, 1, 300, 6000}}) {
        SCOPED_TRACE(std::to_string(shape.pageSize) + " x " + std::to_string(shape.rows));
        const auto path = server().freshPath("ondisk-healthy");
        MakeDatabase(server(), path, shape.pageSize, shape.tables, shape.rows, shape.width);
        const auto verdict = CheckStructure(path);
        EXPECT_EQ(verdict.outcome, StructureOutcome::Sound)
            << FaultName(verdict.fault) << " page " << verdict.page << " value " << verdict.value;
        EXPECT_EQ(verdict.pageSize, shape.pageSize);

        auto opened = PageFile::Open(path);
        ASSERT_TRUE(std::holds_alternative<PageFile>(opened));
        const auto map = ReadPageMap(std::get<PageFile>(opened), shape.pageSize);
        ASSERT_TRUE(map);
        EXPECT_TRUE(map->inventoryRead);
        EXPECT_TRUE(map->transactionsRead);
        const auto counts = server().countRows(path);
        for (int t = 0; t < shape.tables; ++t) {
            const long long expected = counts.at("T" + std::to_string(t));
            const std::uint16_t relation = static_cast<std::uint16_t>(kFirstUserRelation + t);
            ASSERT_TRUE(map->relations.count(relation)) << relation;
            EXPECT_EQ(map->relations.at(relation).primaryRecords, static_cast<std::uint64_t>(expected)) << relation;
            EXPECT_EQ(map->relations.at(relation).badLines, 0u);
            std::uint64_t perPage = 0;
            for (const auto& [sequence, rows] : map->relations.at(relation).primaryRecordsBySequence) perPage += rows;
            EXPECT_EQ(perPage, map->relations.at(relation).primaryRecords) << relation;
            EXPECT_EQ(map->relations.at(relation).uncertainRecords, 0u);
        }
    }
}

// Past 32,544 pages of 4 KB the file has a second page inventory, on the last page of the first
// range: a file that size passes, and its rows are all counted.
TEST_F(OnDiskOnServer, AFileOfTwoInventoryRangesPasses) {
    const auto path = server().freshPath("ondisk-two-ranges");
    server().createLargeDatabase(path, 33000);
    const auto verdict = CheckStructure(path);
    EXPECT_EQ(verdict.outcome, StructureOutcome::Sound)
        << FaultName(verdict.fault) << " page " << verdict.page << " value " << verdict.value;
    ASSERT_GT(verdict.pageCount, 32544u);
    auto opened = PageFile::Open(path);
    const auto map = ReadPageMap(std::get<PageFile>(opened), 4096);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->pages.at(32543).type, 2);
    EXPECT_EQ(map->relations.at(kFirstUserRelation).primaryRecords, 33000u);
}

TEST_F(OnDiskOnServer, ASampleWithGarbageOverItsRecordsStillPassesTheStructureCheck) {
    // Damage to rows is for the server's validation to find, not a reason to keep it away.
    for (const auto kind :
         {fbdamage::Kind::Records, fbdamage::Kind::BTree, fbdamage::Kind::Count, fbdamage::Kind::ZeroPage}) {
        const auto path = server().freshPath("ondisk-rows");
        server().createDamagedDatabase(path, kind);
        EXPECT_EQ(CheckStructure(path).outcome, StructureOutcome::Sound) << fbdamage::kindName(kind);
    }
}

// The damage tool's structural kinds: garbage over the page inventory and a file cut short are
// kept from the server's validation; damage to transaction inventory and pointer pages is not the
// check's to refuse, and the data pages still hold every row of the table.
TEST_F(OnDiskOnServer, TheDamageToolsStructuralKindsAreJudgedByWhatTheyDoToTheInventory) {
    const auto donor = server().freshPath("ondisk-donor");
    fbdamage::SampleLayout other;
    other.portugueseText = true;
    server().createHealthyDatabase(donor, other);
    struct Case {
        fbdamage::Kind kind;
        StructureOutcome outcome;
        StructureFault fault;
    };
    using enum fbdamage::Kind;
    for (const Case c : {Case{PageInventory, StructureOutcome::Damaged, StructureFault::None},
                         Case{Truncate, StructureOutcome::Damaged, StructureFault::InventoryPastEnd},
                         Case{TransactionInventory, StructureOutcome::Sound, StructureFault::None},
                         Case{PointerGarbage, StructureOutcome::Sound, StructureFault::None},
                         Case{PointerZero, StructureOutcome::Sound, StructureFault::None},
                         Case{ForeignPointer, StructureOutcome::Sound, StructureFault::None}}) {
        SCOPED_TRACE(std::string(fbdamage::kindName(c.kind)));
        const auto path = server().freshPath("ondisk-structural");
        server().createHealthyDatabase(path);
        fbdamage::damage(path, {c.kind, 1, std::nullopt, 5}, donor);
        const auto verdict = CheckStructure(path);
        EXPECT_EQ(verdict.outcome, c.outcome) << FaultName(verdict.fault) << " page " << verdict.page;
        if (c.outcome == StructureOutcome::Damaged && c.fault != StructureFault::None) {
            EXPECT_EQ(verdict.fault, c.fault);
        }
        if (c.kind == PageInventory) {
            EXPECT_EQ(verdict.page, 1u);
        }
        if (c.outcome != StructureOutcome::Sound) continue;
        auto opened = PageFile::Open(path);
        const auto map = ReadPageMap(std::get<PageFile>(opened), 4096);
        ASSERT_TRUE(map);
        EXPECT_EQ(map->relations.at(kFirstUserRelation).primaryRecords, 3000u) << "CLIENTES' data pages are whole";
    }
}

}  // namespace
