/*
 * Plans rebuilt RDB$RELATIONS and RDB$FORMATS rows as whole data page images in Mends, writing
 * nothing itself. For relations, it reads the surviving rows, then takes the table's first damaged
 * page and the heads on other pages whose tails lay there. It then builds a row for each system
 * table with pages, each system or virtual table a head names, and each catalogue table of known
 * name and format, when no row survives. A row with a head goes back on that head's line; the rest
 * go onto a page with room. For formats, it pairs descriptor blobs that no row names with record
 * formats that have no row, matching them by record length.
 */
#include "CatalogueRows.h"

#include "Blob.h"
#include "CatalogueReader.h"
#include "DataPage.h"
#include "DataPageWriter.h"
#include "Format.h"
#include "Record.h"
#include "RecordWriter.h"
#include "RowValues.h"
#include "SystemFormats.h"
#include "TableReader.h"

#include <algorithm>
#include <map>
#include <set>

namespace reopen {

namespace {

using ondisk::FieldDescriptor;
using ondisk::FileReading;
using ondisk::RecordFormat;
namespace rel = ondisk::system_relation;

// A page with this bit set in byte 1 is never chosen to take new rows.
constexpr std::uint8_t kDataSecondary = 0x10;
constexpr std::uint16_t kSqlDefined = 1;  // RDB$FLAGS of a table made by SQL, as every user table is

std::string Number(std::uint64_t value) { return std::to_string(value); }

// Resolves the name by RDB$RELATIONS field ids, whatever format is passed. Returns null when the
// id is unknown, lies past the format's fields, or names a field that is not present.
const FieldDescriptor* Field(const RecordFormat& format, const char* name) {
    const int id = ondisk::SystemFieldId(rel::kRelations, name);
    if (id < 0 || static_cast<std::size_t>(id) >= format.fields.size() || !format.fields[id].Present()) return nullptr;
    return &format.fields[id];
}

// The NULL bitmap opens the record, one bit per field id, lowest bit first: id 9 is bit 1 of byte
// 1. Callers clear the bit only after a value was stored.
void ClearNull(std::vector<std::uint8_t>& data, const char* name) {
    const int id = ondisk::SystemFieldId(rel::kRelations, name);
    data[static_cast<std::size_t>(id) / 8] &= static_cast<std::uint8_t>(~(1u << (id % 8)));
}

// Returns false, leaving the NULL bit set, when the field is missing, of another type, or too
// short. A kText field is padded with spaces, so "ABC" in 31 bytes leaves 28 blanks. A kVarying
// field takes a two-byte little-endian length first, so 30 characters need a field length of at
// least 32.
bool PutText(std::vector<std::uint8_t>& data, const RecordFormat& format, const char* name, const std::string& text) {
    const FieldDescriptor* field = Field(format, name);
    if (!field) return false;
    if (field->dtype == ondisk::dtype::kText) {
        if (text.size() > field->length) return false;
        std::fill_n(data.begin() + field->offset, field->length, ' ');
        std::copy(text.begin(), text.end(), data.begin() + field->offset);
    } else if (field->dtype == ondisk::dtype::kVarying) {
        if (text.size() + 2 > field->length) return false;
        data[field->offset] = static_cast<std::uint8_t>(text.size());
        data[field->offset + 1] = static_cast<std::uint8_t>(text.size() >> 8);
        std::copy(text.begin(), text.end(), data.begin() + field->offset + 2);
    } else {
        return false;
    }
    ClearNull(data, name);
    return true;
}

// Writes the low bytes of value little-endian in the field's width, truncating it: 8 into a kShort
// field is 08 00, and −1 into a kLong field is FF FF FF FF. Other types are refused.
bool PutInteger(std::vector<std::uint8_t>& data, const RecordFormat& format, const char* name, std::int64_t value) {
    const FieldDescriptor* field = Field(format, name);
    if (!field) return false;
    std::size_t size = 0;
    switch (field->dtype) {
        case ondisk::dtype::kShort: size = 2; break;
        case ondisk::dtype::kLong: size = 4; break;
        case ondisk::dtype::kInt64: size = 8; break;
        default: return false;
    }
    for (std::size_t i = 0; i < size; ++i)
        data[field->offset + i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    ClearNull(data, name);
    return true;
}

// A row of RDB$RELATIONS as it survives: its id, name and owner.
struct Surviving {
    // Relation ids of the rows that read, each within 0..65535.
    std::set<std::uint16_t> ids;
    // Each owner name with the number of surviving rows naming it, used to pick the most common
    // one.
    std::map<std::string, std::size_t> owners;
    // Rows read on each page: by line (the line index) and those the page search found.
    std::map<std::uint32_t, std::vector<ondisk::Row>> byPage;
};

// Reads RDB$RELATIONS with only its system layout known, so only rows of format 0 are kept. Rows
// with no id, or an id outside 0..65535, are dropped entirely, from byPage too. Lost records are
// ignored.
Surviving ReadRelationRows(const FileReading& reading, const ondisk::TablePages& pages, const RecordFormat& layout) {
    Surviving surviving;
    ondisk::RelationFormats formats;
    formats.Add(layout);
    const auto id = ondisk::SystemFieldId(rel::kRelations, "RDB$RELATION_ID");
    const auto owner = ondisk::SystemFieldId(rel::kRelations, "RDB$OWNER_NAME");
    ondisk::ReadTable(
        reading.file, reading.pageSize, pages, formats, reading.VisibilityOf(),
        [&](ondisk::Row&& row) {
            if (row.format != 0) return;
            const auto values = ondisk::ValuesInNewestFormat(row.data, layout, formats);
            const auto relation = ondisk::IntegerField(values, static_cast<std::uint16_t>(id));
            if (!relation || *relation < 0 || *relation > 0xFFFF) return;
            surviving.ids.insert(static_cast<std::uint16_t>(*relation));
            if (const auto name = ondisk::TextField(values, static_cast<std::uint16_t>(owner)))
                ++surviving.owners[*name];
            surviving.byPage[row.origin.page].push_back(std::move(row));
        },
        [](ondisk::LostRecord&&) {});
    return surviving;
}

// The lines of an RDB$RELATIONS page worth keeping when it is rewritten: entries inside the page
// whose record header reads, a row's version unpacking to the layout's length exactly.
std::vector<std::vector<std::uint8_t>> ReadableLines(ondisk::Bytes page, std::uint32_t length) {
    std::vector<std::vector<std::uint8_t>> lines;
    const auto header = ondisk::ReadDataPageHeader(page);
    if (!header) return lines;
    // Line entries are four bytes each. The count is capped at what fits after the index start, so
    // an oversized line count cannot walk past the page.
    const std::size_t room = (page.size() - ondisk::kDataPageLinesOffset) / 4;
    const std::size_t count = std::min<std::size_t>(header->lineCount, room);
    const std::size_t indexEnd = ondisk::kDataPageLinesOffset + 4 * count;
    for (std::size_t line = 0; line < count; ++line) {
        // An unreadable entry still takes its slot, left empty, so every kept record stays at its
        // own line number.
        lines.emplace_back();
        const std::size_t at = ondisk::kDataPageLinesOffset + 4 * line;
        const std::uint16_t offset = *ondisk::U16At(page, at);
        const std::uint16_t size = *ondisk::U16At(page, at + 2);
        // A record is kept only if it starts after the line index, holds at least a header, and
        // ends inside the page.
        if (offset < indexEnd || size < ondisk::kRecordHeaderSize || std::size_t{offset} + size > page.size()) continue;
        const ondisk::Bytes bytes = page.subspan(offset, size);
        const auto record = ondisk::ReadRecordHeader(bytes);
        if (!record || record->flags > 0x7FF || record->size > bytes.size()) continue;
        // Only live, complete primary records are unpacked and checked against the layout's
        // length. Records that are not primary, or are deleted or incomplete, are kept byte for
        // byte once their header reads.
        if (record->IsPrimary() && !record->Has(ondisk::record_flag::kDeleted) &&
            !record->Has(ondisk::record_flag::kIncomplete)) {
            std::vector<std::uint8_t> data;
            if (ondisk::Unpack(bytes.subspan(record->size), length, data) != ondisk::UnpackFault::None ||
                data.size() != length)
                continue;
        }
        lines.back().assign(bytes.begin(), bytes.end());
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return lines;
}

bool Damaged(ondisk::Bytes page) {
    const auto lines = ondisk::ReadDataPageLines(page);
    // The page counts as damaged when it has wrong line entries or a line count too large for the
    // page.
    return lines.badLines > 0 || lines.countTooLarge;
}

// New records into the first empty lines, then past the last.
void Place(std::vector<std::vector<std::uint8_t>>& lines, std::vector<std::vector<std::uint8_t>> records) {
    // next is not reset, so each record lands after the previous one: lines [A, empty, B] with
    // records X and Y give [A, X, B, Y].
    std::size_t next = 0;
    for (auto& record : records) {
        while (next < lines.size() && !lines[next].empty()) ++next;
        if (next == lines.size()) lines.emplace_back();
        lines[next] = std::move(record);
    }
}

constexpr std::int16_t kVirtualType = 3;  // RDB$RELATION_TYPE of a table the server computes

// The system tables with no pages (their rows are computed), by id: name and field count.
struct VirtualRelation {
    std::uint16_t id;
    const char* name;
    std::uint16_t fields;
};
// This table is consulted only for ids that a surviving head names and SystemRelationName does not
// know. An id absent here makes that row refused.
constexpr VirtualRelation kVirtualRelations[] = {
    {33, "MON$DATABASE", 22},     {34, "MON$ATTACHMENTS", 20},      {35, "MON$TRANSACTIONS", 13},
    {36, "MON$STATEMENTS", 8},    {37, "MON$CALL_STACK", 10},       {38, "MON$IO_STATS", 6},
    {39, "MON$RECORD_STATS", 16}, {40, "MON$CONTEXT_VARIABLES", 4}, {41, "MON$MEMORY_USAGE", 6},
    {43, "SEC$USERS", 8},         {44, "SEC$USER_ATTRIBUTES", 4},   {46, "SEC$GLOBAL_AUTH_MAPPING", 8},
    {48, "SEC$DB_CREATORS", 2},   {49, "MON$TABLE_STATS", 4},
};

const VirtualRelation* VirtualRelationOf(std::uint16_t id) {
    for (const VirtualRelation& relation : kVirtualRelations)
        if (relation.id == id) return &relation;
    return nullptr;
}

// The rebuilt row with every field the surviving head holds whole taken from the head: its
// values and NULL bits are the row's own. Not its blobs: they lay with its tail, on the damaged page.
std::vector<std::uint8_t> MergePrefix(std::vector<std::uint8_t> data, const std::vector<std::uint8_t>& prefix,
                                      const RecordFormat& layout) {
    // A field is taken only when it is not a blob and both the field and its NULL byte lie wholly
    // inside the prefix. With a 40-byte prefix, a field at offset 36 of length 8 keeps the rebuilt
    // value. The value and its NULL bit are copied together, so a field that is NULL in the head
    // stays NULL.
    for (std::size_t id = 0; id < layout.fields.size(); ++id) {
        const FieldDescriptor& field = layout.fields[id];
        if (!field.Present() || field.dtype == ondisk::dtype::kBlob ||
            std::size_t{field.offset} + field.length > prefix.size() || id / 8 >= prefix.size())
            continue;
        std::copy_n(prefix.begin() + field.offset, field.length, data.begin() + field.offset);
        const auto bit = static_cast<std::uint8_t>(1u << (id % 8));
        data[id / 8] = static_cast<std::uint8_t>((data[id / 8] & ~bit) | (prefix[id / 8] & bit));
    }
    return data;
}

struct LostHead {
    // Line of the head on its own page; the rebuilt row is written there.
    std::uint16_t line = 0;
    // Relation id read from the head's own bytes.
    std::uint16_t relation = 0;
    std::vector<std::uint8_t> prefix;  // the record's first bytes, as the head holds them
};

// Each line of a data page whose entry stays inside the page, with its line number and bytes.
template <typename Visit>
void ForEachLine(ondisk::Bytes page, Visit&& visit) {
    const auto header = ondisk::ReadDataPageHeader(page);
    if (!header) return;
    const std::size_t count =
        std::min<std::size_t>(header->lineCount, (page.size() - ondisk::kDataPageLinesOffset) / 4);
    for (std::size_t line = 0; line < count; ++line) {
        const std::size_t at = ondisk::kDataPageLinesOffset + 4 * line;
        const std::uint16_t offset = *ondisk::U16At(page, at);
        const std::uint16_t size = *ondisk::U16At(page, at + 2);
        // Offset 0 marks an empty line and is skipped. The size is not checked against a record
        // header, so each visitor reads and checks the header itself.
        if (offset == 0 || std::size_t{offset} + size > page.size()) continue;
        visit(static_cast<std::uint16_t>(line), page.subspan(offset, size));
    }
}

// The heads on `page` of rows whose next fragment lay on `damaged`, with the relation id each
// head's own bytes still hold.
std::vector<LostHead> HeadsInto(const FileReading& reading, std::uint32_t page, std::uint32_t damaged,
                                const RecordFormat& layout) {
    std::vector<LostHead> heads;
    std::vector<std::uint8_t> buffer;
    const auto bytes = reading.file.ReadPage(page, reading.pageSize, buffer);
    if (!bytes) return heads;
    const FieldDescriptor* id = Field(layout, "RDB$RELATION_ID");
    const int idField = ondisk::SystemFieldId(rel::kRelations, "RDB$RELATION_ID");
    if (!id || idField < 0) return heads;
    ForEachLine(*bytes, [&](std::uint16_t line, ondisk::Bytes record) {
        const auto head = ondisk::ReadRecordHeader(record);
        // A head of a lost tail must be a live primary record whose next fragment is on the
        // damaged page, with its header inside its bytes.
        if (!head || !head->IsPrimary() || head->Has(ondisk::record_flag::kDeleted) || !head->next ||
            head->next->page != damaged || head->size > record.size())
            return;
        std::vector<std::uint8_t> prefix;
        (void)ondisk::Unpack(record.subspan(head->size), layout.Length(), prefix);
        // The id must lie in the part the head holds, and not be NULL there.
        if (prefix.size() < id->offset + 2u || (prefix[static_cast<std::size_t>(idField) / 8] >> (idField % 8)) & 1)
            return;
        // The size check above keeps the two bytes of the id inside the prefix.
        const auto value = ondisk::U16At(prefix, id->offset);
        heads.push_back({line, *value, std::move(prefix)});
    });
    return heads;
}

}  // namespace

// Builds an RDB$RELATIONS record in the system layout. Returns empty when the layout is unknown or
// any field cannot be stored, such as a name longer than RDB$RELATION_NAME.
std::vector<std::uint8_t> RelationRecordData(const RelationRowValues& values) {
    const RecordFormat* layout = ondisk::SystemFormat(rel::kRelations);
    if (!layout) return {};
    std::vector<std::uint8_t> data(layout->Length(), 0);
    // Every NULL bit set first, as the server fills a new record, the bits past the fields too.
    std::fill_n(data.begin(), layout->NullBytes(), 0xFF);
    // The && chain stops at the first field that fails. RDB$DBKEY_LENGTH is always 8; the other
    // fields come from values.
    bool fits = PutText(data, *layout, "RDB$RELATION_NAME", values.name) &&
                PutInteger(data, *layout, "RDB$RELATION_ID", values.id) &&
                PutInteger(data, *layout, "RDB$SYSTEM_FLAG", values.system ? 1 : 0) &&
                PutInteger(data, *layout, "RDB$DBKEY_LENGTH", 8) &&
                PutInteger(data, *layout, "RDB$FORMAT", values.format) &&
                PutInteger(data, *layout, "RDB$FIELD_ID", values.fieldId) &&
                PutInteger(data, *layout, "RDB$RELATION_TYPE", values.type);
    // Owner and flags are stored only when given; otherwise their NULL bits stay set.
    if (values.owner) fits = fits && PutText(data, *layout, "RDB$OWNER_NAME", *values.owner);
    if (values.flags) fits = fits && PutInteger(data, *layout, "RDB$FLAGS", *values.flags);
    if (!fits) return {};
    return data;
}

namespace {

// Refusals for single rows are collected while the rest go on. Page lines gather in edits and
// become images only at the end, where a page with no room, or an image that does not fit, ends
// the work with no Mend.
std::vector<MendResult> MendRelationRows(const FileReading& reading) {
    std::vector<MendResult> results;
    const RecordFormat* layout = ondisk::SystemFormat(rel::kRelations);
    if (!layout) return results;
    const ondisk::TablePages pages = reading.PagesOf(rel::kRelations);
    const Surviving surviving = ReadRelationRows(reading, pages, *layout);

    // The owner the surviving rows name most.
    std::optional<std::string> owner;
    // The test is strictly greater, so among equal counts the name first in map order wins. With
    // no owners it stays empty, and the evidence then says the owner is unknown.
    std::size_t most = 0;
    for (const auto& [name, count] : surviving.owners)
        if (count > most) owner = name, most = count;

    // Pages rewritten whole, by number: their lines as they will be.
    std::map<std::uint32_t, std::vector<std::vector<std::uint8_t>>> edits;
    std::vector<std::uint8_t> buffer;
    // Caches each page's lines in edits on first use, so later rows edit the same vector and every
    // page touched here is rewritten below. std::map keeps the returned pointer valid as other
    // pages are added. Returns null when the page cannot be read.
    const auto linesOf = [&](std::uint32_t page) -> std::vector<std::vector<std::uint8_t>>* {
        if (auto found = edits.find(page); found != edits.end()) return &found->second;
        const auto bytes = reading.file.ReadPage(page, reading.pageSize, buffer);
        if (!bytes) return nullptr;
        return &(edits[page] = ReadableLines(*bytes, layout->Length()));
    };

    // The damaged page, and the heads of rows whose tails it held: a row keeps its line (the
    // system indexes point at it) and is written there whole.
    std::optional<std::uint32_t> damaged;
    // Only the first damaged page in the list is handled. Pages whose header does not fit are not
    // read.
    for (const auto& page : pages.pages) {
        const auto bytes = page.headerFits ? reading.file.ReadPage(page.page, reading.pageSize, buffer) : std::nullopt;
        if (bytes && Damaged(*bytes)) {
            damaged = page.page;
            break;
        }
    }
    // emplace keeps the first head found for each relation id.
    std::map<std::uint16_t, std::pair<std::uint32_t, LostHead>> heads;  // id -> its page and line
    if (damaged) {
        for (const auto& page : pages.pages) {
            if (!page.headerFits || page.page == *damaged) continue;
            for (const LostHead& head : HeadsInto(reading, page.page, *damaged, *layout))
                heads.emplace(head.relation, std::make_pair(page.page, head));
        }
        // Rows the page search found in the damaged page's body go back in as its rows.
        if (auto* lines = linesOf(*damaged)) {
            // The damaged page keeps only its readable lines. Found rows are re-encoded with
            // WriteRecord and take its empty slots first.
            std::vector<std::vector<std::uint8_t>> found;
            if (const auto on = surviving.byPage.find(*damaged); on != surviving.byPage.end())
                for (const ondisk::Row& row : on->second)
                    if (row.origin.source == ondisk::RowSource::PageSearch) found.push_back(WriteRecord({}, row.data));
            Place(*lines, std::move(found));
        }
    }

    std::vector<RelationRowValues> rows;
    // System tables that own pages: their definitions are the server's own.
    std::set<std::uint16_t> withPages;
    // A table owns pages when the page map lists it or a pages row of pointer type names it.
    for (const auto& [relation, info] : reading.map.relations) withPages.insert(relation);
    for (const auto& row : reading.pagesRows)
        if (row.type == ondisk::kPagesRowPointer) withPages.insert(row.relation);
    for (const std::uint16_t id : withPages) {
        // User relations and relations that still have a row are skipped. A system table is
        // rebuilt only when both its name and its format are known.
        if (id >= ondisk::kFirstUserRelation || surviving.ids.count(id)) continue;
        const auto name = ondisk::SystemRelationName(id);
        const RecordFormat* own = ondisk::SystemFormat(id);
        if (name.empty() || !own) continue;
        rows.push_back({id, std::string(name), true, 0, static_cast<std::uint16_t>(own->fields.size()), owner, {}});
    }
    // Heads of system rows whose tails the damage took, tables with pages or not (the virtual
    // ones have none).
    for (const auto& [id, at] : heads) {
        // Ids already covered by a surviving row, or by the loop above, are skipped.
        if (id >= ondisk::kFirstUserRelation || surviving.ids.count(id) || withPages.count(id)) continue;
        const RecordFormat* own = ondisk::SystemFormat(id);
        if (const auto name = ondisk::SystemRelationName(id); !name.empty() && own) {
            rows.push_back({id, std::string(name), true, 0, static_cast<std::uint16_t>(own->fields.size()), owner, {}});
        } else if (const VirtualRelation* virtualOne = VirtualRelationOf(id)) {
            rows.push_back({id, virtualOne->name, true, 0, virtualOne->fields, owner, {}, kVirtualType});
        } else {
            // damaged is always set here, since heads is filled only when a damaged page was
            // found.
            results.push_back(MendRefused{MendKind::RelationRows,
                                          "A linha da relação " + Number(id) + " perdeu o seu fim na página " +
                                              Number(*damaged) + " e a relação não se conhece.",
                                          id});
        }
    }
    const ondisk::CatalogueReading catalogue = ondisk::ReadCatalogue(reading);
    for (const auto& [id, table] : catalogue.catalogue.tables) {
        // Covers catalogue tables with pages and no surviving row. The name must come from matched
        // RDB$RELATION_FIELDS columns and the format from a readable RDB$FORMATS row; otherwise
        // the table is refused.
        if (surviving.ids.count(id) || !table.hasPages) continue;
        if (table.nameSource != ondisk::NameSource::MatchedColumns) {
            results.push_back(MendRefused{MendKind::RelationRows,
                                          "A relação " + Number(id) +
                                              " não tem linha no RDB$RELATIONS e o seu nome não se sabe: as colunas "
                                              "do RDB$RELATION_FIELDS não indicam um só nome.",
                                          id});
            continue;
        }
        const RecordFormat* newest = table.hasFormats ? table.formats.Newest() : nullptr;
        if (!newest) {
            results.push_back(MendRefused{MendKind::RelationRows,
                                          "A relação " + Number(id) + " (" + table.name +
                                              ") não tem linha no RDB$RELATIONS e o seu formato não se sabe: nenhuma "
                                              "linha legível do RDB$FORMATS.",
                                          id});
            continue;
        }
        // The row carries the newest format's number and field count, with RDB$FLAGS set to
        // kSqlDefined.
        rows.push_back({id, table.name, false, newest->number, static_cast<std::uint16_t>(newest->fields.size()), owner,
                        static_cast<std::int16_t>(kSqlDefined)});
    }
    if (rows.empty()) return results;

    std::vector<std::vector<std::uint8_t>> homeless;
    std::string named;
    // A row whose record cannot be built is refused and left out of named. Every other row is
    // named in the mend's description.
    for (const RelationRowValues& row : rows) {
        const auto data = RelationRecordData(row);
        if (data.empty()) {
            results.push_back(MendRefused{MendKind::RelationRows,
                                          "O nome " + row.name + " não cabe no campo RDB$RELATION_NAME.", row.id});
            continue;
        }
        if (!named.empty()) named += ", ";
        named += row.name + " (" + Number(row.id) + ")";
        // A row whose head survived goes back on that head's line, taking the head's own field
        // values through MergePrefix. The page's line list grows when the line lies past its
        // trimmed end.
        if (const auto head = heads.find(row.id); head != heads.end()) {
            const std::uint16_t line = head->second.second.line;
            auto* lines = linesOf(head->second.first);
            if (!lines) continue;
            if (lines->size() <= line) lines->resize(line + 1u);
            (*lines)[line] = WriteRecord({}, MergePrefix(data, head->second.second.prefix, *layout));
            named += " na linha " + Number(line) + " da página " + Number(head->second.first);
        } else {
            homeless.push_back(WriteRecord({}, data));
        }
    }
    if (named.empty()) return results;

    // Rows with no line left: onto the damaged page if it holds rows, else a primary page with room.
    if (!homeless.empty()) {
        std::size_t needed = 0;
        // Each record is padded to a multiple of 4 and needs a 4-byte line entry, so a 150-byte
        // record costs 152 + 4 = 156.
        for (const auto& record : homeless) needed += (record.size() + 3) / 4 * 4 + 4;
        std::optional<std::uint32_t> target;
        // Takes the first primary page in list order whose lines, as already edited, leave room.
        // linesOf adds every page it probes to edits, so a probed page that is not chosen is still
        // rewritten with its readable lines.
        for (const auto& page : pages.pages) {
            if (!page.headerFits) continue;
            const auto bytes = reading.file.ReadPage(page.page, reading.pageSize, buffer);
            if (!bytes || ((*bytes)[1] & kDataSecondary)) continue;
            auto* lines = linesOf(page.page);
            if (!lines || RoomLeft(reading.pageSize, *lines) + 4 < needed) continue;
            target = page.page;
            break;
        }
        if (!target) {
            results.push_back(MendRefused{MendKind::RelationRows,
                                          "Nenhuma página do RDB$RELATIONS tem espaço para as linhas de " + named + ".",
                                          rel::kRelations});
            return results;
        }
        // target is already in edits, since linesOf added it when probing.
        Place(edits[*target], std::move(homeless));
    }

    Mend mend;
    mend.kind = MendKind::RelationRows;
    mend.relation = rel::kRelations;
    std::string written;
    // Every edited page is rewritten whole, keeping the old page's flags, sequence, generation
    // (byte 4) and scn (byte 8). A page whose header no longer reads is left out.
    for (auto& [number, lines] : edits) {
        const auto old = reading.file.ReadPage(number, reading.pageSize, buffer);
        const auto header = old ? ondisk::ReadDataPageHeader(*old) : std::nullopt;
        if (!header) continue;
        DataPageContent content;
        content.number = number;
        content.flags = header->flags;
        content.generation = *ondisk::U32At(*old, 4);
        content.scn = *ondisk::U32At(*old, 8);
        content.sequence = header->sequence;
        content.relation = rel::kRelations;
        content.lines = std::move(lines);
        auto image = WriteDataPage(reading.pageSize, content);
        // An empty image means the lines did not fit, so the whole mend is dropped rather than
        // written in part.
        if (image.empty()) {
            results.push_back(
                MendRefused{MendKind::RelationRows,
                            "As linhas de " + named + " não cabem na página " + Number(number) + " do RDB$RELATIONS.",
                            rel::kRelations});
            return results;
        }
        if (!written.empty()) written += ", ";
        written += Number(number);
        mend.writes.push_back(PageWrite{number, std::move(image)});
    }
    mend.what = "Linhas do RDB$RELATIONS reconstruídas: " + named + "; páginas regravadas inteiras: " + written +
                (damaged ? " (a danificada, " + Number(*damaged) + ", com as suas linhas legíveis mantidas)" : "") +
                ".";
    mend.evidence =
        "Relações com páginas no arquivo e sem linha legível no RDB$RELATIONS; os nomes das tabelas pelo "
        "RDB$RELATION_FIELDS (um só nome cujas colunas coincidem com o formato guardado), o formato e o "
        "contador de campos pelo RDB$FORMATS, as tabelas de sistema pelas definições do próprio "
        "servidor, o lugar de cada linha pelo seu início que sobreviveu; dono " +
        owner.value_or("desconhecido") + " como nas linhas sobreviventes.";
    results.push_back(std::move(mend));
    return results;
}

// RDB$FORMATS rows for descriptor blobs no row references: each one matched to the one format a
// table's records use that has no row, by the record length the descriptor lays out.
std::vector<MendResult> MendFormatRows(const FileReading& reading) {
    std::vector<MendResult> results;
    const RecordFormat* layout = ondisk::SystemFormat(rel::kFormats);
    if (!layout) return results;
    const auto fieldOf = [&](const char* name) {
        return static_cast<std::uint16_t>(ondisk::SystemFieldId(rel::kFormats, name));
    };
    const std::uint16_t relationField = fieldOf("RDB$RELATION_ID");
    const std::uint16_t formatField = fieldOf("RDB$FORMAT");
    const std::uint16_t descriptorField = fieldOf("RDB$DESCRIPTOR");
    const ondisk::TablePages pages = reading.PagesOf(rel::kFormats);
    ondisk::RelationFormats formats;
    formats.Add(*layout);

    // Filled from every row read: the pairs that have a row, and the record numbers of the
    // descriptor blobs those rows name.
    std::set<std::pair<std::uint16_t, std::uint16_t>> present;  // relation, format
    std::set<std::uint64_t> referenced;                         // blob record numbers
    // Only the system layout is known, so every row is read in it. A row missing either integer
    // adds no pair.
    ondisk::ReadTable(
        reading.file, reading.pageSize, pages, formats, reading.VisibilityOf(),
        [&](ondisk::Row&& row) {
            const auto values = ondisk::ValuesInNewestFormat(row.data, *layout, formats);
            const auto relation = ondisk::IntegerField(values, relationField);
            const auto format = ondisk::IntegerField(values, formatField);
            if (relation && format)
                present.emplace(static_cast<std::uint16_t>(*relation), static_cast<std::uint16_t>(*format));
            if (const auto bytes = ondisk::BlobIdField(values, descriptorField))
                if (const auto id = ondisk::ReadBlobId(*bytes)) referenced.insert(id->recordNumber);
        },
        [](ondisk::LostRecord&&) {});

    // Descriptor blobs on the table's pages that no row names, by their record number.
    std::map<std::uint64_t, RecordFormat> orphans;
    std::vector<std::uint8_t> buffer;
    const ondisk::DataPageLookup lookup = [&](std::uint32_t sequence) { return ondisk::DataPageOf(pages, sequence); };
    // Each blob record on the table's pages whose record number no row names is read whole and
    // parsed as a format descriptor.
    for (const auto& page : pages.pages) {
        if (!page.headerFits) continue;
        const auto bytes = reading.file.ReadPage(page.page, reading.pageSize, buffer);
        const auto header = bytes ? ondisk::ReadDataPageHeader(*bytes) : std::nullopt;
        if (!header) continue;
        const std::size_t count =
            std::min<std::size_t>(header->lineCount, (bytes->size() - ondisk::kDataPageLinesOffset) / 4);
        std::vector<std::uint64_t> numbers;
        for (std::size_t line = 0; line < count; ++line) {
            const std::size_t at = ondisk::kDataPageLinesOffset + 4 * line;
            const std::uint16_t offset = *ondisk::U16At(*bytes, at);
            const std::uint16_t size = *ondisk::U16At(*bytes, at + 2);
            if (offset == 0 || size < ondisk::kRecordHeaderSize || std::size_t{offset} + size > bytes->size()) continue;
            const auto record = ondisk::ReadRecordHeader(bytes->subspan(offset, size));
            if (!record || !record->Has(ondisk::record_flag::kBlob)) continue;
            // The number is derived from the page's sequence in the table, the line, and the page
            // size, so it can be compared with the numbers in referenced.
            const std::uint64_t number =
                ondisk::RecordNumberOf(page.sequence, static_cast<std::uint16_t>(line), reading.pageSize);
            if (!referenced.count(number)) numbers.push_back(number);
        }
        for (const std::uint64_t number : numbers) {
            const auto blob = ondisk::ReadBlobHeader(reading.file, reading.pageSize, {rel::kFormats, number}, lookup);
            const auto* found = std::get_if<ondisk::BlobHeader>(&blob);
            // Blobs over 64 KiB, blobs that are unreadable or only partly read, and descriptors
            // that do not parse are passed over.
            if (!found || found->facts.length > 64 * 1024) continue;
            std::vector<std::uint8_t> descriptor;
            const auto outcome = ondisk::ReadBlobData(reading.file, reading.pageSize, *found, [&](ondisk::Bytes piece) {
                descriptor.insert(descriptor.end(), piece.begin(), piece.end());
            });
            if (!outcome.Complete()) continue;
            auto parsed = ondisk::ReadFormatDescriptor(descriptor, 0);
            if (auto* format = std::get_if<RecordFormat>(&parsed)) orphans.emplace(number, std::move(*format));
        }
    }
    if (orphans.empty()) return results;

    // Formats user tables' records use with no row, and the length such a record unpacks to.
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::size_t> missing;
    // Every live, complete primary record of a user table adds its (relation, format) pair when no
    // RDB$FORMATS row has it. The first record of a pair that unpacks sets the pair's length.
    for (const auto& [relation, info] : reading.map.relations) {
        if (relation < ondisk::kFirstUserRelation) continue;
        for (const std::uint32_t number : info.dataPages) {
            const auto bytes = reading.file.ReadPage(number, reading.pageSize, buffer);
            if (!bytes) continue;
            const std::uint16_t tableRelation = relation;  // clang before 16 cannot capture a structured binding
            ForEachLine(*bytes, [&](std::uint16_t, ondisk::Bytes line) {
                const auto record = ondisk::ReadRecordHeader(line);
                if (!record || !record->IsPrimary() || record->Has(ondisk::record_flag::kDeleted) ||
                    record->Has(ondisk::record_flag::kIncomplete) || record->size > line.size())
                    return;
                const std::pair<std::uint16_t, std::uint16_t> key{tableRelation, record->format};
                if (present.count(key) || missing.count(key)) return;
                std::vector<std::uint8_t> data;
                // 0xFFFF caps the unpack. A record whose unpack faults leaves its pair open for a
                // later record.
                if (ondisk::Unpack(line.subspan(record->size), 0xFFFF, data) == ondisk::UnpackFault::None)
                    missing.emplace(key, data.size());
            });
        }
    }

    std::vector<std::vector<std::uint8_t>> records;
    std::string named;
    // A pair is filled only when exactly one orphan descriptor lays out its length and no other
    // missing pair shares that length. Missing 48-byte pairs for relations 130 and 131 are both
    // refused, so no descriptor can go to two formats.
    for (const auto& [key, length] : missing) {
        std::vector<std::uint64_t> fitting;
        for (const auto& [number, format] : orphans)
            if (format.Length() == length) fitting.push_back(number);
        std::size_t rivals = 0;  // other formats with no row their records share the length with
        for (const auto& [other, otherLength] : missing) rivals += other != key && otherLength == length;
        const std::string which = "o formato " + Number(key.second) + " da relação " + Number(key.first);
        if (fitting.size() != 1 || rivals != 0) {
            results.push_back(MendRefused{MendKind::FormatRows,
                                          "Falta a linha do RDB$FORMATS para " + which + ": " + Number(fitting.size()) +
                                              " descritores sem linha têm o comprimento dos seus registros (" +
                                              Number(length) + " bytes)" +
                                              (rivals ? ", partilhado com outro formato" : "") + ".",
                                          key.first});
            continue;
        }
        // Starts a fresh record with every NULL bit set. put writes size little-endian bytes at
        // the field's offset and clears that field's bit, here by RDB$FORMATS field ids.
        std::vector<std::uint8_t> data(layout->Length(), 0);
        std::fill_n(data.begin(), layout->NullBytes(), 0xFF);
        const auto put = [&](std::uint16_t field, std::uint64_t value, std::size_t size) {
            for (std::size_t i = 0; i < size; ++i)
                data[layout->fields[field].offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
            data[field / 8] &= static_cast<std::uint8_t>(~(1u << (field % 8)));
        };
        put(relationField, key.first, 2);
        put(formatField, key.second, 2);
        // The blob id: relation, a reserved byte, the record number's high byte, its low 32 bits.
        const std::uint64_t number = fitting.front();
        // For record number 0x0100000005: the relation goes in bytes 0–1, byte 2 is zero, 0x01
        // goes in byte 3, and 5 goes in bytes 4–7.
        put(descriptorField, rel::kFormats | ((number >> 32) & 0xFF) << 24 | (number & 0xFFFFFFFFu) << 32, 8);
        records.push_back(WriteRecord({}, data));
        if (!named.empty()) named += ", ";
        named += which + " (descritor no registro " + Number(number) + ")";
    }
    if (records.empty()) return results;

    // The damaged page of rows rewritten with its readable lines, else a page of rows with room.
    std::optional<std::uint32_t> target;
    std::vector<std::vector<std::uint8_t>> lines;
    // Two passes: first a damaged page, rewritten with only its readable lines, then any undamaged
    // page. Secondary pages are never taken.
    for (const bool damagedOnly : {true, false}) {
        for (const auto& page : pages.pages) {
            if (!page.headerFits) continue;
            const auto bytes = reading.file.ReadPage(page.page, reading.pageSize, buffer);
            if (!bytes || ((*bytes)[1] & kDataSecondary) || Damaged(*bytes) != damagedOnly) continue;
            auto existing = ReadableLines(*bytes, layout->Length());
            std::size_t needed = 0;
            for (const auto& record : records) needed += (record.size() + 3) / 4 * 4 + 4;
            // needed counts padded records plus their line entries, as in MendRelationRows.
            if (RoomLeft(reading.pageSize, existing) + 4 < needed) continue;
            target = page.page;
            lines = std::move(existing);
            break;
        }
        if (target) break;
    }
    if (!target) {
        results.push_back(MendRefused{MendKind::FormatRows,
                                      "Nenhuma página do RDB$FORMATS tem espaço para as linhas de " + named + ".",
                                      rel::kFormats});
        return results;
    }
    // The target page is read again for its header, whose flags, sequence, generation and scn are
    // kept.
    const auto old = reading.file.ReadPage(*target, reading.pageSize, buffer);
    const auto header = old ? ondisk::ReadDataPageHeader(*old) : std::nullopt;
    if (!header) return results;
    DataPageContent content;
    content.number = *target;
    content.flags = header->flags;
    content.generation = *ondisk::U32At(*old, 4);
    content.scn = *ondisk::U32At(*old, 8);
    content.sequence = header->sequence;
    content.relation = rel::kFormats;
    // Place puts the new records into the target's empty slots first.
    Place(lines, std::move(records));
    content.lines = std::move(lines);
    auto image = WriteDataPage(reading.pageSize, content);
    if (image.empty()) return results;
    Mend mend;
    mend.kind = MendKind::FormatRows;
    mend.relation = rel::kFormats;
    mend.what = "Linhas do RDB$FORMATS reconstruídas na página " + Number(*target) + ": " + named + ".";
    mend.evidence =
        "Descritores de formato guardados no RDB$FORMATS que nenhuma linha nomeia, cada um com o "
        "comprimento de registro de um só formato sem linha que os registros da tabela usam.";
    mend.writes.push_back(PageWrite{*target, std::move(image)});
    results.push_back(std::move(mend));
    return results;
}

}  // namespace

// Relation results come first, then format results. Each plans from the file as read, so neither
// sees the other's page images.
std::vector<MendResult> MendCatalogueRows(const FileReading& reading) {
    auto results = MendRelationRows(reading);
    for (auto& result : MendFormatRows(reading)) results.push_back(std::move(result));
    return results;
}

}  // namespace reopen
