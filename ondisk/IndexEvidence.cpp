/*
 * Builds, for each active index on plain fields, a source that can compute a row's key and walk
 * the index's leaves later, and turns single-segment keys back into readable text. The key lambda
 * decodes the row into its newest format and builds the key with IndexKeyOf. The walk lambda runs
 * WalkIndexLeaves on demand. KeyText reverses only the numeric and plain string encodings.
 */
#include "IndexEvidence.h"

#include "IndexKey.h"
#include "IndexRootPage.h"
#include "IndexWalk.h"
#include "RowValues.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ondisk {

namespace {

// A numeric key segment as the server stores it: the double big-endian, its sign bit flipped
// (all bits for a negative value) so that bytes sort as numbers do, trailing zero bytes dropped.
std::optional<double> NumericKeyValue(IndexKey bytes) {
    // At most 8 bytes, because the trimmed zeros are restored by padding: 1.0 is stored as BF F0
    // (0x3FF0... with its sign bit flipped) and pads back to BF F0 00 00 00 00 00 00.
    if (bytes.empty() || bytes.size() > 8) return std::nullopt;
    bytes.resize(8, 0);
    // A set top bit marks a non-negative value, whose sign bit alone was flipped; otherwise every
    // byte was complemented.
    if (bytes[0] & 0x80)
        bytes[0] ^= 0x80;
    else
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(~byte);
    std::uint64_t bits = 0;
    for (const std::uint8_t byte : bytes) bits = (bits << 8) | byte;
    const auto value = std::bit_cast<double>(bits);
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::string NumberText(double value) {
    char text[40];
    // Whole numbers below 1e15 print without a fraction; others get 17 significant digits, enough
    // to tell any two doubles apart.
    if (std::trunc(value) == value && std::fabs(value) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", value);
    else
        std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

bool PlainText(const IndexKey& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t byte) { return byte >= 0x20 && byte != 0x7F; });
}

}  // namespace

TableIndexes IndexEvidenceOf(const FileReading& file, std::uint16_t relation, const RelationFormats& formats) {
    TableIndexes found;
    // The b-tree layout read here is Firebird 3's (and 4's and 5's); older versions' nodes differ,
    // and no evidence leaves every find unconfirmed.
    if (file.map.layout.major < Ods12Layout().major) return found;
    const auto root = IndexRootPageOf(file.pagesRows, relation);
    // No root page listed for the relation likewise gives no indexes and no fault.
    if (!root) return found;
    std::vector<std::uint8_t> buffer;
    const auto page = file.file.ReadPage(*root, file.pageSize, buffer);
    if (!page) {
        found.fault = "página raiz de índices " + std::to_string(*root) + " fora do arquivo";
        return found;
    }
    auto read = ReadIndexRoot(*page, relation);
    if (const auto* fault = std::get_if<std::string>(&read)) {
        found.fault = *fault;
        return found;
    }
    for (IndexDescription& index : std::get<std::vector<IndexDescription>>(read)) {
        // Indexes with no tree or no field segments, including expression indexes, give no key to
        // compare, so they are left out.
        if (!index.active || index.rootPage == 0 || index.segments.empty() ||
            (index.flags & index_flag::kExpression) != 0)
            continue;
        IndexEvidenceSource source;
        source.index = index;
        // index is copied into the lambda while formats is held by reference, hence the header's
        // lifetime rule; a row whose format is unknown has no key.
        source.keyOf = [index, &formats](const Row& row) -> std::optional<IndexKey> {
            const RecordFormat* own = formats.Find(row.format);
            if (!own) return std::nullopt;
            return IndexKeyOf(index, ValuesInNewestFormat(Bytes(row.data), *own, formats));
        };
        source.walk = [index, relation, &file](const std::function<void(IndexEntry &&)>& onEntry) {
            return WalkIndexLeaves(file.file, file.pageSize, relation, index, onEntry);
        };
        found.indexes.push_back(std::move(source));
    }
    return found;
}

std::optional<std::string> KeyText(const IndexDescription& index, const IndexKey& key,
                                   const std::function<std::string(std::uint16_t field)>& columnName) {
    if (index.segments.size() != 1) return std::nullopt;
    IndexKey bytes = key;
    // A descending index stores the complement, so it is undone before decoding.
    if (index.descending)
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(~byte);
    const IndexSegment& segment = index.segments.front();
    std::string value;
    if (segment.keyType == key_type::kNumeric) {
        const auto number = NumericKeyValue(bytes);
        if (!number) return std::nullopt;
        value = NumberText(*number);
    } else if (segment.keyType == key_type::kString && PlainText(bytes)) {
        value = "'" + std::string(bytes.begin(), bytes.end()) + "'";
    } else {
        return std::nullopt;
    }
    return columnName(segment.field) + " = " + value;
}

}  // namespace ondisk
