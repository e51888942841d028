#include "RescuePump.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "ConsistencyCheck.h"
#include "IBServerInfoService.h"
#include "IBSqlError.h"
#include "IBStatement.h"
#include "PumpJudge.h"
#include "PumpNotes.h"
#include "PumpReader.h"
#include "PumpWriter.h"
#include "StatementHelpers.h"

using namespace fbaccess;

namespace tovanel {
namespace {

constexpr unsigned kAttachAttempts = 4;
constexpr auto kAttachPause = std::chrono::milliseconds(300);

// One table's pump: the natural scan, then the probing by record number from where it failed,
// each row read handed to the judge and then to the writer. The reader owns the source's
// attachment and whether it is usable; this class decides what to read next.
class TablePump {
public:
    TablePump(SourceLink& source, TIBDatabase& target, const TTableInfo& table, std::uint32_t slots,
              const DamageMap& damage, const std::set<std::string>& tablesTaken, const PumpSettings& settings,
              const PumpProgress& progress, const PumpGuard& guard)
        : table_(table),
          slots_(slots),
          settings_(settings),
          guard_(guard),
          columns_(table.columns.size()),
          reader_(source, table, settings, report_),
          judge_(table, damage),
          writer_(target, table, tablesTaken, settings, report_, progress) {
        report_.name = table.name;
        report_.carriedBy = CarriedBy::Pump;
    }

    TableRescue Run() {
        const auto started = std::chrono::steady_clock::now();
        writer_.Open();
        // A copy the server refuses ends the reading; what was read is kept.
        try {
            const std::uint64_t next = ScanNaturally();
            if (scanFailed_ && !Stopped()) ProbeFrom(next);
        } catch (const ERescueCopyRefused& refused) {
            SourceLost(refused.what());
        }
        writer_.Flush();
        try {
            if (!reader_.Lost()) SettleDoubtfulText();
            if (!reader_.Lost()) MoveConflictingKeys();
        } catch (const ERescueCopyRefused& refused) {
            SourceLost(refused.what());
        }
        // Rows held back for a second look that the copy can no longer give.
        report_.unreadableRecords += undecided_.size();
        undecided_.clear();
        writer_.Close();
        report_.probes = probes_;
        report_.probeTrips = probeTrips_;
        report_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        return report_;
    }

private:
    // Whether the table's reading has to end now; the first reason is kept for the report.
    bool Stopped() {
        if (!report_.cutShort.empty()) return true;
        if (!guard_) return false;
        if (auto reason = guard_()) report_.cutShort = std::move(*reason);
        return !report_.cutShort.empty();
    }

    void SourceLost(const std::string& why) {
        reader_.Lose();
        if (report_.cutShort.empty()) report_.cutShort = why;
    }

    // A natural scan delivers record numbers in rising order within the file's pages; one that
    // goes back or past them (a garbled pointer page sends it round) ends, and the probes go on
    // from the highest record read.
    std::uint64_t ScanNaturally() {
        std::uint64_t next = 0;
        try {
            TIBStatement scan = reader_.Scan();
            while (!Stopped() && scan.Fetch()) {
                const std::uint64_t record = scan.Columns().GetDbKey(columns_)->RecordNumber();
                if (record < next || record >= settings_.recordNumberLimit) {
                    NoteOnce(report_,
                             "a leitura natural da tabela voltou a registros já lidos ou passou do fim do "
                             "arquivo (página de ponteiros danificada?): a leitura seguiu registro a registro");
                    scanFailed_ = true;
                    return next;
                }
                HandleRow(scan.Columns(), record, std::nullopt);
                next = record + 1;
                if (settings_.reached) settings_.reached(next);
                if (reader_.Dead()) break;
            }
            if (!reader_.Dead()) return next;
            scanFailed_ = true;
        } catch (const EIBSqlError& failure) {
            scanFailed_ = true;
            reader_.Met(failure);
            // The scan failed on the first record at or after `next`: that page's first failure.
            if (IsNewConsistencyCheck(failure.what())) trail_.ReadFailed(next / slots_);
        }
        reader_.Revive();
        return next;
    }

    // A row probed by key: on a page where a read failed, or named by the validation, it is read
    // a second time.
    void HandleFound(const TSqlMessage& row, std::uint64_t record) {
        if (record / slots_ == trail_.DamagedPage() || judge_.Named(record))
            HandleProbedRow(row, record);
        else
            HandleRow(row, record, std::nullopt);
    }

    ProbeResult ProbeOne(std::uint64_t record) {
        for (unsigned attempt = 0; attempt <= settings_.retries; ++attempt) {
            try {
                ++probeTrips_;
                if (!reader_.FetchByKey(record)) return ProbeResult::Empty;
                HandleFound(reader_.Row(), record);
                reader_.Revive();
                return ProbeResult::Found;
            } catch (const EIBSqlError& failure) {
                if (reader_.Met(failure)) break;
                reader_.Revive();
                // The same bytes fail the same way: a consistency check is never asked for again.
                if (IsNewConsistencyCheck(failure.what())) break;
            }
        }
        ++report_.unreadableRecords;
        trail_.Unreadable(record / slots_);
        return ProbeResult::Unreadable;
    }

    // A row on a page where a read failed (or one the validation named) is read a second time; a
    // failure or other bytes put it in doubt. Rows of pages that read cleanly are not: on them a
    // second read costs a round trip and, measured, returns the same bytes.
    void HandleProbedRow(const TSqlMessage& row, std::uint64_t record) {
        HandleRow(row, record, reader_.ReadAgain(record, row.Buffer()));
    }

    void ProbeFrom(std::uint64_t next) {
        trail_.Damaged(next / slots_);
        RecordProber prober(slots_, next, settings_.limits);
        while (prober.Next() && *prober.Next() < settings_.recordNumberLimit && !Stopped()) {
            if (settings_.reached) settings_.reached(*prober.Next());
            const std::vector<std::uint64_t> run = prober.NextRun(settings_.keysPerProbe);
            const std::vector<ProbeResult> results = ProbeRun(run);
            for (std::size_t i = 0; i < run.size() && prober.Next() == run[i]; ++i) prober.Record(results[i]);
        }
        report_.pagesGivenUp = prober.PagesGivenUp();
        // The prober also counts the records it was told were left unread: the report keeps what
        // was read and failed.
        report_.givenUpPages = prober.GivenUp();
        for (PageGivenUp& page : report_.givenUpPages) page.unreadable = trail_.UnreadableOn(page.sequence);
    }

    // The records of one run (consecutive, one page) fetched in one round trip. A page where a
    // read failed is probed one key at a time, as is every key of a run whose fetch failed that
    // it had not yet delivered: a failing record costs only itself.
    std::vector<ProbeResult> ProbeRun(const std::vector<std::uint64_t>& run) {
        probes_ += run.size();
        std::vector<ProbeResult> results(run.size(), ProbeResult::Empty);
        std::vector<bool> delivered(run.size(), false);
        if (run.size() > 1 && run.front() / slots_ != trail_.DamagedPage()) {
            try {
                if (FetchRun(run, results, delivered)) return results;
            } catch (const EIBSqlError& failure) {
                reader_.Met(failure);
                if (IsNewConsistencyCheck(failure.what())) trail_.ReadFailed(run.front() / slots_);
            }
            reader_.Revive();
        }
        // A page whose records have all failed so far is not asked further after a few failures
        // (the scan's or the run's among them): the prober leaves it at the same count.
        for (std::size_t i = 0; i < run.size(); ++i) {
            if (delivered[i]) continue;
            const std::uint64_t page = run[i] / slots_;
            if (trail_.FailuresOn(page) >= settings_.limits.failuresEndPage && !trail_.RowReadOn(page)) {
                results[i] = ProbeResult::Unreadable;
                continue;
            }
            results[i] = ProbeOne(run[i]);
            if (results[i] == ProbeResult::Unreadable) trail_.ReadFailed(page);
        }
        return results;
    }

    // False when a row's blobs left the attachment unusable before the run's end; raises the
    // fetch's failure. The rows delivered before either are handled and marked.
    bool FetchRun(const std::vector<std::uint64_t>& run, std::vector<ProbeResult>& results,
                  std::vector<bool>& delivered) {
        TIBStatement& probe = reader_.RunProbe(run);
        ++probeTrips_;
        probe.Execute();
        while (probe.Fetch()) {
            const std::uint64_t record = probe.Columns().GetDbKey(columns_)->RecordNumber();
            if (record < run.front() || record > run.back() || delivered[record - run.front()]) continue;
            delivered[record - run.front()] = true;
            results[record - run.front()] = ProbeResult::Found;
            HandleFound(probe.Columns(), record);
            if (reader_.Dead()) return false;
        }
        probe.CloseCursor();
        std::fill(delivered.begin(), delivered.end(), true);
        return true;
    }

    // Each blob on its own: one that cannot be read becomes NULL and is counted.
    std::optional<Doubt> ReadBlobs(const TSqlMessage& row) {
        std::optional<Doubt> doubt;
        blobs_.assign(columns_, std::nullopt);
        for (std::size_t c = 0; c < columns_; ++c) {
            if (row.Field(c).type != TSqlType::Blob || row.IsNull(c)) continue;
            std::optional<TBlobContents> contents = reader_.ReadBlob(*row.GetBlobId(c));
            if (!contents) continue;
            if (!doubt) doubt = judge_.CheckBlob(c, *contents);
            blobs_[c] = std::move(contents->bytes);
        }
        return doubt;
    }

    void HandleRow(const TSqlMessage& row, std::uint64_t record, std::optional<Doubt> doubt, bool settling = false) {
        trail_.RowRead(record / slots_);
        if (!doubt && judge_.Named(record)) doubt = Doubt::NamedByValidation;
        bool doubtfulNoneText = false;
        if (const auto found = judge_.CheckColumns(row, doubtfulNoneText); !doubt) doubt = found;
        if (const auto found = ReadBlobs(row); !doubt) doubt = found;
        if (!doubt && doubtfulNoneText) {
            switch (judge_.JudgeNoneText(row, settling)) {
                case PumpJudge::NoneText::Doubtful: doubt = Doubt::NotUtf8InUtf8NoneColumn; break;
                case PumpJudge::NoneText::Undecided: undecided_.push_back(record); return;
                case PumpJudge::NoneText::Fine: break;
            }
        }
        if (!doubt) {
            switch (judge_.MeetKey(row, blobs_, record)) {
                case DuplicateKeys::Seen::SameBytes: ++report_.duplicateCopiesDropped; return;
                case DuplicateKeys::Seen::DifferentBytes: doubt = Doubt::DuplicateKey; break;
                case DuplicateKeys::Seen::First: break;
            }
        }
        if (doubt)
            writer_.Quarantine(row, 0, blobs_, record, *doubt);
        else
            writer_.Append(row, record, blobs_);
    }

    // Rows held back until their NONE columns showed what they hold.
    void SettleDoubtfulText() {
        const std::vector<std::uint64_t> records = std::move(undecided_);
        undecided_.clear();
        for (const std::uint64_t record : records) {
            try {
                if (reader_.FetchByKey(record)) HandleRow(reader_.Row(), record, std::nullopt, true);
                reader_.Revive();
            } catch (const EIBSqlError& failure) {
                ++report_.unreadableRecords;
                if (!reader_.Met(failure)) reader_.Revive();
            }
        }
        writer_.Flush();
        for (const std::string& note : judge_.SingleByteNotes()) NoteOnce(report_, note);
    }

    // A key met with different bytes: the row saved first under it joins the later one in the
    // quarantine.
    void MoveConflictingKeys() {
        if (judge_.Conflicts().empty()) return;
        writer_.PrepareRemoval(judge_.KeyColumns());
        for (const std::uint64_t record : judge_.Conflicts()) {
            try {
                if (!reader_.FetchByKey(record)) continue;
                const TSqlMessage& row = reader_.Row();
                if (!writer_.RemoveSaved(row)) continue;
                ReadBlobs(row);
                writer_.Quarantine(row, 0, blobs_, record, Doubt::DuplicateKey);
            } catch (const EIBSqlError& failure) {
                NoteOnce(report_, std::string("uma chave repetida ficou na tabela: ") + failure.what());
                if (!reader_.Met(failure)) reader_.Revive();
            }
        }
    }

    const TTableInfo& table_;
    std::uint32_t slots_;
    const PumpSettings& settings_;
    const PumpGuard& guard_;
    std::size_t columns_;
    TableRescue report_;
    PumpReader reader_;
    PumpJudge judge_;
    PumpWriter writer_;

    bool scanFailed_ = false;
    std::vector<std::uint64_t> undecided_;
    RowBlobs blobs_;
    std::uint64_t probes_ = 0;
    std::uint64_t probeTrips_ = 0;
    PageTrail trail_;  // where reads failed and rows were found: what the probing goes by
};

}  // namespace

void OpenDatabase(TIBDatabase& database, const std::string& path, const ServerLogin& login) {
    database.SetLoginPrompt(false);
    database.SetDatabaseName("localhost:" + path);
    database.Params().SetValue("user_name", login.user);
    database.Params().SetValue("password", login.password);
    database.SetConnected(true);
}

bool ServerAnswers(const ServerLogin& login) noexcept {
    try {
        TIBServerInfoService info;
        info.SetServerName("localhost");
        info.SetProtocol(TProtocol::TCP);
        info.SetLoginPrompt(false);
        info.Params().SetValue("user_name", login.user);
        info.Params().SetValue("password", login.password);
        info.Attach();
        info.Detach();
        return true;
    } catch (...) {
        return false;
    }
}

std::uint64_t EndOtherAttachments(const std::string& path, const ServerLogin& login) {
    TIBDatabase second;
    OpenDatabase(second, path, login);
    std::uint64_t ended = 0;
    {
        TIBTransaction work(second, TTransactionOptions::WriteTarget());
        const std::string others =
            "from mon$attachments where mon$attachment_id <> current_connection and "
            "mon$system_flag = 0";
        ended = static_cast<std::uint64_t>(FetchInteger(work, "select count(*) " + others).value_or(0));
        TIBStatement remove(work, "delete " + others);
        remove.Execute();
        work.Commit();
    }
    second.Close();
    return ended;
}

SourceLink::SourceLink(std::string path, ServerLogin login) : path_(std::move(path)), login_(std::move(login)) {
    Open();
}

SourceLink::~SourceLink() { Close(); }

void SourceLink::Open() {
    database_ = std::make_unique<TIBDatabase>();
    OpenDatabase(*database_, path_, login_);
    transaction_.emplace(*database_, TTransactionOptions::ReadDamagedSource());
}

// The transaction, then the attachment: while any attachment to a file that met a consistency
// check lives, the server refuses that file and every file it takes for it.
void SourceLink::Close() noexcept {
    try {
        transaction_.reset();
    } catch (...) {}
    if (!database_) return;
    try {
        database_->ForceClose();
    } catch (...) {
        // The attachment is gone whatever the server answers.
    }
}

void SourceLink::Reconnect() {
    Close();
    // The server lets go of a file that met a consistency check once its last attachment is gone,
    // which may take a moment after the detach.
    for (unsigned attempt = 1;; ++attempt) {
        try {
            Open();
            return;
        } catch (const EIBError& failure) {
            if (attempt == kAttachAttempts) {
                if (ServerGone(failure, [this] { return ServerAnswers(login_); }))
                    throw ERescueServerGone("O servidor Firebird não responde mais: " + std::string(failure.what()));
                throw ERescueCopyRefused("o servidor recusa a cópia de trabalho: " + std::string(failure.what()));
            }
            std::this_thread::sleep_for(kAttachPause);
        }
    }
}

TableRescue PumpTable(SourceLink& source, TIBDatabase& target, const TTableInfo& table, std::uint32_t slotsPerPage,
                      const DamageMap& damage, const std::set<std::string>& tablesTaken, const PumpSettings& settings,
                      const PumpProgress& progress, const PumpGuard& guard) {
    return TablePump(source, target, table, slotsPerPage, damage, tablesTaken, settings, progress, guard).Run();
}

}  // namespace tovanel
