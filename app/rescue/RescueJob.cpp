// The rescue job: its steps in order, its end whatever happened, and its report.

#include "RescueJob.h"

#include "GeneratorPage.h"
#include "RescueRun.h"

using namespace fbaccess;

namespace tovanel {

namespace rescue_run {

namespace {

// The failure as the report keeps it: its kind by its type.
RescueFailure FailureOf(const std::exception& failure) {
    const auto kind = [&failure] {
        if (dynamic_cast<const JobStopped*>(&failure)) return RescueFailureKind::Stopped;
        if (dynamic_cast<const ServerGoneError*>(&failure)) return RescueFailureKind::ServerGone;
        if (dynamic_cast<const ERescueCopyRefused*>(&failure)) return RescueFailureKind::CopyRefused;
        if (dynamic_cast<const PhaseOverrun*>(&failure)) return RescueFailureKind::PastBound;
        if (const auto* own = dynamic_cast<const RescueFailed*>(&failure)) return own->Kind();
        if (dynamic_cast<const ERescueError*>(&failure)) return RescueFailureKind::Refused;
        if (dynamic_cast<const EIBError*>(&failure)) return RescueFailureKind::ServerError;
        return RescueFailureKind::Other;
    }();
    // The stop heard before any call says it in the rescue's own words.
    const std::string text = kind == RescueFailureKind::Stopped ? std::string(kRescueStopped) : failure.what();
    return RescueFailure{kind, ServerCodesOf(failure), text};
}

}  // namespace

RescueReport RescueRun::Run() {
    const auto started = std::chrono::steady_clock::now();
    const bool newExisted = RegularFileExists(request_.newDatabase);
    std::optional<UnfinishedFile> unfinished;
    if (!newExisted) unfinished.emplace(request_.newDatabase);
    try {
        Steps();
        report_.outcome = RescueOutcome::NewDatabaseMade;
    } catch (const std::exception& failure) {
        report_.failure = FailureOf(failure);
        // Said only when the server really does not answer: a refusal of one file is not that.
        if (report_.failure->kind != RescueFailureKind::Stopped) report_.serverDied = !ServerAnswers();
    }
    watch_.reset();
    Detach();
    if (IsNewConsistencyCheck(report_.FailureText())) ++report_.serverConsistencyChecks;
    if (!report_.serverDied) ReleaseCopy();
    Say(RescuePhase::Finishing, "Removendo os arquivos temporários do resgate.");
    for (const std::string& left : temps_.RemoveAll()) {
        report_.notRemoved.push_back(left);
        if (report_.failure)
            report_.failure->text +=
                (report_.failure->text.empty() ? "" : "; ") + std::string("não foi possível remover ") + left;
    }
    // A half-made new database is no rescue: it goes too, unless it was there before.
    if (report_.outcome == RescueOutcome::Failed && !newExisted && !keepNewDatabase_) {
        RemoveFileQuietly(request_.newDatabase);
        RemoveDefinitions();
    }
    unfinishedDefinitions_.reset();
    report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report_;
}

ServerCallRunner RescueRun::RunnerFor(ServerPhase phase) {
    return [this, phase](const std::function<void()>& call) { Wait(phase, call); };
}

void RescueRun::ForEachOutputLine(TIBControlAndQueryService& service, ServerPhase phase, const LineSink& onLine) {
    ReadServiceOutput(service, RunnerFor(phase), onLine);
}

void RescueRun::Detach() noexcept {
    try {
        calls_.RunRegardless(ServerPhase::Pump, [&] {
            target_.reset();
            source_.reset();
        });
    } catch (...) {}
    target_.reset();
    source_.reset();
}

void RescueRun::Say(RescuePhase phase, const std::string& line) {
    if (phase != RescuePhase::Finishing) StopIfAsked();
    if (!callback_) return;
    RescueProgress progress;
    progress.phase = phase;
    progress.line = line;
    callback_(progress);
}

bool RescueRun::ServerAnswers() const noexcept {
    try {
        TIBServerInfoService info;
        Configure(info);
        calls_.RunRegardless(ServerPhase::Connection, [&] {
            info.Attach();
            info.Detach();
        });
        return true;
    } catch (...) {
        return false;
    }
}

void RescueRun::Steps() {
    MakeCopy();
    MendCopyStructure();
    ReadCopyPages();
    // Page counts from the smallest page size until the copy tells its own.
    budget_ = BudgetFor(copy_.bytes, kNewPageSize, SlotsPerDataPage(kNewPageSize));
    if (request_.adjustBudget) request_.adjustBudget(budget_);
    if (const auto why = ServerMustNotOpen(); why && ReadSchemaFromPages(*why)) {
        // Neither the validation nor an attach: the server is never given the copy.
        serverKeptAway_ = true;
    } else {
        ValidateCopy();
        ReadSchema();
    }
    Say(RescuePhase::ReadingSchema, BudgetLine(budget_, pumped_.size()));
    // No attachment of the rescue holds the copy while the server's backup reads it: after a
    // consistency check there, the server would refuse the copy to every attach until that
    // attachment is gone.
    CloseSource();
    BackupAndRestore();
    PumpTables();
    ActivateRebuiltKeys();
    CountBackedUpTables();
    AlignGeneratorsWithKeys();
    JudgeAgainstPages();
}

void RescueRun::ReadCopyPages() {
    // The copy's one reading serves the decision on the server and, without it, every table.
    if (const ondisk::FileReading* reading = ReadingOfCopy()) {
        pages_ = PagesHeldFrom(reading->map);
        FindDamagedGenerators(*reading);
    } else
        pages_ = ReadPagesHeld({copy_.path, request_.original});
    if (!pages_.note.empty()) Say(RescuePhase::Copying, pages_.note);
}

void RescueRun::FindDamagedGenerators(const ondisk::FileReading& reading) {
    const auto findings = ondisk::CheckGeneratorPages(reading.file, reading.pageSize, reading.pagesRows);
    if (findings.empty()) return;
    for (const ondisk::GeneratorPageFinding& finding : findings)
        Say(RescuePhase::Copying, "Página de geradores " + std::to_string(finding.page) +
                                      " danificada na cópia: os geradores dela serão ajustados pelas chaves.");
    // The reader gives no value from a page the check finds wrong: what it could not read is what
    // the damaged pages held.
    const ondisk::Catalogue& catalogue = CatalogueOfCopy(reading).catalogue;
    for (const ondisk::GeneratorRow& generator : catalogue.generators)
        if (!generator.value) damagedGenerators_.generators.insert(generator.name);
    for (const auto& [id, table] : catalogue.tables)
        for (const ondisk::CatalogueColumn& column : table.columns)
            if (column.identity && !column.identityValue)
                damagedGenerators_.identityColumns.insert({table.name, column.name});
}

void RescueRun::AlignGeneratorsWithKeys() {
    if (!target_) OpenTarget();
    try {
        report_.generators = AlignGenerators(*target_, RunnerFor(ServerPhase::Pump), damagedGenerators_);
    } catch (const EIBError& failure) {
        EndIfServerGone(failure);
        report_.notActivated.push_back(std::string("geradores não conferidos com as chaves das suas colunas (") +
                                       failure.what() + ")");
        return;
    }
    for (const GeneratorAdjustment& generator : report_.generators)
        Say(RescuePhase::Finishing, AdjustmentLine(generator));
}

void RescueRun::JudgeAgainstPages() {
    std::map<std::string, std::uint16_t> ids;
    for (const TTableInfo& table : tables_) ids[table.name] = static_cast<std::uint16_t>(table.relationId);
    CompareWithPages(report_, ids, pages_);
    if (report_.relationsNotCarried.empty()) {
        const auto nothing = NothingKeptText(report_, pages_);
        if (!nothing) return;
        // Every table is there, without a row: the definitions stay, for whoever tries again.
        keepNewDatabase_ = true;
        Say(RescuePhase::Finishing,
            "O novo banco de dados fica só com as definições das tabelas: " + request_.newDatabase);
        throw RescueFailed(RescueFailureKind::NotCarried, *nothing);
    }
    keepNewDatabase_ = std::any_of(report_.tables.begin(), report_.tables.end(),
                                   [](const TableRescue& table) { return table.rowsSaved > 0; });
    if (keepNewDatabase_)
        Say(RescuePhase::Finishing,
            "O novo banco de dados fica com as tabelas que o resgate pôde ler: " + request_.newDatabase);
    throw RescueFailed(RescueFailureKind::NotCarried, RelationsNotCarriedText(report_.relationsNotCarried));
}

void RescueRun::EndIfServerGone(const std::exception& failure) const {
    if (ServerGone(failure, [this] { return ServerAnswers(); }))
        throw ERescueServerGone(std::string("O servidor Firebird parou: ") + failure.what(), ServerCodesOf(failure));
}

}  // namespace rescue_run

RescueReport RunRescue(const RescueRequest& request, const RescueCallback& report, ServerCalls& calls) {
    return rescue_run::RescueRun(request, report, calls).Run();
}

RescueReport RunRescue(const RescueRequest& request, const RescueCallback& report) {
    CallsInPlace inPlace;
    return RunRescue(request, report, inPlace);
}

}  // namespace tovanel
