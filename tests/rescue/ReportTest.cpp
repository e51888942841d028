// The rescue's report: the JSON carries the same figures as the log lines.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

#include "RescueReport.h"

namespace tovanel {
namespace {

// One report shared by every test: CLIENTES was pumped, with three rows quarantined for two
// reasons, and PRODUTOS has only a row count. Each test changes its own copy.
RescueReport Sample() {
    RescueReport report;
    report.original = "/dados/banco.fdb";
    report.newDatabase = "/dados/banco_RESGATE.FDB";
    report.outcome = RescueOutcome::NewDatabaseMade;
    report.seconds = 12.34;
    TableRescue clientes;
    clientes.name = "CLIENTES";
    clientes.carriedBy = CarriedBy::Pump;
    clientes.rowsSaved = 2955;
    // Quarantine counts are kept per reason, and the report adds them: 1 + 2 gives
    // rows_quarantined 3.
    clientes.quarantined = {{Doubt::NullInRequired, 1}, {Doubt::BlobLengthDiffers, 2}};
    clientes.quarantineTable = "TVN$Q_CLIENTES";
    clientes.unreadableRecords = 42;
    clientes.blobsLost = 3;
    TableRescue produtos;
    // carriedBy is left at its default, which the JSON calls backup and the log calls the server's
    // backup.
    produtos.name = "PRODUTOS";
    produtos.rowsSaved = 800;
    report.tables = {clientes, produtos};
    report.notActivated = {"CLIENTES: PK_CLIENTES"};
    report.notCarriedOver = {"VIEW V_X"};
    return report;
}

// Matches a whole log line exactly, indentation included.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(RescueReport, JsonHoldsTheFiguresOfTheLog) {
    const RescueReport report = Sample();
    const auto json = nlohmann::json::parse(ReportJson(report));
    const auto lines = ReportLines(report);
    EXPECT_EQ(json["outcome"], "new_database_made");
    ASSERT_EQ(json["tables"].size(), 2u);
    const auto& clientes = json["tables"][0];
    EXPECT_EQ(clientes["name"], "CLIENTES");
    EXPECT_EQ(clientes["carried_by"], "pump");
    EXPECT_EQ(clientes["rows_saved"], 2955);
    EXPECT_EQ(clientes["rows_quarantined"], 3);
    EXPECT_EQ(clientes["quarantine_reasons"]["blob_length_differs"], 2);
    EXPECT_EQ(clientes["quarantine_table"], "TVN$Q_CLIENTES");
    EXPECT_EQ(clientes["unreadable_records"], 42);
    EXPECT_EQ(clientes["blobs_lost"], 3);
    EXPECT_EQ(json["tables"][1]["carried_by"], "backup");
    EXPECT_EQ(json["not_activated"][0], "CLIENTES: PK_CLIENTES");
    // The JSON keeps the seconds exact, while the log rounds them to one decimal, 12.3 s.
    EXPECT_DOUBLE_EQ(json["seconds"].get<double>(), 12.34);

    EXPECT_TRUE(HasLine(lines, "Tabela CLIENTES (leitura registro a registro):"));
    EXPECT_TRUE(HasLine(lines, "    registros recuperados: 2955"));
    EXPECT_TRUE(HasLine(lines, "    registros em quarentena: 3, na tabela TVN$Q_CLIENTES"));
    EXPECT_TRUE(HasLine(lines, "        blob com tamanho diferente do informado: 2"));
    EXPECT_TRUE(HasLine(lines, "    registros ilegíveis: 42"));
    EXPECT_TRUE(HasLine(lines, "    blobs perdidos: 3"));
    EXPECT_TRUE(HasLine(lines, "Tabela PRODUTOS (cópia de segurança do servidor):"));
    EXPECT_TRUE(HasLine(lines, "Novo banco de dados: /dados/banco_RESGATE.FDB"));
    EXPECT_TRUE(HasLine(lines, "Tempo: 12.3 s"));
    // When neither definitionsFile nor schemaFromSystemTables is set, the JSON writes false for
    // one and leaves out the other key entirely.
    EXPECT_EQ(json["schema_from_system_tables"], false);
    EXPECT_EQ(json["not_carried_over"][0], "VIEW V_X");
    EXPECT_FALSE(json.contains("definitions_file"));
}

TEST(RescueReport, TheFileOfDefinitionsIsNamedInBothWhenWritten) {
    RescueReport report = Sample();
    report.definitionsFile = "/dados/banco_RESGATE_DEFINICOES.sql";
    EXPECT_EQ(nlohmann::json::parse(ReportJson(report))["definitions_file"], report.definitionsFile);
    EXPECT_TRUE(HasLine(ReportLines(report),
                        "Fontes das visões, procedimentos, gatilhos e exceções: " + report.definitionsFile));
}

TEST(RescueReport, ASchemaReadFromTheSystemTablesIsSaidInBoth) {
    RescueReport report = Sample();
    report.schemaFromSystemTables = true;
    EXPECT_EQ(nlohmann::json::parse(ReportJson(report))["schema_from_system_tables"], true);
    EXPECT_TRUE(HasLine(ReportLines(report),
                        "A cópia de segurança do servidor não pôde ser feita: as definições do novo "
                        "banco de dados foram lidas das tabelas de sistema."));
    // The sentence about the system tables appears only when the flag is set.
    EXPECT_FALSE(HasLine(ReportLines(Sample()),
                         "A cópia de segurança do servidor não pôde ser feita: as definições do "
                         "novo banco de dados foram lidas das tabelas de sistema."));
}

// Which generators were set against their columns' keys, from what to what and why: the log's
// line and the JSON's figures.
TEST(RescueReport, TheGeneratorsSetAgainstTheKeysAreSaidInBoth) {
    RescueReport report = Sample();
    GeneratorAdjustment raised;
    raised.generator = "G_PEDIDOS";
    raised.carried = 5;
    raised.set = 300;
    raised.largestKey = 300;
    raised.columns = {"PEDIDOS.ID (gatilho TRG_PEDIDOS)"};
    GeneratorAdjustment loose;
    loose.generator = "G_AVULSO";
    // A generator with no value set and a damaged page: set_to comes out null, and its text warns
    // that it cannot be trusted.
    loose.carried = -8;
    loose.pageDamaged = true;
    report.generators = {raised, loose};
    const auto lines = ReportLines(report);
    EXPECT_TRUE(HasLine(lines, "Geradores conferidos com as chaves das suas colunas:"));
    EXPECT_TRUE(HasLine(lines,
                        "    Gerador G_PEDIDOS: elevado de 5 para 300, a maior chave de PEDIDOS.ID (gatilho "
                        "TRG_PEDIDOS); abaixo dela, repetiria chaves já gravadas."));
    const auto json = nlohmann::json::parse(ReportJson(report))["generators"];
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["name"], "G_PEDIDOS");
    EXPECT_EQ(json[0]["carried"], 5);
    EXPECT_EQ(json[0]["set_to"], 300);
    EXPECT_EQ(json[0]["columns"], nlohmann::json::array({"PEDIDOS.ID (gatilho TRG_PEDIDOS)"}));
    EXPECT_EQ(json[0]["page_damaged"], false);
    EXPECT_EQ(json[1]["carried"], -8);
    EXPECT_TRUE(json[1]["set_to"].is_null());
    EXPECT_EQ(json[1]["page_damaged"], true);
    EXPECT_NE(json[1]["text"].get<std::string>().find("não é confiável"), std::string::npos);
    // With no adjustments, the log leaves out the heading, while the JSON still carries an empty
    // generators array.
    EXPECT_FALSE(HasLine(ReportLines(Sample()), "Geradores conferidos com as chaves das suas colunas:"));
    EXPECT_TRUE(nlohmann::json::parse(ReportJson(Sample()))["generators"].empty());
}

TEST(RescueReport, TheCopysMendsAndRefusalsAreListedInBoth) {
    RescueReport report = Sample();
    CopyReopening reopening;
    reopening.damaged = {"página de cabeçalho (0) danificada: tipo 33", "3 registros de RDB$FORMATS ilegíveis"};
    // Each mend holds a kind, a flag, a text, its evidence and what may have come back. The entry
    // with false is listed under mends; the one with true goes under refused, with its text as the
    // why.
    reopening.mends = {{"Header", false, "Cabeçalho reconstruído a partir das páginas: páginas de 4096 bytes",
                        "a única página de ponteiros da relação 0 de sequência 0 é a 3",
                        "as versões de transações anteriores à 12 são tidas como confirmadas"},
                       {"FormatRows", true, "nenhum descritor sem linha", "", ""}};
    reopening.stillDamaged = {"3 registros de RDB$FORMATS ilegíveis"};
    report.reopening = reopening;
    const auto lines = ReportLines(report);
    EXPECT_TRUE(HasLine(lines, "    página de cabeçalho (0) danificada: tipo 33"));
    EXPECT_TRUE(HasLine(lines, "    Cabeçalho reconstruído a partir das páginas: páginas de 4096 bytes"));
    // The evidence is logged after "a partir de:", and the brought-back text after its own
    // warning; both are indented under the mend.
    EXPECT_TRUE(HasLine(lines, "        a partir de: a única página de ponteiros da relação 0 de sequência 0 é a 3"));
    EXPECT_TRUE(HasLine(lines,
                        "        trabalho não confirmado que pode ter voltado: as versões de transações "
                        "anteriores à 12 são tidas como confirmadas"));
    EXPECT_TRUE(HasLine(lines, "Reparo recusado (FormatRows): nenhum descritor sem linha"));
    EXPECT_TRUE(HasLine(lines, "Ainda danificada depois dos reparos: 3 registros de RDB$FORMATS ilegíveis"));
    const auto json = nlohmann::json::parse(ReportJson(report))["reopen"];
    EXPECT_EQ(json["reopened"], false);
    ASSERT_EQ(json["mends"].size(), 1u);
    EXPECT_EQ(json["mends"][0]["kind"], "Header");
    EXPECT_EQ(json["mends"][0]["evidence"], reopening.mends[0].evidence);
    EXPECT_EQ(json["mends"][0]["brought_back"], reopening.mends[0].broughtBack);
    ASSERT_EQ(json["refused"].size(), 1u);
    EXPECT_EQ(json["refused"][0]["why"], "nenhum descritor sem linha");
    EXPECT_EQ(json["damaged"].size(), 2u);
    // Without a reopening, the key is absent rather than empty.
    EXPECT_FALSE(nlohmann::json::parse(ReportJson(Sample())).contains("reopen")) << "said only where it happened";
}

TEST(RescueReport, FailureAndDeadServerAreSaidPlainly) {
    RescueReport report = Sample();
    report.outcome = RescueOutcome::Failed;
    report.serverDied = true;
    report.failure =
        RescueFailure{RescueFailureKind::ServerGone, {isc_network_error}, "Unable to complete network request"};
    const auto json = nlohmann::json::parse(ReportJson(report));
    EXPECT_EQ(json["outcome"], "failed");
    EXPECT_EQ(json["failure"], "Unable to complete network request");
    EXPECT_EQ(json["server_died"], true);
    const auto lines = ReportLines(report);
    EXPECT_TRUE(HasLine(lines, "O servidor Firebird parou durante o resgate."));
    EXPECT_TRUE(HasLine(lines, "O resgate não foi concluído: Unable to complete network request"));
}

// A table whose reading was cut short, the consistency checks the rescue met and a copy the server
// still held: in both, and such a rescue is not complete.
TEST(RescueReport, ATableCutShortAndTheConsistencyChecksAreSaidInBoth) {
    RescueReport report = Sample();
    // The untouched sample counts as complete.
    EXPECT_TRUE(report.Complete());
    report.tables[0].cutShort = "a leitura da tabela CLIENTES passou do tempo previsto (75 s)";
    report.tables[0].consistencyChecks = 7;
    report.tables[0].pagesGivenUp = 2;
    report.serverConsistencyChecks = 9;
    report.copyKept = "A cópia de trabalho /dados/x.tmp foi mantida";
    // With a table cut short, consistency checks met and a working copy kept, Complete turns
    // false.
    EXPECT_FALSE(report.Complete());
    const auto json = nlohmann::json::parse(ReportJson(report));
    EXPECT_EQ(json["server_consistency_checks"], 9);
    EXPECT_EQ(json["tables"][0]["server_consistency_checks"], 7);
    EXPECT_EQ(json["tables"][0]["pages_given_up"], 2);
    EXPECT_EQ(json["tables"][0]["cut_short"], report.tables[0].cutShort);
    // cut_short is written only for tables that have one.
    EXPECT_FALSE(json["tables"][1].contains("cut_short"));
    EXPECT_EQ(json["working_copy_kept"], report.copyKept);
    const auto lines = ReportLines(report);
    EXPECT_TRUE(HasLine(lines, "    leitura interrompida: " + report.tables[0].cutShort));
    EXPECT_TRUE(HasLine(lines, "    páginas abandonadas após falhas seguidas: 2"));
    EXPECT_TRUE(HasLine(lines, "Verificações de consistência do servidor provocadas pelo resgate: 9"));
    EXPECT_TRUE(HasLine(lines, report.copyKept));

    RescueReport leftOut = Sample();
    leftOut.tables[1].carriedBy = CarriedBy::NotCarried;
    leftOut.tables[1].notes = {"a tabela não pôde ser lida: o servidor recusa a cópia de trabalho"};
    // A table that was not carried at all also makes the rescue incomplete.
    EXPECT_FALSE(leftOut.Complete());

    report.tables[1].carriedBy = CarriedBy::NotCarried;
    // IncompleteText joins a heading and one entry per unread table with carriage returns. A table
    // cut short gives its reason; a table not carried gives its first note, or "não lida" when it
    // has no notes.
    EXPECT_EQ(IncompleteText(report), "O novo banco de dados foi criado, mas o resgate não leu todas as tabelas:\r" +
                                          report.tables[0].name + ": " + report.tables[0].cutShort + "\r" +
                                          report.tables[1].name + ": não lida");
    EXPECT_EQ(IncompleteText(leftOut), "O novo banco de dados foi criado, mas o resgate não leu todas as tabelas:\r" +
                                           leftOut.tables[1].name + ": " + leftOut.tables[1].notes.front());
}

// A table read from its pages: what the pages hold, what was saved, quarantined and why, the
// records that could not be read by why and where, the blobs lost; the same in the JSON.
TEST(RescueReport, ATableReadFromItsPagesGivesItsLedgerInBoth) {
    RescueReport report = Sample();
    TableRescue& clientes = report.tables[0];
    clientes.carriedBy = CarriedBy::Pages;
    // Cleared so that the unreadable count comes only from the CountLost calls below, which the
    // expected 4 confirms.
    clientes.unreadableRecords = 0;
    // A page read supplies the records the pages hold, so the log can show how many went missing.
    clientes.recordsOnPages = 3000;
    clientes.rowsFoundBySearch = 4;
    // KeyHeldBySavedRow marks a find of the page search. It is counted on its own as a candidate
    // (1), and the quarantined rows stay at 3.
    clientes.quarantined[Doubt::KeyHeldBySavedRow] = 1;
    using ondisk::RecordLoss;
    const std::vector<std::pair<std::uint32_t, RecordLoss>> lost = {{210, RecordLoss::BadCompression},
                                                                    {197, RecordLoss::BadCompression},
                                                                    {210, RecordLoss::LineOutsidePage},
                                                                    {210, RecordLoss::BadCompression}};
    // Each CountLost adds one unreadable record, by reason and by page: page 210 gets three and
    // page 197 one, making 4 in all, 3 of them bad compression.
    for (const auto& [page, loss] : lost) clientes.CountLost({{page, 3, ondisk::RowSource::LineIndex, 0}, loss, {}});

    const auto lines = ReportLines(report);
    EXPECT_TRUE(HasLine(lines, "Tabela CLIENTES (leitura das páginas do arquivo):"));
    EXPECT_TRUE(HasLine(lines, "    registros nas páginas do arquivo: 3000"));
    // A find of the page search in the quarantine is no record of the pages: counted on its own.
    EXPECT_TRUE(HasLine(lines, "    registros em quarentena: 3, na tabela TVN$Q_CLIENTES"));
    EXPECT_TRUE(HasLine(lines,
                        "    candidatos da busca das páginas em quarentena (não contados como registros): 1, na tabela "
                        "TVN$Q_CLIENTES"));
    EXPECT_TRUE(HasLine(lines, "        achado na busca da página, com a chave de outro registro já salvo: 1"));
    EXPECT_TRUE(HasLine(lines, "    registros ilegíveis: 4"));
    EXPECT_TRUE(HasLine(lines, "        compressão inválida: 3"));
    EXPECT_TRUE(HasLine(lines, "        linha fora da página: 1"));
    // The log orders pages by their count, most first.
    EXPECT_TRUE(HasLine(lines, "        nas páginas: 210 (3), 197 (1)"));
    EXPECT_TRUE(HasLine(lines, "    registros achados na busca das páginas danificadas: 4"));
    EXPECT_TRUE(HasLine(lines, "    blobs perdidos: 3"));
    // 3000 on the pages, 2955 saved and 3 quarantined: 42 lost (the find offsets none of them).
    EXPECT_TRUE(HasLine(lines, "    registros perdidos: 42"));
    EXPECT_TRUE(HasLine(lines,
                        "    PERDIDOS 42 registros: as páginas do arquivo guardam 3000, e o novo banco de "
                        "dados recebeu 2958 (quarentena incluída)."));

    const auto json = nlohmann::json::parse(ReportJson(report));
    const auto& table = json["tables"][0];
    EXPECT_EQ(table["carried_by"], "pages");
    EXPECT_EQ(table["records_on_pages"], 3000);
    EXPECT_EQ(table["rows_saved"], 2955);
    EXPECT_EQ(table["rows_quarantined"], 3);
    EXPECT_EQ(table["candidates_quarantined"], 1);
    EXPECT_EQ(table["quarantine_reasons"]["page_search_key_held"], 1);
    EXPECT_EQ(table["unreadable_records"], 4);
    EXPECT_EQ(table["unreadable_reasons"], nlohmann::json::parse(R"({"bad_compression": 3, "line_outside_page": 1})"));
    // The JSON lists every page in ascending page order, with its count.
    EXPECT_EQ(table["unreadable_by_page"],
              nlohmann::json::parse(R"([{"page": 197, "records": 1}, {"page": 210, "records": 3}])"));
    EXPECT_EQ(table["rows_found_by_page_search"], 4);
    EXPECT_EQ(table["records_lost"], 42);
    // The ledger balances: 2955 saved + 3 quarantined + 42 lost = 3000 on the pages.
    EXPECT_EQ(table["records_on_pages"].get<std::uint64_t>(), table["rows_saved"].get<std::uint64_t>() +
                                                                  table["rows_quarantined"].get<std::uint64_t>() +
                                                                  table["records_lost"].get<std::uint64_t>());
    // pages_refused is absent when the pages were read.
    EXPECT_FALSE(table.contains("pages_refused"));
}

// Where the page reader could not read a table, the server's pump carried it, and both say why.
TEST(RescueReport, ATableThePagesCouldNotCarryIsSaidCarriedByThePump) {
    RescueReport report = Sample();
    // The table is still carried by the pump; the refusal only adds a line saying why the server
    // read it.
    report.tables[0].pagesRefused = "formatos da tabela desconhecidos";
    const auto lines = ReportLines(report);
    EXPECT_TRUE(HasLine(lines, "Tabela CLIENTES (leitura registro a registro):"));
    EXPECT_TRUE(HasLine(lines,
                        "    as páginas não puderam ser lidas (formatos da tabela desconhecidos): a tabela "
                        "foi lida pelo servidor"));
    EXPECT_EQ(nlohmann::json::parse(ReportJson(report))["tables"][0]["pages_refused"],
              "formatos da tabela desconhecidos");
    EXPECT_FALSE(nlohmann::json::parse(ReportJson(report))["tables"][1].contains("pages_refused"));
}

// Many pages with unreadable records: the log names the ten with the most, the JSON all.
TEST(RescueReport, TheLogNamesTheTenPagesWithTheMostUnreadableRecords) {
    RescueReport report = Sample();
    TableRescue& table = report.tables[0];
    table.unreadableRecords = 0;
    // Thirty pages, 100..129, each with one unreadable record except page 120, which has five: 34
    // records in all.
    for (std::uint32_t page = 100; page < 130; ++page)
        for (std::uint32_t n = 0; n < (page == 120 ? 5u : 1u); ++n)
            table.CountLost({{page, 0, ondisk::RowSource::LineIndex, 0}, ondisk::RecordLoss::PageUnreadable, {}});
    // The log puts page 120 first, then the tied pages in ascending order up to 108, and sums up
    // the other 20 pages as "e mais 20".
    EXPECT_TRUE(HasLine(ReportLines(report),
                        "        nas páginas: 120 (5), 100 (1), 101 (1), 102 (1), 103 (1), 104 "
                        "(1), 105 (1), 106 (1), 107 (1), 108 (1) e mais 20"));
    EXPECT_EQ(nlohmann::json::parse(ReportJson(report))["tables"][0]["unreadable_by_page"].size(), 30u);
}

TEST(RescueReport, NamesThatAreNotUtf8DoNotBreakTheJson) {
    RescueReport report = Sample();
    // A lone 0xE9 byte is not valid UTF-8, and nlohmann's dump throws on such strings by default;
    // the test expects ReportJson to still give text that parses.
    report.tables[0].name = "CLI\xe9NTES";
    EXPECT_NO_THROW(nlohmann::json::parse(ReportJson(report)));
}

}  // namespace
}  // namespace tovanel
