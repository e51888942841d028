#pragma once
// Why a record could not be read, as reports say it: in words for the operator (Portuguese, as
// BlobFaultText) and as a code for JSON. The rescue's report and the diagnosis say it alike.

#include <string_view>

#include "Row.h"

namespace ondisk {

std::string_view RecordLossText(RecordLoss loss);
std::string_view RecordLossCode(RecordLoss loss);

}  // namespace ondisk
