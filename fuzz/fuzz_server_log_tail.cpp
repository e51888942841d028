// The server log's tail: any bytes as the log, any block size, any run start. The tail is always
// a suffix of the log, the same whatever the block size, and a read that comes short gives
// nothing.
#include "FuzzSupport.h"
#include "ServerLogTail.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

using namespace fbaccess;

namespace {

using fuzzsupport::Require;

// Runs ReadLogTail over the in-memory log through a reader that acts as if the file ended at
// shrinkTo, while ReadLogTail is still told the log's full size, so reads past shrinkTo come back
// short.
std::optional<std::string> TailOf(const std::string& log, std::size_t block, const TLogTime& notBefore,
                                  std::size_t shrinkTo) {
    return ReadLogTail(
        log.size(),
        [&](std::uint64_t offset, std::size_t length, std::string& out) {
            // The readable end is the smaller of the log's size and shrinkTo, so with shrinkTo
            // equal to the size nothing is cut.
            const std::size_t end = std::min(log.size(), shrinkTo);
            if (offset >= end) return false;
            out = log.substr(static_cast<std::size_t>(offset), length);
            // A read that runs past the end is cut there and then reported short. For example,
            // with a 100-byte log, shrinkTo 60, offset 50 and length 20, 20 bytes are taken, cut
            // to 10, and the reader returns false.
            if (offset + out.size() > end) out.resize(end - static_cast<std::size_t>(offset));
            return out.size() == length;
        },
        notBefore, block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const TLogTime notBefore{input.ConsumeIntegralInRange(1990, 2100), input.ConsumeIntegralInRange(1, 12),
                             input.ConsumeIntegralInRange(1, 31),      input.ConsumeIntegralInRange(0, 23),
                             input.ConsumeIntegralInRange(0, 59),      input.ConsumeIntegralInRange(0, 59)};
    const std::size_t block = input.ConsumeIntegralInRange<std::size_t>(0, 300);
    const std::size_t shrinkTo = input.ConsumeIntegralInRange<std::size_t>(0, 5000);
    const std::string log = input.ConsumeRemainingBytesAsString();

    // A block bigger than the whole log, read with no cut, gives the reference tail that the other
    // reads are compared against.
    const auto whole = TailOf(log, log.size() + 1, notBefore, log.size());
    Require(whole.has_value(), "a whole read gives a tail");
    Require(log.ends_with(*whole), "the tail is a suffix of the log");
    const auto blocks = TailOf(log, block, notBefore, log.size());
    Require(blocks == whole, "the block size does not change the tail");
    // Only a shrinkTo below the log's size actually cuts anything, so only then is a short read
    // tried.
    if (shrinkTo < log.size()) {
        const auto cut = TailOf(log, block, notBefore, shrinkTo);
        Require(!cut || *cut == *whole, "a read that came short gives nothing, or it was never needed");
    }
    return 0;
}
