#pragma once
// A record version written as a data page's line holds it: the 13-byte header (transaction, back
// version, flags, format) and the data packed in the server's run-length scheme (a signed control
// byte: n > 0, n literal bytes follow; n < 0, the next byte repeated −n times), the runs chosen as
// the server chooses them, so a row we write looks like one it wrote.

#include "Bytes.h"

#include <cstdint>
#include <vector>

namespace reopen {

// The run-length stream of `data`.
std::vector<std::uint8_t> Compress(ondisk::Bytes data);

struct RecordHeaderFields {
    std::uint32_t transaction = 0;  // 0: the system transaction, committed for every reader
    std::uint32_t backPage = 0;
    std::uint16_t backLine = 0;
    std::uint16_t flags = 0;
    std::uint8_t format = 0;
};

// Header and packed data of a primary version short enough for one line (no fragments).
std::vector<std::uint8_t> WriteRecord(const RecordHeaderFields& header, ondisk::Bytes data);

}  // namespace reopen
