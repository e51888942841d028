// tovanel-cli inspect on copies with a damaged structural page: one line per damaged page saying
// whether the rescue could mend it in its working copy, and the same in the JSON's "structure";
// a healthy file has none. The file itself is left as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "CliProcess.h"
#include "InspectRun.h"
#include "FbDamage.h"
#include "PageSurgery.h"
#include "PrivateServer.h"

namespace {

using nlohmann::json;

class InspectStructure : public inspecttest::InspectCliTest {
protected:
    static std::string Bytes(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(InspectStructure, SaysWhichStructuralPagesAreDamagedAndWhetherTheRescueCanMendThem) {
    const auto healthy = server().freshPath("inspect-structure-healthy");
    server().createHealthyDatabase(healthy);
    const Run sound = Inspect(healthy);
    ASSERT_TRUE(sound.report["structure"].is_array()) << sound.report.dump();
    EXPECT_TRUE(sound.report["structure"].empty()) << sound.report["structure"].dump();
    EXPECT_EQ(sound.result.out.find("Página estrutural danificada"), std::string::npos) << sound.result.out;

    const struct {
        fbdamage::Kind kind;
        const char* mendKind;
        bool mendable;
    } cases[] = {
        {fbdamage::Kind::HeaderPageGarbage, "Header", true},
        {fbdamage::Kind::HeaderPageZero, "Header", true},
        {fbdamage::Kind::TransactionInventoryZero, "TransactionInventory", true},
        {fbdamage::Kind::PageInventory, "PageInventory", true},
        {fbdamage::Kind::PointerZero, "PointerPage", true},
        {fbdamage::Kind::FormatsGarbage, "FormatRows", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(fbdamage::kindName(c.kind)));
        const auto path = server().freshPath("inspect-structure-damaged");
        server().copyDatabase(healthy, path);
        ASSERT_FALSE(fbdamage::damage(path, {c.kind, 1, std::nullopt, 11}).empty());
        const std::string before = Bytes(path);
        const Run run = Inspect(path);
        EXPECT_EQ(Bytes(path), before) << "inspect writes nothing";
        const json& structure = run.report["structure"];
        const auto found = std::find_if(structure.begin(), structure.end(),
                                        [&](const json& finding) { return finding["kind"] == c.mendKind; });
        ASSERT_NE(found, structure.end()) << structure.dump();
        EXPECT_EQ((*found)["mendable"], c.mendable) << found->dump();
        const std::string line = "Página estrutural danificada: " + (*found)["what"].get<std::string>() +
                                 (c.mendable ? "; o resgate pode repará-la" : "; o resgate não pode repará-la");
        EXPECT_NE(run.result.out.find(line), std::string::npos) << run.result.out;
    }
}

// Garbage over the transaction inventory: the rescue rewrites it in its working copy with every
// transaction up to the next committed, so the rows a rescue would carry are every row of the
// file, as for the file before the damage (read as it stood, the garbage made them 0).
TEST_F(InspectStructure, RowsARescueWouldCarryAreCountedAsItReadsTheMendedInventory) {
    const auto healthy = server().freshPath("inspect-structure-tip-healthy");
    server().createHealthyDatabase(healthy);
    const auto damaged = server().freshPath("inspect-structure-tip");
    server().copyDatabase(healthy, damaged);
    ASSERT_FALSE(fbdamage::damage(damaged, {fbdamage::Kind::TransactionInventory, 1, std::nullopt, 11}).empty());
    const json before = Inspect(healthy).report;
    const json after = Inspect(damaged).report;

    std::size_t userTables = 0;
    for (const json& table : before["tables"]) {
        if (table["system"].get<bool>()) continue;
        ++userTables;
        const auto same = std::find_if(after["tables"].begin(), after["tables"].end(),
                                       [&](const json& other) { return other["name"] == table["name"]; });
        ASSERT_NE(same, after["tables"].end()) << table["name"];
        EXPECT_GT(table["rows_readable"].get<std::uint64_t>(), 0u) << table.dump();
        EXPECT_EQ((*same)["rows_readable"], table["rows_readable"]) << same->dump();
    }
    EXPECT_EQ(userTables, 3u) << before["tables"].dump();
}

// Garbage over the generator page past its header: the type and number the server looks at stay,
// so its validation finds nothing, yet every generator's value on it is garbage. The diagnosis
// lists the page and exits 1; so does the verification (with --no-repair), which words it as the
// diagnosis does, and neither changes a byte of the file.
TEST_F(InspectStructure, GarbageOverTheGeneratorPageIsListedByTheDiagnosisAndTheVerification) {
    const auto path = server().freshPath("inspect-generator-page");
    server().createHealthyDatabase(path);
    std::uint32_t generatorPage = 0;
    for (const auto& info : fbdamage::DatabaseFile(path).pages())
        if (info.type == fbdamage::PageType::Generator) generatorPage = info.number;
    ASSERT_NE(generatorPage, 0u) << "every database has its system generators' page";
    const Run sound = Inspect(path);
    EXPECT_EQ(sound.result.exitCode, 0) << sound.result.out;

    ondisktest::GarbageAfterPageHeader(path, generatorPage, 5);
    const std::string before = Bytes(path);
    const std::string page = "Página " + std::to_string(generatorPage) + ": página de geradores que traz a sequência ";
    const Run run = Inspect(path);
    EXPECT_EQ(Bytes(path), before) << "inspect writes nothing";
    EXPECT_EQ(run.result.exitCode, 1) << run.result.out << run.result.err;
    EXPECT_NE(run.result.out.find("    " + page), std::string::npos) << run.result.out;
    EXPECT_NE(run.result.out.find("mas RDB$PAGES a lista como a 0: há lixo sobre a página"), std::string::npos)
        << run.result.out;
    EXPECT_EQ(run.result.out.find("Nenhum problema foi encontrado nas páginas do arquivo."), std::string::npos);
    const json& problems = run.report["problem_pages"];
    const auto problem =
        std::find_if(problems.begin(), problems.end(), [&](const json& p) { return p["page"] == generatorPage; });
    ASSERT_NE(problem, problems.end()) << problems.dump();
    EXPECT_EQ((*problem)["problem"], "GeneratorSequenceWrong") << problem->dump();

    clitest::CliLaunch launch;
    launch.args = {"verify", "--yes", "--no-repair", path.string()};
    const clitest::CliResult verify = clitest::CliProcess(launch).finish();
    EXPECT_EQ(Bytes(path), before) << "the verification works on a copy";
    EXPECT_EQ(verify.exitCode, 1) << verify.out << verify.err;
    EXPECT_NE(verify.out.find("Página estrutural danificada: página " + std::to_string(generatorPage) +
                              ": página de geradores que traz a sequência "),
              std::string::npos)
        << verify.out;
}

}  // namespace
