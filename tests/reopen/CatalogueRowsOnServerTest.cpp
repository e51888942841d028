// RDB$RELATIONS rows of files the real server made, lost to garbage and rebuilt on a copy: the
// server then attaches the copy and its backup runs with no error and carries every row.
#include "CatalogueRows.h"
#include "FileReading.h"
#include "PageWrites.h"
#include "PrivateServer.h"

#include <gtest/gtest.h>

#include <set>
#include <variant>

namespace {

class CatalogueRowsOnServer : public testserver::RealServerTest {};

ondisk::FileReading Open(const std::filesystem::path& path) {
    auto opened = ondisk::OpenFileReading(path);
    if (!std::holds_alternative<ondisk::FileReading>(opened)) throw std::runtime_error("unreadable " + path.string());
    return std::move(std::get<ondisk::FileReading>(opened));
}

TEST_F(CatalogueRowsOnServer, RelationsRowsRebuiltOnTheirDamagedPageLetTheBackupCarryEveryRow) {
    const auto damaged = server().freshPath("reopen-relations");
    const auto hit = server().createDamagedDatabase(damaged, fbdamage::Kind::RelationsGarbage, 1);
    ASSERT_EQ(hit.size(), 1u);
    const auto unmended = server().freshPath("reopen-relations-unmended");
    server().copyDatabase(damaged, unmended);
    EXPECT_FALSE(server().gbakBackup(unmended, "/dev/null").ok());

    const auto copy = server().freshPath("reopen-relations-copy");
    server().copyDatabase(damaged, copy);
    const auto results = reopen::MendCatalogueRows(Open(copy));
    ASSERT_EQ(results.size(), 1u);
    const auto* mend = std::get_if<reopen::Mend>(&results[0]);
    ASSERT_TRUE(mend) << std::get<reopen::MendRefused>(results[0]).why;
    std::set<std::uint32_t> written;
    for (const auto& write : mend->writes) written.insert(write.page);
    EXPECT_TRUE(written.count(hit[0])) << mend->what;
    reopentest::WritePages(copy, mend->writes);
    EXPECT_TRUE(reopen::MendCatalogueRows(Open(copy)).empty());

    const auto backup = server().gbakBackup(copy, "/dev/null");
    EXPECT_TRUE(backup.ok()) << backup.output;
    EXPECT_EQ(server().countRows(copy), testserver::PrivateServer::healthyRowCounts());
}

}  // namespace
