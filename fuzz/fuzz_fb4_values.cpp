// Firebird 4's new types from any bytes: INT128 with any scale, DECFLOAT(16) and (34), zone ids,
// zoned times and timestamps, and the same bytes as row values of those types with any length.
// Every text is of the form its type has, no byte past the value is read, and what a decoder
// tells agrees with the others.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Firebird4Values.h"
#include "RowValues.h"

namespace {

void Require(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "rule broken: %s\n", rule);
        std::abort();
    }
}

bool AllDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string_view Unsigned(std::string_view text) { return text.starts_with('-') ? text.substr(1) : text; }

// An integer's digits: no leading zero but in "0"; at most 39 of them.
void CheckInt128(ondisk::Bytes bytes, int scale) {
    const std::string whole = ondisk::Int128Text(bytes, 0);
    const std::string_view digits = Unsigned(whole);
    Require(AllDigits(digits) && digits.size() <= 39 && (digits == "0" || digits[0] != '0'), "int128 digits");
    if (const auto small = ondisk::Int128AsInt64(bytes)) Require(std::to_string(*small) == whole, "int128 as int64");
    if (scale >= -38 && scale < 0) {
        // The same digits with the point `-scale` places from the right, zeros before them as needed.
        const std::string scaled = ondisk::Int128Text(bytes, scale);
        const std::string_view body = Unsigned(scaled);
        const auto point = body.find('.');
        Require(point != std::string_view::npos && body.size() - point - 1 == static_cast<std::size_t>(-scale),
                "int128 places");
        std::string joined = std::string(body.substr(0, point)) + std::string(body.substr(point + 1));
        joined.erase(0, std::min(joined.find_first_not_of('0'), joined.size() - 1));
        Require(joined == digits && scaled.starts_with('-') == whole.starts_with('-'), "int128 scaled digits");
    }
}

// Infinity, a NaN with its payload, or digits with at most one point and an exponent after E.
void CheckDecFloat(const std::string& text, std::size_t precision) {
    const std::string_view body = Unsigned(text);
    if (body == "Infinity") return;
    if (body.starts_with("NaN") || body.starts_with("sNaN")) {
        const std::string_view payload = body.substr(body.find("NaN") + 3);
        Require(payload.empty() || (AllDigits(payload) && payload.size() < precision && payload[0] != '0'),
                "decfloat payload");
        return;
    }
    const auto e = body.find('E');
    const std::string_view number = body.substr(0, e);
    if (e != std::string_view::npos) {
        const std::string_view exponent = body.substr(e + 1);
        Require(exponent.size() >= 2 && (exponent[0] == '+' || exponent[0] == '-') && AllDigits(exponent.substr(1)),
                "decfloat exponent");
    }
    const auto point = number.find('.');
    std::string digits(number.substr(0, point));
    if (point != std::string_view::npos) digits += number.substr(point + 1);
    Require(AllDigits(digits), "decfloat digits");
    digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
    Require(digits.size() <= precision, "decfloat precision");
}

void CheckZoned(const ondisk::ZonedMoment& moment) {
    if (moment.fault == ondisk::ZonedFault::None) {
        Require(moment.utcTime < 864000000u, "zoned time within a day");
        Require(ondisk::TimeZoneName(moment.zone).has_value(), "zoned zone known");
    }
    if (moment.fault == ondisk::ZonedFault::UnknownZone) Require(!ondisk::TimeZoneName(moment.zone), "zone unknown");
}

constexpr std::uint8_t kTypes[] = {ondisk::dtype::kInt128, ondisk::dtype::kDecFloat16, ondisk::dtype::kDecFloat34,
                                   ondisk::dtype::kTimeTz, ondisk::dtype::kTimestampTz};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const int scale = static_cast<std::int8_t>(data[0]);
    const std::uint8_t type = kTypes[data[1] % std::size(kTypes)];
    const ondisk::Bytes bytes(data + 2, size - 2);

    CheckInt128(bytes, scale);
    CheckDecFloat(ondisk::DecFloat16Text(bytes), 16);
    CheckDecFloat(ondisk::DecFloat34Text(bytes), 34);
    if (const auto zone = ondisk::U16At(bytes, 0)) {
        if (const auto name = ondisk::TimeZoneName(*zone)) Require(!name->empty(), "zone name");
    }
    CheckZoned(ondisk::TimeTzFrom(bytes));
    CheckZoned(ondisk::TimestampTzFrom(bytes));

    // As a row's value of any length: text, and nothing read past its bytes.
    ondisk::FieldValue value;
    value.null = false;
    value.descriptor.dtype = type;
    value.descriptor.scale = static_cast<std::int8_t>(scale);
    value.descriptor.length = static_cast<std::uint16_t>(bytes.size());
    value.bytes.assign(bytes.begin(), bytes.end());
    Require(!ondisk::ValueText(value).empty(), "value text");
    return 0;
}
