/*
 * Turns an Inspection into what the operator sees: Portuguese log lines, the text of an error box,
 * and a JSON document with the same facts. InspectionLines builds the log in a fixed order: header
 * facts, then the damage found, then the tables, then a summary and the elapsed time. An
 * unreadable or stopped file gets only one line. InspectionJson writes every top-level key
 * whatever the verdict, with null where a fact is absent, and lists every problem page without the
 * log's cap. PresentInspection sends the lines to the UiPort log and then raises an error box for
 * an unreadable or stopped file. PageTypeName and PageTypeCode both read the one kTypes table.
 */
#include "InspectionReport.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "FileStructureCheck.h"
#include "RecordLossText.h"

namespace tovanel {

namespace {

using ondisk::PageFault;

// A file of thousands of damaged pages would bury the rest of the log; the JSON lists them all.
constexpr std::size_t kProblemsListed = 100;
// The title of both error boxes PresentInspection raises: the unreadable file's and the stop's.
constexpr const char* kErrorTitle = "Erro";

// Plain decimal text of a count, used by every line and message below.
std::string N(std::uint64_t value) { return std::to_string(value); }

// The message box breaks its text with a bare carriage return; a log line or a JSON string reads
// it as one line, the break a space.
std::string OneLine(std::string text) {
    // Only carriage returns are replaced. For example, "…arquivo X:\rAccess denied" becomes
    // "…arquivo X: Access denied".
    for (char& c : text)
        if (c == '\r') c = ' ';
    return text;
}

// Formats with one decimal, as the log's "Tempo" line wants; for example, 12.34 seconds gives
// "12.3".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// The log's Portuguese name and the JSON's code for one page type byte.
struct TypeNames {
    const char* name;
    const char* code;
};

// A page's type byte is its index here: entry 0 is type 0, entry 5 is type 5 (data), and so on
// through type 10. Reordering or inserting entries changes the name of every type after that
// point. A type byte of 11 or more falls to the generic text in PageTypeName and PageTypeCode.
constexpr TypeNames kTypes[] = {
    {"indefinido", "undefined"},
    {"cabeçalho", "header"},
    {"inventário de páginas", "page_inventory"},
    {"inventário de transações", "transaction_inventory"},
    {"ponteiros", "pointer"},
    {"dados", "data"},
    {"raiz de índices", "index_root"},
    {"índice", "btree"},
    {"blob", "blob"},
    {"geradores", "generators"},
    {"inventário de SCN", "scn_inventory"},
};

// Without a parsed ODS this gives the fixed "unknown, header damaged" text. Otherwise it gives
// "ODS " and the version, followed by the Firebird or InterBase versions that write it in
// parentheses when OdsWritersOfHeader names any. Used both by the header line and by the OtherOds
// error text.
std::string OdsNamed(const Inspection& inspection) {
    if (!inspection.ods) return "desconhecida (o cabeçalho está danificado)";
    const std::optional<std::string> writers = OdsWritersOfHeader(*inspection.ods, inspection.odsFirebird);
    return "ODS " + OdsText(*inspection.ods) + (writers ? " (" + *writers + ")" : "");
}

// Names the relation only when the page itself carries one; for example, "página de dados (tabela
// 130)".
std::string DataPageOf(const PageProblem& problem) {
    return problem.relation ? "página de dados (tabela " + N(*problem.relation) + ")" : "página de dados";
}

// Same form as DataPageOf, for pointer pages.
std::string PointerPageOf(const PageProblem& problem) {
    return problem.relation ? "página de ponteiros (tabela " + N(*problem.relation) + ")" : "página de ponteiros";
}

// Writes in order the path, file size, page size, ODS, optional transaction counters, page count,
// and the per-type page counts. The page-size line adds a note when the size was deduced from the
// pages' own numbers rather than read from the header.
void AppendHeaderLines(const Inspection& inspection, std::vector<std::string>& lines) {
    lines.push_back("Diagnóstico das páginas do arquivo, sem o servidor: " + inspection.database);
    lines.push_back("Tamanho do arquivo: " + N(inspection.fileBytes) + " bytes");
    lines.push_back("Tamanho da página: " + N(inspection.pageSize) + " bytes" +
                    (inspection.pageSizeFromHeader
                         ? ""
                         : " (achado pelos números das próprias páginas: o cabeçalho não o informa)"));
    lines.push_back("Estrutura em disco: " + OdsNamed(inspection));
    // The counters line appears only when the header was one and its counters were read.
    if (const auto& t = inspection.transactions)
        lines.push_back("Transações: próxima " + N(t->next) + ", mais antiga de interesse " + N(t->oldestInteresting) +
                        ", mais antiga ativa " + N(t->oldestActive) + ", instantâneo mais antigo " +
                        N(t->oldestSnapshot));
    lines.push_back("Páginas: " + N(inspection.pageCount));
    // pagesByType is a std::map, so the types come out in ascending type-byte order.
    for (const auto& [type, count] : inspection.pagesByType)
        lines.push_back("    " + PageTypeName(type) + ": " + N(count));
}

// The table an index finding is of, by its name where the diagnosis has one.
std::string RelationNamed(const Inspection& inspection, std::uint16_t relation) {
    // Linear search for the first table with this id and a surviving name. Relation 130 named
    // CLIENTES gives "CLIENTES (130)"; without a name it gives just "130".
    for (const TableInspection& table : inspection.tables)
        if (table.relationId == relation && !table.name.empty()) return table.name + " (" + N(relation) + ")";
    return N(relation);
}

void AppendIndexLines(const Inspection& inspection, std::vector<std::string>& lines) {
    // The whole index section, count line included, is left out when no index was found wrong.
    if (inspection.indexes.empty()) return;
    lines.push_back("Índices com problemas: " + N(inspection.indexes.size()));
    for (const ondisk::IndexFinding& finding : inspection.indexes)
        lines.push_back("    Tabela " + RelationNamed(inspection, finding.relation) + ", " +
                        ondisk::IndexFindingText(finding));
}

void AppendProblemLines(const Inspection& inspection, std::vector<std::string>& lines) {
    // The order here sets the log's order: the first structure fault, the unread inventories,
    // structural findings, catalogue rows, indexes, and last the problem pages.
    if (inspection.structure.outcome == ondisk::StructureOutcome::Damaged)
        lines.push_back("A estrutura do arquivo está danificada: " + DescribeStructureFault(inspection.structure));
    if (!inspection.inventoryRead)
        lines.push_back("O inventário de páginas não pôde ser lido: todas as páginas foram tomadas como em uso.");
    if (!inspection.transactionsRead)
        lines.push_back(
            "O inventário de transações não pôde ser lido: os registros de transações recentes não têm estado "
            "conhecido.");
    for (const StructuralFinding& finding : inspection.structural) lines.push_back(StructuralFindingLine(finding));
    for (const std::string& lost : inspection.catalogueRows) lines.push_back(CatalogueRowsLine(lost));
    AppendIndexLines(inspection, lines);
    if (inspection.problems.empty()) return;
    lines.push_back("Páginas com problemas: " + N(inspection.problems.size()));
    // The list stops at kProblemsListed. With 250 problems, pages 1–100 of the list are shown and
    // then "... e mais 150".
    for (std::size_t i = 0; i < inspection.problems.size() && i < kProblemsListed; ++i)
        lines.push_back("    Página " + N(inspection.problems[i].page) + ": " +
                        DescribePageProblem(inspection.problems[i]));
    if (inspection.problems.size() > kProblemsListed)
        lines.push_back("    ... e mais " + N(inspection.problems.size() - kProblemsListed) +
                        " página(s) com problemas.");
}

// Same "name (id)" form as RelationNamed, taken from the table itself; a table without a name
// shows its id alone.
std::string TableName(const TableInspection& table) {
    return table.name.empty() ? N(table.relationId) : table.name + " (" + N(table.relationId) + ")";
}

// Data pages, records found, and unreadable lines are always shown. The three counts that follow
// are added only when they are non-zero.
std::string TableLine(const TableInspection& table) {
    std::string line = "    Tabela " + TableName(table) + ": " + N(table.dataPages) + " página(s) de dados, " +
                       N(table.recordsFound) + " registro(s) encontrado(s), " + N(table.linesUnreadable) +
                       " linha(s) ilegível(is)";
    if (table.uncertainRecords > 0) line += ", " + N(table.uncertainRecords) + " de transações não confirmadas";
    if (table.pagesWithProblems > 0) line += ", " + N(table.pagesWithProblems) + " página(s) com problemas";
    if (table.encryptedPages > 0) line += ", " + N(table.encryptedPages) + " página(s) criptografada(s)";
    return line;
}

// What a rescue would carry of a user table, under its line.
void AppendCarriedLine(const TableInspection& table, std::vector<std::string>& lines) {
    // System tables get no rescue line. A user table without carried rows is reported as unread
    // because its formats were lost.
    if (table.System()) return;
    if (!table.carried) {
        lines.push_back("        um resgate: linhas não lidas (formatos da tabela perdidos com RDB$FORMATS)");
        return;
    }
    std::string line = "        um resgate levaria " + N(table.carried->rowsReadable) + " linha(s)";
    // Reasons are listed only when records were lost. They follow lostWhy's map order, by
    // RecordLoss value, with a space before the first and ", " before the rest; for example, ":
    // reasonA 3, reasonB 1".
    if (table.carried->recordsLost > 0) {
        line += "; " + N(table.carried->recordsLost) + " registro(s) ilegível(is):";
        bool first = true;
        for (const auto& [loss, records] : table.carried->lostWhy) {
            line += std::string(first ? " " : ", ") + std::string(ondisk::RecordLossText(loss)) + " " + N(records);
            first = false;
        }
    }
    // Refused candidates are reported whether or not any records were lost, and kept apart from
    // the lost count.
    if (table.carried->candidatesRefused > 0)
        line += "; " + N(table.carried->candidatesRefused) +
                " candidato(s) no espaço livre das páginas sem confirmação (à quarentena, não à tabela)";
    lines.push_back(line);
    // Each lost key gets its own line, indented below the rescue line.
    for (const std::string& key : table.carried->lostKeys) lines.push_back("            registro perdido: " + key);
}

// User tables each; system tables only where something is wrong with them.
void AppendTableLines(const Inspection& inspection, std::vector<std::string>& lines) {
    // Lines gather in a separate vector because the count line, which must come first, needs the
    // system-table count that the loop works out.
    std::size_t system = 0;
    std::vector<std::string> tables;
    for (const TableInspection& table : inspection.tables) {
        // A system table is listed only for unreadable lines or pages with problems. Uncertain
        // records or encrypted pages alone do not list it.
        const bool wrong = table.linesUnreadable > 0 || table.pagesWithProblems > 0;
        if (table.System()) ++system;
        if (!table.System() || wrong) tables.push_back(TableLine(table));
        // The rescue line goes straight after its table's line, so each user table's pair stays
        // together.
        if (!table.System()) AppendCarriedLine(table, tables);
    }
    // The user-table count is the total minus the system tables counted above.
    lines.push_back("Tabelas: " + N(inspection.tables.size() - system) + " do usuário, " + N(system) + " do sistema");
    lines.insert(lines.end(), tables.begin(), tables.end());
}

// One entry per problem page. relation_id is null when the page carries none; value and limit are
// raw, with meanings that depend on the fault, and text is the log's wording.
nlohmann::ordered_json ProblemJson(const PageProblem& problem) {
    nlohmann::ordered_json entry;
    entry["page"] = problem.page;
    entry["problem"] = ondisk::PageFaultName(problem.fault);
    entry["type"] = PageTypeCode(problem.type);
    entry["relation_id"] = problem.relation ? nlohmann::ordered_json(*problem.relation) : nullptr;
    entry["value"] = problem.value;
    entry["limit"] = problem.limit;
    entry["text"] = DescribePageProblem(problem);
    return entry;
}

nlohmann::ordered_json TableJson(const TableInspection& table) {
    nlohmann::ordered_json entry;
    entry["relation_id"] = table.relationId;
    // An empty name becomes JSON null rather than an empty string.
    entry["name"] = table.name.empty() ? nullptr : nlohmann::ordered_json(table.name);
    entry["system"] = table.System();
    entry["data_pages"] = table.dataPages;
    entry["records_found"] = table.recordsFound;
    entry["uncertain_records"] = table.uncertainRecords;
    entry["lines_unreadable"] = table.linesUnreadable;
    entry["pages_with_problems"] = table.pagesWithProblems;
    entry["encrypted_pages"] = table.encryptedPages;
    // What a rescue would carry: null where the rows were not read.
    if (table.carried) {
        entry["rows_readable"] = table.carried->rowsReadable;
        entry["records_lost"] = table.carried->recordsLost;
        // Starts as an empty object, so a table with no losses gets {} rather than null.
        nlohmann::ordered_json why = nlohmann::ordered_json::object();
        for (const auto& [loss, records] : table.carried->lostWhy)
            why[std::string(ondisk::RecordLossCode(loss))] = records;
        entry["records_lost_reasons"] = why;
        entry["candidates_refused"] = table.carried->candidatesRefused;
        entry["lost_keys"] = table.carried->lostKeys;
    } else {
        entry["rows_readable"] = nullptr;
        entry["records_lost"] = nullptr;
        entry["records_lost_reasons"] = nullptr;
    }
    return entry;
}

const char* VerdictCode(InspectionVerdict verdict) {
    switch (verdict) {
        case InspectionVerdict::Sound: return "sound";
        case InspectionVerdict::ProblemsFound: return "problems_found";
        case InspectionVerdict::Unreadable: return "unreadable";
        case InspectionVerdict::Stopped: return "stopped";
    }
    // Reached only for a value outside the named enumerators; the same holds for UnreadableCode.
    return "?";
}

const char* UnreadableCode(UnreadableKind kind) {
    switch (kind) {
        case UnreadableKind::None: return "none";
        case UnreadableKind::FileError: return "file_error";
        case UnreadableKind::NotDatabase: return "not_a_database";
        case UnreadableKind::OtherOds: return "other_ods";
        case UnreadableKind::Encrypted: return "encrypted";
    }
    return "?";
}

}  // namespace

std::string PageTypeName(std::uint8_t type) {
    // A type beyond the table gets generic text; for example, type 42 gives "tipo 42
    // (desconhecido)", and its code is "type_42".
    if (type < std::size(kTypes)) return kTypes[type].name;
    return "tipo " + N(type) + " (desconhecido)";
}

std::string PageTypeCode(std::uint8_t type) {
    if (type < std::size(kTypes)) return kTypes[type].code;
    return "type_" + N(type);
}

// What value and limit mean depends on the fault: a line number, a count, a page number, a
// transaction number, or a type byte. Each case says which.
std::string DescribePageProblem(const PageProblem& p) {
    switch (p.fault) {
        case PageFault::None: return "";
        case PageFault::ZeroedInUse: return "está em uso segundo o inventário de páginas, mas está zerada.";
        case PageFault::UnknownType:
            // An UnknownType with value 0 is an undefined type on a page that is not all zeros,
            // worded apart from other unknown types.
            if (p.value == 0) return "tipo de página indefinido (0), mas a página não está zerada.";
            return "tipo de página desconhecido (" + N(p.value) + ").";
        case PageFault::NumberMismatch:
            // For NumberMismatch, p.type names the page's own type and value is the page number
            // written in the page.
            return PageTypeName(p.type) + ": traz o número de outra página (" + N(p.value) +
                   "): está fora do lugar ou veio de outro arquivo.";
        case PageFault::LineIndexPastPage:
            return DataPageOf(p) + " cujo índice de linhas, de " + N(p.value) +
                   " linhas, passa do fim da página (cabem " + N(p.limit) + ").";
        case PageFault::LinesOutsidePage:
            return DataPageOf(p) + " com " + N(p.value) + " linha(s) apontando para fora da página.";
        case PageFault::LinesOverlap:
            return DataPageOf(p) + " cuja linha " + N(p.value) + " se sobrepõe a outro registro.";
        case PageFault::RecordHeaderImpossible:
            return DataPageOf(p) + " cuja linha " + N(p.value) +
                   " aponta para um cabeçalho de registro impossível (lixo sobre o registro).";
        case PageFault::PointerCountPastPage:
            return PointerPageOf(p) + " com " + N(p.value) + " posições, além das " + N(p.limit) + " que cabem nela.";
        case PageFault::TransactionStatePastNext:
            return "inventário de transações que dá um estado à transação " + N(p.value) +
                   ", posterior à última iniciada (" + N(p.limit) + "): há lixo sobre os estados das transações.";
        case PageFault::PointerSlotWrong:
            return PointerPageOf(p) + " cuja posição " + N(p.value) + " aponta para a página " + N(p.limit) +
                   ", que não é a página de dados da tabela naquele lugar.";
        case PageFault::GeneratorPageWrongType:
            return "RDB$PAGES a lista como página de geradores, mas ela é de outro tipo (" +
                   PageTypeName(static_cast<std::uint8_t>(p.value)) +
                   "): os valores dos geradores nela não são confiáveis.";
        case PageFault::GeneratorSequenceWrong:
            return "página de geradores que traz a sequência " + N(p.value) + ", mas RDB$PAGES a lista como a " +
                   N(p.limit) + ": há lixo sobre a página e os valores dos geradores nela não são confiáveis.";
        case PageFault::GeneratorPagePastEnd:
            return "RDB$PAGES a lista como página de geradores, mas o arquivo tem só " + N(p.limit) +
                   " páginas: os valores dos geradores nela estão perdidos.";
    }
    // Reached only for a fault value outside the enumerators above.
    return "";
}

// Each case puts a bare '\r' where the message box should break the line; OneLine turns that into
// a space for the log and the JSON. The OtherOds text names the ODS instead of the path.
std::string UnreadableText(const Inspection& inspection) {
    switch (inspection.unreadable) {
        case UnreadableKind::None: return "";
        case UnreadableKind::FileError:
            return "Não foi possível ler o arquivo " + inspection.database + ":\r" + inspection.systemError;
        case UnreadableKind::NotDatabase:
            return "O arquivo " + inspection.database +
                   " não é um banco de dados Firebird:\rnão tem cabeçalho nem páginas reconhecíveis.";
        case UnreadableKind::OtherOds:
            return "BD com estrutura em disco " + OdsNamed(inspection) +
                   "!\rO diagnóstico lê os bancos do Firebird 1.0 ao 5 (ODS 10.0 a 13.1).";
        case UnreadableKind::Encrypted:
            return "O BD " + inspection.database +
                   " está criptografado:\rsuas páginas não podem ser lidas sem a chave.";
    }
    return "";
}

std::string CatalogueRowsLine(const std::string& lost) { return "Registros do catálogo danificados: " + lost; }

std::string StructuralFindingLine(const StructuralFinding& finding) {
    // A generator-page finding gets a fixed sentence about the rescue setting generators from
    // column keys, and mendable and refused are not shown. Other findings say whether the rescue
    // can repair them, with the refusal reason in parentheses when there is one.
    if (OfTheGeneratorPages(finding))
        return "Página estrutural danificada: " + finding.what +
               " O resgate ajusta os geradores ligados a colunas pelas chaves já gravadas nelas.";
    return "Página estrutural danificada: " + finding.what +
           (finding.mendable ? "; o resgate pode repará-la na cópia de trabalho"
                             : "; o resgate não pode repará-la" +
                                   (finding.refused.empty() ? std::string() : " (" + finding.refused + ")"));
}

std::vector<std::string> InspectionLines(const Inspection& inspection) {
    std::vector<std::string> lines;
    // An unreadable file gets one line, with its '\r' break flattened; the sections below are
    // skipped.
    if (inspection.verdict == InspectionVerdict::Unreadable) {
        lines.push_back(OneLine(UnreadableText(inspection)));
        return lines;
    }
    // A stop gives only the stop sentence; no partial results are logged.
    if (inspection.verdict == InspectionVerdict::Stopped) {
        lines.push_back(kInspectionStoppedText);
        return lines;
    }
    AppendHeaderLines(inspection, lines);
    AppendProblemLines(inspection, lines);
    AppendTableLines(inspection, lines);
    // The summary follows AnyProblem rather than the verdict.
    lines.push_back(inspection.AnyProblem() ? "Foram encontrados problemas nas páginas do arquivo (veja acima)."
                                            : "Nenhum problema foi encontrado nas páginas do arquivo.");
    lines.push_back("Tempo: " + Seconds(inspection.seconds) + " s");
    return lines;
}

std::string InspectionJson(const Inspection& inspection) {
    nlohmann::ordered_json root;
    root["database"] = inspection.database;
    root["outcome"] = VerdictCode(inspection.verdict);
    root["unreadable"] = UnreadableCode(inspection.unreadable);
    // "failure" appears only for an unreadable file. The size, page, and ODS keys below are still
    // written for it, holding whatever the inspection filled in.
    if (inspection.verdict == InspectionVerdict::Unreadable) root["failure"] = OneLine(UnreadableText(inspection));
    root["file_bytes"] = inspection.fileBytes;
    root["page_size"] = inspection.pageSize;
    root["page_size_from"] = inspection.pageSizeFromHeader ? "header" : "pages";
    root["page_count"] = inspection.pageCount;
    // The ODS goes out as OdsText alone, without the writer versions the log adds.
    root["ods"] = inspection.ods ? nlohmann::ordered_json(OdsText(*inspection.ods)) : nullptr;
    root["ods_firebird"] = inspection.odsFirebird;
    if (const auto& t = inspection.transactions) {
        root["transactions"] = {{"next", t->next},
                                {"oldest_interesting", t->oldestInteresting},
                                {"oldest_active", t->oldestActive},
                                {"oldest_snapshot", t->oldestSnapshot}};
    } else {
        root["transactions"] = nullptr;
    }
    if (inspection.structure.outcome == ondisk::StructureOutcome::Damaged) {
        root["structure_fault"] = {{"fault", ondisk::FaultName(inspection.structure.fault)},
                                   {"page", inspection.structure.page},
                                   {"value", inspection.structure.value},
                                   {"limit", inspection.structure.limit},
                                   {"text", DescribeStructureFault(inspection.structure)}};
    } else {
        root["structure_fault"] = nullptr;
    }
    root["structure"] = nlohmann::ordered_json::array();
    for (const StructuralFinding& finding : inspection.structural)
        root["structure"].push_back({{"kind", finding.kind},
                                     {"what", finding.what},
                                     {"mendable", finding.mendable},
                                     {"refused", finding.refused.empty() ? nlohmann::ordered_json(nullptr)
                                                                         : nlohmann::ordered_json(finding.refused)}});
    root["catalogue_rows"] = inspection.catalogueRows;
    root["inventory_read"] = inspection.inventoryRead;
    root["transactions_read"] = inspection.transactionsRead;
    root["pages_by_type"] = nlohmann::ordered_json::object();
    // Keys are the per-type codes, so each distinct type byte has its own key, "type_N" included.
    for (const auto& [type, count] : inspection.pagesByType) root["pages_by_type"][PageTypeCode(type)] = count;
    root["problem_pages"] = nlohmann::ordered_json::array();
    // Every problem page is listed here, with no kProblemsListed cap.
    for (const PageProblem& problem : inspection.problems) root["problem_pages"].push_back(ProblemJson(problem));
    root["index_problems"] = nlohmann::ordered_json::array();
    for (const ondisk::IndexFinding& finding : inspection.indexes)
        root["index_problems"].push_back(
            {{"relation", finding.relation},
             {"index", finding.index ? nlohmann::ordered_json(*finding.index + 1) : nlohmann::ordered_json(nullptr)},
             {"page", finding.problem.page},
             {"fault", ondisk::IndexFaultName(finding.problem.fault)},
             {"value", finding.problem.value},
             {"limit", finding.problem.limit},
             {"text", ondisk::IndexFindingText(finding)}});
    root["tables"] = nlohmann::ordered_json::array();
    for (const TableInspection& table : inspection.tables) root["tables"].push_back(TableJson(table));
    // Follows the verdict alone, unlike the log's closing line, which asks AnyProblem.
    root["problems_found"] = inspection.verdict == InspectionVerdict::ProblemsFound;
    root["seconds"] = inspection.seconds;
    // A path or a future catalogue's names may hold bytes that are not UTF-8: replaced, never thrown on.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void PresentInspection(const Inspection& inspection, UiPort& port) {
    // The log lines are written before any box appears, so they stay in the log while the box is
    // open. An unreadable file's box carries the full multi-line text that the log flattened.
    for (const std::string& line : InspectionLines(inspection)) port.AppendLog(line);
    if (inspection.verdict == InspectionVerdict::Unreadable)
        port.ShowMessageBox(UnreadableText(inspection), kErrorTitle, MessageKind::Error, Question::None);
    else if (inspection.verdict == InspectionVerdict::Stopped)
        port.ShowMessageBox(kInspectionStoppedText, kErrorTitle, MessageKind::Error, Question::None);
}

}  // namespace tovanel
