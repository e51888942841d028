// The server's backup and restore of the working copy, run again with each table they fail on left
// to the pump; and the new database made from the system tables when they cannot carry it.
#include "RescueRun.h"

using namespace fbaccess;

namespace tovanel::rescue_run {

void RescueRun::BackupAndRestore() {
    // The server cannot open the copy: its backup cannot read it either.
    if (pageCatalogue_) {
        CreateFromPageSchema();
        return;
    }
    const std::string backup = TemporaryBackupPath(request_.newDatabase, DeriveRepairNames(request_.newDatabase).stem);
    temps_.Add(backup);
    for (std::size_t attempt = 0;; ++attempt) {
        pumped_ = TablesSkippedBy(pumped_, allNames_);
        std::optional<std::string> failing;
        try {
            failing = Backup(backup);
            if (!failing) failing = Restore(backup);
        } catch (const PhaseOverrun& overrun) {
            // The server's backup or restore went past its bound: every table is read row by
            // row, under the pump's own bounds, into a schema rebuilt from the system tables.
            Say(RescuePhase::BackingUp,
                std::string(overrun.what()) + ": todas as tabelas serão lidas registro a registro.");
            report_.notCarriedOver.push_back(std::string("cópia de segurança do servidor (") + overrun.what() + ")");
            pumped_.insert(allNames_.begin(), allNames_.end());
            RemoveFileQuietly(backup);
            RebuildSchema();
            return;
        }
        const BackupVerdict verdict = AfterBackupRun(failing, pumped_, allNames_.size(), attempt);
        switch (verdict.next) {
            case AfterBackup::Carried: break;
            case AfterBackup::RebuildSchema:
                // Not even the definitions pass through the server's backup: the schema is
                // rebuilt from the system tables instead.
                RemoveFileQuietly(backup);
                RebuildSchema();
                return;
            case AfterBackup::GiveUp:
                throw ERescueError(
                    "A cópia de segurança do servidor não pôde ser feita nem restaurada, nem com as "
                    "tabelas danificadas lidas registro a registro.");
            case AfterBackup::PumpEvery:
                // The backup carries the definitions only.
                Say(RescuePhase::BackingUp, "Todas as tabelas serão lidas registro a registro.");
                pumped_.insert(allNames_.begin(), allNames_.end());
                continue;
            case AfterBackup::PumpTable:
                Say(RescuePhase::BackingUp, "A tabela " + verdict.table + " será lida registro a registro.");
                pumped_.insert(verdict.table);
                continue;
        }
        break;
    }
    RemoveFileQuietly(backup);
}

void RescueRun::RebuildSchema() {
    Say(RescuePhase::ReadingSchema,
        "A cópia de segurança do servidor não pôde ser feita: o novo banco de dados "
        "será criado a partir das tabelas de sistema.");
    try {
        // Never over an attachment that was open while the backup met a consistency check.
        OpenSource();
        schema_ = Wait(ServerPhase::Pump, [&] { return ReadDatabaseSchema(source_->Transaction(), tables_); });
    } catch (const EIBError& failure) {
        EndIfServerGone(failure);
        throw ERescueError(std::string("A cópia de segurança do servidor não pôde ser feita, nem as tabelas de "
                                       "sistema da cópia puderam ser lidas: ") +
                           failure.what());
    }
    report_.schemaFromSystemTables = true;
    for (const std::string& item : schema_->notCarried) report_.notCarriedOver.push_back(item);
    RemoveFileQuietly(request_.newDatabase);
    CreateFromSchema(
        *schema_, RebuildTarget{request_.newDatabase, request_.login, kNewPageSize}, RunnerFor(ServerPhase::Pump),
        [this](const EIBError& failure) { EndIfServerGone(failure); }, report_.notCarriedOver,
        [this](const std::string& table) { LeaveOut(table); });
    OpenTarget();
}

void RescueRun::LeaveOut(const std::string& name) {
    pumped_.erase(name);
    leftOut_.insert(name);
    TableRescue result;
    result.name = name;
    result.carriedBy = CarriedBy::NotCarried;
    result.notes.push_back("a definição da tabela não pôde ser criada no novo banco de dados");
    report_.tables.push_back(result);
}

void RescueRun::ActivateRebuiltKeys() {
    if (!schema_) return;
    Say(RescuePhase::Activating, "Criando as chaves e os índices do novo banco de dados.");
    TargetCatalogue catalogue = Catalogue();
    tovanel::ActivateRebuiltKeys(*schema_, pumped_, catalogue, report_.notActivated);
}

void RescueRun::EndServiceWork(TIBControlAndQueryService& service, RescuePhase phase) noexcept {
    const std::string& file = phase == RescuePhase::Restoring ? request_.newDatabase : copy_.path;
    try {
        calls_.RunRegardless(ServerPhase::Connection, [&] { EndOtherAttachments(file, request_.login); });
    } catch (...) {
        // Nothing more can be done from here: the service's own end is waited for below.
    }
    try {
        calls_.RunRegardless(ServerPhase::Connection, [&] { service.SetActive(false); });
    } catch (...) {}
}

std::optional<std::string> RescueRun::RunToEnd(TIBControlAndQueryService& service, RescuePhase phase) {
    const ServerPhase waits = phase == RescuePhase::Restoring ? ServerPhase::Restore : ServerPhase::Backup;
    BackupOutputReader reader;
    const bool restoring = phase == RescuePhase::Restoring;
    BackupProgress progress(calls_.Progress(), restoring ? "Resgate: restauração" : "Resgate: backup",
                            restoring ? backupTables_ : 0);
    if (!restoring) progress.LeaveOut(pumped_.size());
    try {
        Wait(waits, [&] { service.Attach(); });
        Wait(waits, [&] { service.ServiceStart(); });
        ForEachOutputLine(service, waits, [&](const std::string& line) {
            reader.Add(line);
            progress.Add(line);
            if (IsNewConsistencyCheck(line)) ++report_.serverConsistencyChecks;
            Say(phase, line);
        });
        Wait(waits, [&] { service.SetActive(false); });
    } catch (const JobStopped&) {
        EndServiceWork(service, phase);
        throw;
    } catch (const PhaseOverrun&) {
        // The server's own work goes on after its output is no longer read: it is ended too.
        EndServiceWork(service, phase);
        watch_.reset();
        throw;
    } catch (const EIBError& failure) {
        // A call cut at the phase's bound is the phase's end, not a table's failure.
        if (auto reason = OverrunNow()) {
            EndServiceWork(service, phase);
            watch_.reset();
            throw PhaseOverrun(*reason);
        }
        watch_.reset();
        reader.AddFailure();
        if (IsNewConsistencyCheck(failure.what())) ++report_.serverConsistencyChecks;
        Say(phase, failure.what());
        EndIfServerGone(failure);
        // The file refused after a consistency check: a moment for the server to let go of it.
        if (IsRefusedAfterConsistencyCheck(failure.what())) std::this_thread::sleep_for(kReleasePause);
    }
    watch_.reset();
    if (!restoring) backupTables_ = progress.TablesDone();
    if (!reader.Failed()) return std::nullopt;
    return reader.FailingTable(pumped_).value_or(std::string());
}

std::optional<std::string> RescueRun::Backup(const std::string& backup) {
    Say(RescuePhase::BackingUp, "Cópia de segurança das tabelas sem danos.");
    WatchPhase("a cópia de segurança", budget_.backup, copy_.path);
    RemoveFileQuietly(backup);
    TIBBackupService service;
    Configure(service);
    service.SetDatabaseName(copy_.path);
    service.BackupFile().Add(backup);
    service.SetOptions({TBackupOption::IgnoreLimbo, TBackupOption::NoGarbageCollection});
    service.SetSkipData(SkipDataPattern(pumped_));
    service.SetVerbose(true);
    return RunToEnd(service, RescuePhase::BackingUp);
}

std::optional<std::string> RescueRun::Restore(const std::string& backup) {
    Say(RescuePhase::Restoring, "Criando o novo banco de dados.");
    WatchPhase("a restauração", budget_.backup, request_.newDatabase);
    TIBRestoreService service;
    Configure(service);
    service.SetOptions({TRestoreOption::Replace, TRestoreOption::CreateNewDB});
    service.DatabaseName().Add(request_.newDatabase);
    service.BackupFile().Add(backup);
    service.SetPageSize(kNewPageSize);
    service.SetVerbose(true);
    return RunToEnd(service, RescuePhase::Restoring);
}

}  // namespace tovanel::rescue_run
