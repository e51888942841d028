#pragma once
// The rescue job's run, one object per rescue: its steps and report (RescueJob.cpp), its bounds
// (RescueRunBounds.cpp), the working copy (RescueRunCopy.cpp), the server's backup and restore and
// the schema rebuilt without them (RescueRunBackup.cpp), and the pumped tables (RescueRunPump.cpp).
// Inside the rescue only: RunRescue (RescueJob.h) is its interface.

#include "RescueJob.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
#include <optional>
#include <thread>
#include <type_traits>

#include "FileStructureCheck.h"
#include "GeneratorKeys.h"
#include "IBBackupService.h"
#include "IBRestoreService.h"
#include "IBSqlError.h"
#include "IBStatement.h"
#include "IBValidationService.h"
#include "PlatformCopy.h"
#include "PlatformFiles.h"
#include "RepairNames.h"
#include "BackupOutput.h"
#include "RescueBudget.h"
#include "RescueDbKey.h"
#include "RescueBackupPlan.h"
#include "RescueCatalogue.h"
#include "StatementHelpers.h"
#include "RescueOrder.h"
#include "RescueRebuild.h"
#include "CatalogueReader.h"
#include "DefinitionsScript.h"
#include "PageSalvage.h"
#include "PageSchema.h"
#include "SalvageWriter.h"
#include "RescuePages.h"
#include "RescueSchema.h"
#include "RescueWatchdog.h"
#include "SalvageRoute.h"
#include "ServerGone.h"
#include "ServiceOutput.h"
#include "ValidationDetails.h"

namespace tovanel::rescue_run {

using fbaccess::TIBControlAndQueryService;
using fbaccess::TIBDatabase;
using fbaccess::TProtocol;
using fbaccess::TTableInfo;

inline constexpr int32_t kNewPageSize = 4096;

// The rescue's own failure of a kind the front ends tell apart, raised between calls.
class RescueFailed : public std::runtime_error {
public:
    RescueFailed(RescueFailureKind kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
    RescueFailureKind Kind() const noexcept { return kind_; }

private:
    RescueFailureKind kind_;
};

// How long the end waits for the server to let go of a copy that met a consistency check.
inline constexpr int kReleaseTries = 20;
inline constexpr auto kReleasePause = std::chrono::milliseconds(250);

class RescueRun {
public:
    RescueRun(const RescueRequest& request, const RescueCallback& callback, ServerCalls& calls)
        : request_(request), callback_(callback), calls_(calls) {
        report_.original = request.original;
        report_.newDatabase = request.newDatabase;
    }

    RescueReport Run();

private:
    void StopIfAsked() { calls_.StopIfAsked(); }

    // A client call that can block for long, made as the front end makes them; the operator's stop
    // is heard before it.
    template <class Call>
    std::invoke_result_t<Call&> Wait(ServerPhase phase, Call&& call) {
        StopIfAsked();
        if (auto reason = Overrun()) throw PhaseOverrun(*reason);
        // A call that blocks past the phase's deadline is cut from the watchdog's thread.
        struct Armed {
            CallWatchdog* watchdog = nullptr;
            ~Armed() {
                if (watchdog) watchdog->Disarm();
            }
        } armed;
        if (watch_) {
            watchdog_.Arm(watch_->deadline, SizeWatch(), [file = watchedFile_, login = request_.login]() noexcept {
                try {
                    EndOtherAttachments(file, login);
                } catch (...) {
                    // The server would not attach the file: the call ends as the server lets it.
                }
            });
            armed.watchdog = &watchdog_;
        }
        return calls_.Wait(phase, call);
    }

    // The calls of one phase, each waited for as above.
    ServerCallRunner RunnerFor(ServerPhase phase);

    // The output of a started service, one call per line, each line handed on.
    void ForEachOutputLine(TIBControlAndQueryService& service, ServerPhase phase, const LineSink& onLine);

    // The attachments go before their files; a detach that fails has let go of its handle anyway.
    void Detach() noexcept;

    // The end's lines come whatever was asked: a stop is heard until then.
    void Say(RescuePhase phase, const std::string& line);

    template <class Service>
    void Configure(Service& service) const {
        service.SetServerName("localhost");
        service.SetProtocol(TProtocol::TCP);
        service.SetLoginPrompt(false);
        service.Params().SetValue("user_name", request_.login.user);
        service.Params().SetValue("password", request_.login.password);
    }

    bool ServerAnswers() const noexcept;

    void Steps();

    // Before any server attaches the copy: what its pages hold, to judge the result by.
    void ReadCopyPages();

    // A table the pages hold rows of and the new database does not carry is a failure; a table
    // carried with fewer rows than its pages hold is a loss the report names. A new database
    // that holds some table's rows is kept either way.
    void JudgeAgainstPages();

    // ---- bounds --------------------------------------------------------------------------------

    // `file` is the one the phase's server work reads or writes: a call cut at the deadline ends
    // the attachments to it.
    void WatchPhase(const std::string& phase, std::chrono::milliseconds budget, const std::string& file);

    // Overrun() without waiting for the next look: after a call failed, was it cut?
    std::optional<std::string> OverrunNow();

    // Why the watched phase must end, if it must; the file system is looked at twice a second.
    std::optional<std::string> Overrun();

    // The size part of the look, for the watchdog's thread during a call: everything by value.
    std::function<bool()> SizeWatch() const;

    static std::optional<std::string> LookAtFiles(const PhaseWatch& watch, std::chrono::steady_clock::time_point now,
                                                  const WorkingCopy& copy, const std::string& newDatabase,
                                                  std::uint64_t copyLimit) noexcept;

    // ---- the working copy's attachments --------------------------------------------------------

    void CloseSource();

    // A fresh attachment to the copy, nothing asked over an old one.
    void OpenSource();

    // The server keeps a file that met a consistency check (and refuses it, and every file it takes
    // for it: same name, or same inode once the copy is removed) while any attachment to it lives.
    // So the copy goes only once an attach of it succeeds again; while the server still refuses it,
    // it stays under its name, and the report says so.
    void ReleaseCopy() noexcept;

    void MakeCopy();

    // The copy's structural pages checked and, where damaged, mended from its own pages before
    // anything is asked of the server; the report lists each mend and each refusal.
    void MendCopyStructure();

    void ValidateCopy();

    // A validation that cannot run (or was cut at its bound) leaves the pump to find the damage in
    // every table.
    void ValidationFailed(const std::exception& failure);

    // The server's failure ends the rescue when the server is gone with it.
    void EndIfServerGone(const std::exception& failure) const;

    void ReadSchema();

    // Why the server must not be given the copy at all, if it must not: its header or its
    // transaction inventory unreadable, or records of the system tables every attach reads
    // damaged (measured: garbage over RDB$RELATIONS makes the attach itself a consistency check).
    std::optional<std::string> ServerMustNotOpen();

    // The server cannot or must not open the copy: the definitions come from the catalogue the
    // copy's own pages hold, and every table from its pages. False when the pages cannot tell
    // the tables either.
    bool ReadSchemaFromPages(const std::string& why);

    // The new database made from the definitions the copy's pages hold.
    void CreateFromPageSchema();
    // The views, procedures, triggers and exceptions the new database cannot be given, written
    // beside it with their sources; nothing when the copy's pages hold none.
    void WriteDefinitions();
    // A failed rescue's new database goes: so does the file of its definitions.
    void RemoveDefinitions() noexcept;
    // The table as the schema declares it, when the schema was built here.
    const SchemaTable* DeclaredTable(const std::string& name) const;
    // INT128 columns (table, column) holding a value beyond 64 bits, read from the copy's pages.
    std::set<std::pair<std::string, std::string>> WideInt128Columns(const ondisk::Catalogue& catalogue);

    // The copy's pages and its catalogue, read once for the decision above, the definitions and
    // every table: while the server is kept away from the copy, nothing changes them. Forgotten
    // as soon as the server is to be given the copy (its attach writes to it).
    const ondisk::FileReading* ReadingOfCopy();
    const ondisk::CatalogueReading& CatalogueOfCopy(const ondisk::FileReading& reading);
    void ForgetCopyReading() noexcept;

    void BackupAndRestore();

    // ---- the schema rebuilt from the system tables -------------------------------------------

    void RebuildSchema();

    // A table the new database could not be given: reported, not pumped.
    void LeaveOut(const std::string& name);

    // Keys and indexes of the rebuilt schema, made once every row is in.
    void ActivateRebuiltKeys();

    // Ends what a backup or restore does inside the server once its output is no longer read (a
    // service whose handle is let go runs on to its end): its attachment to the file is deleted
    // through MON$ATTACHMENTS from a second one, which makes the server cancel its work.
    void EndServiceWork(TIBControlAndQueryService& service, RescuePhase phase) noexcept;

    // Runs a started backup or restore to its end; nothing when it succeeded, else the table that
    // stopped it (empty: none named).
    std::optional<std::string> RunToEnd(TIBControlAndQueryService& service, RescuePhase phase);

    std::optional<std::string> Backup(const std::string& backup);

    std::optional<std::string> Restore(const std::string& backup);

    // ---- the pumped tables -------------------------------------------------------------------

    // The new database's catalogue over its present attachment; its calls waited for as above.
    TargetCatalogue Catalogue() { return TargetCatalogue(*target_, RunnerFor(ServerPhase::Pump)); }

    // Parents before children, so a child's rows find the parent rows already there.
    std::vector<const TTableInfo*> PumpOrder();

    void PumpTables();

    // A new attachment to the new database, changing its forced writes where one is given.
    void OpenTarget(std::optional<bool> forcedWrites = std::nullopt);

    // A fresh attachment to the copy; when the server refuses it (it still holds the copy after a
    // consistency check), the tables left are reported as not read, not the server as stopped.
    void OpenSourceOrNote();

    void PumpOne(const TTableInfo& table, const std::set<std::string>& taken);

    // The counts of a table's rows for the front end, as a pumped or salvaged table goes.
    PumpProgress ProgressOf(const std::string& table);
    // The table's record numbers, from its pages in the copy (0 where they are not read), shown as
    // the progress of its reading under `phase` until the table is done.
    std::uint64_t RecordNumbersOf(const TTableInfo& table) const;
    void FollowReading(const std::string& phase, const TTableInfo& table, PumpSettings& settings);

    // ---- the tables read from the copy's own pages --------------------------------------------

    // The way the table takes, and the formats its pages are read with when that is the pages.
    RouteChoice RouteOf(const TTableInfo& table, std::optional<ondisk::RelationFormats>& formats);

    // The copy's pages, opened the first time a table is read from them.
    void OpenCopyPages();

    void SalvageOne(const TTableInfo& table, const std::set<std::string>& taken,
                    const ondisk::RelationFormats& formats);

    static TableRescue NotRead(const TTableInfo& table, const std::exception& failure);

    // The tables the backup carried: their rows in the new database.
    void CountBackedUpTables();

    // Which generators the copy's damaged generator pages held, read before the server attaches it.
    void FindDamagedGenerators(const ondisk::FileReading& reading);

    // Every row in: each generator that fills a column no lower than its largest key, those of a
    // damaged page set from the keys; the report says which and why.
    void AlignGeneratorsWithKeys();

    const RescueRequest& request_;
    const RescueCallback& callback_;
    ServerCalls& calls_;
    RescueReport report_;
    RescueTempFiles temps_;
    WorkingCopy copy_;
    DamageMap damage_;
    bool foundErrors_ = false;
    bool validationFailed_ = false;
    bool keepNewDatabase_ = false;  // a failed rescue whose new database holds rows
    PagesHeld pages_;
    std::optional<SourceLink> source_;
    std::optional<TIBDatabase> target_;
    std::vector<TTableInfo> tables_;
    std::vector<std::string> allNames_;
    std::set<std::string> pumped_;
    // The tables the last backup wrote rows of: what the restore has to do.
    std::uint64_t backupTables_ = 0;
    std::optional<DatabaseSchema> schema_;  // when rebuilt from the system tables
    std::set<std::string> leftOut_;         // tables the rebuilt schema could not hold
    std::uint32_t slots_ = 0;
    std::uint32_t pageSize_ = kNewPageSize;
    RescueBudget budget_;
    std::optional<PhaseWatch> watch_;
    std::string watchedFile_;
    CallWatchdog watchdog_;  // last declared: its thread ends first
    std::chrono::steady_clock::time_point nextLook_;
    std::string copyRefused_;             // why the server would not attach the copy again, when it would not
    std::set<std::uint16_t> wrongPages_;  // relations whose pages the page map found wrong
    std::unique_ptr<CopyPages> copyPages_;
    std::optional<ondisk::Catalogue> pageCatalogue_;         // when the server could not open the copy
    std::optional<ondisk::CatalogueReading> copyCatalogue_;  // read from copyPages_, until used
    bool serverKeptAway_ = false;                            // the copy was never given to the server
    std::optional<std::string> copyPagesRefused_;            // why the copy's pages could not be read
    // Mends written that did not make the copy sound: it is read from its pages alone.
    std::optional<std::string> reopenFellShort_;
    DamagedGenerators damagedGenerators_;
    DefinitionsScript definitions_;  // read from the copy's pages, until written
    // Named while the rescue runs: a process that cannot wait for its end removes it too.
    std::optional<UnfinishedFile> unfinishedDefinitions_;
};

}  // namespace tovanel::rescue_run
