#pragma once
// Where the rows read from a file's pages get their blobs: a source that, given the 8-byte id a
// record holds, delivers what the blob's header says and then its segments in order, none of it
// held whole. The page reader's blobs implement it; the tests give blobs of their own.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovanel {

using BlobIdBytes = std::array<std::uint8_t, 8>;

// What a blob's header states before its bytes: the delivery is checked against it.
struct BlobFacts {
    std::uint64_t length = 0;  // bytes in all
    std::uint32_t segments = 0;
    std::uint32_t maxSegment = 0;
    bool stream = false;  // a stream blob: no segment boundaries of its own
};

class BlobSink {
public:
    virtual ~BlobSink() = default;
    virtual void Facts(const BlobFacts& facts) = 0;
    virtual void Segment(std::string_view bytes) = 0;
};

class BlobSource {
public:
    virtual ~BlobSource() = default;
    // Delivers blob `id` to `sink`: nothing when it came whole, else why it could not be read
    // (what was delivered before that is void).
    virtual std::optional<std::string> Deliver(const BlobIdBytes& id, BlobSink& sink) = 0;
};

}  // namespace tovanel
