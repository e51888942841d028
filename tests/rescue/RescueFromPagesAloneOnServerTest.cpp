// The rescue of copies the server cannot be given at all: garbage over the header page, a zeroed
// transaction inventory page, garbage over every RDB$RELATIONS page (where the server's own
// attach is a consistency check). The definitions come from the catalogue the file's pages hold
// and every table from its pages: a new database with every table and every row, each genuine,
// the report naming the policy and what was rebuilt from where, the original byte for byte as it
// was, and no consistency check in the server's log.
#include "CallsStoppedWhen.h"
#include "RescueFixture.h"

namespace tovanel::testing {
namespace {

// A rescue whose copy is not reopened: its structural mends would hand a copy these damages leave
// unopenable to the server, and this route stays for the damages a mend refuses.
RescueRequest NotReopened(const fs::path& original, const fs::path& target, const testserver::PrivateServer& server) {
    RescueRequest request = RequestFor(original, target, server);
    request.reopen = false;
    return request;
}

struct StructuralDamage {
    const char* name;
    fbdamage::Kind kind;
    std::optional<std::uint16_t> relation;
    bool inventoryLost;  // the rescue can only take every version as committed
    bool namesRebuilt;   // the tables' names come from their columns
};

class RescueFromPagesAlone : public RescueInDirectory, public ::testing::WithParamInterface<StructuralDamage> {};

TEST_P(RescueFromPagesAlone, CarriesEveryTableAndRowWithoutTheServerOpeningTheCopy) {
    const StructuralDamage& damage = GetParam();
    const fs::path original = server().freshPath("sem_servidor");
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, CheckableScript(original, server()));
    ASSERT_TRUE(made.ok()) << made.output;
    const auto sequence = server().isql(original,
                                        "create sequence seq_pedidos;\ncommit;\n"
                                        "alter sequence seq_pedidos restart with 4321;\ncommit;\n");
    ASSERT_TRUE(sequence.ok()) << sequence.output;
    std::map<std::string, long long> rows;
    for (const auto& [table, condition] : GenuineConditions())
        rows[table] = Scalar(server(), original, "select count(*) from " + table);
    ASSERT_FALSE(fbdamage::damage(original, {damage.kind, 1000, damage.relation, 23}).empty());
    const std::string before = FileBytes(original);
    const std::uint64_t checksBefore = ConsistencyChecksLogged(server(), {original, directory});

    const fs::path target = directory / "banco_RESGATE.FDB";
    RescueRequest request = NotReopened(original, target, server());
    const auto [report, log] = RescueLogged(request);
    const auto lines = ReportLines(report);

    EXPECT_EQ(ConsistencyChecksLogged(server(), {original, directory}), checksBefore) << log;
    EXPECT_EQ(FileBytes(original), before) << "the original is byte for byte as it was";
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    ASSERT_TRUE(report.fromPagesOnly) << log;
    EXPECT_EQ(report.fromPagesOnly->allCommitted, damage.inventoryLost) << log;
    const bool policySaid = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(damage.inventoryLost ? "todas as versões dos registros foram tidas como confirmadas"
                                              : "conforme o inventário de transações") != std::string::npos;
    });
    EXPECT_TRUE(policySaid) << log;
    EXPECT_EQ(!report.fromPagesOnly->rebuilt.empty(), damage.namesRebuilt) << log;
    const std::string json = ReportJson(report);
    EXPECT_NE(json.find(damage.inventoryLost ? "\"all_committed\"" : "\"inventory\""), std::string::npos) << json;

    // The keys and the plain index come back from the system tables' pages too.
    EXPECT_EQ(Scalar(server(), target,
                     "select count(*) from rdb$relation_constraints where rdb$constraint_type = 'PRIMARY KEY'"),
              static_cast<long long>(rows.size()))
        << log;
    EXPECT_EQ(Scalar(server(), target, "select count(*) from rdb$indices where rdb$index_name = 'IX_CLIENTES_NOME'"), 1)
        << log;
    EXPECT_EQ(Scalar(server(), target, "select gen_id(seq_pedidos, 0) from rdb$database"), 4321) << log;
    for (const auto& [table, count] : rows) {
        const auto rescued = std::find_if(report.tables.begin(), report.tables.end(),
                                          [&](const TableRescue& t) { return t.name == table; });
        ASSERT_NE(rescued, report.tables.end()) << table << "\n" << log;
        EXPECT_EQ(rescued->carriedBy, CarriedBy::Pages) << table << "\n" << log;
        EXPECT_EQ(Scalar(server(), target, "select count(*) from " + table), count) << table << "\n" << log;
        EXPECT_EQ(NotGenuine(server(), target, table), 0) << table << ": every carried row is genuine\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RescueFromPagesAlone,
    ::testing::Values(StructuralDamage{"header_page", fbdamage::Kind::HeaderPageGarbage, std::nullopt, false, false},
                      StructuralDamage{"zero_tip", fbdamage::Kind::TransactionInventoryZero, std::nullopt, true, false},
                      StructuralDamage{"relations", fbdamage::Kind::RelationsGarbage, fbdamage::kRelationsRelation,
                                       false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// What the file's system tables declare of PEDIDOS' columns, with the server's names of the
// domains it made for single columns left out (the new database gives its own).
std::vector<testserver::IsqlRow> DeclaredColumns(const testserver::PrivateServer& server, const fs::path& database) {
    return server.selectRows(
        database,
        "select trim(rf.rdb$field_name) as coluna,"
        " iif(rf.rdb$field_source starting with 'RDB$', '-', trim(rf.rdb$field_source)) as dominio,"
        " cast(rf.rdb$default_source as varchar(200)) as padrao, coalesce(rf.rdb$null_flag, 0) as not_null,"
        " rf.rdb$identity_type as identidade, cast(f.rdb$default_source as varchar(200)) as padrao_do_dominio,"
        " coalesce(f.rdb$null_flag, 0) as not_null_do_dominio, f.rdb$field_type as tipo, f.rdb$field_length as tamanho"
        " from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
        " where rf.rdb$relation_name = 'PEDIDOS' order by rf.rdb$field_position;");
}

// A domain with a default and NOT NULL, a column default, an identity column past whose
// generator's value a new row must be numbered (its last rows deleted, so the highest key is
// below it): declared alike in the new database made from the pages alone.
TEST_F(RescueInDirectory, FromPagesAloneTheDomainsDefaultsNotNullAndIdentityAreDeclaredAsInTheOriginal) {
    const fs::path original = server().freshPath("declaracoes");
    const std::string script =
        CreateDatabaseStatement(original, server(), "page_size 4096 default character set utf8") +
        "create domain d_situacao varchar(10) default 'ativo' not null;\n"
        "create table pedidos (id bigint generated by default as identity primary key, situacao d_situacao,"
        " quantidade integer default 7 not null, obs varchar(20) default 'sem obs');\n"
        "commit;\nset term ^;\n"
        "execute block as declare i integer = 1; begin\n"
        "  while (i <= 2000) do begin\n"
        "    if (mod(i, 3) = 0) then insert into pedidos (quantidade, obs) values (mod(:i, 100), 'obs ' || :i);\n"
        "    else insert into pedidos (situacao, quantidade, obs) values ('S' || mod(:i, 10), mod(:i, 100), 'obs ' || "
        ":i);\n"
        "    i = i + 1;\n"
        "  end\n"
        "end^\nset term ;^\ncommit;\n"
        "delete from pedidos where id > 1500;\ncommit;\n";
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, script);
    ASSERT_TRUE(made.ok()) << made.output;
    const auto declared = DeclaredColumns(server(), original);
    ASSERT_EQ(declared.size(), 4u);
    const std::string genuine =
        "situacao = iif(mod(id, 3) = 0, 'ativo', 'S' || mod(id, 10)) and quantidade = mod(id, 100)"
        " and obs = 'obs ' || id";
    ASSERT_EQ(Scalar(server(), original, "select count(*) from pedidos where " + genuine), 1500);
    ASSERT_FALSE(fbdamage::damage(original, {fbdamage::Kind::HeaderPageGarbage, 1000, std::nullopt, 23}).empty());

    const fs::path target = directory / "declaracoes_RESGATE.FDB";
    // Read from the pages alone: the declarations come from the page catalogue.
    RescueRequest request = NotReopened(original, target, server());
    const auto [report, log] = RescueLogged(request);
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    ASSERT_TRUE(report.fromPagesOnly) << log;
    EXPECT_TRUE(report.fromPagesOnly->rebuilt.empty()) << log;

    EXPECT_EQ(DeclaredColumns(server(), target), declared) << log;
    EXPECT_EQ(Scalar(server(), target, "select count(*) from pedidos where " + genuine), 1500) << log;
    EXPECT_EQ(Scalar(server(), target, "select count(*) from pedidos"), 1500) << log;
    const auto inserted =
        server().selectRows(target, "insert into pedidos default values returning id, situacao, quantidade, obs;");
    ASSERT_EQ(inserted.size(), 1u) << log;
    EXPECT_EQ(inserted[0].at("ID"), "2001");
    EXPECT_EQ(inserted[0].at("SITUACAO"), "ativo");
    EXPECT_EQ(inserted[0].at("QUANTIDADE"), "7");
    EXPECT_EQ(inserted[0].at("OBS"), "sem obs");
}

// Each column of CLIENTES with the collation the server takes for it (its own, else its domain's,
// else its character set's default), by name: a user's collation gets its own id in each database.
std::vector<testserver::IsqlRow> DeclaredCollations(const testserver::PrivateServer& server, const fs::path& database) {
    return server.selectRows(
        database,
        "select trim(rf.rdb$field_name) as coluna,"
        " iif(rf.rdb$field_source starting with 'RDB$', '-', trim(rf.rdb$field_source)) as dominio,"
        " trim(c.rdb$collation_name) as ordenacao"
        " from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source"
        " left join rdb$collations c on c.rdb$character_set_id = f.rdb$character_set_id"
        " and c.rdb$collation_id = coalesce(rf.rdb$collation_id, f.rdb$collation_id, 0)"
        " where rf.rdb$relation_name = 'CLIENTES' order by rf.rdb$field_position;");
}

// A collation on the column itself, one through a domain, a case-insensitive unique key, a user's
// own collation (CREATE COLLATION) and a column left with its character set's default: the new
// database compares each as the original did. Where RDB$COLLATIONS' pages are garbage too, the
// user's collation has lost its definition: its column keeps its set's default and the report
// says which column and which collation.
TEST_F(RescueInDirectory, FromPagesAloneEachColumnKeepsItsCollation) {
    const fs::path original = server().freshPath("ordenacoes");
    const std::string script =
        "set names utf8;\n" + CreateDatabaseStatement(original, server(), "page_size 4096 default character set utf8") +
        "create domain d_apelido varchar(40) character set iso8859_1 collate pt_br;\n"
        "create collation utf8_ptbr_ci for utf8 from unicode case insensitive 'LOCALE=pt_BR';\n"
        "create table clientes (id integer primary key, nome varchar(40) character set win1252 collate win_ptbr,"
        " apelido d_apelido, email varchar(60) unique collate unicode_ci, cidade varchar(40) collate utf8_ptbr_ci,"
        " obs varchar(40));\n"
        "commit;\n"
        "insert into clientes values (1, 'João', 'Zé', 'joao@x.br', 'São Paulo', 'Maria');\n"
        "insert into clientes values (2, 'Ana', 'Aninha', 'ana@x.br', 'rio', 'Ana');\n"
        "insert into clientes values (3, 'MARIA', 'Mari', 'Maria@X.br', 'Recife', 'joão');\n"
        "commit;\n";
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, script);
    ASSERT_TRUE(made.ok()) << made.output;
    const auto declared = DeclaredCollations(server(), original);
    ASSERT_EQ(declared.size(), 6u);
    const long long usersId = Scalar(
        server(), original, "select rdb$collation_id from rdb$collations where rdb$collation_name = 'UTF8_PTBR_CI'");

    // Literals in plain ASCII: what matches them is the collation's doing alone.
    struct Comparison {
        const char* condition;
        bool collated;  // the column's collation makes it match; its set's default would not
    };
    const Comparison comparisons[] = {
        {"nome = 'JOAO'", true},         // WIN_PTBR: case and accent insensitive
        {"apelido = 'ZE'", true},        // PT_BR through the domain
        {"email = 'MARIA@X.BR'", true},  // UNICODE_CI
        {"cidade = 'RIO'", true},        // the user's own, case insensitive
        {"obs = 'MARIA'", false},        // the default: exact
        {"nome < 'b'", true},            // and the order: 'Ana' only, not 'MARIA' nor 'João'
    };
    std::vector<long long> before;
    for (const Comparison& c : comparisons) {
        before.push_back(Scalar(server(), original, std::string("select count(*) from clientes where ") + c.condition));
        EXPECT_EQ(before.back() > 0, c.collated) << c.condition;
    }

    struct Damage {
        const char* name;
        bool collationsLost;  // garbage over RDB$COLLATIONS' pages as well
    };
    for (const Damage damage : {Damage{"cabecalho", false}, Damage{"sem_ordenacoes", true}}) {
        SCOPED_TRACE(damage.name);
        const fs::path damaged = directory / (std::string(damage.name) + ".FDB");
        fs::copy_file(original, damaged);
        // The header page last: the damage finds the page size there.
        if (damage.collationsLost) {
            ASSERT_FALSE(fbdamage::damage(damaged, {fbdamage::Kind::RelationsGarbage, 1000, 29, 23}).empty());
        }
        ASSERT_FALSE(fbdamage::damage(damaged, {fbdamage::Kind::HeaderPageGarbage, 1000, std::nullopt, 23}).empty());

        const fs::path target = directory / (std::string(damage.name) + "_RESGATE.FDB");
        RescueRequest request = NotReopened(damaged, target, server());
        const auto [report, log] = RescueLogged(request);
        ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
        ASSERT_TRUE(report.fromPagesOnly) << log;
        std::vector<std::string> collationsSaid;
        for (const std::string& item : report.notCarriedOver) {
            if (item.find("ordenação") != std::string::npos) collationsSaid.push_back(item);
        }

        auto expected = declared;
        std::vector<std::string> said;
        if (damage.collationsLost) {
            expected[4].at("ORDENACAO") = "UTF8";
            said.push_back("coluna CLIENTES.CIDADE (ordenação " + std::to_string(usersId) +
                           " do conjunto UTF8: definição perdida; fica a ordenação padrão)");
        }
        EXPECT_EQ(DeclaredCollations(server(), target), expected) << log;
        EXPECT_EQ(collationsSaid, said) << log;
        for (std::size_t i = 0; i < std::size(comparisons); ++i) {
            const std::string select = std::string("select count(*) from clientes where ") + comparisons[i].condition;
            const bool lost = damage.collationsLost && select.find("cidade") != std::string::npos;
            EXPECT_EQ(Scalar(server(), target, select), lost ? 0 : before[i]) << select << "\n" << log;
        }
        const auto duplicate = server().isql(target, "insert into clientes (id, email) values (9, 'JOAO@X.BR');\n");
        EXPECT_FALSE(duplicate.ok()) << "the case-insensitive unique key refuses it as the original's did\n" << log;
        EXPECT_NE(duplicate.output.find("UNIQUE"), std::string::npos) << duplicate.output;
    }
}

// Each user definition the server keeps with its source, by "kind NAME" as the report names it,
// with the source's bytes (an exception's message) as the server's RDB$ tables hold them.
std::map<std::string, std::string> DefinitionSources(const testserver::PrivateServer& server,
                                                     const fs::path& database) {
    const auto rows = server.selectRows(
        database,
        "select 'V ' || trim(rdb$relation_name) as nome,"
        " cast(rdb$view_source as varchar(8000) character set octets) as fonte from rdb$relations"
        " where rdb$view_blr is not null and coalesce(rdb$system_flag, 0) = 0"
        " union all select 'P ' || trim(rdb$procedure_name), cast(rdb$procedure_source as varchar(8000) character set"
        " octets) from rdb$procedures where coalesce(rdb$system_flag, 0) = 0"
        " union all select 'T ' || trim(rdb$trigger_name), cast(rdb$trigger_source as varchar(8000) character set"
        " octets) from rdb$triggers where coalesce(rdb$system_flag, 0) = 0"
        " union all select 'E ' || trim(rdb$exception_name), cast(rdb$message as varchar(8000) character set octets)"
        " from rdb$exceptions where coalesce(rdb$system_flag, 0) = 0;");
    const std::map<char, std::string> kinds{{'V', "visão"}, {'P', "procedimento"}, {'T', "gatilho"}, {'E', "exceção"}};
    std::map<std::string, std::string> sources;
    for (const auto& row : rows) {
        const std::string& name = row.at("NOME");
        const std::string& hex = row.at("FONTE");
        std::string bytes;
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        sources[kinds.at(name[0]) + " " + name.substr(2)] = bytes;
    }
    return sources;
}

// ITENS with three rows, and the definitions around it: an exception, a view, a procedure with
// inputs, a default and outputs, a trigger; accents in their sources.
void MakeShopWithDefinitions(const fs::path& original, const testserver::PrivateServer& server) {
    const std::string script =
        "set names utf8;\n" + CreateDatabaseStatement(original, server, "page_size 4096 default character set utf8") +
        "create table itens (id integer not null primary key, nome varchar(40), preco numeric(12,2));\n"
        "create exception e_preco 'Preço inválido para o item';\n"
        "create view v_caros (id, nome) as\n  select id, nome from itens where preco > 100 /* só os caros */;\n"
        "set term ^;\n"
        "create procedure p_total (minimo numeric(12,2), nome_like varchar(10) = '%')\n"
        "returns (quantos integer, soma numeric(18,2)) as\n"
        "begin\n  -- a soma dos preços\n  select count(*), sum(preco) from itens where preco >= :minimo\n"
        "    and nome like :nome_like into :quantos, :soma;\n  suspend;\nend^\n"
        "create trigger t_preco for itens active before insert or update position 5 as\n"
        "begin\n  if (new.preco < 0) then exception e_preco;\nend^\n"
        "set term ;^\ncommit;\n"
        "insert into itens values (1, 'Mesa', 250);\ninsert into itens values (2, 'Cadeira', 80);\n"
        "insert into itens values (3, 'Armário', 900);\ncommit;\n";
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, script);
    ASSERT_TRUE(made.ok()) << made.output;
}

// A view, a procedure with inputs, a default and outputs, a trigger and an exception: the new
// database made from the pages alone has none of them, so the rescue writes each beside it with
// its source byte for byte as the server kept it, names each in the report, and the file runs
// as it is in the new database.
TEST_F(RescueInDirectory, FromPagesAloneViewsProceduresTriggersAndExceptionsAreWrittenWithTheirSources) {
    const fs::path original = server().freshPath("definicoes");
    ASSERT_NO_FATAL_FAILURE(MakeShopWithDefinitions(original, server()));
    const auto sources = DefinitionSources(server(), original);
    ASSERT_EQ(sources.size(), 4u);
    ASSERT_FALSE(fbdamage::damage(original, {fbdamage::Kind::HeaderPageGarbage, 1000, std::nullopt, 23}).empty());

    const fs::path target = directory / "definicoes_RESGATE.FDB";
    RescueRequest request = NotReopened(original, target, server());
    const auto [report, log] = RescueLogged(request);
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    ASSERT_TRUE(report.fromPagesOnly) << log;

    const fs::path written = directory / "definicoes_RESGATE_DEFINICOES.sql";
    EXPECT_EQ(report.definitionsFile, written.string()) << log;
    EXPECT_NE(ReportJson(report).find("\"definitions_file\": \"" + written.string() + "\""), std::string::npos);
    ASSERT_TRUE(fs::exists(written)) << log;
    const std::string text = FileBytes(written);
    for (const auto& [definition, source] : sources) {
        EXPECT_NE(text.find(source), std::string::npos) << definition << " holds its source as the server kept it\n"
                                                        << text;
        const std::string said = definition + " (fonte em " + written.string() + ")";
        EXPECT_NE(std::find(report.notCarriedOver.begin(), report.notCarriedOver.end(), said),
                  report.notCarriedOver.end())
            << said << "\n"
            << log;
    }

    // Run as written, the new database gets each of them back, and they work.
    // Connected in UTF-8, as the file's text is: the sources' accents arrive as written.
    const auto run = testserver::runCommand({"isql-fb", "-q", "-b"},
                                            "set names utf8;\nconnect 'localhost:" + target.string() + "' user '" +
                                                server().user() + "' password '" + server().password() + "';\n" + text);
    ASSERT_TRUE(run.ok()) << run.output << "\n" << text;
    EXPECT_EQ(Scalar(server(), target, "select count(*) from v_caros"), 2);
    EXPECT_EQ(Scalar(server(), target, "select quantos from p_total(100)"), 2);
    EXPECT_EQ(Scalar(server(), target, "select quantos from p_total(0, 'M%')"), 1);
    EXPECT_FALSE(server().isql(target, "insert into itens values (4, 'Banco', -1);\n").ok());
    EXPECT_EQ(DefinitionSources(server(), target), sources);
}

// Stopped once the definitions file is written: the half-made new database goes, and its
// definitions file with it; the report names no file.
TEST_F(RescueInDirectory, FromPagesAloneAStoppedRescueRemovesItsDefinitionsWithItsNewDatabase) {
    const fs::path original = server().freshPath("definicoes_parado");
    ASSERT_NO_FATAL_FAILURE(MakeShopWithDefinitions(original, server()));
    ASSERT_FALSE(fbdamage::damage(original, {fbdamage::Kind::HeaderPageGarbage, 1000, std::nullopt, 23}).empty());

    const fs::path target = directory / "parado_RESGATE.FDB";
    const fs::path written = directory / "parado_RESGATE_DEFINICOES.sql";
    RescueRequest request = NotReopened(original, target, server());
    bool definitionsSaid = false;
    bool seenOnDisk = false;
    std::string log;
    CallsStoppedWhen calls([&] { return definitionsSaid; });
    const RescueReport report = RunRescue(
        request,
        [&](const RescueProgress& progress) {
            log += progress.line + "\n";
            if (progress.line.find("fontes gravadas em " + written.string()) == std::string::npos) return;
            definitionsSaid = true;
            seenOnDisk = fs::exists(written);
        },
        calls);
    ASSERT_TRUE(definitionsSaid) << log;
    EXPECT_TRUE(seenOnDisk) << log;
    ASSERT_EQ(report.outcome, RescueOutcome::Failed) << log;
    EXPECT_EQ(report.failure->kind, RescueFailureKind::Stopped) << log;
    EXPECT_FALSE(fs::exists(target)) << log;
    EXPECT_FALSE(fs::exists(written)) << log;
    EXPECT_TRUE(report.definitionsFile.empty()) << log;
    EXPECT_EQ(ReportJson(report).find("definitions_file"), std::string::npos);
}

}  // namespace
}  // namespace tovanel::testing
