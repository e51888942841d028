#include "WideIntegers.h"

#include "Firebird4Values.h"
#include "RowValues.h"
#include "TableReader.h"

namespace ondisk {

std::set<std::uint16_t> FieldsBeyond64Bits(const FileReading& reading, const Visibility& visibility,
                                           std::uint16_t relation, const RelationFormats& formats,
                                           const std::map<std::uint16_t, std::string>& fields) {
    std::set<std::uint16_t> wide;
    const auto check = [&](const Row& row) {
        const RecordFormat* own = formats.Find(row.format);
        if (!own) return;
        const std::vector<FieldValue> values = ValuesInNewestFormat(Bytes(row.data), *own, formats);
        for (const auto& [field, name] : fields) {
            if (field >= values.size() || wide.contains(field)) continue;
            const FieldValue& value = values[field];
            if (value.null || value.fault != ValueFault::None || value.Layout().dtype != dtype::kInt128) continue;
            if (!Int128AsInt64(Bytes(value.bytes))) wide.insert(field);
        }
    };
    TableReadOptions options;
    // Candidates the search refuses never reach the new table, but their values are checked too:
    // a column declared too narrow would refuse a row that a later confirmation lets in.
    options.onRefused = [&](RefusedCandidate&& candidate) { check(candidate.row); };
    ReadTable(
        reading.file, reading.pageSize, reading.PagesOf(relation), formats, visibility, [&](Row&& row) { check(row); },
        [](LostRecord&&) {}, options);
    return wide;
}

}  // namespace ondisk
