#pragma once
// A value read from the file's pages put into a message shaped like the new table's column: the
// bytes as records store them (text padded, varying with its length word first, numbers with
// their scale, dates and times in the server's units, blob ids) checked against what the
// column's type can hold before anything is set. Every byte came from a possibly damaged file.

#include <cstddef>
#include <optional>
#include <string>

#include "RescueRowChecks.h"
#include "Row.h"
#include "SalvageBlobs.h"
#include "SqlMessage.h"

namespace tovanel {

using fbaccess::TSqlMessage;

struct ValueRefused {
    Doubt doubt = Doubt::NotOfItsType;
    std::string detail;  // what was seen
};

// Sets field `index` to the value, or says why it cannot (the field is then NULL). A blob goes in
// as the id the record holds; the writer replaces it by the blob written into the target.
std::optional<ValueRefused> PutValue(const ondisk::FieldValue& value, TSqlMessage& message, std::size_t index);

// The 8 bytes of a blob id as a message holds them, and back.
BlobIdBytes BlobIdOf(const ISC_QUAD& id) noexcept;

}  // namespace tovanel
