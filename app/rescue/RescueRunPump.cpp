// The tables read row by row, parents first, each with its triggers and plain indexes off for the
// load; and the rows of the tables the backup carried, counted.
#include "RescueRun.h"

#include <utility>

using namespace fbaccess;

namespace tovanel::rescue_run {

// Gathers the names of `tables_`, lets `ParentsFirst` order them against `pumped_` and the
// catalogue's parent links, then maps each returned name to the first `TTableInfo` that bears it.
// Names with no matching table are dropped. The pointers point into `tables_`, so they stay valid
// only while that vector is left unchanged.
std::vector<const TTableInfo*> RescueRun::PumpOrder() {
    const std::multimap<std::string, std::string> parents = Catalogue().Parents();
    std::vector<std::string> catalogue;
    for (const TTableInfo& table : tables_) catalogue.push_back(table.name);
    std::vector<const TTableInfo*> order;
    for (const std::string& name : ParentsFirst(catalogue, pumped_, parents))
        for (const TTableInfo& table : tables_)
            if (table.name == name) {
                order.push_back(&table);
                break;
            }
    return order;
}

// Each table goes through `RouteOf`, then through `SalvageOne` (pages) or `PumpOne` (server). Each
// of these pushes one entry onto `report_.tables`. Forced writes are switched off for the whole
// loop and restored after it, and only when the database had them on.
void RescueRun::PumpTables() {
    if (pumped_.empty()) return;
    // The schema rebuilt from the system tables may have opened it already.
    if (!target_) OpenTarget();
    if (!source_) OpenSourceOrNote();
    // The load's commits wait for every page written through to the disk; the new database
    // gets the restore's setting back once the pumped tables are in.
    const bool forcedWrites = TIBDatabaseInfo(*target_).ForcedWrites();
    // Reopening with `false` reattaches the target with `force_write` set to 0, so the loop's
    // commits skip the wait for the disk.
    if (forcedWrites) OpenTarget(false);
    // `taken` starts with every relation name in the new catalogue. It grows with each quarantine
    // table made below, so a later table never picks a name already in use.
    std::set<std::string> taken = Catalogue().RelationNames();
    for (const TTableInfo* table : PumpOrder()) {
        std::optional<ondisk::RelationFormats> formats;
        const RouteChoice route = RouteOf(*table, formats);
        if (route.route == TableRoute::Pages) {
            SalvageOne(*table, taken, *formats);
        } else {
            PumpOne(*table, taken);
            // `PumpOne` pushes its result last, so `back()` is this table's entry. It records why
            // the page route was not taken.
            report_.tables.back().pagesRefused = route.whyNotPages;
        }
        // The emptiness test guards `back()`. The quarantine name is added only when the table
        // actually made one.
        if (!report_.tables.empty() && !report_.tables.back().quarantineTable.empty())
            taken.insert(report_.tables.back().quarantineTable);
    }
    if (forcedWrites) OpenTarget(true);
}

// Drops any current attachment and builds a fresh one inside the pump phase's wait. Without a
// value, `force_write` is left unset and the database keeps its stored setting. With a value, the
// parameter is set to "1" or "0", which is what `PumpTables` uses to toggle the setting.
void RescueRun::OpenTarget(std::optional<bool> forcedWrites) {
    Wait(ServerPhase::Pump, [&] {
        target_.reset();
        target_.emplace();
        if (forcedWrites) target_->Params().SetValue("force_write", *forcedWrites ? "1" : "0");
        OpenDatabase(*target_, request_.newDatabase, request_.login);
    });
}

// Catches the server's refusal instead of throwing it: `source_` stays empty and `copyRefused_`
// holds the reason, so callers test `source_` afterwards. When the server is kept away from the
// copy, no attach is tried at all. A success clears any earlier reason.
void RescueRun::OpenSourceOrNote() {
    if (serverKeptAway_) {
        copyRefused_ = "a cópia de trabalho não é dada ao servidor: " + report_.fromPagesOnly->why;
        return;
    }
    try {
        OpenSource();
        copyRefused_.clear();
    } catch (const EIBError& failure) {
        source_.reset();
        EndIfServerGone(failure);
        copyRefused_ = std::string("o servidor recusa a cópia de trabalho: ") + failure.what();
    }
}

// Order per table: triggers and plain indexes off, the phase watched against `budget_.pumpTable`,
// the meter started, the read, then everything undone and activation attempted. A refused copy, a
// server error or an overrun each becomes a `NotRead` entry, so the table still appears in the
// report.
void RescueRun::PumpOne(const TTableInfo& table, const std::set<std::string>& taken) {
    Say(RescuePhase::Pumping, "Lendo a tabela " + table.name + " registro a registro.");
    const TurnedOff off = Catalogue().TurnOffForLoad(table.name);
    TableRescue result;
    WatchPhase("a leitura da tabela " + table.name, budget_.pumpTable, copy_.path);
    PumpSettings settings = request_.pump;
    // The effective limit is the smaller of the request's and the budget's. For example, a request
    // of 1,000,000 with a budget of 500,000 reads up to 500,000.
    settings.recordNumberLimit = std::min(settings.recordNumberLimit, budget_.recordNumberLimit);
    FollowReading("Resgate: leitura registro a registro de " + table.name, table, settings);
    // `PumpTable` consults this guard. A stop request yields the `kRescueStopped` text; otherwise
    // `Overrun()` decides. A returned text ends the read early.
    const PumpGuard guard = [&]() -> std::optional<std::string> {
        if (calls_.StopRequested()) return std::string(kRescueStopped);
        return Overrun();
    };
    try {
        if (!source_) OpenSourceOrNote();
        // A copy the server refused is thrown here so it lands in the same `NotRead` handling as a
        // failed read.
        if (!source_) throw ERescueCopyRefused(copyRefused_);
        const PumpProgress counts = ProgressOf(table.name);
        result = Wait(ServerPhase::Pump, [&] {
            return PumpTable(*source_, *target_, table, slots_, damage_, taken, settings, counts, guard);
        });
        // Consistency checks are summed over every table pumped through the server.
        report_.serverConsistencyChecks += result.consistencyChecks;
        // A stop ends the whole job here rather than being recorded as a short read of this one
        // table.
        if (result.cutShort == kRescueStopped) throw JobStopped(kRescueStopped);
        // A copy the server refused is attached afresh for the next table, if the server allows.
        if (!source_->Attached()) CloseSource();
    } catch (const ERescueCopyRefused& refused) {
        result = NotRead(table, refused);
    } catch (const EIBError& failure) {
        EndIfServerGone(failure);
        // The next table gets a fresh attachment where this one's was lost.
        if (source_ && !source_->Attached()) source_.reset();
        result = NotRead(table, failure);
    } catch (const PhaseOverrun& overrun) {
        // Past its bound before its first read: the table is reported as not read.
        EndIfServerGone(overrun);
        if (source_ && !source_->Attached()) source_.reset();
        result = NotRead(table, overrun);
    }
    // The watch and the meter are cleared whatever happened above, before triggers and indexes are
    // turned back on.
    watch_.reset();
    calls_.Progress().End();
    Say(RescuePhase::Activating, "Ativando índices e gatilhos da tabela " + table.name + ".");
    // The `TurnedOff` record taken before the load says what to turn back on.
    // `report_.notActivated` is passed along for this call to fill.
    Catalogue().TurnOnAfterLoad(table.name, off, report_.notActivated);
    report_.tables.push_back(result);
}

// The returned callback captures the table name by value, so it outlives the caller's string. It
// turns each running `TableRescue` into a `RescueProgress` of rows saved, quarantined and
// unreadable, and does nothing when no `callback_` is set.
PumpProgress RescueRun::ProgressOf(const std::string& table) {
    // Counts only, from inside the call: see RescueCallback.
    return [this, table](const TableRescue& sofar) {
        RescueProgress progress;
        progress.phase = RescuePhase::Pumping;
        progress.table = table;
        progress.rows = sofar.rowsSaved;
        progress.quarantined = sofar.QuarantinedRows();
        progress.unreadable = sofar.unreadableRecords;
        if (callback_) callback_(progress);
    };
}

// An upper bound on the table's record numbers: the highest data-page sequence plus one, times
// `slots_`. For example, pages with sequences 0 to 4 and 120 slots give 5 × 120 = 600. It is 0
// when the copy is not mapped, the relation is absent or `slots_` is 0.
std::uint64_t RescueRun::RecordNumbersOf(const TTableInfo& table) const {
    const auto relation = static_cast<std::uint16_t>(table.relationId);
    if (!copyPages_ || !copyPages_->HasRelation(relation) || slots_ == 0) return 0;
    std::uint64_t sequences = 0;
    for (const ondisk::TableDataPage& page : copyPages_->PagesOf(relation).pages)
        sequences = std::max<std::uint64_t>(sequences, std::uint64_t{page.sequence} + 1);
    return sequences * slots_;
}

// The meter takes the record numbers reached as they come; the next table or the job's end
// begins or ends what it shows.
void RescueRun::FollowReading(const std::string& phase, const TTableInfo& table, PumpSettings& settings) {
    const std::uint64_t total = RecordNumbersOf(table);
    ProgressMeter& meter = calls_.Progress();
    // With no known total there is nothing to measure against, so any earlier meter is closed
    // instead of showing a stale count.
    if (total == 0) {
        meter.End();
        return;
    }
    meter.Begin(phase, total);
    // The pump reports each record number it reaches straight to the meter, whose total came from
    // `RecordNumbersOf`.
    settings.reached = [&meter](std::uint64_t record) { meter.Set(record); };
}

void RescueRun::OpenCopyPages() {
    // Runs at most once: either a mapped copy or a refusal text is kept, and either one stops
    // later calls.
    if (copyPages_ || copyPagesRefused_) return;
    // The map pass reads the whole copy: off this thread, so that its progress shows meanwhile.
    ProgressMeter& meter = calls_.Progress();
    const ondisk::PagesReadCounter pagesRead = [&meter, begun = false](std::uint64_t read,
                                                                       std::uint64_t total) mutable {
        // `std::exchange` returns the old `begun`, so only the first report begins the meter,
        // using the total the reader supplies.
        if (!std::exchange(begun, true)) meter.Begin("Resgate: lendo páginas", total);
        meter.Set(read);
    };
    std::variant<std::unique_ptr<CopyPages>, std::string> opened;
    calls_.RunRegardless(ServerPhase::PageReading,
                         [&] { opened = CopyPages::Open(copy_.path, !pageCatalogue_, pagesRead); });
    meter.End();
    // The variant holds a string only when the copy could not be mapped; that text later explains
    // why the page route was refused.
    if (auto* refused = std::get_if<std::string>(&opened))
        copyPagesRefused_ = *refused;
    else
        copyPages_ = std::move(std::get<std::unique_ptr<CopyPages>>(opened));
}

// Collects facts for `ChooseRoute`. The page reader is tried unless the table is listed in
// `alsoPump`. Record formats come either from the copy's own page catalogue or from the server.
// `formats` is filled only when they are known, and `SalvageOne` reads it for the page route.
RouteChoice RescueRun::RouteOf(const TTableInfo& table, std::optional<ondisk::RelationFormats>& formats) {
    const auto relation = static_cast<std::uint16_t>(table.relationId);
    RouteFacts facts;
    facts.leavesBackup = true;
    // Asked to be pumped: the pump it is (its own speed is measured that way).
    facts.readerBuiltIn = request_.alsoPump.count(table.name) == 0;
    facts.pagesWrong = wrongPages_.count(relation) > 0;
    if (facts.readerBuiltIn) {
        OpenCopyPages();
        facts.pagesRead = copyPages_ != nullptr;
        facts.relationFound = copyPages_ && copyPages_->HasRelation(relation);
    }
    std::string formatsRefused;
    if (pageCatalogue_ && facts.pagesRead) {
        // No server to ask: the formats are the ones the copy's own RDB$FORMATS pages hold.
        const auto known = pageCatalogue_->tables.find(relation);
        // With a page catalogue, the relation's presence is judged by that catalogue rather than
        // by the mapped pages.
        facts.relationFound = known != pageCatalogue_->tables.end();
        if (facts.relationFound && known->second.hasFormats) formats = known->second.formats;
        facts.formatsKnown = formats.has_value();
        if (facts.relationFound && !facts.formatsKnown) formatsRefused = "formatos perdidos com RDB$FORMATS";
    } else if (facts.pagesRead && facts.relationFound) {
        // A missing or lost server attachment becomes a refusal text instead of an error, so the
        // table can still be pumped or reported.
        if (!source_) OpenSourceOrNote();
        try {
            if (!source_) throw ERescueCopyRefused(copyRefused_);
            // The formats are system rows: the server reads them, no record of the table itself.
            auto read = Wait(ServerPhase::Pump, [&] { return ReadRelationFormats(source_->Transaction(), relation); });
            if (auto* found = std::get_if<ondisk::RelationFormats>(&read))
                formats = std::move(*found);
            else
                formatsRefused = std::get<std::string>(read);
        } catch (const EIBError& failure) {
            EndIfServerGone(failure);
            if (source_ && !source_->Attached()) source_.reset();
            formatsRefused = failure.what();
        }
        facts.formatsKnown = formats.has_value();
    }
    RouteChoice choice = ChooseRoute(facts);
    // Only one reason is appended, and the copy-mapping refusal wins. For example, a refusal "X"
    // turns the route's reason into "... (X)".
    if (choice.route == TableRoute::Pump && !facts.pagesRead && copyPagesRefused_)
        choice.whyNotPages += " (" + *copyPagesRefused_ + ")";
    else if (choice.route == TableRoute::Pump && !formatsRefused.empty())
        choice.whyNotPages += " (" + formatsRefused + ")";
    return choice;
}

// Follows the same steps as `PumpOne`, but the rows come from the copy's pages through
// `SalvageTable`. The server is asked only for the field ids, and only when there is no page
// catalogue.
void RescueRun::SalvageOne(const TTableInfo& table, const std::set<std::string>& taken,
                           const ondisk::RelationFormats& formats) {
    Say(RescuePhase::Pumping, "Lendo a tabela " + table.name + " das páginas do arquivo.");
    const TurnedOff off = Catalogue().TurnOffForLoad(table.name);
    TableRescue result;
    WatchPhase("a leitura da tabela " + table.name, budget_.pumpTable, copy_.path);
    const PumpGuard guard = [&]() -> std::optional<std::string> {
        if (calls_.StopRequested()) return std::string(kRescueStopped);
        return Overrun();
    };
    try {
        // Field ids come from the copy's catalogue when it was read. Otherwise they are read
        // through the source attachment's transaction.
        std::vector<std::optional<std::uint16_t>> fieldIds =
            pageCatalogue_
                ? FieldIdsFromCatalogue(pageCatalogue_->tables.at(static_cast<std::uint16_t>(table.relationId)), table,
                                        DeclaredTable(table.name))
                : Wait(ServerPhase::Pump, [&] { return ReadFieldIds(source_->Transaction(), table); });
        const PageSalvageInput input{*copyPages_, formats, table, std::move(fieldIds)};
        PumpSettings settings = request_.pump;
        FollowReading("Resgate: lendo páginas de " + table.name, table, settings);
        result = Wait(ServerPhase::Pump,
                      [&] { return SalvageTable(input, *target_, taken, settings, ProgressOf(table.name), guard); });
        // As in `PumpOne`, a stop ends the job instead of producing a short table entry.
        if (result.cutShort == kRescueStopped) throw JobStopped(kRescueStopped);
    } catch (const EIBError& failure) {
        EndIfServerGone(failure);
        result = NotRead(table, failure);
    } catch (const PhaseOverrun& overrun) {
        EndIfServerGone(overrun);
        result = NotRead(table, overrun);
    }
    watch_.reset();
    calls_.Progress().End();
    Say(RescuePhase::Activating, "Ativando índices e gatilhos da tabela " + table.name + ".");
    Catalogue().TurnOnAfterLoad(table.name, off, report_.notActivated);
    report_.tables.push_back(result);
}

// Builds a `NotCarried` entry with no rows and a single note carrying the failure's text.
TableRescue RescueRun::NotRead(const TTableInfo& table, const std::exception& failure) {
    TableRescue result;
    result.name = table.name;
    result.carriedBy = CarriedBy::NotCarried;
    result.notes.push_back(std::string("a tabela não pôde ser lida: ") + failure.what());
    return result;
}

// Tables neither pumped nor left out came through the backup, so their rows are counted in the new
// database. The whole report, pumped and backed-up entries together, is then sorted by name.
void RescueRun::CountBackedUpTables() {
    if (!target_) OpenTarget();
    for (const TTableInfo& table : tables_) {
        if (pumped_.count(table.name) > 0 || leftOut_.count(table.name) > 0) continue;
        TableRescue result;
        result.name = table.name;
        result.carriedBy = CarriedBy::Backup;
        result.rowsSaved = Catalogue().CountRows(table.name);
        report_.tables.push_back(result);
    }
    std::sort(report_.tables.begin(), report_.tables.end(),
              [](const TableRescue& a, const TableRescue& b) { return a.name < b.name; });
}

}  // namespace tovanel::rescue_run
