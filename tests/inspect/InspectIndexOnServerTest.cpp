// tovanel-cli inspect on copies whose index pages are damaged: garbage over a table's index root
// page, over the nodes of leaf b-tree pages, and a leaf's right sibling link pointing at another
// leaf (each page well formed on its own). Each is listed under "Índices com problemas", named in
// the JSON's "index_problems", and the exit status is 1; a healthy file lists none and exits 0.
// The file is left byte for byte as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <variant>

#include "BtreePage.h"
#include "CliProcess.h"
#include "FbDamage.h"
#include "FileReading.h"
#include "IndexRootPage.h"
#include "InspectRun.h"
#include "PrivateServer.h"

namespace {

using nlohmann::json;

// Index root rows of relations below this number are skipped; of the rest, the lowest relation is
// taken.
constexpr std::uint16_t kFirstUserRelation = 128;

class InspectIndexes : public inspecttest::InspectCliTest {
protected:
    // The whole file is read into a string so it can be compared byte for byte before and after
    // the inspection.
    static std::string Bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // The first user table's index root page, and the leaf pages of its first index in order.
    struct IndexPages {
        std::uint16_t relation = 0;
        std::uint32_t root = 0;
        std::vector<std::uint32_t> leaves;
    };
    // The pages rows give the index root page of the lowest user relation, its first index
    // description gives that index's top page, the first child is followed down to level 0, and
    // the right sibling links then run along the leaves until a link of 0.
    static IndexPages PagesOf(const std::filesystem::path& path) {
        auto opened = ondisk::OpenFileReading(path);
        auto& reading = std::get<ondisk::FileReading>(opened);
        IndexPages found;
        for (const ondisk::PagesRow& row : reading.pagesRows)
            if (row.type == ondisk::kPagesRowIndexRoot && row.relation >= kFirstUserRelation &&
                (found.relation == 0 || row.relation < found.relation)) {
                found.relation = row.relation;
                found.root = row.page;
            }
        std::vector<std::uint8_t> buffer;
        auto root = ondisk::ReadIndexRoot(*reading.file.ReadPage(found.root, reading.pageSize, buffer), found.relation);
        std::uint32_t page = std::get<std::vector<ondisk::IndexDescription>>(root).at(0).rootPage;
        // Down the first child of each level, then along the leaves.
        for (;;) {
            const auto read = ondisk::ReadBtreePage(*reading.file.ReadPage(page, reading.pageSize, buffer));
            if (read.header.level == 0) break;
            page = read.nodes.at(0).childPage;
        }
        for (; page != 0;
             page = ondisk::ReadBtreePage(*reading.file.ReadPage(page, reading.pageSize, buffer)).header.rightSibling)
            found.leaves.push_back(page);
        return found;
    }

    static void Overwrite(const std::filesystem::path& path, std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
        // Opening with both in and out writes in place without truncating, so everything outside
        // the written range stays as it was.
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(at));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(InspectIndexes, DamagedIndexPagesAreListedAndTheExitStatusSaysSo) {
    const auto healthy = server().freshPath("inspect-index-healthy");
    server().createHealthyDatabase(healthy);
    // More rows, so the first table's first index has several leaves.
    ASSERT_TRUE(server()
                    .isql(healthy,
                          "set term ^;\nexecute block as declare i integer = 100000; begin while (i < 104000) do "
                          "begin insert into clientes (id, nome, cidade) values (:i, 'nome ' || :i, 'cidade'); "
                          "i = i + 1; end end^\nset term ;^\ncommit;\n")
                    .ok());
    // The healthy file is the baseline: exit 0, an empty index_problems array and no "Índices com
    // problemas" heading.
    const Run sound = Inspect(healthy);
    EXPECT_EQ(sound.result.exitCode, 0) << sound.result.out;
    ASSERT_TRUE(sound.report["index_problems"].is_array()) << sound.report.dump();
    EXPECT_TRUE(sound.report["index_problems"].empty()) << sound.report["index_problems"].dump();
    EXPECT_EQ(sound.result.out.find("Índices com problemas"), std::string::npos) << sound.result.out;

    const IndexPages pages = PagesOf(healthy);
    ASSERT_GE(pages.leaves.size(), 3u);
    // Every byte offset below is a page number times this size, plus an offset within that page.
    const std::uint32_t pageSize = 4096;

    struct Case {
        const char* name;
        // Each damage returns the pages it touched, and the test then looks for a reported problem
        // on one of them.
        std::function<std::vector<std::uint32_t>(const std::filesystem::path&)> damage;  // the pages it hit
        const char* fault;
    };
    const Case cases[] = {
        {"garbage over the index root page, its page header kept",
         [&](const std::filesystem::path& path) {
             // Garbage covers the page from byte 16 to its end, so the first 16 bytes, the page
             // header, stay as they were.
             std::vector<std::uint8_t> garbage(pageSize - 16);
             std::uint32_t state = 7;
             // A fixed seed of 7 makes the garbage the same on every run; each byte is taken from
             // bits 16 to 23 of the new state.
             for (auto& byte : garbage) byte = static_cast<std::uint8_t>((state = state * 1103515245 + 12345) >> 16);
             Overwrite(path, std::uint64_t{pages.root} * pageSize + 16, garbage);
             return std::vector<std::uint32_t>{pages.root};
         },
         nullptr},
        {"garbage over leaf b-tree pages' nodes",
         [&](const std::filesystem::path& path) {
             // The returned list names the pages that fbdamage changed.
             return fbdamage::damage(path, {fbdamage::Kind::BTree, 2, pages.relation, 5});
         },
         nullptr},
        {"a leaf's right sibling link skipping a leaf",
         [&](const std::filesystem::path& path) {
             const std::uint32_t skipped = pages.leaves[2];
             // The page number of leaves[2] is written low byte first at offset 16 of leaves[0],
             // over its right sibling link, so the chain skips leaves[1].
             Overwrite(path, std::uint64_t{pages.leaves[0]} * pageSize + 16,
                       {static_cast<std::uint8_t>(skipped), static_cast<std::uint8_t>(skipped >> 8),
                        static_cast<std::uint8_t>(skipped >> 16), static_cast<std::uint8_t>(skipped >> 24)});
             return std::vector<std::uint32_t>{skipped};
         },
         "ChildDiffers"},
    };
    // Each case works on a fresh copy of the healthy file, so the damage of one case never carries
    // into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = server().freshPath("inspect-index-damaged");
        server().copyDatabase(healthy, path);
        const std::vector<std::uint32_t> hit = c.damage(path);
        ASSERT_FALSE(hit.empty());
        const std::string before = Bytes(path);
        const Run run = Inspect(path);
        EXPECT_EQ(Bytes(path), before) << "inspect writes nothing";
        EXPECT_EQ(run.result.exitCode, 1) << run.result.out;
        EXPECT_EQ(run.result.out.find("Nenhum problema foi encontrado"), std::string::npos) << run.result.out;
        EXPECT_NE(run.result.out.find("Índices com problemas"), std::string::npos) << run.result.out;
        const json& problems = run.report["index_problems"];
        // A problem is matched when its relation is the damaged table and its page is one of those
        // the damage hit.
        const auto found = std::find_if(problems.begin(), problems.end(), [&](const json& p) {
            return p["relation"] == pages.relation &&
                   std::find(hit.begin(), hit.end(), p["page"].get<std::uint32_t>()) != hit.end();
        });
        ASSERT_NE(found, problems.end()) << problems.dump();
        // The fault kind is checked only where a case names one.
        if (c.fault) {
            EXPECT_EQ((*found)["fault"], c.fault) << found->dump();
        }
        // The problem's text must also appear in the console output.
        EXPECT_NE(run.result.out.find((*found)["text"].get<std::string>()), std::string::npos) << run.result.out;
    }
}

}  // namespace
