#pragma once
// The key an index holds for a row, built from the row's values as the server builds it when it
// inserts the row into the index. Only keys this module can reproduce byte for byte are built:
// anything else (a collation with its own sort key, an expression index, a blob) gives nothing,
// which a caller takes as no evidence either way.

#include "IndexRootPage.h"
#include "Row.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ondisk {

// The key `index` holds for a row with these values (newest format, by field id); nothing where
// the key cannot be built exactly.
std::optional<std::vector<std::uint8_t>> IndexKeyOf(const IndexDescription& index,
                                                    const std::vector<FieldValue>& values);

}  // namespace ondisk
