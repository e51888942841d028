// Rows read from pages written into a real new database: a table of every column type filled
// from hand-made values equals them value for value (a dropped column leaving a gap in the field
// ids, blobs streamed in segments); rows in doubt, rows the page search found under a saved key
// and rows the new database refuses go to the quarantine with their page and line; a lost blob
// is NULL and counted.

#include <cstring>
#include <map>

#include "IBBlob.h"
#include "IBDatabase.h"
#include "IBStatement.h"
#include "IBTransaction.h"
#include "RescueServerSupport.h"
#include "SalvageWriter.h"
#include "StatementHelpers.h"

using namespace fbaccess;

namespace tovanel::testing {
namespace {

namespace dt = ondisk::dtype;

// Blobs by id, each delivered as its segments, or refused.
class GivenBlobs : public BlobSource {
public:
    struct Blob {
        std::vector<std::string> segments;
        std::optional<std::uint64_t> statedLength;  // facts that lie about it
        std::optional<std::string> lost;
    };
    std::map<BlobIdBytes, Blob> blobs;
    std::uint64_t deliveries = 0;

    std::optional<std::string> Deliver(const BlobIdBytes& id, BlobSink& sink) override {
        ++deliveries;
        const auto found = blobs.find(id);
        if (found == blobs.end()) return "blob desconhecido";
        const Blob& blob = found->second;
        if (blob.lost) return blob.lost;
        BlobFacts facts;
        for (const auto& segment : blob.segments) {
            facts.length += segment.size();
            facts.maxSegment = std::max<std::uint32_t>(facts.maxSegment, static_cast<std::uint32_t>(segment.size()));
        }
        facts.segments = static_cast<std::uint32_t>(blob.segments.size());
        if (blob.statedLength) facts.length = *blob.statedLength;
        sink.Facts(facts);
        for (const auto& segment : blob.segments) sink.Segment(segment);
        return std::nullopt;
    }
};

// One row's values as typed; NULL where empty.
struct Given {
    std::int32_t id = 0;
    std::optional<std::string> ch;  // CHAR(4) UTF8: 16 bytes as stored
    std::optional<std::string> vc;
    std::optional<std::int16_t> sm;  // NUMERIC(4,2)
    std::optional<std::int64_t> bi;
    std::optional<std::int64_t> nu;  // NUMERIC(18,4)
    std::optional<float> fl;
    std::optional<double> db;
    std::optional<std::int32_t> dt;
    std::optional<std::uint32_t> tm;
    std::optional<ISC_TIMESTAMP> ts;
    std::optional<std::uint8_t> bo;
    std::optional<std::string> tb;  // blob contents, delivered in segments of 70,000 bytes
    std::optional<std::string> bb;
};

constexpr std::size_t kFields = 15;  // field 1 was dropped: its value must go nowhere

template <class T>
ondisk::FieldValue Stored(std::uint8_t dtype, const std::optional<T>& value, std::int8_t scale = 0) {
    ondisk::FieldValue field;
    field.descriptor.dtype = dtype;
    field.descriptor.scale = scale;
    if (!value) return field;
    field.null = false;
    field.bytes.resize(sizeof(T));
    std::memcpy(field.bytes.data(), &*value, sizeof(T));
    return field;
}

ondisk::FieldValue StoredText(std::uint8_t dtype, const std::optional<std::string>& text, std::size_t room) {
    ondisk::FieldValue field;
    field.descriptor.dtype = dtype;
    if (!text) return field;
    field.null = false;
    const bool varying = dtype == dt::kVarying;
    const std::size_t at = varying ? 2 : 0;
    field.bytes.assign(at + room, varying ? 0xEE : ' ');
    const auto length = static_cast<std::uint16_t>(text->size());
    if (varying) std::memcpy(field.bytes.data(), &length, 2);
    std::memcpy(field.bytes.data() + at, text->data(), text->size());
    return field;
}

class SalvageOnServer : public testserver::RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();
        target = server().freshPath("salvage_alvo");
        const auto made = testserver::runCommand(
            {"isql-fb", "-q", "-b"},
            CreateDatabaseStatement(target, server(), "page_size 4096 default character set utf8") +
                "create table t (id integer not null primary key, gone integer, ch char(4), vc varchar(10),"
                " sm numeric(4,2), bi bigint check (bi >= 0), nu numeric(18,4), fl float, db double precision,"
                " dt date, tm time, ts timestamp, bo boolean, tb blob sub_type 1, bb blob sub_type 0);\n"
                "commit;\nalter table t drop gone;\ncommit;\n");
        ASSERT_TRUE(made.ok()) << made.output;
        OpenDatabase(database, target.string(), login);
        // The read uses the table only to find T and read its field ids, and it is committed
        // before any test writes, so the writer starts with no open read of its own.
        TIBTransaction read(database, TTransactionOptions::ReadDamagedSource());
        for (const TTableInfo& info : ReadUserTables(read))
            if (info.name == "T") table = info;
        // The test asserts 14 entries with position 1 holding id 2: the dropped column's id 1 is
        // never reused, so positions and field ids differ from the first kept column on.
        fieldIds = ReadFieldIds(read, table);
        read.Commit();
    }

    // Builds the 15 stored slots in field-id order: slot 0 the id, slot 1 the dropped column, then
    // the 13 kept columns. The scales -2 and -4 match NUMERIC(4,2) and NUMERIC(18,4), and
    // BlobField fills the blob source as a side effect.
    std::vector<ondisk::FieldValue> ValuesOf(const Given& row) {
        std::vector<ondisk::FieldValue> values(kFields);
        values[0] = Stored(dt::kLong, std::optional(row.id));
        // Slot 1 always holds a non-NULL -777, so any saved column that came back as -777 would
        // show that a value of the dropped field leaked through.
        values[1] = Stored(dt::kLong, std::optional<std::int32_t>(-777));
        values[2] = StoredText(dt::kText, row.ch, 16);
        values[3] = StoredText(dt::kVarying, row.vc, 40);
        values[4] = Stored(dt::kShort, row.sm, -2);
        values[5] = Stored(dt::kInt64, row.bi);
        values[6] = Stored(dt::kInt64, row.nu, -4);
        values[7] = Stored(dt::kFloat, row.fl);
        values[8] = Stored(dt::kDouble, row.db);
        values[9] = Stored(dt::kSqlDate, row.dt);
        values[10] = Stored(dt::kSqlTime, row.tm);
        values[11] = Stored(dt::kTimestamp, row.ts);
        values[12] = Stored(dt::kBoolean, row.bo);
        values[13] = BlobField(row.id, 0, row.tb);
        values[14] = BlobField(row.id, 1, row.bb);
        return values;
    }

    // A blob id of the row's own, its contents given to the source in segments.
    ondisk::FieldValue BlobField(std::int32_t id, std::uint8_t which, const std::optional<std::string>& contents) {
        // Each row and column gets its own id: byte 2 is 0 for tb and 1 for bb, and bytes 4 and 5
        // are the low and high bytes of the row id. For row 4 the tb id is {0x80,0,0,0,4,0,0,0},
        // which is why the doubt test picks blobs by id[4].
        const BlobIdBytes blobId{0x80, 0, which, 0, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(id >> 8),
                                 0,    0};
        ondisk::FieldValue field;
        field.descriptor.dtype = dt::kBlob;
        // A NULL blob puts no entry in the source, so the writer must not ask for one.
        if (!contents) return field;
        field.null = false;
        field.bytes.assign(blobId.begin(), blobId.end());
        // operator[] creates the entry even for an empty string: row 2's empty tb becomes a blob
        // with zero segments and length 0, unlike a NULL tb.
        GivenBlobs::Blob& blob = source.blobs[blobId];
        // A 200000-byte value becomes segments of 70000, 70000 and 60000 bytes, so Deliver reports
        // a length of 200000 and a maxSegment of 70000.
        for (std::size_t at = 0; at < contents->size(); at += 70000)
            blob.segments.push_back(contents->substr(at, 70000));
        return field;
    }

    SalvageRow RowAt(const Given& given, std::uint32_t page, std::uint16_t line,
                     ondisk::RowSource how = ondisk::RowSource::LineIndex) {
        return {{page, line, how, page * 100ull + line}, ValuesOf(given)};
    }

    // Rows are all added before any candidate, and the report is read only after Close, so its
    // counts cover both kinds. The source must already hold every blob, which RowAt ensures by
    // filling it while the rows are built.
    TableRescue Write(std::vector<SalvageRow> rows, std::vector<std::pair<SalvageRow, Doubt>> candidates = {}) {
        TableRescue report;
        report.name = table.name;
        // The writer keeps a reference to its progress callback: it must outlive the writer.
        const PumpProgress noProgress;
        SalvageWriter writer(database, table, fieldIds, source, {"T"}, settings, report, noProgress);
        writer.Open();
        for (auto& row : rows) writer.Add(std::move(row));
        for (auto& [row, why] : candidates) writer.AddCandidate(std::move(row), why);
        writer.Close();
        return report;
    }

    // "id reason" of each quarantined row.
    std::map<std::int32_t, std::string> Quarantined(const std::string& quarantine) {
        std::map<std::int32_t, std::string> rows;
        TIBTransaction read(database, TTransactionOptions::ReadDamagedSource());
        TIBStatement select(read, "select id, \"RESGATE$MOTIVO\" from " + QuoteIdentifier(quarantine));
        select.ForEachRow([&](const TSqlMessage& row) {
            rows[row.GetInt32(0).value_or(-1)] = row.GetText(1).value_or("");
            return true;
        });
        return rows;
    }

    const ServerLogin login{server().user(), server().password()};
    fs::path target;
    TIBDatabase database;
    TTableInfo table;
    std::vector<std::optional<std::uint16_t>> fieldIds;
    // The same source is filled by BlobField and read by the writer, so blob edits made after
    // RowAt, as in the doubt test, still reach the writer.
    GivenBlobs source;
    PumpSettings settings;
};

ISC_TIMESTAMP Stamp(ISC_DATE date, ISC_TIME time) {
    ISC_TIMESTAMP stamp{};
    stamp.timestamp_date = date;
    stamp.timestamp_time = time;
    return stamp;
}

// The bytes are deterministic and cover zero and every byte value, e.g. i=1 gives 131 and i=7
// gives (917+1)&0xff = 150, so binary blobs are not plain text.
std::string Binary(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    return bytes;
}

TEST_F(SalvageOnServer, EveryColumnTypeEqualsTheValuesGiven) {
    ASSERT_EQ(fieldIds.size(), 14u);
    EXPECT_EQ(fieldIds[1], std::optional<std::uint16_t>(2)) << "the dropped column's id stays unused";
    // Row 2 keeps an empty vc, an empty tb and a bb holding zero bytes apart from NULL. Its date
    // -678575, its time 0 and its timestamp time 863999999 sit at the edges of their stored
    // ranges.
    const std::vector<Given> given = {
        {1, "ação", "coração", 12345, 42, -1234567890123456, 1.5f, -0.1, 60000, 12345678, Stamp(59000, 36000000 * 13),
         1, "texto com acentuação", Binary(200000)},
        {2, "ab", "", -9999, 0, 5, -3.25f, 1e300, -678575, 0, Stamp(2973483, 863999999), 0, std::string(),
         std::string("\0\1\2", 3)},
        {3, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}},
    };
    std::vector<SalvageRow> rows;
    for (std::size_t r = 0; r < given.size(); ++r) rows.push_back(RowAt(given[r], 5, static_cast<std::uint16_t>(r)));

    const TableRescue report = Write(std::move(rows));

    EXPECT_EQ(report.rowsSaved, 3u);
    EXPECT_EQ(report.QuarantinedRows(), 0u);
    EXPECT_EQ(report.blobsLost, 0u);
    EXPECT_TRUE(report.quarantineTable.empty());
    TIBTransaction read(database, TTransactionOptions::ReadDamagedSource());
    TIBStatement select(read, "select id, ch, vc, sm, bi, nu, fl, db, dt, tm, ts, bo, tb, bb from t order by id");
    std::size_t r = 0;
    select.ForEachRow([&](const TSqlMessage& row) -> bool {
        const Given& g = given.at(r++);
        SCOPED_TRACE("row " + std::to_string(g.id));
        EXPECT_EQ(row.GetInt32(0), g.id);
        // CHAR(4) in UTF8 is read back as 16 bytes padded with spaces: "ação" is 6 bytes and gains
        // 10 spaces, while "ab" gains 14.
        EXPECT_EQ(row.GetText(1), g.ch ? std::optional(*g.ch + std::string(16 - g.ch->size(), ' ')) : std::nullopt);
        EXPECT_EQ(row.GetText(2), g.vc);
        EXPECT_EQ(row.GetScaled(3), g.sm ? std::optional(TScaledInt{*g.sm, -2}) : std::nullopt);
        EXPECT_EQ(row.GetInt64(4), g.bi);
        EXPECT_EQ(row.GetScaled(5), g.nu ? std::optional(TScaledInt{*g.nu, -4}) : std::nullopt);
        EXPECT_EQ(row.GetFloat(6), g.fl);
        EXPECT_EQ(row.GetDouble(7), g.db);
        EXPECT_EQ(row.GetDate(8), g.dt ? std::optional(DecodeSqlDate(*g.dt)) : std::nullopt);
        EXPECT_EQ(row.GetTime(9), g.tm ? std::optional(DecodeSqlTime(*g.tm)) : std::nullopt);
        EXPECT_EQ(row.GetTimestamp(10), g.ts ? std::optional(DecodeSqlTimestamp(*g.ts)) : std::nullopt);
        // Row 1 stores 1 and row 2 stores 0, so both true and false are checked.
        EXPECT_EQ(row.GetBoolean(11), g.bo ? std::optional(*g.bo == 1) : std::nullopt);
        for (const auto& [column, contents] : {std::pair{12, g.tb}, std::pair{13, g.bb}}) {
            const auto id = row.GetBlobId(column);
            EXPECT_EQ(id.has_value(), contents.has_value()) << "column " << column;
            if (id && contents) {
                // The 1 MiB limit is above the 200000-byte blob, so the comparison sees the whole
                // contents.
                EXPECT_EQ(ReadBlob(read, *id, 1u << 20).bytes, *contents) << "column " << column;
            }
        }
        return true;
    });
    // Checks that exactly the three given rows came back, no more and no fewer.
    EXPECT_EQ(r, given.size());
}

// A row that every check passes: its values follow from its id.
Given Sound(std::int32_t id) {
    Given g;
    g.id = id;
    g.vc = "v" + std::to_string(id);
    g.bi = id;
    g.tb = "blob " + std::to_string(id);
    return g;
}

// Seven rows cover each outcome. Row 1 comes from the page search and repeats the key of the sound
// line-index row 1. Row 2 has the boolean byte 7 and row 3 fails the check with bi -1. Row 4's
// blob is unreadable, row 5's blob states the wrong length, and row 6 is a search row with a new
// key.
TEST_F(SalvageOnServer, RowsInDoubtGoToTheQuarantineWithTheirPageAndLine) {
    const auto sound = Sound;
    Given garbledBoolean = sound(2);
    garbledBoolean.bo = 7;
    Given refusedByCheck = sound(3);
    refusedByCheck.bi = -1;
    Given blobLost = sound(4);
    Given blobShort = sound(5);
    Given searchedNewKey = sound(6);
    Given searchedHeldKey = sound(1);
    searchedHeldKey.vc = "other";
    std::vector<SalvageRow> rows;
    // The page search's row comes first and still meets the key the sound line holds.
    rows.push_back(RowAt(searchedHeldKey, 9, 1, ondisk::RowSource::PageSearch));
    rows.push_back(RowAt(sound(1), 7, 0));
    rows.push_back(RowAt(garbledBoolean, 7, 3));
    rows.push_back(RowAt(refusedByCheck, 7, 4));
    rows.push_back(RowAt(blobLost, 8, 0));
    rows.push_back(RowAt(blobShort, 8, 1));
    rows.push_back(RowAt(searchedNewKey, 9, 2, ondisk::RowSource::PageSearch));
    // The blob edits must follow RowAt, which creates the entries. Here id[4] is the row id's low
    // byte.
    for (auto& [id, blob] : source.blobs) {
        if (id[4] == 4) blob.lost = "página de blob 321 ilegível";
        // Row 5's contents are "blob 5", 6 bytes, so the stated 999 differs from what the segments
        // deliver.
        if (id[4] == 5) blob.statedLength = 999;
    }

    const TableRescue report = Write(std::move(rows));

    // Row 4 is still saved, with tb set to NULL, and is counted in blobsLost rather than
    // quarantined.
    EXPECT_EQ(report.rowsSaved, 3u) << "1, 4 (without its blob) and 6";
    EXPECT_EQ(report.blobsLost, 1u);
    EXPECT_EQ(report.rowsFoundBySearch, 2u);
    const std::map<Doubt, std::uint64_t> doubts = {{Doubt::NotOfItsType, 1},
                                                   {Doubt::RefusedByNewDatabase, 1},
                                                   {Doubt::BlobLengthDiffers, 1},
                                                   {Doubt::KeyHeldBySavedRow, 1}};
    // Comparing the whole map also proves that no other doubt kind was counted.
    EXPECT_EQ(report.quarantined, doubts);
    ASSERT_FALSE(report.quarantineTable.empty());
    const auto quarantined = Quarantined(report.quarantineTable);
    // Each reason starts with the doubt text, then the page and line; a search row adds its
    // source, and a type error names the column (BO). For the row refused by the server only the
    // prefix is fixed, since the server's message follows it.
    const std::map<std::int32_t, std::string> wherePrefix = {
        {1, std::string(DoubtText(Doubt::KeyHeldBySavedRow)) + ": página 9, linha 1 (achado na busca da página)"},
        {2, "valor que o tipo da coluna não admite: página 7, linha 3: BO"},
        {3, "recusado pelo novo banco de dados: página 7, linha 4: "},
        {5, "blob com tamanho diferente do informado: página 8, linha 1"}};
    ASSERT_EQ(quarantined.size(), wherePrefix.size());
    for (const auto& [id, prefix] : wherePrefix)
        EXPECT_EQ(quarantined.at(id).substr(0, prefix.size()), prefix) << quarantined.at(id);

    TIBTransaction read(database, TTransactionOptions::ReadDamagedSource());
    std::map<std::int32_t, std::pair<std::string, bool>> saved;
    TIBStatement select(read, "select id, vc, tb from t");
    select.ForEachRow([&](const TSqlMessage& row) {
        // Column 2 is tb: row 4 must be saved with a NULL blob, while rows 1 and 6 keep theirs.
        saved[*row.GetInt32(0)] = {row.GetText(1).value_or(""), !row.IsNull(2)};
        return true;
    });
    const std::map<std::int32_t, std::pair<std::string, bool>> expected = {
        {1, {"v1", true}}, {4, {"v4", false}}, {6, {"v6", true}}};
    EXPECT_EQ(saved, expected);
    // The text of the lost blob's error must be copied into the report's notes.
    EXPECT_NE(
        std::find_if(report.notes.begin(), report.notes.end(),
                     [](const std::string& note) { return note.find("página de blob 321") != std::string::npos; }),
        report.notes.end());
}

// Candidates of the page search the file did not confirm go to the quarantine with why and
// where, never into the table, and are counted apart from the table's records; one whose key a
// saved row holds is said to be an older version of it.
TEST_F(SalvageOnServer, CandidatesGoToTheQuarantineWithWhyNeverIntoTheTable) {
    // Uses the saved row's key with a different vc, so it can be told apart if it ever reached the
    // table.
    Given olderOfOne = Sound(1);
    olderOfOne.vc = "old";
    std::vector<SalvageRow> rows;
    rows.push_back(RowAt(Sound(1), 7, 0));
    std::vector<std::pair<SalvageRow, Doubt>> candidates;
    candidates.emplace_back(RowAt(olderOfOne, 9, 0, ondisk::RowSource::PageSearch), Doubt::UnconfirmedCandidate);
    candidates.emplace_back(RowAt(Sound(7), 9, 1, ondisk::RowSource::PageSearch), Doubt::UnconfirmedCandidate);
    candidates.emplace_back(RowAt(Sound(8), 9, 2, ondisk::RowSource::PageSearch), Doubt::StaleCandidate);

    const TableRescue report = Write(std::move(rows), std::move(candidates));

    EXPECT_EQ(report.rowsSaved, 1u);
    // The candidates are counted only by CandidatesQuarantined, not by QuarantinedRows, even
    // though they share the quarantine table.
    EXPECT_EQ(report.QuarantinedRows(), 0u) << "no record of the pages is in the quarantine";
    EXPECT_EQ(report.CandidatesQuarantined(), 3u);
    ASSERT_FALSE(report.quarantineTable.empty());
    const std::string stale(DoubtText(Doubt::StaleCandidate));
    const std::string unconfirmed = "encontrado no espaço livre da página; nada confirma que está vivo";
    // Id 1 was passed in as UnconfirmedCandidate but is expected with the stale text, because a
    // saved row holds its key; id 7 keeps the unconfirmed text.
    const std::map<std::int32_t, std::string> wherePrefix = {
        {1, stale + ": página 9, linha 0 (achado na busca da página)"},
        {7, unconfirmed + ": página 9, linha 1 (achado na busca da página)"},
        {8, stale + ": página 9, linha 2 (achado na busca da página)"}};
    const auto quarantined = Quarantined(report.quarantineTable);
    ASSERT_EQ(quarantined.size(), wherePrefix.size());
    for (const auto& [id, prefix] : wherePrefix)
        EXPECT_EQ(quarantined.at(id).substr(0, prefix.size()), prefix) << quarantined.at(id);
    TIBTransaction read(database, TTransactionOptions::ReadDamagedSource());
    std::map<std::int32_t, std::string> saved;
    TIBStatement select(read, "select id, vc from t");
    select.ForEachRow([&](const TSqlMessage& row) {
        saved[*row.GetInt32(0)] = row.GetText(1).value_or("");
        return true;
    });
    // Only the line-index row is in the table, with its own vc; the older version "old" did not
    // replace it.
    EXPECT_EQ(saved, (std::map<std::int32_t, std::string>{{1, "v1"}}));
}

}  // namespace
}  // namespace tovanel::testing
