// Blobs the real server wrote, read back from the file's own pages: levels 0, 1 and 2, binary and
// text, written by the client a segment at a time and made by the server from text; each equal
// byte for byte, segment count and length to what the server returns for the same blob. On a copy
// whose blob headers' line index holds garbage, a blob is read whole and right or refused.
#include "Blob.h"
#include "DataPage.h"
#include "DatabaseOnServer.h"
#include "FbDamage.h"
#include "PageMap.h"
#include "Record.h"

#include <IBBlob.h>
#include <IBStatement.h>
#include <IBTransaction.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <variant>

namespace {

using namespace fbaccess;
using ondisk::Bytes;

// Page size used both to create the database and to read its file; each offset and page read below
// assumes the file really has pages of this size.
constexpr std::uint32_t kPageSize = 4096;
// Cap of 16 MiB on each blob written or read through the server, which leaves room for the
// 5,000,000-byte blob of row 5.
constexpr std::size_t kBlobLimit = 16 << 20;

class BlobOnServer : public testserver::RealServerTest {};

// Binary blob bytes derived from the row's key.
std::string BinaryOf(int id, std::size_t size) {
    // Byte i is (i * 31 + id) mod 256, e.g. id 2 gives 2, 33, 64 for i = 0, 1, 2, so blobs of
    // different rows differ and a row mix-up shows as unequal bytes.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(id)) & 0xFF);
    return bytes;
}

// Where a field sits in the unpacked record and what its descriptor entry says about it.
struct FieldPlace {
    std::uint32_t offset = 0;
    std::int8_t scale = 0;  // a blob's character set
    std::int16_t subType = 0;
};

// The record layout of the table's only format, from its RDB$FORMATS descriptor (count u16, then
// 12 bytes per field id: dtype, scale, length, sub type, flags, offset).
struct Layout {
    // The table's relation id, used to pick its data pages from the page map and checked against
    // every blob id.
    std::uint16_t relation = 0;
    // Length of the unpacked record: the largest offset plus length over the fields read, e.g. a
    // field at offset 8 of length 8 makes it at least 16.
    std::uint32_t length = 0;
    // Keyed by the trimmed field name from RDB$RELATION_FIELDS.
    std::map<std::string, FieldPlace> fields;
};

// Two queries in the caller's transaction: the first maps field id to name, the second reads the
// format descriptor blob and decodes each id's 12-byte entry. A field is skipped when its entry
// runs past the descriptor or its id has no name. A table with more than one format fails the
// check at the end and keeps the last row's layout.
Layout ReadLayout(TIBTransaction& tr, const std::string& table) {
    Layout layout;
    std::map<int, std::string> names;
    {
        TIBStatement st(tr,
                        "select trim(rdb$field_name), rdb$field_id from rdb$relation_fields where "
                        "rdb$relation_name = '" +
                            table + "'");
        st.ForEachRow([&](const TSqlMessage& m) {
            // Field id and name are taken as non-null, as the system table holds them.
            names[*m.GetInt16(1)] = *m.GetText(0);
            return true;
        });
    }
    TIBStatement st(tr,
                    "select r.rdb$relation_id, f.rdb$descriptor from rdb$relations r join rdb$formats f on "
                    "f.rdb$relation_id = r.rdb$relation_id where r.rdb$relation_name = '" +
                        table + "'");
    int formats = 0;
    st.ForEachRow([&](const TSqlMessage& m) {
        ++formats;
        layout.relation = static_cast<std::uint16_t>(*m.GetInt16(0));
        const std::string descriptor = ReadBlob(tr, *m.GetBlobId(1), kBlobLimit).bytes;
        const Bytes bytes(reinterpret_cast<const std::uint8_t*>(descriptor.data()), descriptor.size());
        // An unreadable count becomes 0, so a descriptor shorter than 2 bytes yields no fields at
        // all.
        const std::uint16_t count = ondisk::U16At(bytes, 0).value_or(0);
        for (std::uint16_t id = 0; id < count; ++id) {
            // Entries follow the 2-byte count, e.g. field id 2 starts at 2 + 24 = 26; length is at
            // +2, sub type at +4, offset at +8 and the scale byte at +1.
            const std::size_t at = 2 + 12 * static_cast<std::size_t>(id);
            const auto length = ondisk::U16At(bytes, at + 2);
            const auto offset = ondisk::U32At(bytes, at + 8);
            if (!length || !offset || !names.count(id)) continue;
            layout.fields[names[id]] = {*offset, static_cast<std::int8_t>(bytes[at + 1]),
                                        static_cast<std::int16_t>(*ondisk::U16At(bytes, at + 4))};
            // The record length grows to cover the furthest field end, so Unpack below expands the
            // record to hold every field.
            layout.length = std::max(layout.length, *offset + *length);
        }
        return true;
    });
    // Exactly one format is expected because the table is never altered after creation.
    EXPECT_EQ(formats, 1);
    return layout;
}

// Every row's key and the ids of its blob columns, unpacked from the data pages' primary records.
struct FileRows {
    // Maps the relation's data-page sequence number to its physical page number, the same map the
    // blob reader is given as its lookup.
    std::map<std::uint32_t, std::uint32_t> pageBySequence;
    // Row key to column name to blob id, holding only columns whose blob id is not null.
    std::map<std::int32_t, std::map<std::string, ondisk::BlobId>> blobsByKey;
};

// Walks the page map for the relation's in-use data pages, then each page's line index, unpacking
// every live primary record to read its key and blob ids. A missing page map fails the test and
// yields empty rows.
FileRows ReadRows(const ondisk::PageFile& file, const Layout& layout) {
    FileRows rows;
    const auto map = ondisk::ReadPageMap(file, kPageSize);
    EXPECT_TRUE(map);
    if (!map) return rows;
    for (std::uint32_t number = 0; number < map->pages.size(); ++number) {
        const auto& entry = map->pages[number];
        // Type 5 marks a data page; pages whose stored number does not match their place are left
        // out.
        if (entry.type == 5 && entry.relation == layout.relation && entry.numberMatches && entry.inUse)
            rows.pageBySequence[entry.sequence] = number;
    }
    // One buffer reused for every page read.
    std::vector<std::uint8_t> buffer;
    for (const auto& [sequence, number] : rows.pageBySequence) {
        const auto page = file.ReadPage(number, kPageSize, buffer);
        const auto header = ondisk::ReadDataPageHeader(*page);
        for (std::uint16_t line = 0; line < header->lineCount; ++line) {
            // The line index starts at byte 24 with 4 bytes per line: a 16-bit offset, then a
            // 16-bit length.
            const std::uint16_t offset = *ondisk::U16At(*page, 24 + 4u * line);
            const std::uint16_t length = *ondisk::U16At(*page, 26 + 4u * line);
            // Offset 0 is an empty slot; a line running past the page, e.g. offset 4000 with
            // length 200 on 4096 bytes, is skipped so the subspan stays inside the page.
            if (offset == 0 || offset + length > kPageSize) continue;
            const Bytes bytes = page->subspan(offset, length);
            const auto record = ondisk::ReadRecordHeader(bytes);
            // Back versions, fragments and deleted records carry no current row, so only live
            // primary records are read.
            if (!record || !record->IsPrimary() || record->Has(ondisk::record_flag::kDeleted)) continue;
            std::vector<std::uint8_t> data;
            // The record body after its header is unpacked to exactly the layout's length, so
            // every field offset falls inside data.
            EXPECT_EQ(ondisk::Unpack(bytes.subspan(record->size), layout.length, data), ondisk::UnpackFault::None);
            EXPECT_EQ(data.size(), layout.length);
            const auto key = ondisk::U32At(data, layout.fields.at("ID").offset);
            for (const auto& [name, place] : layout.fields) {
                if (name == "ID") continue;
                const auto id = ondisk::ReadBlobId(Bytes(data).subspan(place.offset));
                // A NULL column leaves no entry: rows 1 to 5 carry only B, rows 50 and 60 only T.
                if (id && !ondisk::IsNullBlobId(*id)) rows.blobsByKey[static_cast<std::int32_t>(*key)][name] = *id;
            }
        }
    }
    return rows;
}

TEST_F(BlobOnServer, BlobsOfEachLevelReadFromTheFileEqualWhatTheServerReturns) {
    const auto path = server().freshPath("ondisk-blobs");
    const std::string create = "create database '" + testserver::PrivateServer::remote(path) + "' user '" +
                               server().user() + "' password '" + server().password() + "' page_size " +
                               std::to_string(kPageSize) + " default character set none;\n";
    // Row 60's text is made by the server, joined from 30 pieces of 700 bytes.
    const std::string ddl =
        "create table BLOBS (ID integer not null primary key, B blob sub_type binary, "
        "T blob sub_type text character set win1252);\ncommit;\n"
        "insert into BLOBS (ID, T) values (50, 'p' || 'equeno texto do servidor');\n"
        "set term ^;\nexecute block as declare b blob sub_type text character set win1252 = ''; "
        "declare i integer = 0; begin while (i < 30) do begin b = b || rpad('', 700, cast(i as varchar(5))); "
        "i = i + 1; end insert into BLOBS (ID, T) values (60, :b); end^\nset term ;^\ncommit;\n";
    // The create statement and the schema run as one script fed to isql on standard input; -b
    // makes isql stop at the first error so a failed step shows in ok().
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, create + ddl);
    ASSERT_TRUE(made.ok()) << made.output;

    // Written by the client in segments of up to 64 KB: empty and small (level 0), a few pages
    // (level 1), and past what a 4 KB header's page vector names, about 4 MB (level 2).
    const std::map<int, std::size_t> sizes{{1, 0}, {2, 40}, {3, 3000}, {4, 70'000}, {5, 5'000'000}};
    TIBDatabase db;
    testserver::configureAsConsole(db, testserver::PrivateServer::remote(path), server().user(), server().password());
    db.Open();
    {
        // All client blobs are written and committed in one transaction before any reading begins.
        TIBTransaction tr(db, TTransactionOptions::WriteTarget());
        for (const auto& [id, size] : sizes) {
            TIBStatement insert(tr, "insert into BLOBS (ID, B) values (" + std::to_string(id) + ", ?)");
            // WriteBlob returns the new blob's id, bound as the only parameter; row 1's empty blob
            // is still a non-null blob, which the count of seven below relies on.
            insert.Params().SetBlobId(0, WriteBlob(tr, BinaryOf(id, size), kBlobLimit));
            insert.Execute();
        }
        tr.Commit();
    }

    // The layout and the server's view of every blob are taken in the same transaction.
    TIBTransaction tr(db, TTransactionOptions::ReadDamagedSource());
    const Layout layout = ReadLayout(tr, "BLOBS");
    ASSERT_TRUE(layout.fields.count("ID") && layout.fields.count("B") && layout.fields.count("T"));
    // What the server reports per row and column: the bytes and the blob's info items, such as
    // total length and segment counts.
    std::map<std::int32_t, std::map<std::string, TBlobContents>> server;
    {
        TIBStatement st(tr, "select ID, B, T from BLOBS");
        st.ForEachRow([&](const TSqlMessage& m) {
            // Columns 1 and 2 are B and T; a NULL column gives no blob id and is left out,
            // matching what ReadRows leaves out.
            for (std::size_t column : {1u, 2u})
                if (const auto id = m.GetBlobId(column))
                    server[*m.GetInt32(0)][column == 1 ? "B" : "T"] = ReadBlob(tr, *id, kBlobLimit);
            return true;
        });
    }
    tr.Commit();
    // Five client rows plus rows 50 and 60 make seven keys.
    ASSERT_EQ(server.size(), sizes.size() + 2);
    // Row 5's bytes are checked against what was written, so later comparisons against the server
    // also compare against known bytes.
    EXPECT_EQ(server.at(5).at("B").bytes, BinaryOf(5, 5'000'000));

    // The database file is opened directly after the writes were committed.
    auto opened = ondisk::PageFile::Open(path);
    ASSERT_TRUE(std::holds_alternative<ondisk::PageFile>(opened));
    const ondisk::PageFile& file = std::get<ondisk::PageFile>(opened);
    const FileRows rows = ReadRows(file, layout);
    // Maps a data-page sequence to its page number so the reader can find the data page holding a
    // blob's header.
    const ondisk::DataPageLookup lookup = [&](std::uint32_t sequence) -> std::optional<std::uint32_t> {
        if (const auto found = rows.pageBySequence.find(sequence); found != rows.pageBySequence.end())
            return found->second;
        return std::nullopt;
    };

    std::map<int, int> levels;
    std::size_t compared = 0;
    for (const auto& [key, columns] : server) {
        for (const auto& [column, expected] : columns) {
            SCOPED_TRACE("row " + std::to_string(key) + " " + column);
            // Each blob the server returned must also be found on the data pages, or the
            // comparison below cannot run.
            ASSERT_TRUE(rows.blobsByKey.count(key) && rows.blobsByKey.at(key).count(column));
            const ondisk::BlobId id = rows.blobsByKey.at(key).at(column);
            EXPECT_EQ(id.relation, layout.relation);
            auto header = ondisk::ReadBlobHeader(file, kPageSize, id, lookup);
            ASSERT_TRUE(std::holds_alternative<ondisk::BlobHeader>(header))
                << std::get<ondisk::BlobOutcome>(header).detail;
            const ondisk::BlobFacts& facts = std::get<ondisk::BlobHeader>(header).facts;
            // The header facts are compared to the server's info items for the same blob.
            EXPECT_EQ(facts.length, expected.info.totalLength.value_or(-1));
            EXPECT_EQ(facts.segmentCount, expected.info.segments.value_or(-1));
            EXPECT_EQ(facts.maxSegment, expected.info.maxSegment.value_or(-1));
            // Every blob here was written segmented, by the client or by the server.
            EXPECT_FALSE(facts.Stream());
            EXPECT_EQ(facts.subType, layout.fields.at(column).subType);
            // a text blob carries its column's character set; a binary one OCTETS whatever its descriptor says
            if (facts.subType == 1) {
                EXPECT_EQ(facts.charset, static_cast<std::uint8_t>(layout.fields.at(column).scale));
            }
            // Tally of levels, checked after the loop to show each level was reached.
            ++levels[facts.level];

            std::string read;
            std::size_t segments = 0;
            const auto outcome =
                ondisk::ReadBlobData(file, kPageSize, std::get<ondisk::BlobHeader>(header), [&](Bytes segment) {
                    read.append(reinterpret_cast<const char*>(segment.data()), segment.size());
                    ++segments;
                });
            EXPECT_TRUE(outcome.Complete()) << ondisk::BlobFaultText(outcome.fault) << ": " << outcome.detail;
            // The bytes the reader reports delivering must match the server's byte count.
            EXPECT_EQ(outcome.bytesDelivered, expected.bytes.size());
            EXPECT_EQ(segments, expected.segmentsRead);
            EXPECT_TRUE(read == expected.bytes);
            ++compared;
        }
    }
    // Each of the seven blobs was compared once.
    EXPECT_EQ(compared, sizes.size() + 2);
    // the sizes were chosen to reach every level: small ones, a few pages, past the page vector
    EXPECT_GE(levels[0], 3);
    // Seven blobs with exactly one at level 2 leave six for levels 0 and 1, so these two bounds
    // allow only a split of 4 and 2 or 3 and 3.
    EXPECT_GE(levels[1], 2);
    EXPECT_EQ(levels[2], 1);
    EXPECT_EQ(layout.fields.at("T").scale, 53);  // WIN1252: the text column's charset was compared above
}

// Notes of 5,000 bytes (two blob pages each, so their headers' pages carry the blob flag) and
// short ones (in their headers), each text following from its key.
constexpr int kLongNotes = 60;
// Keys from kLongNotes to kLongNotes + kShortNotes - 1, i.e. 60 to 79, get 100-byte notes.
constexpr int kShortNotes = 20;

// Rebuilds the text the script's rpad makes: the pattern repeated and cut to size, e.g. key 7
// repeats the 7 bytes "nota 7 " and keeps the first 5000.
std::string NoteOf(int id) {
    const std::string pattern = "nota " + std::to_string(id) + " ";
    const std::size_t size = id < kLongNotes ? 5000 : 100;
    std::string text;
    while (text.size() < size) text += pattern;
    return text.substr(0, size);
}

// The layout of NOTES and its rows as found on the file's pages, shared by the damage tests.
struct NotesFile {
    Layout layout;
    FileRows rows;
};

// Creates the NOTES database with isql, reads its layout through a connection closed at the end of
// the block, then reads the file's pages. Failures are EXPECTs rather than ASSERTs, so a failed
// step returns fewer rows and the caller's count check stops the test.
NotesFile MakeNotes(testserver::PrivateServer& server, const std::filesystem::path& path) {
    const std::string script =
        "create database '" + testserver::PrivateServer::remote(path) + "' user '" + server.user() + "' password '" +
        server.password() + "' page_size " + std::to_string(kPageSize) +
        ";\ncreate table NOTES (ID integer not null primary key, N blob sub_type text);\ncommit;\n"
        "set term ^;\nexecute block as declare i integer = 0; begin while (i < " +
        std::to_string(kLongNotes + kShortNotes) + ") do begin insert into NOTES values (:i, rpad('', iif(:i < " +
        std::to_string(kLongNotes) +
        ", 5000, 100), 'nota ' || :i || ' ')); i = i + 1; end end^\nset term ;^\ncommit;\n";
    // Keys below kLongNotes get 5000 bytes, the rest 100, matching NoteOf.
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, script);
    EXPECT_TRUE(made.ok()) << made.output;
    NotesFile notes;
    {
        TIBDatabase db;
        testserver::configureAsConsole(db, testserver::PrivateServer::remote(path), server.user(), server.password());
        db.Open();
        // The connection lives only in this block, so it is closed before the file is read.
        TIBTransaction tr(db, TTransactionOptions::ReadDamagedSource());
        notes.layout = ReadLayout(tr, "NOTES");
        tr.Commit();
    }
    auto opened = ondisk::PageFile::Open(path);
    EXPECT_TRUE(std::holds_alternative<ondisk::PageFile>(opened));
    // When the file cannot be opened, rows stay empty.
    if (std::holds_alternative<ondisk::PageFile>(opened))
        notes.rows = ReadRows(std::get<ondisk::PageFile>(opened), notes.layout);
    return notes;
}

TEST_F(BlobOnServer, OnACopyWithGarbageOverTheBlobHeadersLineIndexEachBlobIsReadRightOrRefused) {
    const auto healthy = server().freshPath("ondisk-notes");
    const NotesFile notes = MakeNotes(server(), healthy);
    // Each of the 80 rows must have its note found on the pages before any damage is made.
    ASSERT_EQ(notes.rows.blobsByKey.size(), static_cast<std::size_t>(kLongNotes + kShortNotes));
    const auto damaged = server().freshPath("ondisk-notes-lines");
    // Damage goes into a copy so the healthy file is left as the server wrote it.
    server().copyDatabase(healthy, damaged);
    const auto hit = fbdamage::damage(damaged, {fbdamage::Kind::BlobLineIndex, 1, std::nullopt, 7});
    // The damage must report exactly the one page it changed, which hit[0] names below.
    ASSERT_EQ(hit.size(), 1u);

    auto opened = ondisk::PageFile::Open(damaged);
    ASSERT_TRUE(std::holds_alternative<ondisk::PageFile>(opened));
    const ondisk::PageFile& file = std::get<ondisk::PageFile>(opened);
    const ondisk::DataPageLookup lookup = [&](std::uint32_t sequence) -> std::optional<std::uint32_t> {
        if (const auto found = notes.rows.pageBySequence.find(sequence); found != notes.rows.pageBySequence.end())
            return found->second;
        return std::nullopt;
    };
    int whole = 0;
    int refused = 0;
    for (const auto& [key, columns] : notes.rows.blobsByKey) {
        SCOPED_TRACE("row " + std::to_string(key));
        const ondisk::BlobId id = columns.at("N");
        auto header = ondisk::ReadBlobHeader(file, kPageSize, id, lookup);
        // The page that should hold this blob's header: PlaceOfRecord turns the record number into
        // a data-page sequence, and the lookup turns that into a page number.
        const bool onDamagedPage = lookup(ondisk::PlaceOfRecord(id.recordNumber, kPageSize)->sequence) == hit[0];
        // A header refused at this stage must lie on the damaged page, and the fault must name
        // that page.
        if (auto* fault = std::get_if<ondisk::BlobOutcome>(&header)) {
            EXPECT_TRUE(onDamagedPage) << fault->detail;
            EXPECT_EQ(fault->page, hit[0]);
            ++refused;
            continue;
        }
        std::string read;
        const auto outcome = ondisk::ReadBlobData(file, kPageSize, std::get<ondisk::BlobHeader>(header),
                                                  [&](Bytes piece) { read.append(piece.begin(), piece.end()); });
        // A data read that stops early is allowed only for a header on the damaged page, and it
        // must report exactly the bytes it handed on.
        if (!outcome.Complete()) {
            EXPECT_TRUE(onDamagedPage) << outcome.detail;
            EXPECT_EQ(outcome.bytesDelivered, read.size());
            ++refused;
            continue;
        }
        // Garbage may stop a read but must never let a whole read return other text than the note
        // written.
        EXPECT_EQ(read, NoteOf(key)) << "a blob read whole is the blob written";
        ++whole;
    }
    EXPECT_GT(refused, 0) << "the damaged page held blob headers";
    EXPECT_GT(whole, 0) << "blobs whose headers lie elsewhere read whole";
    // Every note was either read whole or refused, none lost from the count.
    EXPECT_EQ(whole + refused, kLongNotes + kShortNotes);
}

// The damage kinds the server cannot read past each find their page in a file the server made;
// after garbage over the header page or a zeroed transaction inventory page the server cannot
// count the table's rows.
TEST_F(BlobOnServer, TheDamageKindsForThePageReaderFindTheirPagesInAServerMadeFile) {
    // One healthy file is made and each damage kind is applied to its own fresh copy of it.
    const auto healthy = server().freshPath("ondisk-notes-kinds");
    MakeNotes(server(), healthy);
    using enum fbdamage::Kind;
    for (const auto kind :
         {HeaderGarbage, LineIndex, BlobLineIndex, RelationsGarbage, HeaderPageGarbage, TransactionInventoryZero}) {
        SCOPED_TRACE(std::string(fbdamage::kindName(kind)));
        const auto path = server().freshPath("ondisk-notes-kind");
        server().copyDatabase(healthy, path);
        // The undamaged copy counts all 80 rows, so a failure after damage comes from the damage.
        const auto before = server().countRows(path);
        EXPECT_EQ(before.at("NOTES"), kLongNotes + kShortNotes);
        std::vector<std::uint32_t> hit;
        ASSERT_NO_THROW(hit = fbdamage::damage(path, {kind, 1, std::nullopt, 3}));
        EXPECT_EQ(hit.size(), 1u);
        // Only these two kinds are checked against the server; for the others the test checks only
        // that the damage found its page.
        if (kind == HeaderPageGarbage || kind == TransactionInventoryZero) {
            const auto counted = server().isql(path, "select count(*) from NOTES;\n");
            EXPECT_FALSE(counted.ok()) << counted.output;
        }
    }
}

}  // namespace
