/*
 * Guesses a file's page size from the pages themselves. For each candidate size, doubling from the
 * smallest to the largest, it samples pages spread over the file and counts those whose header
 * number equals their position. It keeps the size with the best share of agreeing pages, and only
 * when that share is a strict majority.
 */
#include "PageSize.h"

#include "PageHeader.h"

#include <algorithm>
#include <vector>

namespace ondisk {

namespace {

bool AllZero(Bytes bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Page 0 is skipped. Pages are sampled at an even stride: with 1000 pages and 256 samples, the 999
// candidates give step 3, so pages 1, 4, 7 and so on are read. A failed or short read ends the
// sampling early.
PageSizeGuess Sample(const PageFile& file, std::uint32_t pageSize, std::uint32_t samples) {
    PageSizeGuess guess{pageSize, 0, 0};
    const std::uint64_t count = file.PageCount(pageSize);
    if (count < 2) return guess;
    const std::uint64_t candidates = count - 1;
    const std::uint64_t step = std::max<std::uint64_t>(1, candidates / std::max<std::uint32_t>(samples, 1));
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t number = 1; number < count && guess.sampled < samples; number += step) {
        // Only the page header is needed: the number @12.
        if (!file.ReadAt(number * pageSize, kPageHeaderSize, buffer) || buffer.size() != kPageHeaderSize) break;
        // An all-zero page is never written as such, so it would only dilute the count; it is not
        // counted as sampled.
        if (AllZero(buffer)) continue;
        ++guess.sampled;
        if (ReadPageHeader(buffer)->number == number) ++guess.agreeing;
    }
    return guess;
}

}  // namespace

std::optional<PageSizeGuess> FindPageSize(const PageFile& file, std::uint32_t samples) {
    std::optional<PageSizeGuess> best;
    for (std::uint32_t size = kSmallestPageSize; size <= kLargestPageSize; size *= 2) {
        const PageSizeGuess guess = Sample(file, size, samples);
        // The agreeing pages must be more than half of those sampled: 5 of 10 is refused, 6 of 10
        // is kept.
        if (guess.agreeing == 0 || guess.agreeing * 2 <= guess.sampled) continue;
        // The shares are compared by cross-multiplying, so no division is needed. For 90/100
        // against 40/40, 90·40 = 3600 is not above 40·100 = 4000, so 40/40 stays. On a tie the
        // smaller size, tried first, is kept.
        if (!best || guess.agreeing * static_cast<std::uint64_t>(best->sampled) >
                         best->agreeing * static_cast<std::uint64_t>(guess.sampled))
            best = guess;
    }
    return best;
}

}  // namespace ondisk
