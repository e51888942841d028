/*
 * Turns a finished RescueReport into two forms: Portuguese lines for the log and an indented JSON
 * document. It also works out the per-table tallies that both forms rely on (quarantined rows
 * against page-search candidates, records accounted for, kept and lost) from the counters a
 * table's reading leaves in TableRescue. ReportLines goes from the copy-level facts (reopening,
 * reading from pages) to one block per table, then the catalogue-wide lists, and ends with the
 * outcome and time. ReportJson writes the same data under fixed English keys, in the order they
 * are inserted. Every enum is written twice, as wording for the log and as a short code for the
 * JSON.
 */
#include "RescueReport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "GeneratorKeys.h"
#include "RecordLossText.h"

namespace tovanel {
namespace {

// Wording for how a table reached the new database, used in its heading line; the empty view after
// the switch is only reached for a value that is none of the four enumerators.
std::string_view CarriedByText(CarriedBy way) {
    switch (way) {
        case CarriedBy::Backup: return "cópia de segurança do servidor";
        case CarriedBy::Pump: return "leitura registro a registro";
        case CarriedBy::NotCarried: return "não transportada";
        case CarriedBy::Pages: return "leitura das páginas do arquivo";
    }
    return {};
}

// The JSON counterpart of CarriedByText: short fixed codes, so a reader of the JSON never has to
// match on the log's Portuguese wording.
std::string_view CarriedByCode(CarriedBy way) {
    switch (way) {
        case CarriedBy::Backup: return "backup";
        case CarriedBy::Pump: return "pump";
        case CarriedBy::NotCarried: return "none";
        case CarriedBy::Pages: return "pages";
    }
    return {};
}

// One decimal place, e.g. 12.345 becomes "12.3"; snprintf cuts a result that would not fit the
// 32-byte buffer instead of writing past it.
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// The pages holding unreadable records, the most first: a damaged table can have many, the
// log names a few and the JSON every one.
constexpr std::size_t kPagesNamed = 10;

// Writes one line per loss reason with its record count, then one line naming the pages by
// unreadable count, highest first. Example: counts {7: 3, 12: 9, 40: 3} give "12 (9), 7 (3), 40
// (3)", because stable_sort keeps tied pages in the order the container yields them. With 13
// pages, ten are named and " e mais 3" closes the line.
void AppendUnreadableLines(const TableRescue& table, std::vector<std::string>& lines) {
    for (const auto& [loss, records] : table.unreadableWhy)
        lines.push_back("        " + std::string(LossText(loss)) + ": " + std::to_string(records));
    // A table whose losses carry no page gets no page line, only the reason lines above.
    if (table.unreadableByPage.empty()) return;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> pages(table.unreadableByPage.begin(),
                                                               table.unreadableByPage.end());
    // Sorted by record count only, descending; the page number never breaks ties.
    std::stable_sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string named;
    for (std::size_t i = 0; i < pages.size() && i < kPagesNamed; ++i)
        named += (i == 0 ? "" : ", ") + std::to_string(pages[i].first) + " (" + std::to_string(pages[i].second) + ")";
    if (pages.size() > kPagesNamed) named += " e mais " + std::to_string(pages.size() - kPagesNamed);
    lines.push_back("        nas páginas: " + named);
}

// Writes one table's block: a heading, then each count only when it is nonzero or known, then the
// two uppercase FALTAM/PERDIDOS summaries that the report's closing loss line points back to.
void AppendTableLines(const TableRescue& table, std::vector<std::string>& lines) {
    lines.push_back("Tabela " + table.name + " (" + std::string(CarriedByText(table.carriedBy)) + "):");
    if (!table.pagesRefused.empty())
        lines.push_back("    as páginas não puderam ser lidas (" + table.pagesRefused +
                        "): a tabela foi lida pelo servidor");
    // recordsOnPages is optional: it is present only when the file's pages were counted for this
    // table, and every comparison against the pages depends on it.
    if (table.recordsOnPages)
        lines.push_back("    registros nas páginas do arquivo: " + std::to_string(*table.recordsOnPages));
    lines.push_back("    registros recuperados: " + std::to_string(table.rowsSaved));
    // The quarantine is split in two. Rows with a regular doubt are listed here, and candidates
    // from the page search are listed further down, because they are not counted as records.
    if (table.QuarantinedRows() > 0) {
        lines.push_back("    registros em quarentena: " + std::to_string(table.QuarantinedRows()) + ", na tabela " +
                        table.quarantineTable);
        for (const auto& [doubt, rows] : table.quarantined)
            if (!IsCandidateDoubt(doubt))
                lines.push_back("        " + std::string(DoubtText(doubt)) + ": " + std::to_string(rows));
    }
    // A table not carried gets no lost line at all; RecordsLost returns 0 for it anyway.
    if (table.recordsOnPages && table.carriedBy != CarriedBy::NotCarried)
        lines.push_back("    registros perdidos: " + std::to_string(table.RecordsLost()));
    for (const std::string& key : table.lostKeys) lines.push_back("        registro perdido: " + key);
    if (table.unreadableRecords > 0) {
        lines.push_back("    registros ilegíveis: " + std::to_string(table.unreadableRecords));
        AppendUnreadableLines(table, lines);
    }
    if (table.rowsFoundBySearch > 0)
        lines.push_back("    registros achados na busca das páginas danificadas: " +
                        std::to_string(table.rowsFoundBySearch));
    if (table.CandidatesQuarantined() > 0) {
        lines.push_back("    candidatos da busca das páginas em quarentena (não contados como registros): " +
                        std::to_string(table.CandidatesQuarantined()) + ", na tabela " + table.quarantineTable);
        for (const auto& [doubt, rows] : table.quarantined)
            if (IsCandidateDoubt(doubt))
                lines.push_back("        " + std::string(DoubtText(doubt)) + ": " + std::to_string(rows));
    }
    for (const std::string& fault : table.indexFaults) lines.push_back("    índice ilegível: " + fault);
    if (table.blobsLost > 0) lines.push_back("    blobs perdidos: " + std::to_string(table.blobsLost));
    if (table.duplicateCopiesDropped > 0)
        lines.push_back("    cópias repetidas descartadas: " + std::to_string(table.duplicateCopiesDropped));
    if (table.pagesGivenUp > 0)
        lines.push_back("    páginas abandonadas após falhas seguidas: " + std::to_string(table.pagesGivenUp));
    if (table.recordsLeftOnPagesGivenUp > 0)
        lines.push_back("    registros não lidos nas páginas abandonadas: " +
                        std::to_string(table.recordsLeftOnPagesGivenUp));
    if (!table.cutShort.empty()) lines.push_back("    leitura interrompida: " + table.cutShort);
    if (table.carriedBy == CarriedBy::Pump || table.carriedBy == CarriedBy::Pages)
        lines.push_back("    tempo: " + Seconds(table.seconds) + " s");
    for (const std::string& note : table.notes) lines.push_back("    " + note);
    // recordsOnPages is dereferenced here without a check, so recordsMissing has to stay 0 for any
    // table whose pages were not counted. The shortfall is measured against RecordsAccountedFor,
    // which also counts unreadable records and records left behind.
    if (table.recordsMissing > 0)
        lines.push_back("    FALTAM " + std::to_string(table.recordsMissing) +
                        " registros: as páginas do arquivo guardam " + std::to_string(*table.recordsOnPages) +
                        ", e o resgate encontrou só " + std::to_string(table.RecordsAccountedFor()) + ".");
    // RecordsLost is positive only when recordsOnPages is present, so the dereference holds.
    // Unlike FALTAM, this line compares with RecordsKept: only what actually reached the new
    // database, quarantine included.
    if (table.RecordsLost() > 0)
        lines.push_back("    PERDIDOS " + std::to_string(table.RecordsLost()) +
                        " registros: as páginas do arquivo guardam " + std::to_string(*table.recordsOnPages) +
                        ", e o novo banco de dados recebeu " + std::to_string(table.RecordsKept()) +
                        " (quarentena incluída).");
}

// Example: an empty name with id 140 and 52 records gives "relação 140: 52 registros nas páginas
// do arquivo"; the name "ITEMS" gives "ITEMS (relação 140): …".
std::string RelationText(const RelationNotCarried& relation) {
    return (relation.name.empty() ? "relação " + std::to_string(relation.relationId)
                                  : relation.name + " (relação " + std::to_string(relation.relationId) + ")") +
           ": " + std::to_string(relation.recordsOnPages) + " registros nas páginas do arquivo";
}

}  // namespace

std::string_view LossText(ondisk::RecordLoss loss) { return ondisk::RecordLossText(loss); }

std::string_view LossCode(ondisk::RecordLoss loss) { return ondisk::RecordLossCode(loss); }

// Each lost record is counted three ways: in the total, under its page and under its reason. The
// per-page and per-reason tallies therefore each sum to unreadableRecords, as long as this method
// is the only place that raises them.
void TableRescue::CountLost(const ondisk::LostRecord& lost) {
    ++unreadableRecords;
    ++unreadableByPage[lost.origin.page];
    ++unreadableWhy[lost.loss];
}

// Sums only the quarantined rows whose doubt is not a candidate doubt; CandidatesQuarantined sums
// the rest, so the two together cover the whole quarantine table.
std::uint64_t TableRescue::QuarantinedRows() const {
    return std::accumulate(
        quarantined.begin(), quarantined.end(), std::uint64_t{0},
        [](std::uint64_t sum, const auto& entry) { return IsCandidateDoubt(entry.first) ? sum : sum + entry.second; });
}

// Candidates from the page search sit in the same quarantine table but are kept out of every
// record count, so FALTAM and PERDIDOS are not inflated by guesses.
std::uint64_t TableRescue::CandidatesQuarantined() const {
    return std::accumulate(
        quarantined.begin(), quarantined.end(), std::uint64_t{0},
        [](std::uint64_t sum, const auto& entry) { return IsCandidateDoubt(entry.first) ? sum + entry.second : sum; });
}

// Example: 900 saved, 20 quarantined, 50 unreadable, 5 duplicate copies and 25 left on pages given
// up make 1000; pages holding 1000 then leave nothing missing.
std::uint64_t TableRescue::RecordsAccountedFor() const {
    return rowsSaved + QuarantinedRows() + unreadableRecords + duplicateCopiesDropped + recordsLeftOnPagesGivenUp;
}

// Duplicate copies count as kept because their record is already in the new database. Unreadable
// records and records left on abandoned pages are not kept, so RecordsLost reports them.
std::uint64_t TableRescue::RecordsKept() const { return rowsSaved + QuarantinedRows() + duplicateCopiesDropped; }

// Example: 1000 on pages and 925 kept give 75 lost. When more are kept than the pages hold, the
// result is 0 rather than a wrapped unsigned difference.
std::uint64_t TableRescue::RecordsLost() const {
    if (!recordsOnPages || carriedBy == CarriedBy::NotCarried) return 0;
    return *recordsOnPages > RecordsKept() ? *recordsOnPages - RecordsKept() : 0;
}

// True when any table either falls short of its page count or lost records; this drives the
// closing warning line and the JSON's with_losses.
bool RescueReport::WithLosses() const {
    return std::any_of(tables.begin(), tables.end(),
                       [](const TableRescue& table) { return table.recordsMissing > 0 || table.RecordsLost() > 0; });
}

// Each table's reason goes on its own "\r"-separated line. A table cut short gives that reason; a
// table not carried gives its first note, or "não lida" when it has none. Any other table is
// skipped, so a complete report yields only the opening sentence.
std::string IncompleteText(const RescueReport& report) {
    std::string text = "O novo banco de dados foi criado, mas o resgate não leu todas as tabelas:";
    for (const TableRescue& table : report.tables) {
        std::string why = table.cutShort;
        if (why.empty() && table.carriedBy == CarriedBy::NotCarried)
            why = table.notes.empty() ? std::string("não lida") : table.notes.front();
        if (!why.empty()) text += "\r" + table.name + ": " + why;
    }
    return text;
}

// Uses the same two conditions under which IncompleteText names a table, so the text is empty of
// tables exactly when this is true.
bool RescueReport::Complete() const {
    return std::none_of(tables.begin(), tables.end(), [](const TableRescue& table) {
        return !table.cutShort.empty() || table.carriedBy == CarriedBy::NotCarried;
    });
}

namespace {

// allCommitted picks which of the two transaction sentences is written: every version counted as
// committed, or the file's own inventory followed.
void AppendFromPagesLines(const FromPagesOnly& pages, std::vector<std::string>& lines) {
    lines.push_back("O servidor não pode abrir a cópia de trabalho (" + pages.why +
                    "): as definições e todas as tabelas foram lidas das páginas do arquivo.");
    lines.push_back(pages.allCommitted
                        ? "O inventário de transações não pôde ser lido: todas as versões dos registros foram tidas "
                          "como confirmadas, como o servidor supõe ao reparar um inventário perdido; alterações "
                          "nunca confirmadas podem ter voltado."
                        : "As versões dos registros foram tidas como confirmadas conforme o inventário de transações "
                          "do arquivo.");
    if (pages.rebuilt.empty()) return;
    lines.push_back("Definições refeitas a partir de outras tabelas de sistema:");
    for (const std::string& item : pages.rebuilt) lines.push_back("    " + item);
}

// Writes the damaged structural pages first, then the mends that were applied, then the refused
// ones, and last either the line saying the copy was handed back to the server or each item still
// damaged.
void AppendReopeningLines(const CopyReopening& reopening, std::vector<std::string>& lines) {
    lines.push_back("Páginas estruturais danificadas na cópia de trabalho:");
    for (const std::string& item : reopening.damaged) lines.push_back("    " + item);
    // The heading for applied mends is written just before the first one, so it is absent when
    // every mend was refused or there were none.
    bool anyWritten = false;
    for (const CopyMend& mend : reopening.mends) {
        if (mend.refused) continue;
        if (!anyWritten) lines.push_back("Reparos feitos na cópia de trabalho (o original não foi alterado):");
        anyWritten = true;
        lines.push_back("    " + mend.text);
        lines.push_back("        a partir de: " + mend.evidence);
        if (!mend.broughtBack.empty())
            lines.push_back("        trabalho não confirmado que pode ter voltado: " + mend.broughtBack);
    }
    for (const CopyMend& mend : reopening.mends)
        if (mend.refused) lines.push_back("Reparo recusado (" + mend.kind + "): " + mend.text);
    if (reopening.reopened) {
        lines.push_back("A cópia reparada passou na verificação das páginas estruturais e foi dada ao servidor.");
        return;
    }
    for (const std::string& item : reopening.stillDamaged)
        lines.push_back("Ainda danificada depois dos reparos: " + item);
}

}  // namespace

// Lines go in a fixed order: a blank line and the heading, the copy-level facts, one block per
// table, the catalogue-wide lists, the loss warning and consistency checks, and then outcome and
// time last. Any section with nothing to say is left out entirely.
std::vector<std::string> ReportLines(const RescueReport& report) {
    std::vector<std::string> lines;
    lines.push_back("");
    lines.push_back("Resultado do resgate:");
    if (report.schemaFromSystemTables)
        lines.push_back(
            "A cópia de segurança do servidor não pôde ser feita: as definições do novo banco de dados "
            "foram lidas das tabelas de sistema.");
    if (report.reopening) AppendReopeningLines(*report.reopening, lines);
    if (report.fromPagesOnly) AppendFromPagesLines(*report.fromPagesOnly, lines);
    for (const TableRescue& table : report.tables) AppendTableLines(table, lines);
    if (!report.notActivated.empty()) {
        lines.push_back("Índices e restrições não ativados:");
        for (const std::string& item : report.notActivated) lines.push_back("    " + item);
    }
    if (!report.typesChanged.empty()) {
        lines.push_back("Tipos trocados no novo banco de dados (este servidor não tem os do arquivo):");
        for (const std::string& item : report.typesChanged) lines.push_back("    " + item);
    }
    if (!report.notCarriedOver.empty()) {
        lines.push_back("Não transportados para o novo banco de dados:");
        for (const std::string& item : report.notCarriedOver) lines.push_back("    " + item);
    }
    if (!report.definitionsFile.empty())
        lines.push_back("Fontes das visões, procedimentos, gatilhos e exceções: " + report.definitionsFile);
    if (!report.generators.empty()) {
        lines.push_back("Geradores conferidos com as chaves das suas colunas:");
        for (const GeneratorAdjustment& generator : report.generators)
            lines.push_back("    " + AdjustmentLine(generator));
    }
    if (!report.relationsNotCarried.empty()) {
        lines.push_back("Tabelas que o resgate não pôde ler, embora as páginas do arquivo guardem registros delas:");
        for (const RelationNotCarried& relation : report.relationsNotCarried)
            lines.push_back("    " + RelationText(relation));
    }
    if (report.WithLosses())
        lines.push_back(
            "O novo banco de dados tem menos registros do que as páginas do arquivo guardam (veja PERDIDOS acima).");
    if (report.serverConsistencyChecks > 0)
        lines.push_back("Verificações de consistência do servidor provocadas pelo resgate: " +
                        std::to_string(report.serverConsistencyChecks));
    if (!report.copyKept.empty()) lines.push_back(report.copyKept);
    if (report.serverDied) lines.push_back("O servidor Firebird parou durante o resgate.");
    // Any outcome other than NewDatabaseMade writes the failure text instead of the new database's
    // path.
    if (report.outcome == RescueOutcome::NewDatabaseMade)
        lines.push_back("Novo banco de dados: " + report.newDatabase);
    else
        lines.push_back("O resgate não foi concluído: " + report.FailureText());
    lines.push_back("Tempo: " + Seconds(report.seconds) + " s");
    return lines;
}

// ordered_json keeps keys in insertion order, so fields appear as written here. Most keys are
// always present, with arrays or null where there is no value. Only failure, schema_from_pages,
// reopen, quarantine_table, cut_short, pages_refused, definitions_file, a generator's failure and
// working_copy_kept are written solely when they apply.
std::string ReportJson(const RescueReport& report) {
    nlohmann::ordered_json root;
    root["original"] = report.original;
    root["new_database"] = report.newDatabase;
    root["outcome"] = report.outcome == RescueOutcome::NewDatabaseMade ? "new_database_made" : "failed";
    // "failure" is written only for RescueOutcome::Failed, while the outcome string above says
    // "failed" for anything other than NewDatabaseMade.
    if (report.outcome == RescueOutcome::Failed) root["failure"] = report.FailureText();
    root["server_died"] = report.serverDied;
    root["schema_from_system_tables"] = report.schemaFromSystemTables;
    if (report.fromPagesOnly) {
        nlohmann::ordered_json pages;
        pages["why"] = report.fromPagesOnly->why;
        pages["transaction_policy"] = report.fromPagesOnly->allCommitted ? "all_committed" : "inventory";
        pages["rebuilt"] = report.fromPagesOnly->rebuilt;
        root["schema_from_pages"] = pages;
    }
    if (report.reopening) {
        nlohmann::ordered_json reopen;
        reopen["damaged"] = report.reopening->damaged;
        // Both arrays are created up front, so "mends" and "refused" exist even when no mend was
        // tried.
        reopen["mends"] = nlohmann::ordered_json::array();
        reopen["refused"] = nlohmann::ordered_json::array();
        for (const CopyMend& mend : report.reopening->mends) {
            if (mend.refused) {
                reopen["refused"].push_back({{"kind", mend.kind}, {"why", mend.text}});
                continue;
            }
            reopen["mends"].push_back({{"kind", mend.kind},
                                       {"what", mend.text},
                                       {"evidence", mend.evidence},
                                       {"brought_back", mend.broughtBack}});
        }
        reopen["still_damaged"] = report.reopening->stillDamaged;
        reopen["reopened"] = report.reopening->reopened;
        root["reopen"] = reopen;
    }
    root["seconds"] = report.seconds;
    root["tables"] = nlohmann::ordered_json::array();
    for (const TableRescue& table : report.tables) {
        nlohmann::ordered_json entry;
        entry["name"] = table.name;
        entry["carried_by"] = CarriedByCode(table.carriedBy);
        entry["rows_saved"] = table.rowsSaved;
        entry["rows_quarantined"] = table.QuarantinedRows();
        // Starting from object() makes a table with no quarantine write {} instead of null.
        nlohmann::ordered_json reasons = nlohmann::ordered_json::object();
        for (const auto& [doubt, rows] : table.quarantined) reasons[std::string(DoubtCode(doubt))] = rows;
        entry["quarantine_reasons"] = reasons;
        if (!table.quarantineTable.empty()) entry["quarantine_table"] = table.quarantineTable;
        entry["unreadable_records"] = table.unreadableRecords;
        entry["blobs_lost"] = table.blobsLost;
        entry["duplicate_copies_dropped"] = table.duplicateCopiesDropped;
        entry["probes"] = table.probes;
        entry["probe_round_trips"] = table.probeTrips;
        entry["seconds"] = table.seconds;
        entry["server_consistency_checks"] = table.consistencyChecks;
        entry["pages_given_up"] = table.pagesGivenUp;
        entry["records_left_on_pages_given_up"] = table.recordsLeftOnPagesGivenUp;
        if (!table.cutShort.empty()) entry["cut_short"] = table.cutShort;
        entry["notes"] = table.notes;
        // The key is always present: the count when the pages were counted, null otherwise.
        entry["records_on_pages"] = table.recordsOnPages ? nlohmann::ordered_json(*table.recordsOnPages) : nullptr;
        entry["records_missing"] = table.recordsMissing;
        entry["records_lost"] = table.RecordsLost();
        nlohmann::ordered_json pages = nlohmann::ordered_json::array();
        // Every page is written here, unlike the log, which names ten.
        for (const auto& [page, records] : table.unreadableByPage)
            pages.push_back({{"page", page}, {"records", records}});
        entry["unreadable_by_page"] = pages;
        nlohmann::ordered_json why = nlohmann::ordered_json::object();
        for (const auto& [loss, records] : table.unreadableWhy) why[std::string(LossCode(loss))] = records;
        entry["unreadable_reasons"] = why;
        entry["rows_found_by_page_search"] = table.rowsFoundBySearch;
        entry["candidates_quarantined"] = table.CandidatesQuarantined();
        entry["lost_keys"] = table.lostKeys;
        entry["index_faults"] = table.indexFaults;
        if (!table.pagesRefused.empty()) entry["pages_refused"] = table.pagesRefused;
        root["tables"].push_back(entry);
    }
    root["not_activated"] = report.notActivated;
    root["not_carried_over"] = report.notCarriedOver;
    if (!report.definitionsFile.empty()) root["definitions_file"] = report.definitionsFile;
    root["types_changed"] = report.typesChanged;
    root["generators"] = nlohmann::ordered_json::array();
    for (const GeneratorAdjustment& generator : report.generators) {
        nlohmann::ordered_json entry;
        entry["name"] = generator.generator;
        // A default-constructed ordered_json is null, so a generator with no carried value or set
        // value shows null there.
        entry["carried"] = generator.carried ? nlohmann::ordered_json(*generator.carried) : nlohmann::ordered_json();
        entry["set_to"] = generator.set ? nlohmann::ordered_json(*generator.set) : nlohmann::ordered_json();
        entry["largest_key"] = generator.largestKey;
        entry["columns"] = generator.columns;
        entry["page_damaged"] = generator.pageDamaged;
        if (!generator.failure.empty()) entry["failure"] = generator.failure;
        // The same sentence the log writes, kept beside the structured fields.
        entry["text"] = AdjustmentLine(generator);
        root["generators"].push_back(entry);
    }
    root["pages_compared"] = report.pagesCompared;
    root["with_losses"] = report.WithLosses();
    root["relations_not_carried"] = nlohmann::ordered_json::array();
    for (const RelationNotCarried& relation : report.relationsNotCarried) {
        nlohmann::ordered_json entry;
        entry["relation_id"] = relation.relationId;
        entry["name"] = relation.name;
        entry["records_on_pages"] = relation.recordsOnPages;
        root["relations_not_carried"].push_back(entry);
    }
    root["server_consistency_checks"] = report.serverConsistencyChecks;
    if (!report.copyKept.empty()) root["working_copy_kept"] = report.copyKept;
    // Names from a damaged catalogue may hold bytes that are not UTF-8: they are replaced, never thrown on.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace tovanel
