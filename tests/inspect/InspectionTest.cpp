// The diagnosis on small images built byte by byte: what a sound file shows, a damaged page named
// with its reason, a zeroed header whose page size the pages still give, and every way a file
// cannot be read as a Firebird 3 database, each with its own words; the JSON holds the same facts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <random>

#include "FakeUiPort.h"
#include "Inspection.h"
#include "InspectionReport.h"
#include "TestImage.h"

namespace tovanel {
namespace {

using namespace ondisktest;
namespace fs = std::filesystem;

// A 1024-byte page, the relation every data page belongs to, and the number of data pages; with
// the header and the page inventory, each healthy image has 2 + 8 = 10 pages.
constexpr std::uint32_t kSize = 1024;
constexpr std::uint16_t kRelation = 130;
constexpr std::uint32_t kDataPages = 8;

// Header, page inventory, eight data pages of relation 130 with two rows each.
Image Healthy() { return HealthyImage(kSize, kDataPages, kRelation, {{40, 0}, {60, 0}}); }

// Ends every line with a newline, so a sought part that ends in a newline matches only at the end
// of a whole line.
std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Returns the first table with that relation id, or nullptr when the diagnosis counted no page of
// it.
const TableInspection* Table(const Inspection& inspection, std::uint16_t relation) {
    for (const TableInspection& table : inspection.tables)
        if (table.relationId == relation) return &table;
    return nullptr;
}

// A healthy image must give its page size, its ODS and its transaction numbers from the header. It
// must count its pages by type and its 16 records, and its log must hold each of these facts.
TEST(Inspection, ASoundFileShowsItsHeaderPagesAndTables) {
    const Inspection found = InspectFile(Healthy().write("sound.fdb"));
    ASSERT_EQ(found.verdict, InspectionVerdict::Sound) << Joined(InspectionLines(found));
    EXPECT_EQ(found.pageSize, kSize);
    EXPECT_TRUE(found.pageSizeFromHeader);
    // Header, page inventory and eight data pages: 2 + 8 = 10.
    EXPECT_EQ(found.pageCount, 2 + kDataPages);
    ASSERT_TRUE(found.ods);
    EXPECT_EQ(*found.ods, (OdsVersion{12, 0}));
    ASSERT_TRUE(found.transactions);
    EXPECT_EQ(found.transactions->next, 42u);
    EXPECT_EQ(found.transactions->oldestInteresting, 10u);
    EXPECT_EQ(found.pagesByType, (std::map<std::uint8_t, std::uint64_t>{{1, 1}, {2, 1}, {5, kDataPages}}));
    EXPECT_TRUE(found.problems.empty());
    const TableInspection* table = Table(found, kRelation);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->dataPages, kDataPages);
    // Two rows on each of the eight data pages: 16 records.
    EXPECT_EQ(table->recordsFound, 2 * kDataPages);
    EXPECT_FALSE(table->System());

    // Parts ending in a newline must end their line; the others need only begin some longer line
    // of the log.
    const std::string log = Joined(InspectionLines(found));
    for (const char* part : {"Tamanho da página: 1024 bytes\n", "Estrutura em disco: ODS 12.0 (Firebird 3)\n",
                             "Transações: próxima 42, mais antiga de interesse 10", "Páginas: 10\n", "    dados: 8\n",
                             "Tabela 130: 8 página(s) de dados, 16 registro(s) encontrado(s), 0",
                             "Nenhum problema foi encontrado nas páginas do arquivo."})
        EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
}

// Each damage made to one page of the healthy image: the verdict, the page named, its reason,
// and the table it belongs to counting it.
TEST(Inspection, ADamagedPageIsNamedWithItsReason) {
    // damage changes one page of a fresh healthy image; page, fault and words are what the single
    // problem found must carry.
    struct Case {
        const char* name;
        std::function<void(Image&)> damage;
        std::uint32_t page;
        ondisk::PageFault fault;
        const char* words;
    };
    // Worked sizes: a line count of 1000 on a 1024-byte page where at most 250 fit; page 5 is
    // zeroed while the inventory marks it in use; page 3 carries 9 where its own number belongs.
    const Case cases[] = {
        {"line count past the page", [](Image& i) { PutU16(i.page(4), 22, 1000); }, 4,
         ondisk::PageFault::LineIndexPastPage,
         "página de dados (tabela 130) cujo índice de linhas, de 1000 linhas, "
         "passa do fim da página (cabem 250)."},
        {"a line past the end", [](Image& i) { PutU16(i.page(6), 24, 1020); }, 6, ondisk::PageFault::LinesOutsidePage,
         "página de dados (tabela 130) com 1 linha(s) apontando para fora da página."},
        {"zeroed", [](Image& i) { i.page(5).assign(kSize, 0); }, 5, ondisk::PageFault::ZeroedInUse,
         "está em uso segundo o inventário de páginas, mas está zerada."},
        {"garbage type", [](Image& i) { i.page(7)[0] = 201; }, 7, ondisk::PageFault::UnknownType,
         "tipo de página desconhecido (201)."},
        {"out of place", [](Image& i) { PutU32(i.page(3), 12, 9); }, 3, ondisk::PageFault::NumberMismatch,
         "dados: traz o número de outra página (9)"},
        {"a record of a transaction not begun", [](Image& i) { PutU32(i.page(8), 984, 5000); }, 8,
         ondisk::PageFault::RecordHeaderImpossible, "cuja linha 0 aponta para um cabeçalho de registro impossível"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new image for each case, so one case's damage never carries into the next.
        Image image = Healthy();
        c.damage(image);
        const Inspection found = InspectFile(image.write("damaged.fdb"));
        EXPECT_EQ(found.verdict, InspectionVerdict::ProblemsFound);
        // Exactly one problem, on the damaged page: the damage must not make any other page fail
        // its checks.
        ASSERT_EQ(found.problems.size(), 1u);
        EXPECT_EQ(found.problems[0].page, c.page);
        EXPECT_EQ(found.problems[0].fault, c.fault);
        const std::string log = Joined(InspectionLines(found));
        // The log names the page in its indented problem list, then gives the reason in words,
        // then the closing line saying problems were found.
        EXPECT_NE(log.find("    Página " + std::to_string(c.page) + ": "), std::string::npos) << log;
        EXPECT_NE(log.find(c.words), std::string::npos) << log;
        EXPECT_NE(log.find("Foram encontrados problemas nas páginas do arquivo"), std::string::npos);
        // Only when the problem names a relation must that table count one page with problems; a
        // problem without a relation skips this check.
        if (found.problems[0].relation) {
            ASSERT_NE(Table(found, kRelation), nullptr);
            EXPECT_EQ(Table(found, kRelation)->pagesWithProblems, 1u);
        }
    }
}

// With page 0 zeroed, the page size must still come out as 1024, found from the pages themselves.
// ODS and transactions are unknown, the structure fault is the header's type, and the rows on the
// data pages are still counted.
TEST(Inspection, AZeroedHeaderStillGivesThePageSizeFromThePages) {
    Image image = Healthy();
    image.page(0).assign(kSize, 0);
    const Inspection found = InspectFile(image.write("zeroed-header.fdb"));
    ASSERT_EQ(found.verdict, InspectionVerdict::ProblemsFound) << Joined(InspectionLines(found));
    EXPECT_EQ(found.pageSize, kSize);
    EXPECT_FALSE(found.pageSizeFromHeader);
    EXPECT_FALSE(found.ods);
    EXPECT_FALSE(found.transactions);
    EXPECT_EQ(found.structure.fault, ondisk::StructureFault::HeaderType);
    ASSERT_NE(Table(found, kRelation), nullptr);
    EXPECT_EQ(Table(found, kRelation)->recordsFound, 2 * kDataPages) << "the rows are still on their pages";
    const std::string log = Joined(InspectionLines(found));
    EXPECT_NE(log.find("Tamanho da página: 1024 bytes (achado pelos números das próprias páginas"), std::string::npos)
        << log;
    EXPECT_NE(log.find("a página 0 não é a página de cabeçalho do BD"), std::string::npos) << log;
}

TEST(Inspection, AFileThatCannotBeReadAsAFirebird3DatabaseSaysWhy) {
    // Every unreadable file is written into one temporary directory, which also serves as the case
    // of a directory given in place of a file.
    const fs::path dir = fs::path(::testing::TempDir()) / "inspect-unreadable";
    fs::create_directories(dir);
    // Writes the bytes as given, an empty vector included, and returns the path as a string.
    const auto write = [&](const std::string& name, const std::vector<std::uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return (dir / name).string();
    };
    // Builds a healthy image whose header holds the major, with 0x8000 added for a Firebird writer
    // (14 from Firebird gives 0x800E). The minor goes at the offset that writer and version use,
    // and 7 goes in the other offset.
    const auto withOds = [&](std::uint16_t major, std::uint16_t minor, bool firebird) {
        Image image = Healthy();
        PutU16(image.page(0), 18, static_cast<std::uint16_t>(major | (firebird ? 0x8000 : 0)));
        // Firebird 3 and later keep the minor @64; ODS 10 and 11, and InterBase, @62.
        const std::size_t minorAt = firebird && major >= 12 ? 64 : 62;
        PutU16(image.page(0), minorAt, minor);
        PutU16(image.page(0), minorAt == 64 ? 62 : 64, 7);  // the other version's place: not read
        return image.bytes();
    };
    // A fixed seed keeps the 64 KB of noise the same on every run.
    std::mt19937 random(7);
    std::vector<std::uint8_t> noise(64 * 1024);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    Image encrypted = Healthy();
    // A healthy image whose header the case below expects to be read as encrypted.
    PutU16(encrypted.page(0), 42, 0x40);

    struct Case {
        std::string path;
        UnreadableKind kind;
        std::string words;
    };
    // The directory case pins only its kind, not its words. Empty, all-'x' and random files must
    // each be refused as not a Firebird database. Each other-version case must be named with the
    // right writer.
    const Case cases[] = {
        {(dir / "absent.fdb").string(), UnreadableKind::FileError, "No such file or directory"},
        {dir.string(), UnreadableKind::FileError, ""},
        {write("empty.fdb", {}), UnreadableKind::NotDatabase, "não é um banco de dados Firebird"},
        {write("text.fdb", std::vector<std::uint8_t>(3000, 'x')), UnreadableKind::NotDatabase,
         "não é um banco de dados Firebird"},
        {write("noise.fdb", noise), UnreadableKind::NotDatabase, "não é um banco de dados Firebird"},
        {write("ods14.fdb", withOds(14, 0, true)), UnreadableKind::OtherOds, "ODS 14.0 (Firebird posterior ao 5)!"},
        {write("ods9.fdb", withOds(9, 1, false)), UnreadableKind::OtherOds, "ODS 9.1 (InterBase anterior ao 6)!"},
        {write("interbase.fdb", withOds(12, 0, false)), UnreadableKind::OtherOds,
         "ODS 12.0 (InterBase 7 ou posterior, estrutura própria do InterBase)!"},
        {write("interbase132.fdb", withOds(13, 2, false)), UnreadableKind::OtherOds,
         "ODS 13.2 (InterBase 7 ou posterior, estrutura própria do InterBase)!"},
        {write("encrypted.fdb", encrypted.bytes()), UnreadableKind::Encrypted, "está criptografado"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Inspection found = InspectFile(c.path);
        EXPECT_EQ(found.verdict, InspectionVerdict::Unreadable);
        EXPECT_EQ(found.unreadable, c.kind);
        EXPECT_NE(UnreadableText(found).find(c.words), std::string::npos) << UnreadableText(found);
        // A refused file has no tables: nothing past the refusal is read.
        EXPECT_TRUE(found.tables.empty());

        // Presented on a fresh fake port: one error box titled Erro holding the same text as
        // UnreadableText, and one line in the log.
        testing::FakeUiPort port;
        PresentInspection(found, port);
        ASSERT_EQ(port.messageBoxes.size(), 1u);
        EXPECT_EQ(port.messageBoxes[0].text, UnreadableText(found));
        EXPECT_EQ(port.messageBoxes[0].title, "Erro");
        EXPECT_EQ(port.messageBoxes[0].kind, MessageKind::Error);
        ASSERT_EQ(port.log.size(), 1u) << "its one line of why";
        // Neither the log line nor the JSON failure may hold a carriage return.
        EXPECT_EQ(port.log[0].find('\r'), std::string::npos);

        const auto json = nlohmann::json::parse(InspectionJson(found));
        EXPECT_EQ(json["failure"].get<std::string>().find('\r'), std::string::npos);
        // Only the other-version files have a header the size can be read from; the remaining
        // kinds end their checks here.
        if (c.kind != UnreadableKind::OtherOds) continue;
        // The header gives the size even where it is of a version the diagnosis does not read.
        EXPECT_EQ(json["page_size"], kSize);
        EXPECT_EQ(json["page_size_from"], "header");
        EXPECT_EQ(json["page_count"], 2 + kDataPages);
    }
}

// A sparse file of more 1 KB pages than a page number can name: refused before any page is read
// (its map alone would take 48 GB).
TEST(Inspection, AFileOfMorePagesThanPageNumbersNameIsRefusedUnread) {
    const fs::path path = Healthy().write("huge.fdb");
    std::error_code failed;
    // (1 << 32) * 1024 + 1024 bytes is 2^32 + 1 pages of 1 KB, which is the 4294967297 the message
    // must name.
    fs::resize_file(path, (std::uint64_t{1} << 32) * kSize + kSize, failed);
    // Where the file system refuses a file this large, the test is skipped rather than failed.
    if (failed) GTEST_SKIP() << "this file system holds no sparse file that large: " << failed.message();
    const Inspection found = InspectFile(path.string());
    // Removed as soon as it has been inspected, before any check can fail.
    fs::remove(path);
    EXPECT_EQ(found.verdict, InspectionVerdict::Unreadable);
    EXPECT_EQ(found.unreadable, UnreadableKind::FileError);
    EXPECT_NE(found.systemError.find("4294967297 páginas"), std::string::npos) << found.systemError;
    // Empty counts by type show the refusal came before any page was read.
    EXPECT_TRUE(found.pagesByType.empty()) << "no page was read";
}

// Files of every version this reader reads are read as Firebird 3's are: the same pages in their
// own version's layout give the same pages by type and the same records, named by their writers.
TEST(Inspection, AFileOfEachVersionIsReadAsItsOwnVersionLaysItOut) {
    struct Case {
        std::uint16_t major, minor;
        bool firebird;
        const char* named;
    };
    // Every version is laid over the same healthy pages. Each must be Sound, keep the same counts
    // by type and the same 16 records, report its own major and minor and Firebird flag, and be
    // named by its writers in the log and as major.minor in the JSON.
    const Case cases[] = {
        {10, 0, false, "ODS 10.0 (Firebird 1.0 ou InterBase 6)"},
        {10, 1, false, "ODS 10.1 (Firebird 1.5 ou InterBase 6.5)"},
        {11, 0, true, "ODS 11.0 (Firebird 2.0)"},
        {11, 1, true, "ODS 11.1 (Firebird 2.1)"},
        {11, 2, true, "ODS 11.2 (Firebird 2.5)"},
        {13, 0, true, "ODS 13.0 (Firebird 4)"},
        {13, 1, true, "ODS 13.1 (Firebird 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        Image image = Healthy();
        // Rewrites the image in that version's own layout before it is written to disk.
        AsVersion(image, c.major, c.minor, c.firebird);
        const Inspection found =
            InspectFile(image.write("version" + std::to_string(c.major) + std::to_string(c.minor) + ".fdb"));
        ASSERT_EQ(found.verdict, InspectionVerdict::Sound) << Joined(InspectionLines(found));
        ASSERT_TRUE(found.ods);
        EXPECT_EQ(*found.ods, (OdsVersion{c.major, c.minor}));
        EXPECT_EQ(found.odsFirebird, c.firebird);
        EXPECT_EQ(found.pageSize, kSize);
        EXPECT_EQ(found.pagesByType, (std::map<std::uint8_t, std::uint64_t>{{1, 1}, {2, 1}, {5, kDataPages}}));
        const TableInspection* table = Table(found, kRelation);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->dataPages, kDataPages);
        EXPECT_EQ(table->recordsFound, 2 * kDataPages);
        EXPECT_NE(Joined(InspectionLines(found)).find(std::string("Estrutura em disco: ") + c.named),
                  std::string::npos);
        const auto json = nlohmann::json::parse(InspectionJson(found));
        EXPECT_EQ(json["outcome"], "sound");
        EXPECT_EQ(json["ods"], std::to_string(c.major) + "." + std::to_string(c.minor));
    }
}

// Pages without their own number @12, as ODS 10 and 11 write them: under a Firebird 3 header every
// one is out of place; under the version's own header the same pages are sound.
TEST(Inspection, PagesWithoutTheirOwnNumberAreFaultsOnlyInAVersionThatWritesIt) {
    Image image = Healthy();
    // Every page but the header gets at offset 12 a value other than its own number: 0xA5000000 +
    // number + 1, so page 4 gets 0xA5000005.
    for (std::uint32_t number = 1; number < image.pages.size(); ++number)
        PutU32(image.page(number), 12, 0xA5000000u + number + 1);
    const Inspection asFirebird3 = InspectFile(image.write("unnumbered-12.fdb"));
    EXPECT_EQ(asFirebird3.verdict, InspectionVerdict::ProblemsFound);
    // At least every data page is reported out of place; other pages may be reported too.
    ASSERT_GE(asFirebird3.problems.size(), kDataPages) << Joined(InspectionLines(asFirebird3));
    EXPECT_EQ(asFirebird3.problems[0].fault, ondisk::PageFault::NumberMismatch);

    // The same pages relabelled as ODS 11.2 carry no number there to check, so they come out
    // sound.
    AsVersion(image, 11, 2, true);
    const Inspection asOds11 = InspectFile(image.write("unnumbered-11.fdb"));
    EXPECT_EQ(asOds11.verdict, InspectionVerdict::Sound) << Joined(InspectionLines(asOds11));
}

TEST(Inspection, TheOperatorsStopEndsTheReading) {
    Image image = Healthy();
    int asked = 0;
    // The callback answers yes on its first call, so it is asked exactly once and the reading ends
    // before any table is counted.
    const Inspection found = InspectFile(image.write("stop.fdb"), [&] { return ++asked > 0; });
    EXPECT_EQ(found.verdict, InspectionVerdict::Stopped);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(found.tables.empty());
    testing::FakeUiPort port;
    // A stopped diagnosis is presented as one message box with the stopped text.
    PresentInspection(found, port);
    ASSERT_EQ(port.messageBoxes.size(), 1u);
    EXPECT_EQ(port.messageBoxes[0].text, kInspectionStoppedText);
}

TEST(Inspection, NamesComeInThroughOneSeamAndReachTheLogAndTheJson) {
    Inspection found = InspectFile(Healthy().write("names.fdb"));
    // Relation 200 has no pages, so its name adds no table; only relation 130's entry takes a
    // name.
    NameTables(found, {{kRelation, "CLIENTES"}, {200, "ABSENT"}});
    ASSERT_EQ(found.tables.size(), 1u);
    EXPECT_EQ(found.tables[0].name, "CLIENTES");
    // A named table is shown by its name with its relation id in parentheses.
    EXPECT_NE(Joined(InspectionLines(found)).find("Tabela CLIENTES (130): 8 página(s)"), std::string::npos);
    const auto json = nlohmann::json::parse(InspectionJson(found));
    EXPECT_EQ(json["tables"][0]["name"], "CLIENTES");
}

TEST(Inspection, TheJsonHoldsTheSameFacts) {
    Image image = Healthy();
    // Sets page 4's line count to 1000 where 250 fit, so the JSON problem must carry value 1000,
    // limit 250, relation 130 and the fault's enum name.
    PutU16(image.page(4), 22, 1000);
    const Inspection found = InspectFile(image.write("json.fdb"));
    const auto json = nlohmann::json::parse(InspectionJson(found));
    EXPECT_EQ(json["outcome"], "problems_found");
    EXPECT_EQ(json["page_size"], kSize);
    EXPECT_EQ(json["page_size_from"], "header");
    EXPECT_EQ(json["ods"], "12.0");
    EXPECT_EQ(json["page_count"], 10);
    EXPECT_EQ(json["transactions"]["next"], 42);
    EXPECT_EQ(json["pages_by_type"]["data"], kDataPages);
    EXPECT_EQ(json["pages_by_type"]["header"], 1);
    ASSERT_EQ(json["problem_pages"].size(), 1u);
    EXPECT_EQ(json["problem_pages"][0]["page"], 4);
    EXPECT_EQ(json["problem_pages"][0]["problem"], "LineIndexPastPage");
    EXPECT_EQ(json["problem_pages"][0]["relation_id"], kRelation);
    EXPECT_EQ(json["problem_pages"][0]["value"], 1000);
    EXPECT_EQ(json["problem_pages"][0]["limit"], 250);
    ASSERT_EQ(json["tables"].size(), 1u);
    EXPECT_EQ(json["tables"][0]["relation_id"], kRelation);
    // No names were given, so the table's name is null rather than an empty string.
    EXPECT_TRUE(json["tables"][0]["name"].is_null());
    EXPECT_EQ(json["tables"][0]["pages_with_problems"], 1);
    EXPECT_EQ(json["tables"][0]["records_found"], found.tables[0].recordsFound);

    // A path inside a missing directory gives the refused form of the JSON: outcome, kind and the
    // system's own failure text.
    const Inspection other = InspectFile("/nonexistent/inspect.fdb");
    const auto refused = nlohmann::json::parse(InspectionJson(other));
    EXPECT_EQ(refused["outcome"], "unreadable");
    EXPECT_EQ(refused["unreadable"], "file_error");
    EXPECT_NE(refused["failure"].get<std::string>().find("No such file or directory"), std::string::npos);
}

}  // namespace
}  // namespace tovanel
