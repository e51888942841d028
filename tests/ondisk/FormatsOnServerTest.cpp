// Record formats and values against the real server: the system tables' format 0 and every
// column type read from the file's own pages give what the server returns for the same file, and
// rows written in five formats of one table read into its newest format as the server reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "Charsets.h"
#include "DataPage.h"
#include "Format.h"
#include "PageMap.h"
#include "PrivateServer.h"
#include "Record.h"
#include "RowValues.h"
#include "SystemFormats.h"

namespace {

using namespace ondisk;

// Fixture that drives the server's isql tool for three jobs: creating a database, running a script
// and reading rows back as text. Each helper returns or asserts on the tool's result.
class FormatsOnServer : public testserver::RealServerTest {
protected:
    // isql in list mode with UTF-8 as the connection's character set, so every column's text
    // arrives converted to UTF-8 (NONE as the bytes stored, OCTETS as hex digits).
    std::vector<testserver::IsqlRow> Select(const std::filesystem::path& database, const std::string& select) {
        // The script is "set list on;" followed by the select. List mode prints every column of
        // every row as a name-value pair, which parseIsqlListRows turns into one map per row.
        const auto result =
            testserver::runCommand({"isql-fb", "-q", "-b", "-ch", "UTF8", "-user", server().user(), "-password",
                                    server().password(), testserver::PrivateServer::remote(database)},
                                   "set list on;\n" + select + "\n");
        // EXPECT rather than ASSERT, so a failed query still returns whatever rows could be
        // parsed. Usually that is none, which shows up as a count or content mismatch in the
        // caller.
        EXPECT_TRUE(result.ok()) << result.output;
        return testserver::parseIsqlListRows(result.output);
    }

    // Runs a whole DDL/DML script against an existing database, with the same connection options
    // as Select.
    void Run(const std::filesystem::path& database, const std::string& script) {
        const auto result =
            testserver::runCommand({"isql-fb", "-q", "-b", "-ch", "UTF8", "-user", server().user(), "-password",
                                    server().password(), testserver::PrivateServer::remote(database)},
                                   script);
        // A fatal assertion inside this void helper returns only from Run, not from the test. The
        // calling test goes on and then fails on the reads that follow.
        ASSERT_TRUE(result.ok()) << result.output;
    }

    // No database is named on the command line. The create database statement carries the remote
    // path, the credentials, the page size and UTF8 as the default character set. Each call asks
    // freshPath for a new file.
    std::filesystem::path Create(const std::string& stem, unsigned pageSize = 4096) {
        const auto path = server().freshPath(stem);
        const auto result =
            testserver::runCommand({"isql-fb", "-q", "-b", "-ch", "UTF8"},
                                   "create database '" + testserver::PrivateServer::remote(path) + "' user '" +
                                       server().user() + "' password '" + server().password() + "' page_size " +
                                       std::to_string(pageSize) + " default character set UTF8;\n");
        // The path is returned even when creation failed. Later steps then fail on the missing
        // file.
        EXPECT_TRUE(result.ok()) << result.output;
        return path;
    }
};

// One record version as read from the pages: the format number from its header and its data
// unpacked to that format's length.
struct StoredRecord {
    std::uint8_t format = 0;
    std::vector<std::uint8_t> data;
};

struct RelationRecords {
    std::vector<StoredRecord> records;
    std::vector<std::string> faults;  // records that did not unpack to their format's length
};

// Every primary, undeleted record version on the relation's data pages, unpacked to the length of
// its format (`lengthOf`; 0 for a format the relation does not have).
RelationRecords ReadRecords(const std::filesystem::path& path, std::uint16_t relation,
                            const std::function<std::uint32_t(std::uint8_t)>& lengthOf) {
    // Failures are collected in out.faults rather than asserted, so one bad page or record does
    // not hide the rest.
    RelationRecords out;
    auto opened = PageFile::Open(path);
    if (!std::holds_alternative<PageFile>(opened)) {
        out.faults.push_back("cannot open " + path.string());
        return out;
    }
    const PageFile& file = std::get<PageFile>(opened);
    std::vector<std::uint8_t> first;
    // The page size is the 16-bit value at byte 16 of page 0. If the file is shorter than 18
    // bytes, it becomes 0 and ReadPageMap gets that size; when no map comes back, the fault
    // records the size that was tried.
    file.ReadAt(0, 18, first);
    const std::uint32_t pageSize = U16At(first, 16).value_or(0);
    const auto map = ReadPageMap(file, pageSize);
    if (!map) {
        out.faults.push_back("no page map at " + std::to_string(pageSize));
        return out;
    }
    if (!map->relations.count(relation)) return out;  // an empty table has no data page
    std::vector<std::uint8_t> buffer;
    for (const std::uint32_t number : map->relations.at(relation).dataPages) {
        const auto page = file.ReadPage(number, pageSize, buffer);
        const auto header = page ? ReadDataPageHeader(*page) : std::nullopt;
        if (!header) {
            out.faults.push_back("page " + std::to_string(number) + " unreadable");
            continue;
        }
        for (std::uint16_t line = 0; line < header->lineCount; ++line) {
            const std::size_t entry = kDataPageLinesOffset + 4u * line;
            const std::uint16_t offset = U16At(*page, entry).value_or(0);
            const std::uint16_t length = U16At(*page, entry + 2).value_or(0);
            // Empty slots (offset or length 0) and entries that would run past the page are
            // skipped without a fault.
            if (offset == 0 || length == 0 || offset + length > page->size()) continue;
            const Bytes bytes = page->subspan(offset, length);
            const auto record = ReadRecordHeader(bytes);
            // Only the primary version of each row is compared. Back versions, fragments met on
            // their own, and deleted versions are left out, because the server returns none of
            // them as rows.
            if (!record || !record->IsPrimary() || record->Has(record_flag::kDeleted)) continue;
            const std::string where = "page " + std::to_string(number) + " line " + std::to_string(line);
            // A limit of 0 means lengthOf knows no such format. Then whole starts false, nothing
            // is unpacked, and the record is reported below.
            const std::uint32_t limit = lengthOf(record->format);
            StoredRecord stored;
            stored.format = record->format;
            // The record's own header is skipped by record->size. Unpack fills stored.data, and
            // the fragment pieces below continue filling the same buffer, so only the total is
            // checked against the format length.
            bool whole = limit != 0 && Unpack(bytes.subspan(record->size), limit, stored.data) == UnpackFault::None;
            // A record split over pages: each fragment is a run-length stream of its own.
            std::optional<FragmentLink> next = record->next;
            std::vector<std::uint8_t> fragmentPage;
            // Following at most 64 links ends a chain that loops back on itself. If a link is
            // still pending after that, the check below reports the record.
            for (int hops = 0; whole && next && hops < 64; ++hops) {
                const auto other = file.ReadPage(next->page, pageSize, fragmentPage);
                // The fragment's line entry is read the same way as above, but on the page the
                // link names.
                const std::size_t at = kDataPageLinesOffset + 4u * next->line;
                const std::uint16_t from = other ? U16At(*other, at).value_or(0) : 0;
                const std::uint16_t size = other ? U16At(*other, at + 2).value_or(0) : 0;
                // When the page could not be read, from is 0, so the first test ends the condition
                // before other is dereferenced.
                if (from == 0 || from + size > other->size()) {
                    whole = false;
                    break;
                }
                const Bytes piece = other->subspan(from, size);
                const auto fragment = ReadRecordHeader(piece);
                whole = fragment && fragment->Has(record_flag::kFragment) &&
                        Unpack(piece.subspan(fragment->size), limit, stored.data) == UnpackFault::None;
                // The chain ends when a fragment carries no next link. A header that does not
                // parse also ends it, and whole is already false in that case.
                next = fragment ? fragment->next : std::nullopt;
            }
            // A record counts only when every piece unpacked, the chain ended, and the bytes add
            // up exactly. For example, a format of length 24 that yields 20 bytes is a fault.
            if (!whole || next || stored.data.size() != limit) {
                out.faults.push_back(where + ": format " + std::to_string(record->format) + " unpacked to " +
                                     std::to_string(stored.data.size()) + " bytes, its length is " +
                                     std::to_string(limit));
                continue;
            }
            out.records.push_back(std::move(stored));
        }
    }
    return out;
}

// Drops spaces, tabs, CR and LF at both ends, so "  ab \n" gives "ab". Text that is all blanks
// gives an empty string.
std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// isql shows a blob id as hex "high:low"; ValueText as decimal relation:number.
std::string BlobIdFromIsql(const std::string& shown) {
    // Text without a colon is returned as shown. Otherwise the low 16 bits of high give the
    // relation, and high's bits from 24 up become the top 32 bits of the number, joined with low.
    // For example, "1000080:5" gives "128:4294967301".
    const auto colon = shown.find(':');
    if (colon == std::string::npos) return shown;
    const unsigned long long high = std::stoull(shown.substr(0, colon), nullptr, 16);
    const unsigned long long low = std::stoull(shown.substr(colon + 1), nullptr, 16);
    return std::to_string(high & 0xFFFF) + ":" + std::to_string(((high >> 24) << 32) | low);
}

std::string FromIsql(const std::string& shown, const FieldDescriptor& field) {
    // Brings isql's text to ValueText's form. Booleans "<true>"/"<false>" become TRUE/FALSE, and
    // non-NULL blob and array ids are converted. Every other value, "<null>" included, is compared
    // as isql shows it.
    if (field.dtype == dtype::kBoolean) {
        if (shown == "<true>") return "TRUE";
        if (shown == "<false>") return "FALSE";
    }
    if ((field.dtype == dtype::kBlob || field.dtype == dtype::kArray) && shown != "<null>")
        return BlobIdFromIsql(shown);
    return shown;
}

// Bytes from isql's hex digits (a blob cast to OCTETS).
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    // Reads two digits per byte, so "DEAD00" gives three bytes, and a final odd digit is dropped.
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// Every stored system table's rows, every field but blobs, as the server shows them and as the
// reader decodes them from the pages with format 0.
TEST_F(FormatsOnServer, SystemTablesRowsReadWithFormatZeroAreTheRowsTheServerReturns) {
    const auto path = Create("formats-system");
    Run(path,
        "create sequence s_orders;\n"
        "create table customers (id integer not null primary key, name varchar(40) not null unique, "
        "born date, credit numeric(12,2) default 0 check (credit >= 0));\n"
        "create table orders (id bigint not null primary key, customer integer references customers(id) "
        "on delete cascade, note blob sub_type text, total double precision, paid boolean);\n"
        "create index orders_total on orders (total);\n"
        "set term ^;\n"
        "create trigger orders_id for orders before insert as begin new.id = next value for s_orders; end^\n"
        "set term ;^\n"
        "commit;\n"
        "alter table customers add vip boolean default false not null;\n"
        "create domain money as numeric(15,2) default 0 check (value > -1000);\n"
        "create table grid (id integer, cells integer[3:5, 2], price money);\n"
        "create view rich (id, name) as select id, name from customers where credit > 1000;\n"
        "create exception too_poor 'Crédito insuficiente';\n"
        "create role clerk;\n"
        "grant select on customers to role clerk;\n"
        "set term ^;\n"
        "create procedure total_of (customer integer) returns (total double precision) as "
        "begin select sum(total) from orders where customer = :customer into :total; suspend; end^\n"
        "create function twice (x integer) returns integer as begin return 2 * x; end^\n"
        "create package tools as begin function half (x integer) returns integer; end^\n"
        "create package body tools as begin function half (x integer) returns integer as "
        "begin return x / 2; end end^\n"
        "set term ;^\n"
        "commit;\n");
    // Visits every relation id below kFirstUserRelation and skips the ids SystemFormat has no
    // format for.
    for (std::uint16_t relation = 0; relation < kFirstUserRelation; ++relation) {
        if (!SystemFormat(relation)) continue;
        const std::string name(SystemRelationName(relation));
        SCOPED_TRACE(name);
        const RecordFormat* format = SystemFormat(relation);
        ASSERT_NE(format, nullptr);
        const auto read =
            ReadRecords(path, relation, [&](std::uint8_t number) { return number == 0 ? format->Length() : 0u; });
        // gtest builds the message only when the expectation fails, which happens only when faults
        // has at least one element for front().
        EXPECT_TRUE(read.faults.empty()) << read.faults.front();

        std::string columns;
        std::vector<std::uint16_t> ids;
        // Blob columns are left out of both sides. ids keeps the chosen field ids in the same
        // order as the select list, so server columns and decoded values line up by position.
        for (std::uint16_t id = 0; id < format->fields.size(); ++id) {
            if (format->fields[id].dtype == dtype::kBlob) continue;
            columns += (columns.empty() ? "" : ", ") + std::string(SystemFieldName(relation, id));
            ids.push_back(id);
        }
        std::vector<std::string> expected;
        for (const auto& row : Select(path, "select " + columns + " from " + name + ";")) {
            std::string line;
            for (const std::uint16_t id : ids) {
                // Each server row becomes "value|value|…" in field-id order, the same shape as the
                // decoded lines below.
                line += FromIsql(row.at(std::string(SystemFieldName(relation, id))), format->fields[id]) + "|";
            }
            expected.push_back(line);
        }
        std::vector<std::string> decoded;
        // No later formats are given, so values are read straight from format 0.
        const RelationFormats none;
        for (const StoredRecord& record : read.records) {
            EXPECT_FALSE(NullPaddingDirty(record.data, *format));
            const auto values = ValuesInNewestFormat(record.data, *format, none);
            std::string line;
            for (const std::uint16_t id : ids) {
                EXPECT_EQ(values[id].fault, ValueFault::None);
                // Decoded text is trimmed so that fixed-width text, such as a 31-byte name padded
                // with spaces, compares as its bare value.
                line += Trimmed(ValueText(values[id])) + "|";
            }
            decoded.push_back(line);
        }
        // Page order and the server's row order need not agree, so both lists are sorted before
        // comparing.
        std::sort(expected.begin(), expected.end());
        std::sort(decoded.begin(), decoded.end());
        // These three relations must have rows, so that empty lists on both sides cannot make the
        // comparison pass.
        if (relation == 5 || relation == 6 || relation == 8) {
            EXPECT_FALSE(expected.empty());
        }
        EXPECT_EQ(decoded, expected);
    }
}

// The relation's formats as RDB$FORMATS holds them (the descriptor blobs cast to OCTETS through
// the server: reading blobs from pages is not this test's business), and its columns by field id.
struct TableFormats {
    std::uint16_t relation = 0;
    RelationFormats formats;
    std::map<std::uint16_t, std::string> columns;  // field id -> column name
};

// Adds helpers that read a user table's formats and columns through the server and compare the
// table's page rows with the server's rows.
class TypedValues : public FormatsOnServer {
protected:
    // Looks up the relation id (expecting exactly one row), then decodes each RDB$FORMATS
    // descriptor from isql's hex with its own format number, then maps field ids to column names.
    // Names are matched as stored, so callers pass the table name in upper case, such as "T".
    TableFormats FormatsOf(const std::filesystem::path& path, const std::string& table) {
        TableFormats out;
        const auto relation =
            Select(path, "select rdb$relation_id id from rdb$relations where rdb$relation_name = '" + table + "';");
        EXPECT_EQ(relation.size(), 1u);
        if (relation.empty()) return out;
        out.relation = static_cast<std::uint16_t>(std::stoi(relation[0].at("ID")));
        for (const auto& row : Select(path,
                                      "select rdb$format n, cast(rdb$descriptor as varchar(8000) character set "
                                      "octets) d from rdb$formats where rdb$relation_id = " +
                                          std::to_string(out.relation) + ";")) {
            const auto bytes = FromHex(row.at("D"));
            auto format = ReadFormatDescriptor(bytes, static_cast<std::uint16_t>(std::stoi(row.at("N"))));
            EXPECT_TRUE(std::holds_alternative<RecordFormat>(format)) << row.at("N");
            // A descriptor that fails to decode is reported above and left out of formats, so rows
            // stored in it later fault as of unknown length.
            if (auto* read = std::get_if<RecordFormat>(&format)) out.formats.Add(std::move(*read));
        }
        for (const auto& row : Select(path,
                                      "select trim(rdb$field_name) name, rdb$field_id id from "
                                      "rdb$relation_fields where rdb$relation_name = '" +
                                          table + "';")) {
            out.columns[static_cast<std::uint16_t>(std::stoi(row.at("ID")))] = row.at("NAME");
        }
        return out;
    }

    // Every row of `table` from the file's pages, as "COLUMN=value" lines keyed by its ID column,
    // against the same from the server; and the formats the rows were written in.
    std::map<std::uint8_t, int> ExpectPagesGiveWhatTheServerReturns(const std::filesystem::path& path,
                                                                    const std::string& table) {
        const TableFormats table_ = FormatsOf(path, table);
        // Server values are taken in the newest format, which is also the layout
        // ValuesInNewestFormat brings every record to.
        const RecordFormat* newest = table_.formats.Newest();
        std::map<std::uint8_t, int> formatsSeen;
        if (!newest) {
            ADD_FAILURE() << "no format of " << table;
            return formatsSeen;
        }
        std::map<std::string, std::string> expected;
        for (const auto& row : Select(path, "select * from " + table + ";")) {
            std::string line;
            for (const auto& [id, name] : table_.columns)
                line += name + "=" + FromIsql(row.at(name), newest->fields.at(id)) + "\n";
            expected[row.at("ID")] = line;
        }
        // A record whose format is not among those read from RDB$FORMATS gets length 0 and becomes
        // a fault.
        const auto read = ReadRecords(path, table_.relation, [&](std::uint8_t number) {
            const RecordFormat* format = table_.formats.Find(number);
            return format ? format->Length() : 0u;
        });
        EXPECT_TRUE(read.faults.empty()) << read.faults.front();
        std::map<std::string, std::string> decoded;
        for (const StoredRecord& record : read.records) {
            ++formatsSeen[record.format];
            // Find cannot fail here, because ReadRecords keeps only records whose format had a
            // nonzero length, and that length came from this same Find.
            const RecordFormat& own = *table_.formats.Find(record.format);
            EXPECT_FALSE(NullPaddingDirty(record.data, own));
            // The values come indexed by the newest format's field ids, which are the ids taken
            // from RDB$RELATION_FIELDS.
            const auto values = ValuesInNewestFormat(record.data, own, table_.formats);
            std::string line, key;
            for (const auto& [id, name] : table_.columns) {
                EXPECT_EQ(values.at(id).fault, ValueFault::None) << name;
                const std::string text = Trimmed(ValueText(values.at(id)));
                // The key is the decoded ID text, which matches the server's ID text that keys
                // expected.
                if (name == "ID") key = text;
                line += name + "=" + text + "\n";
            }
            decoded[key] = line;
        }
        EXPECT_FALSE(expected.empty());
        EXPECT_EQ(decoded.size(), expected.size());
        // decoded[key] inserts an empty line for a row the pages lack, so a missing row shows up
        // as a mismatch against the server's line.
        for (const auto& [key, line] : expected) EXPECT_EQ(decoded[key], line) << "row " << key;
        // The map from format number to row count lets each test check how many formats its rows
        // were stored in.
        return formatsSeen;
    }
};

// Every Firebird 3 column type, text in WIN1252, ISO8859_1, UTF8, NONE and OCTETS, rows with NULLs,
// the extremes of each type; at 4, 8 and 16 KB pages.
TEST_F(TypedValues, EveryColumnTypeReadFromThePagesIsWhatTheServerReturns) {
    const std::string script =
        "create table t (id integer not null, sm smallint, i integer, bi bigint, n1 numeric(4,1), "
        "n2 numeric(9,2), n3 numeric(18,4), d1 decimal(5,3), fl float, db double precision, dt date, "
        "tm time, ts timestamp, bo boolean, c1 char(6) character set win1252, "
        "v1 varchar(20) character set win1252, v2 varchar(20) character set iso8859_1, "
        "v3 varchar(20) character set utf8, c3 char(4) character set utf8, v4 varchar(20) character set none, "
        "v5 varchar(8) character set octets, c5 char(3) character set octets, bl blob sub_type text);\n"
        "commit;\n"
        "insert into t values (1, 12345, 2000000000, 9000000000000000000, 123.4, 1234567.89, "
        "12345678901234.5678, 12.345, 3.14, 2.718281828459045, '2024-02-29', '13:45:10.1234', "
        "'2024-02-29 23:59:59.9999', true, 'Ação', '€ Šœ Ÿ ç', 'Ñandú ÿ', '日本語 ok', 'ção', 'plain', "
        "x'DEADBEEF', x'0102', 'a text blob');\n"
        "insert into t (id) values (2);\n"
        "insert into t values (3, -32768, -2147483648, -9223372036854775808, -0.5, -0.05, -0.0001, "
        "-99.999, -1.5e-10, -1.7976931348623157e308, '0001-01-01', '00:00:00.0000', "
        "'1858-11-16 00:00:00.0001', false, '', '', '', '', '', '', x'', x'00', '');\n"
        "insert into t values (4, 0, 0, 0, 0, 0, 0, 0, 0, 0, '9999-12-31', '23:59:59.9999', "
        "'1858-11-17 12:00:00.0000', null, 'x', 'y', null, 'z', null, 'w', null, null, null);\n"
        "commit;\n";
    // Each page size gets its own fresh database and the same script.
    for (const unsigned pageSize : {4096u, 8192u, 16384u}) {
        SCOPED_TRACE(pageSize);
        const auto path = Create("formats-types", pageSize);
        Run(path, script);
        const auto formats = ExpectPagesGiveWhatTheServerReturns(path, "T");
        // The table is never altered, so all of its rows carry one format.
        EXPECT_EQ(formats.size(), 1u);
    }
}

// Rows written in five formats of one table: columns added with and without defaults (a default
// counts only for a NOT NULL column), types widened, a column dropped, rows updated (rewritten in
// the newest format) and deleted; each row read into the newest format gives what the server
// returns for it.
TEST_F(TypedValues, RowsOfFiveFormatsReadIntoTheNewestAsTheServerReadsThem) {
    // The table's create statement and each of its four committed alter statements give the five
    // formats asserted at the end. Row 2 stays in the first, 4 in the second, 5 in the third and 6
    // in the fourth. Row 7 and the updated rows 1 and 3 are in the fifth. The deleted row 40 is
    // skipped by ReadRecords.
    const auto path = Create("formats-five");
    Run(path,
        "create table v (id integer not null, a smallint, b varchar(10) character set win1252, "
        "c char(5), d numeric(4,2));\n"
        "commit;\n"
        "insert into v values (1, 11, 'um', 'c1', 1.25);\n"
        "insert into v values (2, null, null, null, null);\n"
        "insert into v values (3, -7, 'três', 'c3', -0.01);\n"
        "commit;\n"
        "alter table v add e integer default 7 not null;\n"
        "commit;\n"
        "insert into v values (4, 44, 'quatro', 'c4', 4.4, 40);\n"
        "insert into v values (40, null, 'apagada', null, null, 0);\n"
        "commit;\n"
        "alter table v add f varchar(8) default 'sem' , add g varchar(6) character set win1252 default 'são' "
        "not null, add h char(4) default 'ch' not null;\n"
        "commit;\n"
        "insert into v values (5, 55, 'cinco', 'c5', 5.5, 50, 'f5', 'g5', 'h5');\n"
        "commit;\n"
        "alter table v alter a type integer, alter b type varchar(30), alter d type numeric(9,2), "
        "alter c type char(9);\n"
        "commit;\n"
        "insert into v values (6, 66000, 'seis, mais longo', 'c6', 66666.66, 60, 'f6', 'g6', 'h6');\n"
        "commit;\n"
        "alter table v drop c;\n"
        "commit;\n"
        "insert into v values (7, 77, 'sete', 7.7, 70, 'f7', 'g7', 'h7');\n"
        "commit;\n"
        "update v set a = 12 where id = 1;\n"
        "update v set e = 33 where id = 3;\n"
        "delete from v where id = 40;\n"
        "commit;\n");
    const auto formats = ExpectPagesGiveWhatTheServerReturns(path, "V");
    // Counts the distinct formats among primary record versions, so this also confirms the updates
    // and the delete left no row in a sixth format.
    EXPECT_EQ(formats.size(), 5u) << "rows of five formats on the pages";
}

}  // namespace
