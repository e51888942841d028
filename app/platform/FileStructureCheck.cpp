/*
 * Turns the verdict of ondisk::CheckStructure on a file into advice for the job and into
 * Portuguese text for the window. CheckBeforeValidation runs the check and keeps the verdict. For
 * a damaged file it sets KeepServerAway and fills `problem` through DescribeStructureFault, unless
 * the fault is one the server refuses on its own before validating. An unreadable file only gets a
 * `note`. StructureRefusalLines and StructureRefusesRepairText wrap `problem`, so they carry a
 * fault's words only after a check that answered KeepServerAway.
 */
#include "FileStructureCheck.h"

namespace tovanel {

namespace {

using ondisk::StructureFault;
using ondisk::StructureOutcome;

std::string N(std::uint64_t value) { return std::to_string(value); }

std::string Inventory(const ondisk::StructureVerdict& v) {
    // Opening shared by the inventory faults; for page 1 it reads "a página 1 (inventário de
    // páginas)".
    return "a página " + N(v.page) + " (inventário de páginas)";
}

// Nothing here a server would take for a database: it says so itself, before validating.
bool LeftToTheServer(const ondisk::StructureVerdict& verdict) {
    switch (verdict.fault) {
        case StructureFault::FileTooShort:
        case StructureFault::HeaderOds: return true;
        case StructureFault::HeaderType:
        // A bad header type or page size is left to the server only when the verdict carries no
        // page size; with a page size the file is judged here and kept from the server.
        case StructureFault::HeaderPageSize: return verdict.pageSize == 0;
        default: return false;
    }
}

}  // namespace

std::string DescribeStructureFault(const ondisk::StructureVerdict& v) {
    switch (v.fault) {
        case StructureFault::None: return "";
        case StructureFault::FileTooShort:
            return "o arquivo tem só " + N(v.value) + " bytes, menos que uma página de cabeçalho.";
        case StructureFault::HeaderType:
            return "a página 0 não é a página de cabeçalho do BD (tipo de página " + N(v.value) + ").";
        case StructureFault::HeaderPageSize:
            return "a página 0 (cabeçalho) indica um tamanho de página inválido (" + N(v.value) + " bytes).";
        case StructureFault::HeaderOds:
            // Here `value` and `limit` are the major and minor numbers: 11 and 2 give "ODS 11.2.".
            return "a página 0 (cabeçalho) indica a estrutura em disco ODS " + N(v.value) + "." + N(v.limit) + ".";
        case StructureFault::FileShorterThanInventory:
            return "o arquivo termina antes da página 1 (inventário de páginas).";
        case StructureFault::InventoryType:
            return "a página " + N(v.page) + " deveria ser um inventário de páginas e é de outro tipo (tipo " +
                   N(v.value) + ").";
        case StructureFault::InventoryNumber:
            return Inventory(v) + " traz o número de outra página (" + N(v.value) +
                   "): está fora do lugar ou veio de outro arquivo.";
        case StructureFault::InventoryCounter:
            return Inventory(v) + " tem um contador de páginas livres com o valor " + N(v.value) + ", além das " +
                   N(v.limit) + " páginas que ela controla.";
        case StructureFault::InventoryPastEnd:
            return Inventory(v) + " marca páginas em uso até a página " + N(v.value) + ", mas o arquivo tem só " +
                   N(v.limit) + " páginas (arquivo truncado ou inventário corrompido).";
        case StructureFault::InventoryFreesItself:
            return Inventory(v) + " marca como livre a página " + N(v.value) + ", que está sempre em uso.";
        case StructureFault::UncoveredPages:
            return "a página " + N(v.value) +
                   " tem dados, mas está além das páginas controladas pelo último inventário de páginas (página " +
                   N(v.page) + ").";
    }
    // Reached only for a fault value outside the enumerators handled above, which gets no text.
    return "";
}

FileStructureCheck CheckBeforeValidation(const std::string& path) {
    FileStructureCheck check;
    check.verdict = ondisk::CheckStructure(std::filesystem::path(path));
    switch (check.verdict.outcome) {
        case StructureOutcome::Sound:
        // Both leave advice at GoOn with no problem and no note.
        case StructureOutcome::NotJudged: break;
        case StructureOutcome::Unreadable:
            // The job is not stopped here: an unreadable file only gets a note with the verdict's
            // error text, and the server's validation still runs.
            check.note = "Não foi possível ler o arquivo para conferir sua estrutura (" + check.verdict.error.text +
                         "); o processo continua sem essa conferência.";
            break;
        case StructureOutcome::Damaged:
            // Faults the server refuses by itself keep GoOn and an empty problem, so the server's
            // own refusal is what the operator sees.
            if (LeftToTheServer(check.verdict)) break;
            check.advice = StructureAdvice::KeepServerAway;
            check.problem = DescribeStructureFault(check.verdict);
            break;
    }
    return check;
}

std::vector<std::string> StructureRefusalLines(const FileStructureCheck& check) {
    // Three log lines in order: the damage with `problem` appended, why validation was skipped,
    // and where the data can still be saved.
    return {"A estrutura do arquivo está danificada: " + check.problem,
            "A validação do servidor não foi executada: num arquivo assim ela pode rodar por horas e fazer o "
            "arquivo crescer sem limite.",
            "Os dados podem ser salvos tabela por tabela com o Resgate."};
}

std::string StructureRefusesRepairText(const std::string& problem) {
    // The box's lines are separated by carriage returns, and `problem` becomes its second line.
    return "A estrutura do BD está danificada!\r" + problem +
           "\rA reparação não foi iniciada e o arquivo não foi alterado.\r"
           "Use o Resgate para salvar os dados tabela por tabela.";
}

}  // namespace tovanel
