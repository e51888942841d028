// RDB$RELATIONS rows of files the real server made, lost to garbage and rebuilt on a copy: the
// server then attaches the copy and its backup runs with no error and carries every row.
#include "CatalogueRows.h"
#include "FileReading.h"
#include "PageWrites.h"
#include "PointerPages.h"
#include "PrivateServer.h"

#include <gtest/gtest.h>

#include <set>
#include <variant>

namespace {

// Each test reaches the running server through the inherited server(); the fixture adds nothing of
// its own.
class CatalogueRowsOnServer : public testserver::RealServerTest {};

TEST_F(CatalogueRowsOnServer, RelationsRowsRebuiltOnTheirDamagedPageLetTheBackupCarryEveryRow) {
    const auto damaged = server().freshPath("reopen-relations");
    // One RDB$RELATIONS page is garbled in a file the server made; `hit` lists the damaged page
    // numbers, and the test relies on exactly one.
    const auto hit = server().createDamagedDatabase(damaged, fbdamage::Kind::RelationsGarbage, 1);
    ASSERT_EQ(hit.size(), 1u);
    const auto unmended = server().freshPath("reopen-relations-unmended");
    // This copy is never mended: its failed backup shows that the damage is real, so a later
    // passing backup is due to the mend.
    server().copyDatabase(damaged, unmended);
    EXPECT_FALSE(server().gbakBackup(unmended, "/dev/null").ok());

    const auto copy = server().freshPath("reopen-relations-copy");
    // The mend is read from and written to a second copy, which leaves `damaged` untouched for
    // both copies.
    server().copyDatabase(damaged, copy);
    const auto results = reopen::MendCatalogueRows(reopentest::OpenReading(copy));
    ASSERT_EQ(results.size(), 1u);
    const auto* mend = std::get_if<reopen::Mend>(&results[0]);
    // When the single result is a refusal rather than a Mend, its reason is printed.
    ASSERT_TRUE(mend) << std::get<reopen::MendRefused>(results[0]).why;
    std::set<std::uint32_t> written;
    // Only the pages the mend writes are gathered. Other pages, such as the page holding a row's
    // head, may be written too, so the check is inclusion, not equality.
    for (const auto& write : mend->writes) written.insert(write.page);
    EXPECT_TRUE(written.count(hit[0])) << mend->what;
    reopentest::WritePages(copy, mend->writes);
    // Running the mend again on the written copy must find nothing, which shows that the writes
    // left no row still missing.
    EXPECT_TRUE(reopen::MendCatalogueRows(reopentest::OpenReading(copy)).empty());

    const auto backup = server().gbakBackup(copy, "/dev/null");
    EXPECT_TRUE(backup.ok()) << backup.output;
    // Every table must come back with the row count of a healthy file, not merely let the backup
    // finish.
    EXPECT_EQ(server().countRows(copy), testserver::PrivateServer::healthyRowCounts());
}

TEST_F(CatalogueRowsOnServer, FormatsRowsRebuiltFromTheirDescriptorsLetTheBackupCarryEveryRow) {
    const auto damaged = server().freshPath("reopen-formats");
    server().createHealthyDatabase(damaged);
    fbdamage::DamageOptions options;
    options.kind = fbdamage::Kind::RelationsGarbage;
    options.relation = 8;  // RDB$FORMATS
    // The damage is applied directly so that a relation other than the default can be chosen.
    const auto hit = fbdamage::damage(damaged, options);
    ASSERT_EQ(hit.size(), 1u);
    const auto unmended = server().freshPath("reopen-formats-unmended");
    server().copyDatabase(damaged, unmended);
    EXPECT_FALSE(server().gbakBackup(unmended, "/dev/null").ok());

    const auto copy = server().freshPath("reopen-formats-copy");
    server().copyDatabase(damaged, copy);
    const auto results = reopen::MendCatalogueRows(reopentest::OpenReading(copy));
    ASSERT_EQ(results.size(), 1u);
    const auto* mend = std::get_if<reopen::Mend>(&results[0]);
    ASSERT_TRUE(mend) << std::get<reopen::MendRefused>(results[0]).why;
    EXPECT_EQ(mend->kind, reopen::MendKind::FormatRows);
    // Format rows are rebuilt on the damaged page alone: exactly one write, at hit[0].
    ASSERT_EQ(mend->writes.size(), 1u);
    EXPECT_EQ(mend->writes[0].page, hit[0]);
    reopentest::WritePages(copy, mend->writes);
    EXPECT_TRUE(reopen::MendCatalogueRows(reopentest::OpenReading(copy)).empty());

    const auto backup = server().gbakBackup(copy, "/dev/null");
    EXPECT_TRUE(backup.ok()) << backup.output;
    EXPECT_EQ(server().countRows(copy), testserver::PrivateServer::healthyRowCounts());
}

// Files the server made, healthy, of several page sizes and with tables enough for RDB$RELATIONS
// to take several pages: neither mend finds anything to write.
TEST_F(CatalogueRowsOnServer, AHealthyFileNeedsNoMend) {
    for (const unsigned pageSize : {4096u, 8192u}) {
        SCOPED_TRACE(pageSize);
        const auto made = server().freshPath("reopen-healthy");
        fbdamage::SampleLayout layout;
        layout.pageSize = pageSize;
        server().createHealthyDatabase(made, layout);
        // Read as the damaged files are, from a copy the server never held open.
        const auto path = server().freshPath("reopen-healthy-copy");
        server().copyDatabase(made, path);
        const auto reading = reopentest::OpenReading(path);
        auto results = reopen::MendPointerPages(reading);
        // One reading feeds both mends, and their results are pooled so that any finding from
        // either one is reported.
        for (auto& result : reopen::MendCatalogueRows(reading)) results.push_back(std::move(result));
        for (const auto& result : results) {
            // On a healthy file every result is a failure: a Mend prints what it would write, and
            // a refusal prints why.
            if (const auto* mend = std::get_if<reopen::Mend>(&result))
                ADD_FAILURE() << mend->what;
            else
                ADD_FAILURE() << std::get<reopen::MendRefused>(result).why;
        }
    }
}

}  // namespace
