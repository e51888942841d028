#pragma once
// Writes a mend's page images into a file, as the product's apply step will: the tests use it on
// copies only, to show that what a mend writes is what the server and the page reader accept.

#include "FileReading.h"
#include "Mend.h"

#include <filesystem>
#include <vector>

namespace reopentest {

// Each image at its page's place; throws std::runtime_error when the file cannot be written.
void WritePages(const std::filesystem::path& path, const std::vector<reopen::PageWrite>& writes);

// The writes of every mend among `results` (refusals write nothing).
std::vector<reopen::PageWrite> WritesOf(const std::vector<reopen::MendResult>& results);

// The file opened by the page reader; throws std::runtime_error when it cannot be.
ondisk::FileReading OpenReading(const std::filesystem::path& path);

}  // namespace reopentest
