#pragma once
// Little-endian integers at an offset of an untrusted byte range: a read past the range's end
// gives nothing, never a byte beyond it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ondisk {

using Bytes = std::span<const std::uint8_t>;

inline std::optional<std::uint8_t> U8At(Bytes bytes, std::size_t offset) {
    if (offset >= bytes.size()) return std::nullopt;
    return bytes[offset];
}

inline std::optional<std::uint16_t> U16At(Bytes bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return std::nullopt;
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline std::optional<std::uint32_t> U32At(Bytes bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return std::nullopt;
    return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}

}  // namespace ondisk
