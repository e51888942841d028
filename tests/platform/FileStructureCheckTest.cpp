// What the jobs make of the structure check: which files are kept from the server's validation
// and what the operator reads about them; files that are no database at all, or of another
// on-disk structure, are left to the server, which refuses them before validating.
#include <gtest/gtest.h>

#include <functional>

#include "FileStructureCheck.h"
#include "TestImage.h"

namespace tovanel {
namespace {

using ondisktest::Image;
using ondisktest::Page;
using ondisktest::PutU16;
using ondisktest::PutU32;

// One scenario. An empty problemStart matches any problem, since every string starts with "".
struct Case {
    const char* name;
    std::function<void(Image&)> change;
    StructureAdvice advice;
    const char* problemStart;  // the sentence's start, when kept away
};

TEST(FileStructureCheck, KeepsTheServerAwayOnlyFromADamagedDatabaseAndSaysWhichPage) {
    // Every case starts from 4096-byte pages with 4 data pages, six pages in all; "cut short"
    // keeps four of them, fewer than the inventory gives.
    const std::vector<Case> cases = {
        {"healthy", [](Image&) {}, StructureAdvice::GoOn, ""},
        {"inventory garbage", [](Image& i) { PutU32(i.page(1), 24, 0xA5A5A5A5); }, StructureAdvice::KeepServerAway,
         "a página 1 (inventário de páginas) tem um contador de páginas livres com o valor 2779096485, além das 32544"},
        {"inventory of another type", [](Image& i) { i.page(1)[0] = 7; }, StructureAdvice::KeepServerAway,
         "a página 1 deveria ser um inventário de páginas e é de outro tipo (tipo 7)."},
        {"cut short", [](Image& i) { i.pages.resize(4); }, StructureAdvice::KeepServerAway,
         "a página 1 (inventário de páginas) marca páginas em uso até a página 5, mas o arquivo tem só 4 páginas"},
        {"garbled header of a database", [](Image& i) { std::fill(i.page(0).begin(), i.page(0).end(), 0x11); },
         StructureAdvice::KeepServerAway, "a página 0 não é a página de cabeçalho do BD (tipo de página 17)."},
        {"ODS 11: the server names it", [](Image& i) { PutU16(i.page(0), 18, 0x800B); }, StructureAdvice::GoOn, ""},
        {"no database at all",
         [](Image& i) {
             // Overwrites every byte, header type included, so nothing in the file looks like a
             // database.
             for (Page& p : i.pages) std::fill(p.begin(), p.end(), 'x');
         },
         StructureAdvice::GoOn, ""},
        {"empty", [](Image& i) { i.pages.clear(); }, StructureAdvice::GoOn, ""},
    };
    // A fresh image is built for each case so that no change leaks into the next one; every case
    // rewrites the same file name.
    for (const Case& c : cases) {
        Image image = ondisktest::HealthyImage(4096, 4, 128, {{40, 0}});
        c.change(image);
        const FileStructureCheck check = CheckBeforeValidation(image.write("structure.fdb").string());
        EXPECT_EQ(check.advice, c.advice) << c.name;
        EXPECT_TRUE(check.problem.starts_with(c.problemStart)) << c.name << ": " << check.problem;
        // A readable file never carries a note, whatever the advice is.
        EXPECT_TRUE(check.note.empty()) << c.name;
    }
}

TEST(FileStructureCheck, AFileThisAccountCannotReadGoesOnWithANote) {
    // A path that cannot be opened must still give GoOn, with the system's error text inside the
    // note.
    const FileStructureCheck check = CheckBeforeValidation("/nonexistent/dir/banco.fdb");
    EXPECT_EQ(check.advice, StructureAdvice::GoOn);
    EXPECT_EQ(check.note,
              "Não foi possível ler o arquivo para conferir sua estrutura (No such file or directory); o processo "
              "continua sem essa conferência.");
}

TEST(FileStructureCheck, TheRepairsBoxAndTheVerificationsLinesNameTheProblem) {
    // Built by hand, not from a file, so only the wording is tested; \r separates the box's lines.
    FileStructureCheck check;
    check.advice = StructureAdvice::KeepServerAway;
    check.problem = "a página 1 deveria ser um inventário de páginas e é de outro tipo (tipo 5).";
    EXPECT_EQ(StructureRefusesRepairText(check.problem),
              "A estrutura do BD está danificada!\ra página 1 deveria ser um inventário de páginas e é de outro tipo "
              "(tipo 5).\rA reparação não foi iniciada e o arquivo não foi alterado.\rUse o Resgate para salvar os "
              "dados tabela por tabela.");
    const auto lines = StructureRefusalLines(check);
    // Three lines are expected, but only the first one's text is checked.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "A estrutura do arquivo está danificada: " + check.problem);
}

}  // namespace
}  // namespace tovanel
