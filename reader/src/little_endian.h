// Loading and storing little-endian values, correct on hosts of either byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kq3 {

// The lowest byte moves over first and ends up highest: 0x1234 gives 0x34, then 0x3412.
template <typename Unsigned>
constexpr Unsigned ByteSwap(Unsigned value) {
    // Right-shifting a negative signed value would bring in sign bits.
    static_assert(std::is_unsigned_v<Unsigned>);
    Unsigned swapped = 0;
    for (unsigned i = 0; i < sizeof(Unsigned); ++i) {
        swapped = static_cast<Unsigned>((swapped << 8) | (value & 0xFFu));
        value = static_cast<Unsigned>(value >> 8);
    }
    return swapped;
}

// Left undefined, so loading or storing a type that is not 2, 4 or 8 bytes long fails to compile.
template <size_t Size>
struct UnsignedOfSize;
template <>
struct UnsignedOfSize<2> {
    using type = uint16_t;
};
template <>
struct UnsignedOfSize<4> {
    using type = uint32_t;
};
template <>
struct UnsignedOfSize<8> {
    using type = uint64_t;
};

// The value of type T whose little-endian bytes start at bytes.
template <typename T>
T LoadLittle(const unsigned char* bytes) {
    using Bits = typename UnsignedOfSize<sizeof(T)>::type;
    Bits bits;
    // Copying allows any alignment of bytes, which a cast pointer would not.
    std::memcpy(&bits, bytes, sizeof bits);
    if constexpr (std::endian::native == std::endian::big) bits = ByteSwap(bits);
    return std::bit_cast<T>(bits);
}

// The inverse of LoadLittle; bytes must have room for sizeof(T) bytes.
template <typename T>
void StoreLittle(T value, unsigned char* bytes) {
    using Bits = typename UnsignedOfSize<sizeof(T)>::type;
    Bits bits = std::bit_cast<Bits>(value);
    if constexpr (std::endian::native == std::endian::big) bits = ByteSwap(bits);
    std::memcpy(bytes, &bits, sizeof bits);
}

}  // namespace kq3
