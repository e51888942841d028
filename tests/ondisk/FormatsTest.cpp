// Format descriptor blobs, the system tables' format 0, a row's values in the newest format and
// their text, against exact byte tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "Charsets.h"
#include "Format.h"
#include "RowValues.h"
#include "SystemFormats.h"

namespace ondisk {
namespace {

using ByteTable = std::vector<std::uint8_t>;

// One 12-byte descriptor: type, scale, length, sub type, flags, offset.
void Put(ByteTable& out, std::uint8_t type, std::int8_t scale, std::uint16_t length, std::int16_t subType,
         std::uint32_t offset) {
    const auto sub = static_cast<std::uint16_t>(subType);
    const ByteTable bytes{type,
                          static_cast<std::uint8_t>(scale),
                          static_cast<std::uint8_t>(length),
                          static_cast<std::uint8_t>(length >> 8),
                          static_cast<std::uint8_t>(sub),
                          static_cast<std::uint8_t>(sub >> 8),
                          0,
                          0,
                          static_cast<std::uint8_t>(offset),
                          static_cast<std::uint8_t>(offset >> 8),
                          static_cast<std::uint8_t>(offset >> 16),
                          static_cast<std::uint8_t>(offset >> 24)};
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// A format as the server writes one for (id integer, name varchar(10) win1252, gone, total
// numeric(9,2) default 5.00 not null): a dropped field keeps its id with type 0.
ByteTable SampleBlob() {
    ByteTable blob{4, 0};
    Put(blob, dtype::kLong, 0, 4, 0, 4);
    Put(blob, dtype::kVarying, 0, 12, 53, 8);
    Put(blob, dtype::kNone, 0, 0, 0, 0);
    Put(blob, dtype::kLong, -2, 4, 0, 20);
    blob.insert(blob.end(), {1, 0, 3, 0});  // one default, for field 3
    Put(blob, dtype::kLong, -2, 4, 0, 0);
    blob.insert(blob.end(), {0xF4, 0x01, 0, 0});  // 500
    return blob;
}

TEST(FormatDescriptor, ABlobAsTheServerWritesItGivesItsFieldsAndDefaults) {
    const auto read = ReadFormatDescriptor(SampleBlob(), 3);
    ASSERT_TRUE(std::holds_alternative<RecordFormat>(read)) << static_cast<int>(std::get<FormatFault>(read));
    const auto& format = std::get<RecordFormat>(read);
    EXPECT_EQ(format.number, 3);
    ASSERT_EQ(format.fields.size(), 4u);
    EXPECT_EQ(format.fields[1], (FieldDescriptor{dtype::kVarying, 0, 12, 53, 0, 8}));
    EXPECT_FALSE(format.fields[2].Present());
    EXPECT_EQ(format.fields[3].scale, -2);
    EXPECT_EQ(format.Length(), 24u);
    ASSERT_EQ(format.defaults.size(), 1u);
    EXPECT_EQ(format.defaults[0].field, 3);
    EXPECT_EQ(format.defaults[0].value, (ByteTable{0xF4, 0x01, 0, 0}));
}

TEST(FormatDescriptor, EveryFaultIsRefusedWithItsReason) {
    struct Case {
        const char* what;
        ByteTable blob;
        FormatFault fault;
    };
    const ByteTable good = SampleBlob();
    const auto cut = [&](std::size_t size) { return ByteTable(good.begin(), good.begin() + static_cast<long>(size)); };
    auto withField = [&](std::size_t field, std::size_t byte, std::uint8_t value) {
        ByteTable blob = good;
        blob[2 + 12 * field + byte] = value;
        return blob;
    };
    ByteTable defaultForNothing = good;
    defaultForNothing[2 + 48 + 2] = 9;  // field id 9 of 4
    ByteTable defaultForDropped = good;
    defaultForDropped[2 + 48 + 2] = 2;
    ByteTable defaultTooLong = good;
    defaultTooLong[2 + 48 + 2 + 2] = dtype::kText;
    defaultTooLong[2 + 48 + 2 + 2 + 2] = 8;  // 8 bytes of text, 4 left
    ByteTable defaultOfBadType = good;
    defaultOfBadType[2 + 48 + 2 + 2 + 2] = 8;  // an integer of 8 bytes
    // Twelve fields take two bytes of NULL bits: a field at offset 1 would overlap them.
    ByteTable overlap{12, 0};
    for (int field = 0; field < 12; ++field) Put(overlap, dtype::kShort, 0, 2, 0, field == 5 ? 1 : 4 + 2 * field);
    overlap.insert(overlap.end(), {0, 0});
    const Case cases[] = {
        {"empty", {}, FormatFault::TooShort},
        {"count only", {4, 0}, FormatFault::TooShort},
        {"a descriptor cut short", cut(2 + 12 * 3 + 5), FormatFault::TooShort},
        {"no defaults count", cut(2 + 48), FormatFault::TooShort},
        {"a default's descriptor cut short", cut(2 + 48 + 2 + 2 + 6), FormatFault::TooShort},
        {"a default's value cut short", cut(good.size() - 1), FormatFault::BadDefault},
        {"offset inside the NULL bits", overlap, FormatFault::FieldPastRecord},
        {"offset past any record", withField(3, 11, 0x01), FormatFault::FieldPastRecord},
        {"a type records never hold", withField(0, 0, 99), FormatFault::BadType},
        {"an integer of 3 bytes", withField(0, 2, 3), FormatFault::BadType},
        {"a varying shorter than its length word", withField(1, 2, 1), FormatFault::BadType},
        {"a default for no field", defaultForNothing, FormatFault::BadDefault},
        {"a default for a dropped field", defaultForDropped, FormatFault::BadDefault},
        {"a default longer than its bytes", defaultTooLong, FormatFault::BadDefault},
        {"a default of a length its type cannot have", defaultOfBadType, FormatFault::BadDefault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = ReadFormatDescriptor(c.blob, 1);
        ASSERT_TRUE(std::holds_alternative<FormatFault>(read));
        EXPECT_EQ(std::get<FormatFault>(read), c.fault);
    }
}

TEST(SystemFormat, FormatZeroIsLaidOutAsTheServerLaysItOut) {
    // RDB$PAGES: 4 fields, NULL bits in one 32-bit word, then page, relation, sequence, type.
    const RecordFormat* pages = SystemFormat(0);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->fields.size(), 4u);
    const std::uint32_t pageOffsets[] = {4, 8, 12, 16};
    for (std::size_t id = 0; id < 4; ++id) EXPECT_EQ(pages->fields[id].offset, pageOffsets[id]) << id;
    EXPECT_EQ(pages->Length(), 18u);

    // RDB$RELATIONS: blobs on 8, shorts on 2, metadata text of 31 bytes unaligned, the external
    // file's varying on 2, and the owner's text after the blobs.
    const RecordFormat* relations = SystemFormat(6);
    ASSERT_NE(relations, nullptr);
    ASSERT_EQ(relations->fields.size(), 17u);
    EXPECT_EQ(SystemFieldId(6, "RDB$RELATION_NAME"), 8);
    const FieldDescriptor& name = relations->fields[8];
    EXPECT_EQ(name.dtype, dtype::kText);
    EXPECT_EQ(name.length, 31);
    EXPECT_EQ(name.subType, charset::kUnicodeFss);
    EXPECT_EQ(name.offset, 42u);
    EXPECT_EQ(relations->fields[10].dtype, dtype::kVarying);
    EXPECT_EQ(relations->fields[10].offset, 104u);
    EXPECT_EQ(relations->fields[11].offset, 368u);
    EXPECT_EQ(relations->Length(), 450u);

    // 32 fields need 8 bytes of NULL bits (one word more than they fill, as the server counts).
    const RecordFormat* fields = SystemFormat(2);
    ASSERT_NE(fields, nullptr);
    EXPECT_EQ(fields->fields.size(), 30u);
    EXPECT_EQ(fields->fields[0].offset, 4u);

    EXPECT_EQ(SystemRelationName(8), "RDB$FORMATS");
    EXPECT_EQ(SystemFieldName(8, 2), "RDB$DESCRIPTOR");
    for (const std::uint16_t none : {33, 43, 127, 128, 400}) {
        EXPECT_EQ(SystemFormat(none), nullptr) << none;  // virtual tables and user ids have none
    }
}

// Format 0 per version, worked out by hand from relations.h and fields.h at each tag: RDB$RELATIONS
// lacks RDB$RELATION_TYPE before ODS 11.1 (R1_5_6, R2_0_7); ODS 10 aligns no field past 4 bytes, so
// its blobs follow the NULL bits at once (MET_align at R1_5_6; RDB$RELATIONS rows of 436 bytes in a
// real ODS 10.0 file, 442 in ODS 11.1 and 450 in ODS 11.2 ones); before ODS 11.2 its varying
// RDB$EXTERNAL_FILE holds 255 bytes with its count (ini.epp at R2_5_9); Firebird 4 widens every name to 252
// bytes and appends RDB$SQL_SECURITY (v4.0.0); Firebird 5 appends two fields to RDB$INDICES
// (v5.0.0). RDB$PAGES and RDB$FORMATS are the same in every version.
TEST(SystemFormat, FormatZeroOfEachVersionHasThatVersionsFieldsAndWidths) {
    struct Case {
        std::uint16_t major, minor;
        bool firebird;
        std::size_t relationsFields;
        std::uint32_t nameAt, nameLength, securityClassAt, externalFileAt, runtimeAt, relationsLength;
        std::size_t indicesFields;
    };
    const Case cases[] = {
        {10, 0, false, 16, 38, 31, 69, 100, 356, 436, 13},   {11, 0, true, 16, 42, 31, 73, 104, 360, 440, 13},
        {11, 1, true, 17, 42, 31, 73, 104, 360, 442, 13},    {11, 2, true, 17, 42, 31, 73, 104, 368, 450, 13},
        {12, 0, true, 17, 42, 31, 73, 104, 368, 450, 13},    {13, 0, true, 18, 42, 252, 294, 546, 808, 1333, 13},
        {13, 1, true, 18, 42, 252, 294, 546, 808, 1333, 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        const auto layout = LayoutOf(c.major, c.minor, c.firebird);
        ASSERT_TRUE(layout);
        const RecordFormat* relations = SystemFormat(6, *layout);
        ASSERT_NE(relations, nullptr);
        ASSERT_EQ(relations->fields.size(), c.relationsFields);
        EXPECT_EQ(relations->fields[8].offset, c.nameAt);
        EXPECT_EQ(relations->fields[8].length, c.nameLength);
        EXPECT_EQ(relations->fields[9].offset, c.securityClassAt);
        EXPECT_EQ(relations->fields[10].dtype, dtype::kVarying);
        EXPECT_EQ(relations->fields[10].offset, c.externalFileAt);
        EXPECT_EQ(relations->fields[11].offset, c.runtimeAt);
        EXPECT_EQ(relations->Length(), c.relationsLength);
        if (c.relationsFields == 18) {
            EXPECT_EQ(relations->fields[17].dtype, dtype::kBoolean);
        }

        const RecordFormat* pages = SystemFormat(0, *layout);
        ASSERT_NE(pages, nullptr);
        EXPECT_EQ(pages->Length(), 18u);
        const RecordFormat* formats = SystemFormat(8, *layout);
        ASSERT_NE(formats, nullptr);
        ASSERT_EQ(formats->fields.size(), 3u);
        EXPECT_EQ(formats->fields[2].dtype, dtype::kBlob);
        EXPECT_EQ(formats->fields[2].offset, 8u);
        EXPECT_EQ(formats->Length(), 16u);
        ASSERT_NE(SystemFormat(4, *layout), nullptr);
        EXPECT_EQ(SystemFormat(4, *layout)->fields.size(), c.indicesFields);
    }
    // A table whose fields in older versions this reader does not hold has no format there.
    EXPECT_EQ(SystemFormat(19, *LayoutOf(11, 2, true)), nullptr);
    EXPECT_NE(SystemFormat(19, *LayoutOf(12, 0, true)), nullptr);
}

// RDB$TRIGGERS, RDB$PROCEDURES and RDB$EXCEPTIONS per version, worked out by hand from relations.h,
// fields.h and ini.epp at each tag: RDB$TRIGGER_TYPE is a short before ODS 12 (so the source blob
// after it moves); RDB$MESSAGE holds 80 bytes before ODS 11, and before 11.2 every varying field
// counts its 2-byte length inside its declared one; procedure parameters gain five fields in 11.1,
// two in 11.2 and one in 12; ODS 13 widens names and appends RDB$SQL_SECURITY to triggers and
// procedures.
TEST(SystemFormat, DefinitionTablesOfEachVersion) {
    struct Case {
        std::uint16_t major, minor;
        bool firebird;
        std::size_t triggerFields, procedureFields, exceptionFields, parameterFields;
        std::uint8_t triggerType;
        std::uint32_t triggerSourceAt, messageLength, exceptionDescriptionAt;
    };
    const Case cases[] = {
        {10, 0, false, 10, 11, 5, 7, dtype::kShort, 72, 80, 120},
        {11, 0, true, 10, 11, 5, 7, dtype::kShort, 72, 1023, 1064},
        {11, 1, true, 12, 14, 5, 12, dtype::kShort, 72, 1023, 1064},
        {11, 2, true, 12, 14, 5, 14, dtype::kShort, 72, 1025, 1072},
        {12, 0, true, 14, 18, 7, 15, dtype::kInt64, 80, 1025, 1072},
        {13, 0, true, 15, 19, 7, 15, dtype::kInt64, 520, 1025, 1288},
        {13, 1, true, 15, 19, 7, 15, dtype::kInt64, 520, 1025, 1288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        const auto layout = LayoutOf(c.major, c.minor, c.firebird);
        ASSERT_TRUE(layout);
        const RecordFormat* triggers = SystemFormat(12, *layout);
        const RecordFormat* procedures = SystemFormat(26, *layout);
        const RecordFormat* exceptions = SystemFormat(30, *layout);
        ASSERT_NE(triggers, nullptr);
        ASSERT_NE(procedures, nullptr);
        ASSERT_NE(exceptions, nullptr);
        EXPECT_EQ(triggers->fields.size(), c.triggerFields);
        EXPECT_EQ(procedures->fields.size(), c.procedureFields);
        EXPECT_EQ(exceptions->fields.size(), c.exceptionFields);
        ASSERT_NE(SystemFormat(27, *layout), nullptr);
        EXPECT_EQ(SystemFormat(27, *layout)->fields.size(), c.parameterFields);
        EXPECT_EQ(triggers->fields[3].dtype, c.triggerType);
        EXPECT_EQ(triggers->fields[4].dtype, dtype::kBlob);
        EXPECT_EQ(triggers->fields[4].offset, c.triggerSourceAt);
        EXPECT_EQ(exceptions->fields[2].length, c.messageLength);
        EXPECT_EQ(exceptions->fields[3].offset, c.exceptionDescriptionAt);
        EXPECT_EQ(procedures->fields[5].dtype, dtype::kBlob);  // RDB$PROCEDURE_SOURCE
    }
}

// Before ODS 12 the descriptor blob is the descriptors alone (dfw.epp at R2_5_9).
TEST(FormatDescriptor, BeforeOds12TheBlobIsTheDescriptorsAlone) {
    const ByteTable blob{0x09, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                         0x03, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00};
    const auto ods11 = *LayoutOf(11, 2, true);
    const auto read = ReadFormatDescriptor(blob, 3, ods11);
    ASSERT_TRUE(std::holds_alternative<RecordFormat>(read));
    const RecordFormat& format = std::get<RecordFormat>(read);
    ASSERT_EQ(format.fields.size(), 2u);
    EXPECT_EQ(format.fields[0].dtype, dtype::kLong);
    EXPECT_EQ(format.fields[0].offset, 4u);
    EXPECT_EQ(format.fields[1].dtype, dtype::kVarying);
    EXPECT_EQ(format.fields[1].offset, 8u);
    EXPECT_EQ(format.Length(), 20u);
    EXPECT_TRUE(format.defaults.empty());
    // The same bytes read as a counted blob claim 9 descriptors: too few bytes for them.
    EXPECT_TRUE(std::holds_alternative<FormatFault>(ReadFormatDescriptor(blob, 3)));
    const ByteTable cut(blob.begin(), blob.end() - 1);
    EXPECT_TRUE(std::holds_alternative<FormatFault>(ReadFormatDescriptor(cut, 3, ods11)));
}

// A little-endian integer of `width` bytes.
ByteTable Le(std::int64_t value, std::size_t width) {
    ByteTable bytes(width);
    for (std::size_t i = 0; i < width; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    return bytes;
}

// A format of one field per case, each at its own 8-aligned place after 4 bytes of NULL bits.
struct TypedCase {
    FieldDescriptor field;
    ByteTable stored;
    std::string text;
};

TEST(RowValues, EveryTypeReadsFromTheRecordAndShowsAsTheServerShowsIt) {
    const std::string latin("A\xE7\xE3o \x80 \x8A\x9C\x9F", 10);
    const TypedCase cases[] = {
        {{dtype::kShort, -2, 2}, Le(-5, 2), "-0.05"},
        {{dtype::kShort, 0, 2}, Le(-32768, 2), "-32768"},
        {{dtype::kLong, -3, 4}, Le(12345, 4), "12.345"},
        {{dtype::kInt64, 0, 8}, Le(INT64_MIN, 8), "-9223372036854775808"},
        {{dtype::kInt64, -4, 8}, Le(INT64_MIN, 8), "-922337203685477.5808"},
        {{dtype::kLong, 2, 4}, Le(7, 4), "700"},
        {{dtype::kFloat, 0, 4}, {0xC3, 0xF5, 0x48, 0x40}, "3.1400001"},
        {{dtype::kDouble, 0, 8}, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}, "1.500000000000000"},
        {{dtype::kDouble, 0, 8}, {0, 0, 0, 0, 0, 0, 0xF0, 0x7F}, "Infinity"},
        {{dtype::kSqlDate, 0, 4}, Le(0, 4), "1858-11-17"},
        {{dtype::kSqlDate, 0, 4}, Le(-1, 4), "1858-11-16"},
        {{dtype::kSqlDate, 0, 4}, Le(60369, 4), "2024-02-29"},
        {{dtype::kSqlDate, 0, 4}, Le(-678575, 4), "0001-01-01"},
        {{dtype::kSqlTime, 0, 4}, Le(495101234, 4), "13:45:10.1234"},
        {{dtype::kTimestamp, 0, 8},
         [] {
             ByteTable both = Le(60369, 4);
             const ByteTable time = Le(863999999, 4);
             both.insert(both.end(), time.begin(), time.end());
             return both;
         }(),
         "2024-02-29 23:59:59.9999"},
        {{dtype::kBoolean, 0, 1}, {1}, "TRUE"},
        {{dtype::kBoolean, 0, 1}, {0}, "FALSE"},
        {{dtype::kText, 0, 10, charset::kWin1252},
         ByteTable(latin.begin(), latin.end()),
         "A\xC3\xA7\xC3\xA3o \xE2\x82\xAC \xC5\xA0\xC5\x93\xC5\xB8"},
        {{dtype::kText, 0, 10, charset::kIso8859_1},
         ByteTable(latin.begin(), latin.end()),
         "A\xC3\xA7\xC3\xA3o \xC2\x80 \xC2\x8A\xC2\x9C\xC2\x9F"},
        {{dtype::kText, 0, 3, charset::kWin1252},
         {'a', 0x81, 'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {{dtype::kVarying, 0, 8, charset::kUtf8}, {3, 0, 0xE6, 0x97, 0xA5, 'x', 'x', 'x'}, "\xE6\x97\xA5"},
        {{dtype::kVarying, 0, 6, charset::kUtf8},
         {2, 0, 0xC3, 'a', 0, 0},
         "\xEF\xBF\xBD"
         "a"},
        {{dtype::kVarying, 0, 6, charset::kAscii}, {2, 0, 'o', 0xE9, 0, 0}, "o\xEF\xBF\xBD"},
        {{dtype::kVarying, 0, 6, charset::kNone}, {2, 0, 'o', 0xE9, 0, 0}, "o\xE9"},
        {{dtype::kText, 0, 3, charset::kOctets}, {0xDE, 0xAD, 0x00}, "DEAD00"},
        {{dtype::kVarying, 0, 6, 51}, {2, 0, 0x8A, 0xB9, 0, 0}, "\xC5\xA0\xC4\x85"},  // WIN1250 through iconv
        {{dtype::kBlob, 0, 8}, {0x80, 0, 0, 1, 5, 0, 0, 0}, "128:4294967301"},
        // Firebird 4's types; a zoned value is its moment in UTC, then its zone.
        {{dtype::kInt128, -6, 16},
         {0x01, 0, 0, 0, 0xC0, 0xDD, 0x75, 0xF6, 0x85, 0x3B, 0x79, 0xA5, 0x57, 0xB3, 0xC4, 0xB4},
         "-99999999999999999999999999999999.999999"},
        {{dtype::kDecFloat16, 0, 8}, {0, 0, 0, 0, 0, 0, 0x2C, 0xA2}, "-0.000"},
        {{dtype::kDecFloat34, 0, 16}, {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x22}, "1"},
        {{dtype::kTimeTz, 0, 8}, {0x00, 0x2A, 0x75, 0x15, 0xE7, 0x08, 0, 0}, "10:00:00.0000 +14:00"},
        {{dtype::kTimeTz, 0, 8}, {0x00, 0x2A, 0x75, 0x15, 0x00, 0x10, 0, 0}, "10:00:00.0000 <unknown zone 4096>"},
        {{dtype::kTimestampTz, 0, 12},
         {0x7E, 0xE8, 0, 0, 0xC0, 0xFC, 0x9B, 0x01, 0x31, 0xFE, 0, 0},
         "2021-10-31 00:45:00.0000 Europe/Lisbon"},
    };
    for (const TypedCase& c : cases) {
        SCOPED_TRACE(c.text);
        RecordFormat format;
        format.number = 1;
        FieldDescriptor field = c.field;
        field.offset = 8;
        format.fields = {field};
        ByteTable record(8, 0);
        record.insert(record.end(), c.stored.begin(), c.stored.end());
        RelationFormats formats;
        formats.Add(format);
        const auto values = ValuesInNewestFormat(record, format, formats);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_FALSE(values[0].null);
        EXPECT_EQ(values[0].fault, ValueFault::None);
        EXPECT_FALSE(values[0].ownDescriptor);
        EXPECT_EQ(ValueText(values[0]), c.text);

        record[0] = 1;  // the NULL bit of field 0
        const auto null = ValuesInNewestFormat(record, format, formats);
        EXPECT_TRUE(null[0].null);
        EXPECT_EQ(ValueText(null[0]), "<null>");
    }
}

RecordFormat Format(std::uint16_t number, std::vector<FieldDescriptor> fields,
                    std::vector<FieldDefault> defaults = {}) {
    RecordFormat format;
    format.number = number;
    std::uint32_t offset = 4;
    for (FieldDescriptor& field : fields) {
        if (!field.Present()) continue;
        offset = (offset + 7) / 8 * 8;
        field.offset = offset;
        offset += field.length;
    }
    format.fields = std::move(fields);
    format.defaults = std::move(defaults);
    return format;
}

// A field an older format lacks takes the default of the first later format that stores one
// (the server stores one only for a NOT NULL column), else NULL; a dropped field is NULL.
TEST(RowValues, AFieldTheRowsFormatLacksTakesTheFirstLaterDefault) {
    const FieldDescriptor id{dtype::kLong, 0, 4};
    const FieldDescriptor name{dtype::kVarying, 0, 12, charset::kWin1252};
    RelationFormats formats;
    formats.Add(Format(1, {id}));
    formats.Add(Format(2, {id, id}));  // field 1 added, nullable: no default
    formats.Add(
        Format(3, {id, id, name},
               {{1, {dtype::kLong, 0, 4}, Le(9, 4)}, {2, {dtype::kText, 0, 3, charset::kWin1252}, {'s', 0xE3, 'o'}}}));
    formats.Add(Format(4, {{}, id, name}));  // field 0 dropped

    ByteTable old(8, 0);
    const ByteTable key = Le(41, 4);
    std::copy(key.begin(), key.end(), old.begin() + 4);
    const auto values = ValuesInNewestFormat(old, *formats.Find(1), formats);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_TRUE(values[0].null) << "dropped";
    EXPECT_FALSE(values[0].descriptor.Present());
    EXPECT_EQ(ValueText(values[1]), "9");
    // The server stores a varying field's default as plain text: it reads back as a varying.
    EXPECT_EQ(values[2].bytes, (ByteTable{3, 0, 's', 0xE3, 'o'}));
    EXPECT_FALSE(values[2].ownDescriptor);
    EXPECT_EQ(ValueText(values[2]), "s\xC3\xA3o");

    // A row of format 3 has its own field 1, NULL here: no default replaces it.
    ByteTable third(36, 0);
    third[0] = 0x02;
    const auto own = ValuesInNewestFormat(third, *formats.Find(3), formats);
    EXPECT_TRUE(own[1].null);
    EXPECT_FALSE(own[2].null);
    EXPECT_EQ(own[2].bytes, (ByteTable{0, 0}));
}

// A type that grew between formats is widened to the newest layout; any other change keeps the
// row's own bytes with their own descriptor.
TEST(RowValues, PlainWideningsReachTheNewestLayoutAndOtherChangesKeepTheirOwn) {
    struct Case {
        const char* what;
        FieldDescriptor from, to;
        ByteTable stored;
        ByteTable expected;
        bool own;
    };
    const Case cases[] = {
        {"smallint to integer", {dtype::kShort, 0, 2}, {dtype::kLong, 0, 4}, Le(-2, 2), Le(-2, 4), false},
        {"integer to bigint", {dtype::kLong, -2, 4}, {dtype::kInt64, -2, 8}, Le(-123456, 4), Le(-123456, 8), false},
        {"smallint to bigint", {dtype::kShort, 0, 2}, {dtype::kInt64, 0, 8}, Le(300, 2), Le(300, 8), false},
        {"varchar(4) to varchar(8)",
         {dtype::kVarying, 0, 6, charset::kUtf8},
         {dtype::kVarying, 0, 10, charset::kUtf8},
         {2, 0, 'a', 'b', 'z', 'z'},
         {2, 0, 'a', 'b'},
         false},
        {"char(2) to char(4)",
         {dtype::kText, 0, 2, charset::kWin1252},
         {dtype::kText, 0, 4, charset::kWin1252},
         {'a', 'b'},
         {'a', 'b', ' ', ' '},
         false},
        {"octets char(1) to char(3)",
         {dtype::kText, 0, 1, charset::kOctets},
         {dtype::kText, 0, 3, charset::kOctets},
         {0xFF},
         {0xFF, 0, 0},
         false},
        {"scale changed", {dtype::kShort, -1, 2}, {dtype::kLong, -2, 4}, Le(5, 2), Le(5, 2), true},
        {"narrowed", {dtype::kLong, 0, 4}, {dtype::kShort, 0, 2}, Le(5, 4), Le(5, 4), true},
        {"character set changed",
         {dtype::kText, 0, 2, charset::kWin1252},
         {dtype::kText, 0, 4, charset::kUtf8},
         {'a', 'b'},
         {'a', 'b'},
         true},
        {"char to varchar", {dtype::kText, 0, 2, 0}, {dtype::kVarying, 0, 6, 0}, {'a', 'b'}, {'a', 'b'}, true},
        {"integer to double", {dtype::kLong, 0, 4}, {dtype::kDouble, 0, 8}, Le(1, 4), Le(1, 4), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RelationFormats formats;
        formats.Add(Format(1, {c.from}));
        formats.Add(Format(2, {c.to}));
        ByteTable record(8, 0);
        record.insert(record.end(), c.stored.begin(), c.stored.end());
        const auto values = ValuesInNewestFormat(record, *formats.Find(1), formats);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].bytes, c.expected);
        EXPECT_EQ(values[0].ownDescriptor.has_value(), c.own);
        EXPECT_EQ(values[0].descriptor.dtype, c.to.dtype);
        EXPECT_EQ(values[0].Layout().dtype, c.own ? c.from.dtype : c.to.dtype);
    }
}

TEST(RowValues, DamagedBytesAreMarkedOnTheValueNotThrown) {
    const RecordFormat format = Format(1, {{dtype::kVarying, 0, 6, charset::kAscii}, {dtype::kLong, 0, 4}});
    RelationFormats formats;
    formats.Add(format);
    ByteTable record(20, 0);
    record[8] = 9;  // a length of 9 in a varying of 4
    record[10] = 'a';
    auto values = ValuesInNewestFormat(record, format, formats);
    EXPECT_EQ(values[0].fault, ValueFault::VaryingTooLong);
    EXPECT_EQ(values[0].bytes.size(), 6u) << "cut to the declared length";
    EXPECT_EQ(values[1].fault, ValueFault::None);

    values = ValuesInNewestFormat(ByteTable(17, 0), format, formats);
    EXPECT_EQ(values[1].fault, ValueFault::PastRecord);
    EXPECT_TRUE(values[1].null);

    // Two fields: bits 2-7 of byte 0 lie past them, bytes 1-7 before the first field.
    struct Padding {
        std::uint8_t nullBits;
        std::size_t other;  // a byte set to 0x40, or 0 for none
        bool dirty;
    };
    const Padding paddings[] = {
        {0xFC, 0, false},                   // as inserted: every bit past the fields set
        {0xFF, 0, false},                   // and both fields NULL
        {0x00, 0, false},                   // as rewritten from an older format: all clear
        {0x02, 0, false}, {0x0C, 0, true},  // some set, some clear
        {0x80, 0, true},  {0xFC, 5, true},  // a byte before the first field
        {0x00, 1, true},
    };
    for (const Padding& p : paddings) {
        ByteTable record(20, 0);
        record[0] = p.nullBits;
        if (p.other) record[p.other] = 0x40;
        EXPECT_EQ(NullPaddingDirty(record, format), p.dirty) << int{p.nullBits} << " " << p.other;
    }
}

TEST(Charsets, EachSetsBytesBecomeTheirCharactersAndUndefinedOnesAreMarked) {
    struct Case {
        std::uint8_t charset;
        ByteTable bytes;
        std::string utf8;
    };
    const std::string mark = "\xEF\xBF\xBD";
    const Case cases[] = {
        {charset::kWin1252, {0x81, 0x8D, 0x8F, 0x90, 0x9D}, mark + mark + mark + mark + mark},
        {charset::kWin1252, {0x80, 0x99, 0xA0, 0xFF}, "\xE2\x82\xAC\xE2\x84\xA2\xC2\xA0\xC3\xBF"},
        {charset::kIso8859_1, {0x80, 0xA9, 0xFF}, "\xC2\x80\xC2\xA9\xC3\xBF"},
        {charset::kAscii, {'a', 0x7F, 0x80}, "a\x7F" + mark},
        {charset::kUtf8, {0xC0, 0xAF}, mark + mark},                            // overlong '/'
        {charset::kUtf8, {0xED, 0xA0, 0x80}, mark + mark + mark},               // a surrogate
        {charset::kUtf8, {0xF4, 0x90, 0x80, 0x80}, mark + mark + mark + mark},  // past U+10FFFF
        {charset::kUtf8, {0xF0, 0x9F, 0x98, 0x80, 'x'}, "\xF0\x9F\x98\x80x"},   // four bytes
        {charset::kUnicodeFss, {0xE2, 0x82}, mark + mark},                      // cut short
        {charset::kNone, {0xE9, 0x00, 0xFF}, std::string("\xE9\x00\xFF", 3)},
        {22, {0xB1, 'z'}, "\xC4\x85z"},        // ISO8859_2
        {48, {0x80}, "\xD0\x90"},              // DOS866
        {200, {'o', 'k', 0xE9}, "ok" + mark},  // no such set
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.charset) + " " + c.utf8);
        EXPECT_EQ(TextToUtf8(c.bytes, c.charset), c.utf8);
    }
    // From 0xA0 on, WIN1252 and ISO8859_1 agree byte for byte.
    for (int byte = 0xA0; byte <= 0xFF; ++byte) {
        const ByteTable one{static_cast<std::uint8_t>(byte)};
        EXPECT_EQ(TextToUtf8(one, charset::kWin1252), TextToUtf8(one, charset::kIso8859_1)) << byte;
    }
    EXPECT_EQ(CharsetName(charset::kWin1252), "WIN1252");
    EXPECT_EQ(CharsetName(charset::kIso8859_1), "ISO8859_1");
    EXPECT_EQ(CharsetName(200), "");
}

// The bytes Firebird 3.0.11 wrote for: create table v (id integer not null, b varchar(10)
// character set win1252, c char(5), d numeric(4,2), t timestamp, x boolean); then add e integer
// default 7 not null, g varchar(6) character set win1252 default 'são' not null, h char(4) default
// 'ch' not null; then drop c (read back through the server as OCTETS).
TEST(FormatDescriptor, ABlobTheServerWroteReadsAsTheTableItDescribes) {
    const std::string hex =
        "090009000400000000000400000003000C00350000000800000000000000000000000000000008FE0200010000001400"
        "000010000800000000001800000015000100000000002000000009000400000000002400000003000800350000002800"
        "000001000400000000003000000003000600090004000000000000000000070000000700010003003500000000000000"
        "73E36F080001000400000000000000000063682020";
    ByteTable blob;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        blob.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    const auto read = ReadFormatDescriptor(blob, 4);
    ASSERT_TRUE(std::holds_alternative<RecordFormat>(read));
    const auto& format = std::get<RecordFormat>(read);
    // Sub type 1 of the numeric(4,2): NUMERIC (2 is DECIMAL).
    const FieldDescriptor expected[] = {
        {dtype::kLong, 0, 4, 0, 0, 4},    {dtype::kVarying, 0, 12, 53, 0, 8},  {},
        {dtype::kShort, -2, 2, 1, 0, 20}, {dtype::kTimestamp, 0, 8, 0, 0, 24}, {dtype::kBoolean, 0, 1, 0, 0, 32},
        {dtype::kLong, 0, 4, 0, 0, 36},   {dtype::kVarying, 0, 8, 53, 0, 40},  {dtype::kText, 0, 4, 0, 0, 48},
    };
    ASSERT_EQ(format.fields.size(), std::size(expected));
    for (std::size_t id = 0; id < std::size(expected); ++id) EXPECT_EQ(format.fields[id], expected[id]) << id;
    EXPECT_EQ(format.Length(), 52u);
    // Defaults of the NOT NULL columns added: the integer as its type, the texts as plain text
    // in the column's character set (a varying field's default too).
    ASSERT_EQ(format.defaults.size(), 3u);
    EXPECT_EQ(format.defaults[0].field, 6);
    EXPECT_EQ(format.defaults[0].value, Le(7, 4));
    EXPECT_EQ(format.defaults[1].field, 7);
    EXPECT_EQ(format.defaults[1].descriptor.dtype, dtype::kText);
    EXPECT_EQ(format.defaults[1].descriptor.subType, 53);
    EXPECT_EQ(format.defaults[1].value, (ByteTable{'s', 0xE3, 'o'}));
    EXPECT_EQ(format.defaults[2].field, 8);
    EXPECT_EQ(format.defaults[2].value, (ByteTable{'c', 'h', ' ', ' '}));
}

}  // namespace
}  // namespace ondisk
