// The rescue of real Firebird 4 files (on-disk structure 13.0, made by the test command with
// Firebird 4 itself) into the local Firebird 3 server, which cannot open them: the copy is never
// given to the server, every table and definition comes from the file's pages, and every value of
// every row is what Firebird 4 returned from the file, compared one by one. Columns of types this
// server lacks hold the nearest type that keeps every value, and the report names each. Views,
// procedures, triggers and exceptions reach the definitions file with their sources.
#include <QCryptographicHash>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "DataPage.h"
#include "Fb4Files.h"
#include "FileReading.h"
#include "IBBlob.h"
#include "IBStatement.h"
#include "LaterVersionTypes.h"
#include "RescueFixture.h"
#include "RescuePump.h"

namespace tovanel::testing {
namespace {

namespace fb4 = testserver::fb4;
using fbaccess::TIBStatement;

bool Zoned(const fb4::Column& column) {
    return column.fieldType == later_type::kTimeTz || column.fieldType == later_type::kTimestampTz;
}

bool OfALaterType(const fb4::Column& column) { return LocalServerLacks(static_cast<int16_t>(column.fieldType)); }

bool Bytes(const fb4::Column& column) {
    return (column.fieldType == 14 || column.fieldType == 37) && (column.charsetId == 0 || column.charsetId == 1);
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    char two[3];
    for (unsigned char byte : bytes) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

// "HH:MM:SS.FFFF" or "YYYY-MM-DD HH:MM:SS.FFFF" moved by `minutes`.
std::string Shifted(const std::string& text, int shift) {
    using namespace std::chrono;
    const bool stamp = text.size() > 13;
    int y = 2000, mo = 1, d = 1, h = 0, mi = 0, s = 0, f = 0;
    if (stamp)
        std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d.%d", &y, &mo, &d, &h, &mi, &s, &f);
    else
        std::sscanf(text.c_str(), "%d:%d:%d.%d", &h, &mi, &s, &f);
    sys_time<minutes> at = sys_days{year{y} / mo / d} + hours{h} + minutes{mi + shift};
    if (!stamp) at = sys_days{year{2000} / 1 / 1} + (at - floor<days>(at));
    const year_month_day day{floor<days>(at)};
    const hh_mm_ss<minutes> time{at - floor<days>(at)};
    char out[40];
    if (stamp)
        std::snprintf(out, sizeof out, "%04d-%02u-%02u %02d:%02d:%02d.%04d", static_cast<int>(day.year()),
                      static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                      static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()), s, f);
    else
        std::snprintf(out, sizeof out, "%02d:%02d:%02d.%04d", static_cast<int>(time.hours().count()),
                      static_cast<int>(time.minutes().count()), s, f);
    return out;
}

// An offset zone's minutes ("+05:30" is 330); nothing for a region's name.
std::optional<int> OffsetMinutes(const std::string& zone) {
    int hours = 0, minutes = 0;
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') ||
        std::sscanf(zone.c_str() + 1, "%d:%d", &hours, &minutes) != 2)
        return std::nullopt;
    return (zone[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
}

// The select list that gives each column as the expected rows hold it: the server's own text of
// numbers, dates and times; text as UTF-8; bytes and blobs as they are (made text below); a zoned
// column's UTC value and its zone's name.
std::string SelectOf(const std::string& table, const std::vector<fb4::Column>& columns) {
    std::string list;
    for (const fb4::Column& column : columns) {
        const std::string name = "\"" + column.name + "\"";
        if (!list.empty()) list += ", ";
        if (Zoned(column))
            list += "cast(" + name + " as varchar(40)), \"" + column.name + kZoneColumnSuffix + "\"";
        else if (column.fieldType == 261 || Bytes(column))
            list += name;
        else if (column.fieldType == 14 || column.fieldType == 37)
            list += "cast(" + name + " as varchar(" + std::to_string(column.characters) + ") character set utf8)";
        else
            list += "cast(" + name + " as varchar(100))";
    }
    return "select " + list + " from \"" + table + "\" order by \"" + columns.front().name + "\"";
}

// Each row as the expected rows hold it; a zoned value as Firebird 4 shows it where its zone is an
// offset, else as "<UTC value> <zone>" (a region's local time needs its rules).
std::vector<fb4::Row> RowsOf(TIBTransaction& read, const std::string& table, const std::vector<fb4::Column>& columns) {
    std::vector<fb4::Row> rows;
    TIBStatement select(read, SelectOf(table, columns));
    select.ForEachRow([&](const fbaccess::TSqlMessage& message) {
        fb4::Row row;
        std::size_t at = 0;
        for (const fb4::Column& column : columns) {
            if (Zoned(column)) {
                const auto utc = message.GetText(at++);
                const auto zone = message.GetText(at++);
                if (!utc || !zone) {
                    row.push_back(std::nullopt);
                    continue;
                }
                const auto offset = OffsetMinutes(*zone);
                row.push_back((offset ? Shifted(*utc, *offset) : *utc) + " " + *zone);
                continue;
            }
            if (column.fieldType == 261) {
                const auto id = message.GetBlobId(at++);
                if (!id) {
                    row.push_back(std::nullopt);
                    continue;
                }
                const std::string bytes = fbaccess::ReadBlob(read, *id, 64u << 20).bytes;
                const QByteArray digest =
                    QCryptographicHash::hash(QByteArray(bytes.data(), bytes.size()), QCryptographicHash::Sha256);
                row.push_back(std::to_string(bytes.size()) + ":" + digest.toHex().toStdString());
                continue;
            }
            const auto text = message.GetText(at++);
            if (!text)
                row.push_back(std::nullopt);
            else
                row.push_back(Bytes(column) ? Hex(*text) : *text);
        }
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

// Dialect 1's text of a timestamp ("01-JUL-1998 9:37:00.0000", at midnight "14-MAR-2003") in
// dialect 3's.
std::string Dialect3Timestamp(const std::string& text) {
    static const std::string months = "JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC";
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, fraction = 0;
    char month[4] = {};
    const int read =
        std::sscanf(text.c_str(), "%d-%3s-%d %d:%d:%d.%d", &day, month, &year, &hour, &minute, &second, &fraction);
    if (read != 7 && read != 3) return text;
    const std::size_t at = months.find(month);
    if (at == std::string::npos) return text;
    char out[40];
    std::snprintf(out, sizeof out, "%04d-%02d-%02d %02d:%02d:%02d.%04d", year, static_cast<int>(at / 3 + 1), day, hour,
                  minute, second, fraction);
    return out;
}

// The expected row in the form RowsOf gives it: each region-zoned value where the zone agrees
// (the UTC time it holds differs from the local one by the zone's rules); in a dialect 1 file, its
// timestamps in dialect 3's text and its scaled doubles where the numbers are equal (the new
// database, of dialect 3, declares them DOUBLE PRECISION and writes them so).
fb4::Row AsRead(const fb4::Row& expected, const fb4::Row& read, const std::vector<fb4::Column>& columns) {
    fb4::Row compared = expected;
    for (std::size_t c = 0; c < columns.size() && c < read.size(); ++c) {
        if (!expected[c] || !read[c]) continue;
        if (columns[c].fieldType == 35) compared[c] = Dialect3Timestamp(*expected[c]);
        if (columns[c].fieldType == 27 && columns[c].scale < 0 && std::stod(*expected[c]) == std::stod(*read[c]))
            compared[c] = read[c];
    }
    for (std::size_t c = 0; c < columns.size() && c < read.size(); ++c) {
        if (!Zoned(columns[c]) || !expected[c] || !read[c]) continue;
        const std::string zone = expected[c]->substr(expected[c]->rfind(' ') + 1);
        if (OffsetMinutes(zone)) continue;
        const std::string readZone = read[c]->substr(read[c]->rfind(' ') + 1);
        if (readZone == zone) compared[c] = read[c];
    }
    return compared;
}

class RescueOfFirebird4Files : public RescueInDirectory {};

TEST_F(RescueOfFirebird4Files, EveryValueOfEveryRowIsWhatFirebird4ReturnedAndEachChangedTypeIsSaid) {
    std::vector<fb4::File> files;
    try {
        files = fb4::allFiles();
    } catch (const std::exception& missing) {
        FAIL() << "the test command did not provide the Firebird 4 files: " << missing.what();
    }
    for (const fb4::File& file : files) {
        SCOPED_TRACE(file.name);
        const fb4::Expected expected = file.expected();
        const fs::path original = directory / (file.name + ".fdb");
        fs::copy_file(file.database, original);
        server().handToServer(original);
        const std::string before = FileBytes(original);
        const fs::path target = directory / (file.name + "_RESGATE.FDB");

        const auto [report, log] = RescueLogged(RequestFor(original, target, server()));

        EXPECT_EQ(FileBytes(original), before) << "the original is byte for byte as it was";
        ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
        ASSERT_TRUE(report.fromPagesOnly) << log;
        EXPECT_NE(report.fromPagesOnly->why.find("ODS 13.0"), std::string::npos) << log;
        EXPECT_FALSE(report.WithLosses()) << log;
        // Nothing is left behind but the definitions the new database cannot be given: each of
        // them reaches the definitions file with its source as Firebird 4 kept it.
        const fs::path definitions = directory / (file.name + "_RESGATE_DEFINICOES.sql");
        EXPECT_EQ(report.definitionsFile, definitions.string()) << log;
        const std::map<std::string, std::string> kinds{
            {"VIEW", "visão"}, {"PROCEDURE", "procedimento"}, {"TRIGGER", "gatilho"}, {"EXCEPTION", "exceção"}};
        std::vector<std::string> said;
        for (const auto& [definition, source] : expected.definitions)
            said.push_back(kinds.at(definition.first) + " " + definition.second + " (fonte em " + definitions.string() +
                           ")");
        std::sort(said.begin(), said.end());
        auto notCarried = report.notCarriedOver;
        std::sort(notCarried.begin(), notCarried.end());
        EXPECT_EQ(notCarried, said) << log;
        ASSERT_EQ(expected.definitions.size(), 4u);
        ASSERT_TRUE(fs::exists(definitions)) << log;
        const std::string written = FileBytes(definitions);
        for (const auto& [definition, source] : expected.definitions)
            EXPECT_NE(written.find(source), std::string::npos) << definition.first << " " << definition.second << ":\n"
                                                               << source << "\n---\n"
                                                               << written;
        const bool dialectSaid =
            std::any_of(report.typesChanged.begin(), report.typesChanged.end(),
                        [](const std::string& said) { return said.starts_with("banco de dialeto 1"); });
        EXPECT_EQ(dialectSaid, file.dialect == 1) << log;

        TIBDatabase database;
        // Character set NONE: text blobs come as stored (a connection's set would convert them);
        // texts are cast to UTF-8 in the select.
        database.Params().SetValue("lc_ctype", "NONE");
        OpenDatabase(database, target.string(), {server().user(), server().password()});
        TIBTransaction read(database, fbaccess::TTransactionOptions::ReadDamagedSource());
        for (const auto& [table, count] : expected.counts) {
            SCOPED_TRACE(table);
            const std::vector<fb4::Column>& columns = expected.columns.at(table);
            for (const fb4::Column& column : columns) {
                if (!OfALaterType(column)) continue;
                const std::string named = "coluna " + table + "." + column.name + ": ";
                EXPECT_TRUE(std::any_of(report.typesChanged.begin(), report.typesChanged.end(),
                                        [&](const std::string& said) { return said.starts_with(named); }))
                    << named << "\n"
                    << log;
            }
            const std::vector<fb4::Row> rows = RowsOf(read, table, columns);
            ASSERT_EQ(static_cast<long long>(rows.size()), count);
            const auto found = expected.rows.find(table);
            if (found == expected.rows.end()) continue;
            ASSERT_EQ(rows.size(), found->second.size());
            std::size_t differing = 0;
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const fb4::Row want = AsRead(found->second[r], rows[r], columns);
                if (rows[r] == want) continue;
                if (++differing > 3) continue;
                for (std::size_t c = 0; c < columns.size(); ++c)
                    EXPECT_EQ(rows[r][c].value_or("<null>"), want[c].value_or("<null>"))
                        << "row " << r << " column " << columns[c].name << " (" << columns[c].type << ")";
            }
            EXPECT_EQ(differing, 0u);
        }
        read.Commit();
        database.Close();
    }
}

// ---- damaged copies ----------------------------------------------------------------------------

enum class Harm { LineIndexGarbage, SecondHalfZeroed, PageZeroed };

struct HarmCase {
    const char* name;
    Harm harm;
};

// The middle data page of the user table with the most data pages, as the file's own version's
// layout reads it.
struct HarmedPage {
    std::uint32_t page = 0;
    std::uint32_t pageSize = 0;
};

std::optional<HarmedPage> MiddleDataPage(const fs::path& file) {
    auto opened = ondisk::OpenFileReading(file, {}, ondisk::VersionsTaken::AnyReadable);
    const auto* reading = std::get_if<ondisk::FileReading>(&opened);
    if (!reading) return std::nullopt;
    const std::vector<std::uint32_t>* widest = nullptr;
    for (const auto& [relation, pages] : reading->map.relations)
        if (relation >= 128 && (!widest || pages.dataPages.size() > widest->size())) widest = &pages.dataPages;
    if (!widest || widest->size() < 3) return std::nullopt;
    return HarmedPage{(*widest)[widest->size() / 2], reading->pageSize};
}

void Write(const fs::path& file, std::uint64_t at, const std::string& bytes) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Apply(Harm harm, const fs::path& file, const HarmedPage& page) {
    const std::uint64_t start = std::uint64_t{page.page} * page.pageSize;
    switch (harm) {
        case Harm::LineIndexGarbage: Write(file, start + ondisk::kDataPageLinesOffset, std::string(64, '\xA5')); break;
        case Harm::SecondHalfZeroed:
            Write(file, start + page.pageSize / 2, std::string(page.pageSize / 2, '\0'));
            break;
        case Harm::PageZeroed: Write(file, start, std::string(page.pageSize, '\0')); break;
    }
}

const HarmCase kHarms[] = {{"line_index_garbage", Harm::LineIndexGarbage},
                           {"second_half_zeroed", Harm::SecondHalfZeroed},
                           {"page_zeroed", Harm::PageZeroed}};

// Each copy harmed on a data page: the rescue still reads the file by its own version, and the new
// database holds no row Firebird 4 did not return and no value other than Firebird 4's; every row
// of the original is there or the rescue says it has losses.
TEST_F(RescueOfFirebird4Files, AHarmedCopyKeepsOnlyFirebird4sRowsAndValuesAndSaysWhatItLost) {
    std::vector<fb4::File> files;
    try {
        files = {fb4::file(8192), fb4::file(32768)};
    } catch (const std::exception& missing) {
        FAIL() << "the test command did not provide the Firebird 4 files: " << missing.what();
    }
    for (const fb4::File& file : files) {
        const fb4::Expected expected = file.expected();
        for (const HarmCase& harm : kHarms) {
            SCOPED_TRACE(file.name + " " + harm.name);
            const fs::path original = directory / (file.name + "_" + harm.name + ".fdb");
            fs::copy_file(file.database, original);
            const auto page = MiddleDataPage(original);
            ASSERT_TRUE(page) << "a table of three data pages or more";
            Apply(harm.harm, original, *page);
            server().handToServer(original);
            const std::string before = FileBytes(original);
            const fs::path target = directory / (file.name + "_" + harm.name + "_RESGATE.FDB");

            const auto [report, log] = RescueLogged(RequestFor(original, target, server()));

            EXPECT_EQ(FileBytes(original), before) << "the original is byte for byte as it was";
            ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
            TIBDatabase database;
            database.Params().SetValue("lc_ctype", "NONE");
            OpenDatabase(database, target.string(), {server().user(), server().password()});
            TIBTransaction read(database, fbaccess::TTransactionOptions::ReadDamagedSource());
            std::uint64_t missing = 0;
            for (const auto& [table, count] : expected.counts) {
                SCOPED_TRACE(table);
                const std::vector<fb4::Column>& columns = expected.columns.at(table);
                std::map<std::string, fb4::Row> wanted;  // by the first column, the key
                if (const auto found = expected.rows.find(table); found != expected.rows.end())
                    for (const fb4::Row& row : found->second) wanted[row.front().value_or("")] = row;
                std::size_t present = 0;
                for (const fb4::Row& row : RowsOf(read, table, columns)) {
                    const auto match = wanted.find(row.front().value_or(""));
                    ASSERT_NE(match, wanted.end()) << "a row Firebird 4 did not return: " << row.front().value_or("");
                    EXPECT_TRUE(row == AsRead(match->second, row, columns))
                        << "row " << row.front().value_or("") << " with values other than Firebird 4's";
                    ++present;
                }
                missing += wanted.size() - present;
            }
            read.Commit();
            database.Close();
            // A zeroed page's rows are gone: the harm hit a page that held some.
            if (harm.harm != Harm::LineIndexGarbage) {
                EXPECT_GT(missing, 0u);
            }
            EXPECT_TRUE(missing == 0 || report.WithLosses()) << missing << " rows missing, no loss said\n" << log;
        }
    }
}

}  // namespace
}  // namespace tovanel::testing
