// Pointer pages of files the real server made, damaged and mended on a copy: the server then
// attaches the copy and its backup runs with no error and carries every row.
#include "FileReading.h"
#include "PageSurgery.h"
#include "PageWrites.h"
#include "PointerPages.h"
#include "PrivateServer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <variant>

namespace {

class PointerPagesOnServer : public testserver::RealServerTest {};

std::vector<char> Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// RDB$PAGES' own pointer page, as the header names it.
std::uint32_t PagesPointerOf(const std::filesystem::path& path) {
    const auto reading = reopentest::OpenReading(path);
    if (!reading.headerSound || !reading.header) throw std::runtime_error("no sound header in " + path.string());
    return reading.header->firstPagesPointer;
}

struct DamageCase {
    std::string name;
    std::function<void(testserver::PrivateServer&, const std::filesystem::path&)> damage;
    std::size_t mends;  // relations whose chain is rewritten
};

TEST_F(PointerPagesOnServer, AMendedCopyAttachesAndBacksUpEveryRow) {
    const std::vector<DamageCase> cases{
        {"two tables' pointer pages zeroed",
         [](testserver::PrivateServer& s, const std::filesystem::path& p) {
             s.createDamagedDatabase(p, fbdamage::Kind::PointerZero, 2);
         },
         2},
        {"two tables' pointer page slots garbled",
         [](testserver::PrivateServer& s, const std::filesystem::path& p) {
             s.createDamagedDatabase(p, fbdamage::Kind::PointerGarbage, 2);
         },
         2},
        {"RDB$PAGES' pointer page garbled",
         [](testserver::PrivateServer& s, const std::filesystem::path& p) {
             s.createHealthyDatabase(p);
             ondisktest::GarbageAfterPageHeader(p, PagesPointerOf(p), 7);
         },
         1},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto damaged = server().freshPath("reopen-pointer");
        c.damage(server(), damaged);
        const auto before = Contents(damaged);
        const auto copy = server().freshPath("reopen-pointer-copy");
        server().copyDatabase(damaged, copy);

        // The fixture shows the fault: the server's backup of the damaged file does not carry it whole.
        const auto unmended = server().freshPath("reopen-pointer-unmended");
        server().copyDatabase(damaged, unmended);
        EXPECT_FALSE(server().gbakBackup(unmended, "/dev/null").ok());

        const auto results = reopen::MendPointerPages(reopentest::OpenReading(copy));
        ASSERT_EQ(results.size(), c.mends);
        for (const auto& result : results)
            ASSERT_TRUE(std::holds_alternative<reopen::Mend>(result)) << std::get<reopen::MendRefused>(result).why;
        reopentest::WritePages(copy, reopentest::WritesOf(results));
        EXPECT_TRUE(reopen::MendPointerPages(reopentest::OpenReading(copy)).empty());

        const auto backup = server().gbakBackup(copy, "/dev/null");
        EXPECT_TRUE(backup.ok()) << backup.output;
        EXPECT_EQ(server().countRows(copy), testserver::PrivateServer::healthyRowCounts());
        const auto validation = server().validate(copy);
        EXPECT_TRUE(validation.ok()) << validation.output;
        EXPECT_EQ(Contents(damaged), before);  // the damaged file itself was only read
    }
}

}  // namespace
