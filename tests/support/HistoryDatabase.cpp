/*
 * Builds a Firebird database with a long history (loads, updates, deletes, rollbacks, a sweep, a
 * dropped table, and work left unread under an open transaction) that lives for the whole test
 * binary. It then records what the damage tests compare against: the rows the server reads from
 * each table, relation ids, data pages with their line counts, fragment pages, counts of back
 * versions, deltas and deleted stubs, and, per page, the records a page search finds. Rows are
 * kept as multisets of COLUMN=value text, and Compare with Describe reports how two of them
 * differ. HarmPage damages one page of a file in one of four ways, the same way each time for the
 * same seed.
 */
#include "HistoryDatabase.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <fstream>
#include <thread>
#include <variant>

#include "CatalogueReader.h"
#include "FbDamage.h"
#include "FileReading.h"
#include "PageSearch.h"
#include "Record.h"

namespace historytest {
namespace {

// Ends each COLUMN=value field of a row's text; ColumnOf splits on it, and Describe shows it as a
// blank.
constexpr char kSeparator = '\x1f';

// Text as bytes (isql shows OCTETS as hex): a trailing blank or a garbled byte counts.
std::string Bytes(const std::string& column, int length) {
    // Bytes("nome", 160) gives "cast(nome as varchar(160) character set octets) as nome"; the
    // alias keeps the column's name in the result rows, and 160 bytes holds 40 utf8 characters.
    return "cast(" + column + " as varchar(" + std::to_string(length) + ") character set octets) as " + column;
}

// The localhost: prefix sends the create through the server; page size 4096 fixes the page layout
// that the page walk below reads.
std::string CreateStatement(const fs::path& path, const testserver::PrivateServer& server) {
    return "create database 'localhost:" + path.string() + "' user '" + server.user() + "' password '" +
           server.password() + "' page_size 4096 default character set utf8;\n";
}

// Every table made and loaded in one go, as a first import would.
const char* const kLoad = R"(
create table atualizadas (id integer not null primary key, versao integer not null, nome varchar(40) not null,
                          valor numeric(12,2), nota varchar(300));
create index ix_atualizadas_nome on atualizadas (nome);
create table apagadas (id integer not null primary key, nome varchar(40) not null, nota varchar(200));
create table largas (id integer not null primary key, versao integer not null, s varchar(6000));
create table recarga (id integer not null primary key, nome varchar(40) not null, valor integer);
create table velha (id integer not null primary key, texto varchar(200));
create table documentos (id integer not null primary key, versao integer not null, texto blob sub_type 1,
                         dados blob sub_type 0);
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < 600) do begin
    if (i < 300) then insert into atualizadas values (:i, 0, 'Nome ' || :i || ' v0', :i * 1.5,
                                                      rpad('nota ' || :i || ' v0 ', 40 + mod(:i, 5) * 10, 'qwertyui'));
    insert into apagadas values (:i, 'Apagada ' || :i, rpad('apagada ' || :i || ' ', 60 + mod(:i, 4) * 30, 'zxcvbn'));
    if (i < 40) then insert into largas values (:i, 0, rpad('', iif(mod(:i, 2) = 0, 4400 + :i * 13, 600 + :i * 7),
                                                             :i || 'mnbvcxz' || (:i * 7919) || 'lkjh v0 '));
    if (i < 400) then insert into recarga values (:i, 'Carga antiga ' || :i, :i);
    if (i < 400) then insert into velha values (:i, rpad('velha ' || :i || ' ', 150, 'poiuyt'));
    if (i < 60) then insert into documentos values (:i, 0, rpad('', 200 + mod(:i, 9) * 600, 'doc ' || :i || ' v0 '),
                                                    rpad('', 50 + mod(:i, 7) * 200, 'dados ' || :i || ' v0 '));
    i = i + 1;
  end
end^
set term ;^
commit;
)";

// Months of use: updates that grow rows off their page and updates that change one column (delta
// back versions), work undone by a rollback, deletes collected by a later read, big rows updated
// and deleted, a table emptied, a table dropped, blobs replaced.
const char* const kUse = R"(
update atualizadas set versao = 1, nome = 'Nome ' || id || ' v1', nota = rpad('nota ' || id || ' v1 ', 60 + mod(id, 7) * 30, 'asdfghjk');
commit;
update atualizadas set valor = valor + 1 where mod(id, 2) = 0;
commit;
update atualizadas set versao = 2, nome = 'Nome ' || id || ' v2', nota = rpad('nota ' || id || ' v2 ', 250, 'lkjhgfds') where mod(id, 3) <> 0;
commit;
update atualizadas set versao = 99, nome = 'Desfeita ' || id where mod(id, 5) = 0;
rollback;
delete from atualizadas where mod(id, 11) = 0;
rollback;
delete from apagadas where mod(id, 3) = 0;
commit;
select count(*) from apagadas;
commit;
update largas set versao = 1, s = rpad('', 4700 + id * 7, id || 'qazwsx' || (id * 104729) || 'edc v1 ') where mod(id, 4) in (0, 1);
commit;
update largas set s = rpad('', 800 + id * 3, id || 'wsxedc' || (id * 31) || 'rfv v1 ') where mod(id, 4) = 3;
commit;
update largas set s = rpad('', 1100 + id * 3, id || 'tgbyhn' || (id * 37) || 'ujm v1 ') where mod(id, 4) = 3;
commit;
delete from largas where mod(id, 5) = 0;
commit;
delete from recarga where mod(id, 25) <> 0;
commit;
update recarga set nome = 'Carga nova ' || id, valor = id * 3 + 1;
commit;
select count(*) from recarga;
commit;
drop table velha;
commit;
update documentos set versao = 1, texto = rpad('', 300 + mod(id, 8) * 650, 'texto ' || id || ' v1 '),
                      dados = rpad('', 80 + mod(id, 5) * 300, 'bin ' || id || ' v1 ') where mod(id, 2) = 0;
commit;
)";

// After the sweep: the emptied table refilled with the same keys and new values, new rows into
// compacted pages, a new table over the dropped one's pages; then work nobody has read since
// (back versions and deleted rows not yet collected).
const char* const kAfterSweep = R"(
set term ^;
execute block as declare i integer = 0; begin
  while (i < 400) do begin
    if (mod(i, 25) <> 0 and mod(i, 2) = 0) then insert into recarga values (:i, 'Carga nova ' || :i, :i * 3 + 1);
    if (i < 200) then insert into recarga values (400 + :i, 'Carga nova ' || (400 + :i), (400 + :i) * 3 + 1);
    if (i < 200) then insert into apagadas values (1000 + :i, 'Nova ' || :i, rpad('nova ' || :i || ' ', 40 + mod(:i, 5) * 25, 'mnbvc'));
    i = i + 1;
  end
end^
set term ;^
commit;
create table nova (id integer not null primary key, rotulo varchar(30) not null, texto varchar(200));
commit;
set term ^;
execute block as declare i integer = 0; begin
  while (i < 300) do begin
    insert into nova values (:i, 'Nova ' || :i, rpad('nova ' || :i || ' ', 120 + mod(:i, 3) * 20, 'hgfdsa'));
    i = i + 1;
  end
end^
set term ;^
commit;
delete from nova where mod(id, 4) = 0;
commit;
select count(*) from nova;
commit;
delete from apagadas where mod(id, 7) = 1;
commit;
select count(*) from apagadas;
commit;
set term ^;
execute block as declare i integer = 100; begin
  while (i < 120) do begin
    insert into largas values (:i, 0, rpad('', 500 + :i * 3, :i || 'okmijn' || (:i * 53) || 'uhb v0 '));
    i = i + 1;
  end
end^
set term ;^
commit;
delete from largas where id >= 100 and mod(id, 7) = 1;
commit;
select count(*) from largas;
commit;
)";

// Work done while an older transaction is still open, so neither a read nor the server's own
// collector may remove what it leaves behind: back versions (some as differences), deleted rows.
const char* const kUnread = R"(
update nova set rotulo = 'Nova ' || id || ' b', texto = rpad('nova ' || id || ' b ', 190, 'ytrewq') where mod(id, 5) = 1;
commit;
update atualizadas set versao = 3, nome = 'Nome ' || id || ' v3', valor = valor * 2 where mod(id, 4) = 1;
commit;
update atualizadas set valor = valor + 1 where mod(id, 4) = 2;
commit;
delete from apagadas where mod(id, 11) = 2;
commit;
update largas set versao = 2, s = rpad('', iif(mod(id, 2) = 0, 700, 4500) + id * 5, id || 'plmokn' || (id * 15485863) || 'ijb v2 ')
  where mod(id, 3) = 1;
commit;
update documentos set versao = 2, texto = rpad('', 900 + mod(id, 6) * 700, 'texto ' || id || ' v2 ') where mod(id, 3) = 0;
commit;
)";

// Turns a failed command into an exception carrying the step's name and the command's output, so
// the build stops at the first step that fails.
void Run(const testserver::CommandResult& result, const std::string& step) {
    if (!result.ok()) throw std::runtime_error(step + " failed:\n" + result.output);
}

// A transaction left open on `database` by an isql session of its own until the object goes: the
// session ends when `stop` appears.
class OpenTransaction {
public:
    OpenTransaction(const testserver::PrivateServer& server, const fs::path& database, fs::path stop)
        : server_(server), database_(database), stop_(std::move(stop)) {
        // The shell sends isql a set transaction and a select so the transaction really starts,
        // polls for the stop file every 0.1 s, then sends commit; isql ends with its input.
        const std::string script =
            "(printf 'set transaction;\\nselect count(*) from rdb$database;\\n'; "
            "while [ ! -e '" +
            stop_.string() +
            "' ]; do sleep 0.1; done; printf 'commit;\\n') "
            "| isql-fb -q -user '" +
            server.user() + "' -password '" + server.password() + "' '" + testserver::PrivateServer::remote(database) +
            "'";
        // The session blocks until the stop file appears, so it runs on its own thread; result_ is
        // written there and read only after the join in Stop.
        session_ = std::thread([this, script] { result_ = testserver::runCommand({"sh", "-c", script}); });
        // Open once the server lists a transaction of another attachment than the one asking.
        try {
            // Up to 300 tries 100 ms apart, about 30 seconds, before giving up.
            for (int tries = 0; tries < 300; ++tries) {
                const auto rows =
                    server_.selectRows(database_,
                                       "select count(*) as n from mon$transactions t join mon$attachments a "
                                       "on a.mon$attachment_id = t.mon$attachment_id "
                                       "where a.mon$attachment_id <> current_connection and a.mon$system_flag = 0;");
                // The count covers transactions of non-system attachments other than this query's
                // own; a nonzero count means the isql session holds its transaction.
                if (!rows.empty() && rows[0].at("N") != "0") return;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        } catch (...) {
            // A constructor that throws runs no destructor, and destroying a joinable std::thread
            // calls std::terminate, so the session is stopped before rethrowing.
            Stop();
            throw;
        }
        // The same on timeout; result_ is read only after Stop has joined the thread.
        Stop();
        throw std::runtime_error("no transaction was left open on " + database.string() + ":\n" + result_.output);
    }
    OpenTransaction(const OpenTransaction&) = delete;
    OpenTransaction& operator=(const OpenTransaction&) = delete;
    ~OpenTransaction() { Stop(); }

private:
    // Calling it twice is harmless, since a joined thread is no longer joinable. Writing the stop
    // file ends the shell's wait loop, and the join waits for isql to commit and exit.
    void Stop() {
        if (!session_.joinable()) return;
        std::ofstream(stop_).put('\n');
        session_.join();
    }
    // Held by reference: the server must outlive this object.
    const testserver::PrivateServer& server_;
    fs::path database_;
    fs::path stop_;
    std::thread session_;
    testserver::CommandResult result_;
};

// One xorshift32 step, which updates the caller's state and returns it; a zero state stays zero.
std::uint32_t Xorshift(std::uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

}  // namespace

// Built on the first call and kept. Each entry has the table's name, a description of its history,
// and the select list that ServerRows uses, with text and blob columns read as bytes.
const std::vector<HistoryTable>& HistoryTables() {
    static const std::vector<HistoryTable> tables = {
        {"ATUALIZADAS",
         "rows updated four times (grown off their page, one column changed), an update and a delete "
         "rolled back, the last update not yet collected",
         "id, versao, " + Bytes("nome", 160) + ", valor, " + Bytes("nota", 1200)},
        {"APAGADAS",
         "a third deleted and collected by a read, new rows into the compacted pages, a seventh "
         "deleted and collected (new rows too), an eleventh deleted and not yet collected",
         "id, " + Bytes("nome", 160) + ", " + Bytes("nota", 800)},
        {"LARGAS",
         "rows wider than a page and narrow rows, half of them widened or updated, a fifth deleted, a third "
         "updated again (wide ones made narrow), narrow rows added among them and some deleted",
         "id, versao, " + Bytes("s", 6000)},
        {"RECARGA",
         "emptied but for a row in 25, collected by a read, swept, refilled with half its keys and new "
         "ones, new values",
         "id, " + Bytes("nome", 160) + ", valor"},
        {"NOVA", "made over the pages of a table dropped, a quarter deleted and collected, a fifth updated",
         "id, " + Bytes("rotulo", 120) + ", " + Bytes("texto", 800)},
        {"DOCUMENTOS", "text and binary blobs replaced twice",
         "id, versao, " + Bytes("texto", 12000) + ", " + Bytes("dados", 12000)},
    };
    return tables;
}

// A linear search; an unknown name throws instead of returning a default.
const HistoryTable& HistoryTableNamed(const std::string& name) {
    for (const auto& table : HistoryTables())
        if (table.name == name) return table;
    throw std::invalid_argument("no history table " + name);
}

RowMultiset ServerRows(const testserver::PrivateServer& server, const fs::path& database, const HistoryTable& table) {
    RowMultiset rows;
    // Each row becomes one string of COLUMN=value fields, each followed by the separator; equal
    // rows add up, so two identical rows give a count of 2.
    for (const auto& row : server.selectRows(database, "select " + table.columns + " from " + table.name + ";")) {
        RowText text;
        for (const auto& [column, value] : row) text += column + "=" + value + kSeparator;
        ++rows[text];
    }
    return rows;
}

// The prefix includes the "=", so "ID" matches "ID=7" but not "IDADE=7". The first such field
// wins, and an absent column gives empty text.
std::string ColumnOf(const RowText& row, const std::string& column) {
    std::istringstream fields(row);
    for (std::string field; std::getline(fields, field, kSeparator);)
        if (field.starts_with(column + "=")) return field.substr(column.size() + 1);
    return {};
}

std::uint64_t MultisetDifference::ExtraCount() const {
    std::uint64_t count = 0;
    // Sums multiplicities: an entry counted 3 adds 3, not 1.
    for (const auto& [row, times] : extra) count += times;
    return count;
}

std::uint64_t MultisetDifference::MissingCount() const {
    std::uint64_t count = 0;
    for (const auto& [row, times] : missing) count += times;
    return count;
}

// Three sections, each cut after `most` entries: extra rows, column differences between an extra
// row and the missing row with the same ID, then missing rows. With most 2, the third entry breaks
// the loop; with 0, no entries are shown.
std::string MultisetDifference::Describe(std::size_t most) const {
    const auto shorten = [](const RowText& row) {
        // Rows over 160 characters are cut to their first 160, with "..." added.
        std::string text = row.size() > 160 ? row.substr(0, 160) + "..." : row;
        std::replace(text.begin(), text.end(), kSeparator, ' ');
        return text;
    };
    std::ostringstream out;
    out << ExtraCount() << " rows the original does not hold, " << MissingCount() << " of its rows not there\n";
    std::size_t shown = 0;
    for (const auto& [row, times] : extra) {
        if (shown++ == most) break;
        out << "  extra x" << times << ": " << shorten(row) << "\n";
    }
    // An extra row beside the original row of its key: which columns differ, and how.
    shown = 0;
    for (const auto& [row, times] : extra) {
        if (shown++ == most) break;
        const std::string id = ColumnOf(row, "ID");
        for (const auto& [original, count] : missing) {
            // Only a missing row with the same ID is compared, and only the first one found (see
            // the break below).
            if (ColumnOf(original, "ID") != id) continue;
            std::istringstream fields(row);
            for (std::string field; std::getline(fields, field, kSeparator);) {
                // Fields come from ServerRows, so each has its COLUMN= prefix.
                const std::string column = field.substr(0, field.find('='));
                const std::string was = ColumnOf(original, column);
                const std::string now = field.substr(column.size() + 1);
                if (was == now) continue;
                std::size_t at = 0;
                while (at < was.size() && at < now.size() && was[at] == now[at]) ++at;
                out << "  key " << id << " " << column << ": " << now.size() << " characters, the original's "
                    << was.size() << ", first difference at " << at << ": " << now.substr(at, 40) << " against "
                    << was.substr(at, 40) << "\n";
            }
            break;
        }
    }
    shown = 0;
    for (const auto& [row, times] : missing) {
        if (shown++ == most) break;
        out << "  missing x" << times << ": " << shorten(row) << "\n";
    }
    return out.str();
}

// A multiset difference both ways: extra holds how many more times a row appears in actual than in
// expected, and missing holds the reverse. For example, expected {r:2} against actual {r:3, s:1}
// gives extra {r:1, s:1} and missing empty.
MultisetDifference Compare(const RowMultiset& expected, const RowMultiset& actual) {
    MultisetDifference difference;
    for (const auto& [row, times] : actual) {
        const auto there = expected.find(row);
        const std::uint64_t allowed = there == expected.end() ? 0 : there->second;
        if (times > allowed) difference.extra[row] = times - allowed;
    }
    for (const auto& [row, times] : expected) {
        const auto there = actual.find(row);
        const std::uint64_t got = there == actual.end() ? 0 : there->second;
        if (times > got) difference.missing[row] = times - got;
    }
    return difference;
}

HistoryDatabase::~HistoryDatabase() {
    // An object with no directory removes nothing.
    if (directory.empty()) return;
    // TOVANEL_KEEP_TEST_FILES set to "1" keeps the files.
    if (const char* keep = std::getenv("TOVANEL_KEEP_TEST_FILES"); keep && std::string(keep) == "1") return;
    std::error_code ignored;
    // Errors while removing are swallowed, since a destructor must not throw.
    fs::remove_all(directory, ignored);
}

std::unique_ptr<HistoryDatabase> MakeHistoryDatabase(testserver::PrivateServer& server) {
    auto history = std::make_unique<HistoryDatabase>();
    // Not one of the instance's fresh paths: those go at the end of every test, this stays for
    // the whole test binary.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
    // The process id and the clock stamp keep the names of different runs apart.
    history->directory = server.scratch() / ("historia_" + std::to_string(::getpid()) + "_" + std::to_string(stamp));
    fs::create_directories(history->directory);
    // Handed to the server's account and made 0770 so the server can create the database there.
    server.handToServer(history->directory);
    fs::permissions(history->directory, fs::perms::owner_all | fs::perms::group_all);
    history->path = history->directory / "historia.fdb";

    // The create statement goes ahead of the load script, and -b makes isql stop at the first
    // error.
    Run(testserver::runCommand({"isql-fb", "-q", "-b"}, CreateStatement(history->path, server) + kLoad), "the load");
    Run(server.isql(history->path, kUse), "the updates and deletes");
    // The sweep comes between the use and the after-sweep work, so the rows added after it go into
    // pages the sweep compacted.
    Run(server.gfix({"-sweep"}, history->path), "the sweep");
    Run(server.isql(history->path, kAfterSweep), "the work after the sweep");
    {
        // An attachment holding a transaction open, as a user's forgotten window would, while the
        // last work is done and the file is copied: the copy is the file the tests damage.
        const fs::path live = history->path;
        // From here on, path names the copy, and `live` keeps the file the work runs on.
        history->path = history->directory / "historia_em_uso.fdb";
        // The holder is destroyed at the closing brace and commits only after the copy is made.
        OpenTransaction holder(server, live, history->directory / "fim");
        Run(server.isql(live, kUnread), "the work nobody has read since");
        // The copy is taken while the transaction is still open, so it keeps the back versions and
        // deleted rows that kUnread left.
        server.copyDatabase(live, history->path);
    }

    const fs::path reading = history->directory / "leitura.fdb";
    // Relation ids and rows are read from a second copy, so reading does not change the file the
    // tests damage.
    server.copyDatabase(history->path, reading);
    for (const auto& row : server.selectRows(reading,
                                             "select trim(rdb$relation_name) as name, rdb$relation_id as id "
                                             "from rdb$relations where rdb$system_flag = 0;"))
        history->relations[row.at("NAME")] = static_cast<std::uint16_t>(std::stoi(row.at("ID")));
    for (const auto& table : HistoryTables())
        if (!history->relations.count(table.name)) throw std::runtime_error("no table " + table.name);

    // The rows are read from a copy: a read collects garbage, and the file the tests damage keeps
    // what nobody has read since.
    for (const auto& table : HistoryTables()) history->rows[table.name] = ServerRows(server, reading, table);

    // The page walk reads the file the tests damage.
    const fbdamage::DatabaseFile file(history->path);
    for (const auto& info : file.pages()) {
        // Only data pages of user relations are counted.
        if (info.type != fbdamage::PageType::Data || info.relation < fbdamage::kFirstUserRelation) continue;
        // Pages with flag bit 1 set go to fragmentPages; the others go to dataPages as page number
        // mapped to line count.
        if ((info.flags & 1) != 0)
            history->fragmentPages[info.relation].push_back(info.number);
        else
            history->dataPages[info.relation][info.number] = info.count;
        const auto page = file.readPage(info.number);
        // Line index entries start at byte 24, 4 bytes each. Entry 2, for example, is bytes 32 to
        // 35. The loop stops at the page's count or where an entry would run past the page.
        for (std::size_t line = 0; line < info.count && 24 + 4 * line + 4 <= page.size(); ++line) {
            // Each entry is a little-endian 16-bit offset followed by a 16-bit length.
            const std::size_t offset = page[24 + 4 * line] | (std::size_t{page[25 + 4 * line]} << 8);
            const std::size_t length = page[26 + 4 * line] | (std::size_t{page[27 + 4 * line]} << 8);
            // Empty entries and entries reaching past the page are skipped, and so are records
            // whose header does not parse.
            if (offset == 0 || length == 0 || offset + length > page.size()) continue;
            const auto header = ondisk::ReadRecordHeader(ondisk::Bytes(page).subspan(offset, length));
            if (!header) continue;
            auto& versions = history->versions[info.relation];
            // Deleted stubs are counted only on primary records.
            if (header->Has(ondisk::record_flag::kDeleted) && header->IsPrimary()) ++versions.deletedStubs;
            if (header->Has(ondisk::record_flag::kChain)) ++versions.backVersions;
            // The newer version carries the mark: its back version is a difference against it.
            if (header->Has(ondisk::record_flag::kDelta)) ++versions.deltas;
        }
    }
    for (const auto& [name, relation] : history->relations)
        history->stalePages[relation] = StaleRecordsByPage(history->path, relation);
    return history;
}

// For each data page of the relation, counts the records SearchPage finds when given the table's
// formats and the page's line ranges sorted; pages where it finds none are left out of the map.
std::map<std::uint32_t, std::uint64_t> StaleRecordsByPage(const fs::path& path, std::uint16_t relation) {
    auto opened = ondisk::OpenFileReading(path);
    // Any result other than a FileReading counts as failure.
    if (!std::holds_alternative<ondisk::FileReading>(opened))
        throw std::runtime_error("the page reader cannot open " + path.string());
    const auto& reading = std::get<ondisk::FileReading>(opened);
    const auto catalogue = ondisk::ReadCatalogue(reading);
    const auto table = catalogue.catalogue.tables.find(relation);
    // A relation with no formats in the catalogue throws, so no search runs without them.
    if (table == catalogue.catalogue.tables.end()) throw std::runtime_error("no formats for relation");
    std::map<std::uint32_t, std::uint64_t> stale;
    const fbdamage::DatabaseFile file(path);
    for (const auto& info : file.pages()) {
        if (info.type != fbdamage::PageType::Data || info.relation != relation) continue;
        const auto page = file.readPage(info.number);
        const ondisk::Bytes bytes(page);
        auto covered = ondisk::LineRanges(bytes);
        std::sort(covered.begin(), covered.end());
        std::uint64_t found = 0;
        ondisk::SearchPage(bytes, {&table->second.formats, 0, {}}, covered, [&](ondisk::FoundRecord&&) { ++found; });
        if (found > 0) stale[info.number] = found;
    }
    return stale;
}

const char* PageHarmName(PageHarm harm) {
    switch (harm) {
        case PageHarm::LineIndexGarbage: return "line_index_garbage";
        case PageHarm::HeaderGarbage: return "header_garbage";
        case PageHarm::Zeroed: return "zeroed";
        case PageHarm::SecondHalfZeroed: return "second_half_zeroed";
    }
    // "?" for a value outside the four cases.
    return "?";
}

// Reads the page, damages it in memory, and writes it back. The state mixes the seed and the page
// number, so the same seed and page give the same bytes each time.
void HarmPage(const fs::path& path, std::uint32_t number, PageHarm harm, std::uint32_t seed) {
    const fbdamage::DatabaseFile file(path);
    auto page = file.readPage(number);
    std::uint32_t state = 0x9E3779B9u ^ (seed * 2654435761u) ^ number;
    const auto garbage = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to && at < page.size(); ++at)
            page[at] = static_cast<std::uint8_t>(Xorshift(state) | 1);
    };
    switch (harm) {
        case PageHarm::LineIndexGarbage: {
            // Bytes 22 and 23 give the line count. Garbage covers 4 bytes per line, up to 64
            // bytes, and 64 when the count is 0: 5 lines damage bytes 24 to 43, and 30 lines
            // damage bytes 24 to 87.
            const std::size_t lines = page[22] | (std::size_t{page[23]} << 8);
            garbage(24, 24 + std::min<std::size_t>(64, lines == 0 ? 64 : 4 * lines));
            break;
        }
        // Bytes 0 to 23, everything before the line index.
        case PageHarm::HeaderGarbage: garbage(0, 24); break;
        case PageHarm::Zeroed: std::fill(page.begin(), page.end(), std::uint8_t{0}); break;
        case PageHarm::SecondHalfZeroed:
            // On a 4096-byte page, bytes 2048 to 4095 become zero.
            std::fill(page.begin() + static_cast<std::ptrdiff_t>(page.size() / 2), page.end(), std::uint8_t{0});
            break;
    }
    file.writePage(number, page);
}

}  // namespace historytest
