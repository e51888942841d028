#pragma once
// Writes a mend's page images into the working copy it was planned from: whole pages at their
// numbers, then fsync. Only the copy's path is taken; the page reader's file stays read-only.

#include "Mend.h"

#include <filesystem>
#include <optional>
#include <string>

namespace reopen {

// Nothing when every page was written and synced; else why not (Portuguese). An image whose size
// is not `pageSize` is refused before anything is written.
std::optional<std::string> ApplyMend(const std::filesystem::path& copy, const Mend& mend, std::uint32_t pageSize);

}  // namespace reopen
