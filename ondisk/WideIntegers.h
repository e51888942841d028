#pragma once
// Firebird 4's INT128 values against 64 bits: a column whose every value fits can be declared
// BIGINT (or NUMERIC(18)) by a server without INT128, and keep every value exactly.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Bytes.h"
#include "FileReading.h"
#include "Format.h"

namespace ondisk {

// Of `fields` (field ids of INT128 columns of `relation`), those with a value in a row of the
// table's pages that does not fit 64 bits. Rows the reader cannot read count for nothing.
std::set<std::uint16_t> FieldsBeyond64Bits(const FileReading& reading, const Visibility& visibility,
                                           std::uint16_t relation, const RelationFormats& formats,
                                           const std::map<std::uint16_t, std::string>& fields);

}  // namespace ondisk
