// Values read from pages into messages shaped like the new table's columns: each type from the
// bytes records store, and the bytes a damaged record can hold that no column of that type
// admits, refused with the doubt that sends the row to the quarantine.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "SalvageValues.h"
#include "SalvageWriter.h"
#include "SqlValues.h"

using namespace fbaccess;

namespace tovanel::testing {
namespace {

namespace dt = ondisk::dtype;

// A column as the server describes it: an SQL_* type code, its byte length, its decimal scale
// (negative for decimals) and the server's subtype field.
struct Column {
    short sqlType;
    short length;
    short scale = 0;
    short subType = 0;
};

// A message of one field as the server describes a column.
TSqlMessage MessageOf(const Column& column) {
    TSqlMessage message("Parameter");
    XSQLDA* area = message.Descriptor(1);
    area->sqld = 1;
    XSQLVAR& var = area->sqlvar[0];
    // Setting the low bit marks the field nullable in the XSQLVAR convention, which lets a refused
    // value be left NULL.
    var.sqltype = static_cast<short>(column.sqlType | 1);
    var.sqllen = column.length;
    var.sqlscale = column.scale;
    var.sqlsubtype = column.subType;
    // Bind is called only once the field's type, length, scale and subtype are all set.
    message.Bind();
    return message;
}

// Copies the value's in-memory bytes in host byte order. For a struct such as ISC_TIMESTAMP the
// bytes follow its in-memory layout.
template <class T>
std::vector<std::uint8_t> BytesOf(T value) {
    std::vector<std::uint8_t> bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

// A two-byte length word followed by the body. The word need not agree with the body, so a case
// can claim more bytes than follow. A string_view built from a literal stops at its first NUL, so
// "\0\0\0\0\0" yields an empty body.
std::vector<std::uint8_t> Varying(std::uint16_t length, std::string_view body) {
    std::vector<std::uint8_t> bytes(2 + body.size());
    std::memcpy(bytes.data(), &length, 2);
    std::memcpy(bytes.data() + 2, body.data(), body.size());
    return bytes;
}

// Wraps bytes as a non-null stored value whose descriptor length is the byte count. dtype and
// scale are what the record claims, not what the column holds.
ondisk::FieldValue Value(std::uint8_t dtype, std::vector<std::uint8_t> bytes, std::int8_t scale = 0) {
    ondisk::FieldValue value;
    value.null = false;
    value.descriptor.dtype = dtype;
    value.descriptor.scale = scale;
    value.descriptor.length = static_cast<std::uint16_t>(bytes.size());
    value.bytes = std::move(bytes);
    return value;
}

// The reader cut or could not place the bytes: the value says so.
ondisk::FieldValue Marked(ondisk::ValueFault fault) {
    // The body literal stops at its first NUL, so this is a well-formed varying of length 2
    // holding "ab". Only the fault mark can make PutValue refuse it.
    auto value = Value(dt::kVarying, Varying(2, "ab\0\0\0"));
    value.fault = fault;
    return value;
}

// A row of a format whose field had another type: its bytes in that layout.
ondisk::FieldValue OlderLayout() {
    // The stored descriptor says text, but the row's own format stores a short. The expected "-5"
    // shows that ownDescriptor decides how the bytes are read.
    auto value = Value(dt::kText, BytesOf<std::int16_t>(-5));
    value.ownDescriptor = ondisk::FieldDescriptor{.dtype = dt::kShort, .length = 2};
    return value;
}

// 7 gives "07" and 12 gives "12".
std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The field as text, whatever its type: what the column received.
std::string Shown(const TSqlMessage& message) {
    // The getters below are dereferenced without checks, so a NULL field is answered first.
    if (message.IsNull(0)) return "NULL";
    switch (message.Field(0).type) {
        case TSqlType::Text:
        case TSqlType::Varying: return "'" + *message.GetText(0) + "'";
        case TSqlType::Short:
        case TSqlType::Long:
        // A scaled integer prints with its decimal point: -12345 at scale -2 shows as -123.45.
        case TSqlType::Int64: return message.GetScaled(0)->ToString();
        case TSqlType::Float:
        case TSqlType::Double: {
            char text[40];
            // %.17g prints enough digits to round-trip a double, so -0.1 shows as
            // -0.10000000000000001 and any changed bit would show.
            std::snprintf(text, sizeof text, "%.17g", *message.GetDouble(0));
            return text;
        }
        case TSqlType::Date: {
            const auto d = *message.GetDate(0);
            return std::to_string(d.year) + "-" + Two(d.month) + "-" + Two(d.day);
        }
        case TSqlType::Time: {
            const auto t = *message.GetTime(0);
            // The fraction is printed without padding after the seconds.
            return Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second) + "." + std::to_string(t.fraction);
        }
        case TSqlType::Timestamp: {
            const auto s = *message.GetTimestamp(0);
            // The timestamp is shown only to the minute.
            return std::to_string(s.date.year) + "-" + Two(s.date.month) + "-" + Two(s.date.day) + " " +
                   Two(s.time.hour) + ":" + Two(s.time.minute);
        }
        case TSqlType::Boolean: return *message.GetBoolean(0) ? "true" : "false";
        case TSqlType::Blob: {
            const auto id = BlobIdOf(*message.GetBlobId(0));
            std::string hex;
            // Each byte becomes two lowercase hex digits, high nibble first, so the id appears in
            // stored order.
            for (const auto byte : id) hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
            return hex;
        }
        default: return "?";
    }
}

// shown is compared only when doubt is empty.
struct Case {
    const char* name;
    Column column;
    ondisk::FieldValue value;
    std::string shown;           // what the column received, when it took the value
    std::optional<Doubt> doubt;  // why it did not
};

ISC_TIMESTAMP Stamp(ISC_DATE date, ISC_TIME time) {
    ISC_TIMESTAMP stamp{};
    stamp.timestamp_date = date;
    stamp.timestamp_time = time;
    return stamp;
}

std::vector<Case> Cases() {
    // smallint2 and bigint4 carry scales -2 and -4. varchar2 holds just two characters, so a
    // three-byte body overflows it.
    const Column char5{SQL_TEXT, 5, 0, 53}, varchar5{SQL_VARYING, 5, 0, 53}, varchar2{SQL_VARYING, 2, 0, 53};
    const Column smallint2{SQL_SHORT, 2, -2}, integer{SQL_LONG, 4}, bigint4{SQL_INT64, 8, -4};
    const Column real{SQL_FLOAT, 4}, dbl{SQL_DOUBLE, 8}, date{SQL_TYPE_DATE, 4}, time{SQL_TYPE_TIME, 4};
    const Column stamp{SQL_TIMESTAMP, 8}, boolean{SQL_BOOLEAN, 1}, blob{SQL_BLOB, 8, 0, 1};
    // Left at its defaults apart from its type, this value is expected to reach the column as
    // NULL.
    ondisk::FieldValue null;
    null.descriptor.dtype = dt::kLong;
    // Day 0 shows as 1858-11-17, and -678575 and 2973483 are the first and last days the column
    // takes. Times count ten-thousandths of a second: 12345678 is 1234.5678 s, or 00:20:34.5678.
    // 864000000 is a full 24 hours and is refused, while 36000000 * 13 is 13:00. The value 1234 at
    // scale -3 is 1.234, which a scale -2 smallint cannot hold.
    return {
        {"text_padded", char5, Value(dt::kText, Bytes("ab   ")), "'ab   '", {}},
        {"varying_its_length_only", varchar5, Value(dt::kVarying, Varying(3, "abc\x7f\x01")), "'abc'", {}},
        {"varying_empty", varchar5, Value(dt::kVarying, Varying(0, "\0\0\0\0\0")), "''", {}},
        {"varying_length_past_its_field", varchar5, Value(dt::kVarying, Varying(9, "abcde")), "", Doubt::TooLong},
        {"varying_longer_than_column", varchar2, Value(dt::kVarying, Varying(3, "abc")), "", Doubt::TooLong},
        {"varying_without_length_word", varchar5, Value(dt::kVarying, Bytes("a")), "", Doubt::NotOfItsType},
        {"cstring_to_its_nul", varchar5, Value(dt::kCString, Bytes("ab\0zz")), "'ab'", {}},
        {"cstring_empty", varchar5, Value(dt::kCString, {}), "''", {}},
        {"text_empty_padded", char5, Value(dt::kText, {}), "'     '", {}},
        {"short_scaled", smallint2, Value(dt::kShort, BytesOf<std::int16_t>(-12345), -2), "-123.45", {}},
        {"long_plain", integer, Value(dt::kLong, BytesOf<std::int32_t>(INT32_MIN)), "-2147483648", {}},
        {"int64_scaled",
         bigint4,
         Value(dt::kInt64, BytesOf<std::int64_t>(123456789012345), -4),
         "12345678901.2345",
         {}},
        {"long_of_three_bytes", integer, Value(dt::kLong, Bytes("abc")), "", Doubt::NotOfItsType},
        {"scale_that_loses_digits", smallint2, Value(dt::kShort, BytesOf<std::int16_t>(1234), -3), "",
         Doubt::NotOfItsType},
        {"float", real, Value(dt::kFloat, BytesOf<float>(1.5f)), "1.5", {}},
        {"double", dbl, Value(dt::kDouble, BytesOf<double>(-0.1)), "-0.10000000000000001", {}},
        {"double_nan", dbl, Value(dt::kDouble, BytesOf<double>(std::nan(""))), "", Doubt::NotOfItsType},
        {"float_infinite", real, Value(dt::kFloat, BytesOf<float>(INFINITY)), "", Doubt::NotOfItsType},
        {"date_day_zero", date, Value(dt::kSqlDate, BytesOf<std::int32_t>(0)), "1858-11-17", {}},
        {"date_first_day", date, Value(dt::kSqlDate, BytesOf<std::int32_t>(-678575)), "1-01-01", {}},
        {"date_last_day", date, Value(dt::kSqlDate, BytesOf<std::int32_t>(2973483)), "9999-12-31", {}},
        {"date_past_9999", date, Value(dt::kSqlDate, BytesOf<std::int32_t>(2973484)), "", Doubt::NotOfItsType},
        {"date_before_year_1", date, Value(dt::kSqlDate, BytesOf<std::int32_t>(-678576)), "", Doubt::NotOfItsType},
        {"time", time, Value(dt::kSqlTime, BytesOf<std::uint32_t>(12345678)), "00:20:34.5678", {}},
        {"time_past_midnight", time, Value(dt::kSqlTime, BytesOf<std::uint32_t>(864000000)), "", Doubt::NotOfItsType},
        {"timestamp", stamp, Value(dt::kTimestamp, BytesOf(Stamp(60000, 36000000 * 13))), "2023-02-25 13:00", {}},
        {"timestamp_time_garbled", stamp, Value(dt::kTimestamp, BytesOf(Stamp(60000, 0xFFFFFFFFu))), "",
         Doubt::NotOfItsType},
        {"boolean_true", boolean, Value(dt::kBoolean, {1}), "true", {}},
        {"boolean_false", boolean, Value(dt::kBoolean, {0}), "false", {}},
        {"boolean_of_seven", boolean, Value(dt::kBoolean, {7}), "", Doubt::NotOfItsType},
        {"blob_id_as_stored", blob, Value(dt::kBlob, {0x80, 0, 0, 0, 0x2a, 0, 0, 0}), "800000002a000000", {}},
        {"null", integer, null, "NULL", {}},
        {"long_into_a_date", date, Value(dt::kLong, BytesOf<std::int32_t>(1)), "", Doubt::NotOfItsType},
        {"text_into_an_integer", integer, Value(dt::kText, Bytes("1234")), "", Doubt::NotOfItsType},
        {"marked_varying_too_long", varchar5, Marked(ondisk::ValueFault::VaryingTooLong), "", Doubt::TooLong},
        {"marked_past_record", integer, Marked(ondisk::ValueFault::PastRecord), "", Doubt::NotOfItsType},
        {"older_layout_of_a_changed_type", integer, OlderLayout(), "-5", {}},
    };
}

TEST(SalvageValues, EachTypeFromItsStoredBytesOrRefusedWithItsDoubt) {
    for (const Case& c : Cases()) {
        TSqlMessage message = MessageOf(c.column);
        // Whatever was there before: a refused value leaves NULL.
        if (c.column.sqlType == SQL_TEXT || c.column.sqlType == SQL_VARYING)
            message.SetText(0, "x");
        else if (c.column.sqlType == SQL_LONG || c.column.sqlType == SQL_SHORT)
            message.SetInt64(0, 1);
        // PutValue returns nothing when the column takes the value. Otherwise it returns the
        // refusal with its doubt and detail.
        const auto refused = PutValue(c.value, message, 0);
        if (c.doubt) {
            ASSERT_TRUE(refused) << c.name << " took " << Shown(message);
            EXPECT_EQ(refused->doubt, *c.doubt) << c.name << ": " << refused->detail;
            EXPECT_FALSE(refused->detail.empty()) << c.name;
            // The field is prefilled with text or 1 first, so this proves that a refusal clears
            // the field rather than leaving the earlier value.
            EXPECT_TRUE(message.IsNull(0)) << c.name;
        } else {
            // The streamed detail is evaluated only when the assertion fails, which is when
            // refused holds a value.
            ASSERT_FALSE(refused) << c.name << ": " << refused->detail;
            EXPECT_EQ(Shown(message), c.shown) << c.name;
        }
    }
}

// Every byte came from a damaged file: any bytes under any stored type, into any column type,
// are either taken or refused, never read past or thrown on.
TEST(SalvageValues, AnyBytesUnderAnyTypeAreTakenOrRefused) {
    // One column for each SQL type that Shown handles, some with scales and one with a text
    // subtype.
    const std::vector<Column> columns = {{SQL_TEXT, 6, 0, 4}, {SQL_VARYING, 6, 0, 0}, {SQL_SHORT, 2, -1},
                                         {SQL_LONG, 4, -2},   {SQL_INT64, 8},         {SQL_FLOAT, 4},
                                         {SQL_DOUBLE, 8},     {SQL_TYPE_DATE, 4},     {SQL_TYPE_TIME, 4},
                                         {SQL_TIMESTAMP, 8},  {SQL_BOOLEAN, 1},       {SQL_BLOB, 8}};
    // A fixed seed replays the same 20000 draws on every run, so a failing round number can be
    // reproduced.
    std::mt19937 random(28);
    std::uint64_t taken = 0;
    std::uint64_t refused = 0;
    for (int round = 0; round < 20000; ++round) {
        const Column& column = columns[random() % columns.size()];
        TSqlMessage message = MessageOf(column);
        // Between 0 and 11 random bytes, under a stored type and a scale of 0 to -4 drawn without
        // regard to the column.
        std::vector<std::uint8_t> bytes(random() % 12);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
        auto value = Value(static_cast<std::uint8_t>(random() % 23), bytes, static_cast<std::int8_t>(-(random() % 5)));
        const auto outcome = PutValue(value, message, 0);
        // The field is NULL exactly when the value was refused. A taken value must leave a
        // non-null field.
        ASSERT_EQ(outcome.has_value(), message.IsNull(0)) << "round " << round;
        outcome ? ++refused : ++taken;
    }
    // Both counts above zero show the draws reached both outcomes.
    EXPECT_GT(taken, 0u);
    EXPECT_GT(refused, 0u);
}

// Where a row was, as the quarantine's reason begins: its page and line, and how it was found.
TEST(SalvageValues, TheQuarantineSaysWhereTheRowWas) {
    using ondisk::RowSource;
    // Each RowOrigin paired with the text that must open the quarantine reason.
    const struct {
        ondisk::RowOrigin origin;
        std::string text;
    } cases[] = {
        {{12, 3, RowSource::LineIndex, 0, true}, "página 12, linha 3"},
        {{12, 3, RowSource::PageSearch, 0, true}, "página 12, linha 3 (achado na busca da página)"},
        {{4096, 0, RowSource::PageSearch, 0, false}, "página 4096, sem linha (achado na busca da página)"},
    };
    // Going by the cases, a row found through the line index shows only its page and line. A row
    // found by page search adds a note saying so, and when the last flag is false "sem linha"
    // replaces the line.
    for (const auto& c : cases) EXPECT_EQ(WhereText(c.origin), c.text);
}

}  // namespace
}  // namespace tovanel::testing
