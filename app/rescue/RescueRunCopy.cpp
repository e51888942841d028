// The working copy: made, validated, its catalogue read, attached and let go of.
#include "RescueRun.h"

#include <fstream>

#include "OnDiskStructure.h"
#include "WideIntegers.h"
#include "SystemFormats.h"

using namespace fbaccess;

namespace tovanel::rescue_run {

namespace {

// The server's refusal of the copy names damage in it (not its access or its version).
bool RefusedForDamage(const EIBError& refusal) {
    return refusal.HasCode(isc_bug_check) || refusal.HasCode(isc_db_corrupt) || refusal.HasCode(isc_page_type_err) ||
           refusal.HasCode(isc_bad_db_format);
}

// A file of another version: the server here refuses it, and its pages are read by their own
// version's layout.
std::optional<std::string> OtherVersionOf(const ondisk::FileReading& reading) {
    const ondisk::OdsLayout& layout = reading.map.layout;
    if (ondisk::Firebird3Opens(layout.major, layout.minor)) return std::nullopt;
    const OdsVersion version{layout.major, layout.minor};
    const auto writers = OdsWritersOfHeader(version, reading.header && reading.header->firebird);
    return "o arquivo tem a estrutura em disco ODS " + OdsText(version) + (writers ? " (" + *writers + ")" : "") +
           ", de outra versão do Firebird que este servidor não abre";
}

// The system tables the definitions the new database cannot be given come from.
bool IsDefinitionTable(std::uint16_t relation) {
    namespace system = ondisk::system_relation;
    return relation == system::kTriggers || relation == system::kProcedures ||
           relation == system::kProcedureParameters || relation == system::kExceptions;
}

}  // namespace

void RescueRun::CloseSource() {
    Wait(ServerPhase::Pump, [&] { source_.reset(); });
}

void RescueRun::OpenSource() {
    Wait(ServerPhase::Pump, [&] {
        source_.reset();
        source_.emplace(copy_.path, request_.login);
    });
}

void RescueRun::ReleaseCopy() noexcept {
    // Checked after every rescue: a consistency check met by the server's validation or backup
    // is not always in what the rescue was told.
    // A copy the server was never given is not offered to it now: its attach may be the very
    // consistency check the rescue kept away from the server.
    if (copy_.path.empty() || serverKeptAway_) return;
    for (int attempt = 0; attempt < kReleaseTries; ++attempt) {
        try {
            calls_.RunRegardless(ServerPhase::Connection, [&] {
                TIBDatabase probe;
                OpenDatabase(probe, copy_.path, request_.login);
                probe.Close();
            });
            return;
        } catch (const std::exception& failure) {
            if (!IsRefusedAfterConsistencyCheck(failure.what())) return;
        } catch (...) {
            return;
        }
        std::this_thread::sleep_for(kReleasePause);
    }
    temps_.Keep(copy_.path);
    report_.copyKept = "A cópia de trabalho " + copy_.path +
                       " foi mantida: o servidor ainda a retém depois de "
                       "uma verificação de consistência. Apague-a depois de reiniciar o servidor Firebird.";
}

void RescueRun::MakeCopy() {
    Say(RescuePhase::Checking, "Verificando se o servidor está com o banco de dados aberto.");
    TIBServerInfoService info;
    Configure(info);
    Wait(ServerPhase::Copy, [&] { info.Attach(); });
    Say(RescuePhase::Copying, "Copiando o banco de dados para um arquivo de trabalho.");
    copy_ =
        Wait(ServerPhase::Copy, [&] { return MakeWorkingCopy(info, request_.original, request_.newDatabase, temps_); });
    Wait(ServerPhase::Copy, [&] { info.Detach(); });
    Say(RescuePhase::Copying, "Cópia de trabalho: " + copy_.path);
}

void RescueRun::ValidateCopy() {
    // A copy whose structure the server's validation could not survive is not validated:
    // every table then goes through the pump.
    if (const FileStructureCheck structure = CheckBeforeValidation(copy_.path);
        structure.advice == StructureAdvice::KeepServerAway) {
        validationFailed_ = true;
        Say(RescuePhase::Validating, "A estrutura da cópia está danificada: " + structure.problem);
        Say(RescuePhase::Validating,
            "A validação da cópia não foi executada; todas as tabelas serão lidas "
            "registro a registro.");
        return;
    }
    Say(RescuePhase::Validating, "Validando a cópia de trabalho.");
    WatchPhase("a validação da cópia", budget_.validation, copy_.path);
    const LineSink log = [&](const std::string& line) {
        damage_.AddProblem(line);
        Say(RescuePhase::Validating, line);
    };
    try {
        TIBValidationService validation;
        Configure(validation);
        validation.SetDatabaseName(copy_.path);
        Wait(ServerPhase::Validation, [&] { validation.Attach(); });
        validation.SetOptions({TValidateOption::ValidateDB, TValidateOption::ValidateFull});
        const TLogTime startedAt = LocalLogTime(std::time(nullptr));
        // The server answers the start only when the whole validation has ended.
        StartValidation([&] { Wait(ServerPhase::Validation, [&] { validation.ServiceStart(); }); }, log);
        ForEachOutputLine(validation, ServerPhase::Validation, log);
        foundErrors_ = validation.ReportTaken();
        if (foundErrors_) ListRunDetails(validation, startedAt, true, RunnerFor(ServerPhase::Validation), log);
        Wait(ServerPhase::Validation, [&] { validation.SetActive(false); });
    } catch (const EIBError& failure) {
        ValidationFailed(failure);
    } catch (const PhaseOverrun& overrun) {
        ValidationFailed(overrun);
    }
    watch_.reset();
}

void RescueRun::ValidationFailed(const std::exception& failure) {
    validationFailed_ = true;
    if (IsNewConsistencyCheck(failure.what())) ++report_.serverConsistencyChecks;
    const auto overrun = OverrunNow();
    Say(RescuePhase::Validating,
        std::string("A validação da cópia falhou: ") + (overrun ? *overrun : std::string(failure.what())));
}

void RescueRun::ReadSchema() {
    Say(RescuePhase::ReadingSchema, "Lendo as definições das tabelas.");
    try {
        OpenSource();
    } catch (const EIBError& refusal) {
        EndIfServerGone(refusal);
        // A refusal for the file's access (its mode, its owner) or version is the operator's to
        // mend and is said as such; only damage sends the rescue to the pages alone.
        if (!RefusedForDamage(refusal) || !ReadSchemaFromPages(refusal.what())) throw;
        return;
    }
    Wait(ServerPhase::Pump, [&] {
        tables_ = ReadUserTables(source_->Transaction());
        const auto pageSize = FetchInteger(source_->Transaction(), "select mon$page_size from mon$database");
        if (!pageSize) throw ERescueError("O servidor não informou o tamanho de página da cópia.");
        pageSize_ = static_cast<std::uint32_t>(*pageSize);
        slots_ = SlotsPerDataPage(pageSize_);
    });
    budget_ = BudgetFor(copy_.bytes, pageSize_, slots_);
    if (request_.adjustBudget) request_.adjustBudget(budget_);

    bool anyNamed = false;
    wrongPages_ = RelationsWithWrongPages(pages_);
    for (const TTableInfo& table : tables_) {
        allNames_.push_back(table.name);
        if (request_.alsoPump.count(table.name) > 0) pumped_.insert(table.name);
        // A table whose pages look wrong stays out of the server's backup even where the
        // validation did not name it: its pages are read here instead.
        const bool pagesWrong = wrongPages_.count(static_cast<std::uint16_t>(table.relationId)) > 0;
        if (damage_.NeedsPump(table.name) || pagesWrong) {
            pumped_.insert(table.name);
            anyNamed = true;
        }
    }
    // Errors without a table named (no details from the server's log), or no validation at all:
    // every table is read and checked row by row.
    if (validationFailed_ || (foundErrors_ && !anyNamed)) pumped_.insert(allNames_.begin(), allNames_.end());
}

const ondisk::FileReading* RescueRun::ReadingOfCopy() {
    // Opened as a copy the server cannot open is read: where the inventory is lost, every
    // version counts as committed; a copy the server is given is read again afterwards.
    if (!copyPages_ && !copyPagesRefused_) {
        auto opened = CopyPages::Open(copy_.path, false);
        if (auto* refused = std::get_if<std::string>(&opened))
            copyPagesRefused_ = *refused;
        else
            copyPages_ = std::move(std::get<std::unique_ptr<CopyPages>>(opened));
    }
    return copyPages_ ? &copyPages_->Reading() : nullptr;
}

const ondisk::CatalogueReading& RescueRun::CatalogueOfCopy(const ondisk::FileReading& reading) {
    if (!copyCatalogue_) copyCatalogue_ = ondisk::ReadCatalogue(reading);
    return *copyCatalogue_;
}

void RescueRun::ForgetCopyReading() noexcept {
    copyPages_.reset();
    copyPagesRefused_.reset();
    copyCatalogue_.reset();
}

std::optional<std::string> RescueRun::ServerMustNotOpen() {
    if (reopenFellShort_) return reopenFellShort_;
    const ondisk::FileReading* reading = ReadingOfCopy();
    // A file the reader cannot take is left to the server, which says what it is.
    if (!reading) {
        ForgetCopyReading();
        return std::nullopt;
    }
    if (const auto other = OtherVersionOf(*reading)) return other;
    if (!reading->headerSound) return std::string("a página de cabeçalho está danificada");
    if (!reading->inventory) return std::string("o inventário de transações não pôde ser lido");
    // The system tables whose rows every attach reads.
    const std::set<std::uint16_t> readOnAttach{ondisk::system_relation::kFields,
                                               ondisk::system_relation::kRelationFields,
                                               ondisk::system_relation::kRelations, ondisk::system_relation::kFormats};
    for (const ondisk::SystemTableReading& system : CatalogueOfCopy(*reading).systemTables) {
        if (system.lost > 0 && readOnAttach.contains(system.relation))
            return "registros de " + std::string(ondisk::SystemRelationName(system.relation)) + " danificados";
    }
    ForgetCopyReading();
    return std::nullopt;
}

bool RescueRun::ReadSchemaFromPages(const std::string& why) {
    source_.reset();
    Say(RescuePhase::ReadingSchema, "O servidor não pode abrir a cópia de trabalho: " + why);
    const ondisk::FileReading* reading = ReadingOfCopy();
    if (!reading) {
        ForgetCopyReading();
        return false;
    }
    // Not a table found: the pages cannot tell more than the server did.
    if (CatalogueOfCopy(*reading).catalogue.tables.empty()) {
        ForgetCopyReading();
        return false;
    }
    std::vector<std::string> lostDefinitionRows;
    for (const ondisk::LostCatalogueRows& lost : ondisk::LostCatalogueRowsOf(*copyCatalogue_))
        if (IsDefinitionTable(lost.relation)) lostDefinitionRows.push_back(lost.text);
    ondisk::Catalogue catalogue = std::move(copyCatalogue_->catalogue);
    copyCatalogue_.reset();
    definitions_ = ScriptOfDefinitions(catalogue, DefinitionsScriptPath(request_.newDatabase), lostDefinitionRows);
    Say(RescuePhase::ReadingSchema, "Lendo as definições e as tabelas das páginas do arquivo.");

    FromPagesOnly fromPages;
    fromPages.why = why;
    fromPages.allCommitted = copyPages_->Visibility().policy == ondisk::TransactionPolicy::AllCommitted;
    fromPages.rebuilt = RebuiltFromElsewhere(catalogue);
    if (fromPages.allCommitted)
        Say(RescuePhase::ReadingSchema,
            "O inventário de transações não pôde ser lido: todas as versões dos registros serão tidas como "
            "confirmadas.");
    for (const std::string& item : fromPages.rebuilt) Say(RescuePhase::ReadingSchema, "Refeita: " + item);
    report_.fromPagesOnly = std::move(fromPages);

    schema_ = SchemaFromCatalogue(catalogue, WideInt128Columns(catalogue));
    if (reading->headerSound && reading->header)
        schema_->dialect = ondisk::SqlDialectOf(reading->map.layout, reading->header->flags);
    if (schema_->dialect == 1)
        schema_->typesChanged.insert(schema_->typesChanged.begin(),
                                     "banco de dialeto 1: o novo banco de dados é de dialeto 3, com os mesmos tipos "
                                     "gravados (DATE do dialeto 1 como TIMESTAMP, NUMERIC e DECIMAL largos como "
                                     "DOUBLE PRECISION)");
    for (const std::string& item : schema_->typesChanged) Say(RescuePhase::ReadingSchema, "Tipo trocado: " + item);
    report_.typesChanged = schema_->typesChanged;
    for (const std::string& item : schema_->notCarried) report_.notCarriedOver.push_back(item);
    tables_ = TablesFromSchema(*schema_, catalogue);
    pageCatalogue_ = std::move(catalogue);
    pageSize_ = reading->pageSize;
    slots_ = SlotsPerDataPage(pageSize_);
    budget_ = BudgetFor(copy_.bytes, pageSize_, slots_);
    if (request_.adjustBudget) request_.adjustBudget(budget_);
    for (const TTableInfo& table : tables_) {
        allNames_.push_back(table.name);
        pumped_.insert(table.name);
    }
    return true;
}

void RescueRun::CreateFromPageSchema() {
    Say(RescuePhase::ReadingSchema, "Criando o novo banco de dados com as definições lidas das páginas do arquivo.");
    RemoveFileQuietly(request_.newDatabase);
    CreateFromSchema(
        *schema_, RebuildTarget{request_.newDatabase, request_.login, kNewPageSize}, RunnerFor(ServerPhase::Pump),
        [this](const EIBError& failure) { EndIfServerGone(failure); }, report_.notCarriedOver,
        [this](const std::string& table) { LeaveOut(table); });
    WriteDefinitions();
    OpenTarget();
}

void RescueRun::WriteDefinitions() {
    if (definitions_.text.empty()) return;
    const std::string path = DefinitionsScriptPath(request_.newDatabase);
    unfinishedDefinitions_.emplace(path);
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file << definitions_.text;
        file.close();
        if (!file) {
            RemoveFileQuietly(path);
            unfinishedDefinitions_.reset();
            report_.notCarriedOver.push_back("visões, procedimentos, gatilhos e exceções: o arquivo " + path +
                                             " não pôde ser gravado");
            Say(RescuePhase::ReadingSchema, "O arquivo de definições não pôde ser gravado: " + path);
            return;
        }
    }
    report_.definitionsFile = path;
    for (std::string& item : definitions_.notCarried) report_.notCarriedOver.push_back(std::move(item));
    definitions_ = {};
    Say(RescuePhase::ReadingSchema,
        "Visões, procedimentos, gatilhos e exceções que o novo banco de dados não recebe: fontes gravadas em " + path);
}

void RescueRun::RemoveDefinitions() noexcept {
    if (report_.definitionsFile.empty()) return;
    RemoveFileQuietly(report_.definitionsFile);
    report_.definitionsFile.clear();
}

const SchemaTable* RescueRun::DeclaredTable(const std::string& name) const {
    if (!schema_) return nullptr;
    for (const SchemaTable& table : schema_->tables)
        if (table.name == name) return &table;
    return nullptr;
}

std::set<std::pair<std::string, std::string>> RescueRun::WideInt128Columns(const ondisk::Catalogue& catalogue) {
    std::set<std::pair<std::string, std::string>> wide;
    if (!copyPages_) return wide;
    for (const auto& [id, table] : catalogue.tables) {
        std::map<std::uint16_t, std::string> int128;  // by field id
        const ondisk::RecordFormat* newest = table.formats.Newest();
        for (const ondisk::CatalogueColumn& column : table.columns)
            if (newest && column.id < newest->fields.size() &&
                newest->fields[column.id].dtype == ondisk::dtype::kInt128)
                int128[column.id] = column.name;
        if (int128.empty()) continue;
        Say(RescuePhase::ReadingSchema, "Conferindo os valores INT128 da tabela " + table.name + ".");
        for (const std::uint16_t field :
             ondisk::FieldsBeyond64Bits(copyPages_->Reading(), copyPages_->Visibility(), id, table.formats, int128))
            wide.insert({table.name, int128.at(field)});
    }
    return wide;
}

}  // namespace tovanel::rescue_run
