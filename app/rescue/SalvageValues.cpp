/*
 * Turns one field read from a record into one parameter of a message shaped like the target
 * column, or refuses it with a Doubt and a detail when the bytes or the column cannot hold it.
 * PutValue first sets the field to NULL. It then handles stored NULLs and the faults the record
 * reader flagged, and passes the rest to PutTyped, which picks a path by the column's SQL type.
 * Each path checks the stored dtype and the byte count before reading any byte, and sets the field
 * only at the end. A refusal, or a client error thrown while setting, leaves the field NULL.
 */
#include "SalvageValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Firebird4Values.h"
#include "IBErrors.h"
#include "WideIntegers.h"
#include "SqlValues.h"

using namespace fbaccess;

namespace tovanel {
namespace {

namespace dt = ondisk::dtype;

// The server's own bounds: 0001-01-01 to 9999-12-31, and a day's ten-thousandths of a second.
constexpr std::int32_t kFirstDay = -678575;
constexpr std::int32_t kLastDay = 2973483;
// 86400 seconds times 10000 is 864000000, so a time must be below it: 863999999 is the last unit
// of a day.
constexpr std::uint32_t kTimeUnitsPerDay = 864000000u;

// Copies rather than casts, so the vector's buffer needs no particular alignment. Every caller
// first checks the size with WrongSize or an explicit length test, since fewer than sizeof T bytes
// would be read past their end.
template <class T>
T Load(const std::vector<std::uint8_t>& bytes) noexcept {
    T value{};
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

ValueRefused NotOfItsType(std::string detail) { return {Doubt::NotOfItsType, std::move(detail)}; }

// A fixed-size type must arrive with exactly its size: a 3-byte SHORT is refused with a detail
// naming 3 bytes, the stored dtype and the 2 bytes it needs.
std::optional<ValueRefused> WrongSize(const ondisk::FieldValue& value, std::size_t expected) {
    if (value.bytes.size() == expected) return std::nullopt;
    return NotOfItsType(std::to_string(value.bytes.size()) + " bytes onde o tipo " +
                        std::to_string(value.Layout().dtype) + " tem " + std::to_string(expected));
}

// Both bounds are inclusive, so the first and last calendar days themselves pass.
bool DayInRange(std::int32_t day) noexcept { return day >= kFirstDay && day <= kLastDay; }

// Compares the text's byte length with the column's declared length. 12 bytes into a column of 10
// is TooLong and nothing is set; a text of 10 or fewer bytes goes to SetText.
std::optional<ValueRefused> PutText(std::string_view text, TSqlMessage& message, std::size_t index) {
    if (text.size() > static_cast<std::size_t>(message.Field(index).length))
        return ValueRefused{Doubt::TooLong, std::to_string(text.size()) + " bytes numa coluna de " +
                                                std::to_string(message.Field(index).length)};
    message.SetText(index, text);
    return std::nullopt;
}

// The zone of a zoned value, for the text column beside its UTC value.
std::optional<ValueRefused> PutZoneName(const ondisk::FieldValue& value, TSqlMessage& message, std::size_t index) {
    // The decoder follows the stored dtype. A value too short for its layout, or a zone id that
    // TimeZoneName cannot name, is refused.
    const ondisk::ZonedMoment moment = value.Layout().dtype == dt::kTimeTz
                                           ? ondisk::TimeTzFrom(ondisk::Bytes(value.bytes))
                                           : ondisk::TimestampTzFrom(ondisk::Bytes(value.bytes));
    const auto name = ondisk::TimeZoneName(moment.zone);
    if (moment.fault == ondisk::ZonedFault::TooShort || !name)
        return NotOfItsType("fuso horário " + std::to_string(moment.zone) + " desconhecido");
    return PutText(*name, message, index);
}

// A text column accepts stored text in its padded, zero-terminated and varying forms. It also
// accepts the wider numbers and the zoned values, written out as text. Any other stored type is
// refused.
std::optional<ValueRefused> PutTextual(const ondisk::FieldValue& value, TSqlMessage& message, std::size_t index) {
    const auto* data = reinterpret_cast<const char*>(value.bytes.data());
    const ondisk::Bytes bytes(value.bytes);
    switch (value.Layout().dtype) {
        // Types this server lacks, carried as their text (see LaterVersionTypes.h).
        case dt::kInt128:
            if (auto wrong = WrongSize(value, 16)) return wrong;
            return PutText(ondisk::Int128Text(bytes, value.Layout().scale), message, index);
        case dt::kDecFloat16:
            if (auto wrong = WrongSize(value, 8)) return wrong;
            return PutText(ondisk::DecFloat16Text(bytes), message, index);
        case dt::kDecFloat34:
            if (auto wrong = WrongSize(value, 16)) return wrong;
            return PutText(ondisk::DecFloat34Text(bytes), message, index);
        case dt::kTimeTz:
        case dt::kTimestampTz: return PutZoneName(value, message, index);
        case dt::kText: return PutText({data, value.bytes.size()}, message, index);
        case dt::kCString: {
            // Stops at the first zero byte, or takes every byte when there is none.
            const auto end = std::find(value.bytes.begin(), value.bytes.end(), std::uint8_t{0});
            return PutText({data, static_cast<std::size_t>(end - value.bytes.begin())}, message, index);
        }
        case dt::kVarying: {
            // The first two bytes are the length word and the text follows it. With 10 bytes
            // stored and a word of 5, the 5 bytes after the word go in and the other 3 are
            // ignored. A word of 12 is refused, since only 8 bytes follow it.
            if (value.bytes.size() < 2) return NotOfItsType("texto variável sem o seu tamanho");
            const std::size_t length = Load<std::uint16_t>(value.bytes);
            if (length > value.bytes.size() - 2)
                return ValueRefused{Doubt::TooLong, "tamanho " + std::to_string(length) + " num campo de " +
                                                        std::to_string(value.bytes.size() - 2) + " bytes"};
            return PutText({data + 2, length}, message, index);
        }
        default: return NotOfItsType("texto guardado como tipo " + std::to_string(value.Layout().dtype));
    }
}

// Widens each stored integer width to int64 and passes it with the stored format's scale to
// SetScaled. An INT128 goes only when Int128AsInt64 gives a value, which happens only when it
// fits. Whether the column's type and scale can take the number is left to SetScaled, whose client
// errors PutValue turns into refusals.
std::optional<ValueRefused> PutInteger(const ondisk::FieldValue& value, TSqlMessage& message, std::size_t index) {
    std::int64_t number = 0;
    switch (value.Layout().dtype) {
        case dt::kShort:
            if (auto wrong = WrongSize(value, 2)) return wrong;
            number = Load<std::int16_t>(value.bytes);
            break;
        case dt::kLong:
            if (auto wrong = WrongSize(value, 4)) return wrong;
            number = Load<std::int32_t>(value.bytes);
            break;
        case dt::kInt64:
            if (auto wrong = WrongSize(value, 8)) return wrong;
            number = Load<std::int64_t>(value.bytes);
            break;
        case dt::kInt128: {
            if (auto wrong = WrongSize(value, 16)) return wrong;
            const auto fits = ondisk::Int128AsInt64(ondisk::Bytes(value.bytes));
            if (!fits) return NotOfItsType("INT128 além de 64 bits");
            number = *fits;
            break;
        }
        default: return NotOfItsType("número guardado como tipo " + std::to_string(value.Layout().dtype));
    }
    message.SetScaled(index, TScaledInt{number, value.Layout().scale});
    return std::nullopt;
}

// A FLOAT is widened to double before the check, so a stored float NaN or infinity is refused the
// same way as a double one.
std::optional<ValueRefused> PutReal(const ondisk::FieldValue& value, TSqlMessage& message, std::size_t index) {
    double number = 0;
    if (value.Layout().dtype == dt::kFloat) {
        if (auto wrong = WrongSize(value, 4)) return wrong;
        number = Load<float>(value.bytes);
    } else if (value.Layout().dtype == dt::kDouble) {
        if (auto wrong = WrongSize(value, 8)) return wrong;
        number = Load<double>(value.bytes);
    } else {
        return NotOfItsType("ponto flutuante guardado como tipo " + std::to_string(value.Layout().dtype));
    }
    if (!std::isfinite(number)) return NotOfItsType("número que não é finito");
    message.SetDouble(index, number);
    return std::nullopt;
}

// A zoned value as its moment in UTC, the way the file stores it.
std::optional<ValueRefused> PutUtcMoment(const ondisk::FieldValue& value, TSqlMessage& message, std::size_t index,
                                         TSqlType type) {
    // A zoned time only goes to a Time column, and a zoned timestamp never does. Only the moment's
    // UTC part is set here; the zone, where it is kept, goes to a text column through PutZoneName.
    const bool time = value.Layout().dtype == dt::kTimeTz;
    if (time != (type == TSqlType::Time))
        return NotOfItsType("data ou hora guardada como tipo " + std::to_string(value.Layout().dtype));
    const ondisk::ZonedMoment moment =
        time ? ondisk::TimeTzFrom(ondisk::Bytes(value.bytes)) : ondisk::TimestampTzFrom(ondisk::Bytes(value.bytes));
    if (moment.fault == ondisk::ZonedFault::TooShort) return NotOfItsType("data ou hora com fuso incompleta");
    // The time part is checked for both kinds. The day is checked only on the timestamp path,
    // since a time has no day.
    if (moment.utcTime >= kTimeUnitsPerDay)
        return NotOfItsType("hora de " + std::to_string(moment.utcTime) + " décimos de milésimo");
    if (time) {
        message.SetTime(index, DecodeSqlTime(moment.utcTime));
        return std::nullopt;
    }
    if (!DayInRange(moment.utcDate))
        return NotOfItsType("dia " + std::to_string(moment.utcDate) + " fora do calendário");
    ISC_TIMESTAMP stamp{};
    stamp.timestamp_date = moment.utcDate;
    stamp.timestamp_time = moment.utcTime;
    message.SetTimestamp(index, DecodeSqlTimestamp(stamp));
    return std::nullopt;
}

// An unzoned value must be stored as exactly the column's type. DATE is 4 bytes of day, TIME is 4
// bytes of time, and TIMESTAMP is 8 bytes, day then time.
std::optional<ValueRefused> PutDateOrTime(const ondisk::FieldValue& value, TSqlMessage& message, std::size_t index,
                                          TSqlType type) {
    if (value.Layout().dtype == dt::kTimeTz || value.Layout().dtype == dt::kTimestampTz)
        return PutUtcMoment(value, message, index, type);
    const std::uint8_t wanted = type == TSqlType::Date   ? dt::kSqlDate
                                : type == TSqlType::Time ? dt::kSqlTime
                                                         : dt::kTimestamp;
    if (value.Layout().dtype != wanted)
        return NotOfItsType("data ou hora guardada como tipo " + std::to_string(value.Layout().dtype));
    if (auto wrong = WrongSize(value, type == TSqlType::Timestamp ? 8 : 4)) return wrong;
    // Read for every type but used only for DATE and TIMESTAMP; for TIME these same 4 bytes are
    // the time itself.
    const auto day = Load<std::int32_t>(value.bytes);
    const std::uint32_t time = type == TSqlType::Time        ? Load<std::uint32_t>(value.bytes)
                               : type == TSqlType::Timestamp ? Load<ISC_TIMESTAMP>(value.bytes).timestamp_time
                                                             : 0;
    if (type != TSqlType::Time && !DayInRange(day))
        return NotOfItsType("dia " + std::to_string(day) + " fora do calendário");
    // Checked for all three types, and 0 for a DATE always passes. 864000000 is refused, while one
    // unit less is accepted.
    if (time >= kTimeUnitsPerDay) return NotOfItsType("hora de " + std::to_string(time) + " décimos de milésimo");
    if (type == TSqlType::Date)
        message.SetDate(index, DecodeSqlDate(day));
    else if (type == TSqlType::Time)
        message.SetTime(index, DecodeSqlTime(time));
    else
        message.SetTimestamp(index, DecodeSqlTimestamp(Load<ISC_TIMESTAMP>(value.bytes)));
    return std::nullopt;
}

// Dispatches on the column's SQL type rather than the stored dtype, so each branch decides for
// itself which stored types it takes.
std::optional<ValueRefused> PutTyped(const ondisk::FieldValue& value, TSqlMessage& message, std::size_t index) {
    const TSqlType type = message.Field(index).type;
    switch (type) {
        case TSqlType::Text:
        case TSqlType::Varying: return PutTextual(value, message, index);
        case TSqlType::Short:
        case TSqlType::Long:
        case TSqlType::Int64: return PutInteger(value, message, index);
        case TSqlType::Float:
        case TSqlType::Double: return PutReal(value, message, index);
        case TSqlType::Date:
        case TSqlType::Time:
        case TSqlType::Timestamp: return PutDateOrTime(value, message, index, type);
        case TSqlType::Boolean:
            if (value.Layout().dtype != dt::kBoolean)
                return NotOfItsType("lógico guardado como tipo " + std::to_string(value.Layout().dtype));
            if (auto wrong = WrongSize(value, 1)) return wrong;
            // Only 0 and 1 are accepted; any other byte value is refused.
            if (value.bytes[0] > 1) return NotOfItsType("lógico de valor " + std::to_string(value.bytes[0]));
            message.SetBoolean(index, value.bytes[0] == 1);
            return std::nullopt;
        case TSqlType::Blob: {
            if (value.Layout().dtype != dt::kBlob)
                return NotOfItsType("blob guardado como tipo " + std::to_string(value.Layout().dtype));
            if (auto wrong = WrongSize(value, 8)) return wrong;
            // The record's 8 bytes go in unchanged, and BlobIdOf turns them back into the id the
            // blob source takes.
            message.SetBlobId(index, Load<ISC_QUAD>(value.bytes));
            return std::nullopt;
        }
        default: return NotOfItsType("coluna de um tipo que o resgate não transporta");
    }
}

}  // namespace

// Setting NULL first means every early return, a stored NULL included, leaves the field NULL.
std::optional<ValueRefused> PutValue(const ondisk::FieldValue& value, TSqlMessage& message, std::size_t index) {
    message.SetNull(index);
    if (value.null) return std::nullopt;
    // Faults the record reader marked refuse the value before any of its bytes are looked at.
    switch (value.fault) {
        case ondisk::ValueFault::None: break;
        case ondisk::ValueFault::VaryingTooLong:
            return ValueRefused{Doubt::TooLong, "tamanho maior que o declarado no formato"};
        case ondisk::ValueFault::PastRecord: return NotOfItsType("campo além do fim do registro");
    }
    try {
        auto refused = PutTyped(value, message, index);
        // Sets NULL again, so the field is NULL on every refusal, whatever the path set before
        // refusing.
        if (refused) message.SetNull(index);
        return refused;
    } catch (const EIBClientError& misfit) {
        // A value the column cannot hold exactly (a scale that loses digits, a double in a FLOAT).
        message.SetNull(index);
        return NotOfItsType(misfit.what());
    }
}

// Copies the quad's 8 bytes as they lie in memory, the reverse of the Load<ISC_QUAD> that PutTyped
// uses.
BlobIdBytes BlobIdOf(const ISC_QUAD& id) noexcept {
    BlobIdBytes bytes{};
    std::memcpy(bytes.data(), &id, bytes.size());
    return bytes;
}

}  // namespace tovanel
