/*
 * Computes a format's record length and keeps one relation's formats in a map ordered by number,
 * so lookups, the newest format and default searches all follow ascending format numbers.
 */
#include "Format.h"

namespace ondisk {

std::uint32_t RecordFormat::Length() const noexcept {
    // As the server computes it: the end of the last field id that has a place in the record.
    std::uint32_t length = 0;
    for (const FieldDescriptor& field : fields) {
        // Offset 0 marks a field with no place, and the last placed field id decides: offsets 4
        // and 8 with lengths 4 and 2 give 10.
        if (field.offset != 0) length = field.offset + field.length;
    }
    return length;
}

void RelationFormats::Add(RecordFormat format) {
    const std::uint16_t number = format.number;
    formats_.insert_or_assign(number, std::move(format));
}

const RecordFormat* RelationFormats::Find(std::uint16_t number) const {
    const auto found = formats_.find(number);
    return found == formats_.end() ? nullptr : &found->second;
}

const RecordFormat* RelationFormats::Newest() const { return formats_.empty() ? nullptr : &formats_.rbegin()->second; }

const FieldDefault* RelationFormats::DefaultFor(std::uint16_t field, std::uint16_t sinceFormat) const {
    for (auto later = formats_.upper_bound(sinceFormat); later != formats_.end(); ++later) {
        for (const FieldDefault& value : later->second.defaults) {
            if (value.field == field) return &value;
        }
    }
    return nullptr;
}

}  // namespace ondisk
