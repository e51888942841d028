// A value read from a file's pages put into a column of any type: any stored type byte, scale,
// layout and bytes, into any column, is either set or refused with a reason (the field then
// NULL); nothing is read past the value's bytes or the message's buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SalvageValues.h"

namespace {

struct ColumnType {
    short sqlType;
    short length;
};

constexpr ColumnType kColumns[] = {{SQL_TEXT, 6},      {SQL_VARYING, 6},   {SQL_SHORT, 2},   {SQL_LONG, 4},
                                   {SQL_INT64, 8},     {SQL_FLOAT, 4},     {SQL_DOUBLE, 8},  {SQL_TYPE_DATE, 4},
                                   {SQL_TYPE_TIME, 4}, {SQL_TIMESTAMP, 8}, {SQL_BOOLEAN, 1}, {SQL_BLOB, 8}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const ColumnType& column = kColumns[data[0] % (sizeof kColumns / sizeof kColumns[0])];
    fbaccess::TSqlMessage message("Parameter");
    XSQLDA* area = message.Descriptor(1);
    area->sqld = 1;
    area->sqlvar[0].sqltype = static_cast<short>(column.sqlType | 1);
    area->sqlvar[0].sqllen = column.length;
    area->sqlvar[0].sqlscale = static_cast<short>(-(data[1] % 5));
    message.Bind();

    ondisk::FieldValue value;
    value.null = (data[2] & 0x80) != 0;
    value.descriptor.dtype = data[2] & 0x1f;
    value.descriptor.scale = static_cast<std::int8_t>(data[3]);
    value.fault = static_cast<ondisk::ValueFault>(data[4] % 3);
    if (data[4] & 0x80)
        value.ownDescriptor = ondisk::FieldDescriptor{.dtype = static_cast<std::uint8_t>(data[4] & 0x1f)};
    value.bytes.assign(data + 5, data + size);
    value.descriptor.length = static_cast<std::uint16_t>(value.bytes.size());

    const auto refused = tovanel::PutValue(value, message, 0);
    if (refused.has_value() != (message.IsNull(0) && !value.null)) std::abort();
    if (refused && refused->detail.empty()) std::abort();
    if (value.null && !message.IsNull(0)) std::abort();
    return 0;
}
