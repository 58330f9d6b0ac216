// CRC-32C through ISA-L's crc32_iscsi where the build found it (KQ3_HAVE_ISAL), else through
// the SSE4.2 CRC instruction when the CPU has it, else through a table eight bytes at a time.
#include "kq3/crc32c.h"

#include <array>
#include <climits>
#include <cstring>

#if defined(KQ3_HAVE_ISAL)
#include <isa-l/crc.h>
#endif

namespace kq3 {

namespace {

#if !defined(KQ3_HAVE_ISAL)

constexpr uint32_t kReflectedPolynomial = 0x82F63B78u;

// kTables[k][b]: the CRC of byte b followed by k zero bytes, for slicing by eight.
constexpr std::array<std::array<uint32_t, 256>, 8> MakeTables() {
    std::array<std::array<uint32_t, 256>, 8> tables{};
    for (uint32_t b = 0; b < 256; ++b) {
        uint32_t crc = b;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1u) ? kReflectedPolynomial : 0u);
        tables[0][b] = crc;
    }
    for (size_t k = 1; k < 8; ++k) {
        for (uint32_t b = 0; b < 256; ++b) {
            const uint32_t previous = tables[k - 1][b];
            tables[k][b] = (previous >> 8) ^ tables[0][previous & 0xFFu];
        }
    }
    return tables;
}

constexpr auto kTables = MakeTables();

// On the inverted register, as the hardware instruction works.
uint32_t TableCrc(uint32_t state, const unsigned char* bytes, size_t length) {
    while (length >= 8) {
        // Little-endian assembly of the next eight bytes, whatever the host's byte order.
        const uint32_t low = state ^ (uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 |
                                      uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24);
        state = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^
                kTables[5][(low >> 16) & 0xFFu] ^ kTables[4][low >> 24] ^ kTables[3][bytes[4]] ^
                kTables[2][bytes[5]] ^ kTables[1][bytes[6]] ^ kTables[0][bytes[7]];
        bytes += 8;
        length -= 8;
    }
    while (length-- > 0) state = (state >> 8) ^ kTables[0][(state ^ *bytes++) & 0xFFu];
    return state;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KQ3_CRC32C_SSE42 1

[[gnu::target("sse4.2")]] uint32_t InstructionCrc(uint32_t state, const unsigned char* bytes,
                                                  size_t length) {
    uint64_t wide = state;
    while (length >= 8) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
        wide = __builtin_ia32_crc32di(wide, word);
        bytes += 8;
        length -= 8;
    }
    auto narrow = static_cast<uint32_t>(wide);
    while (length-- > 0) narrow = __builtin_ia32_crc32qi(narrow, *bytes++);
    return narrow;
}

bool HasInstruction() {
    static const bool has = __builtin_cpu_supports("sse4.2");
    return has;
}
#endif

#endif  // !KQ3_HAVE_ISAL

}  // namespace

uint32_t Crc32c(uint32_t crc, const void* data, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t state = ~crc;
#if defined(KQ3_HAVE_ISAL)
    // crc32_iscsi takes an int length and works on the inverted register.
    while (length > 0) {
        const size_t piece = length < size_t{INT_MAX} ? length : size_t{1} << 30;
        state = crc32_iscsi(const_cast<unsigned char*>(bytes), static_cast<int>(piece), state);
        bytes += piece;
        length -= piece;
    }
#elif defined(KQ3_CRC32C_SSE42)
    state =
        HasInstruction() ? InstructionCrc(state, bytes, length) : TableCrc(state, bytes, length);
#else
    state = TableCrc(state, bytes, length);
#endif
    return ~state;
}

const char* Crc32cImplementation() {
#if defined(KQ3_HAVE_ISAL)
    return "isa-l";
#elif defined(KQ3_CRC32C_SSE42)
    return HasInstruction() ? "sse4.2" : "table";
#else
    return "table";
#endif
}

}  // namespace kq3
