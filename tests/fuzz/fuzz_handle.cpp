// Fuzz target: any bytes opened as a .kq3 file through the handle, from memory and through a
// read-at callback that gives a few bytes a call, then ranges of every channel read as values
// and as stored bytes, checked against a whole read of the same channel. Nothing may read or
// write out of bounds; a handle must open exactly the inputs the inspector accepts and
// describe them as it does, and both openings must read the same bits, however the source
// hands out its bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "kq3/kq3.h"
#include "kq3/kq3_inspect.h"
#include "kq3/memory_byte_source.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t step;
};

int64_t KQ3_CALL ReadAt(void* context, uint64_t offset, void* buffer, size_t size) {
    const auto* input = static_cast<const Input*>(context);
    if (offset >= input->size) return 0;
    size_t n = input->size - static_cast<size_t>(offset);
    if (n > size) n = size;
    if (n > input->step) n = input->step;
    std::memcpy(buffer, input->data + offset, n);
    return static_cast<int64_t>(n);
}

// The handle's description, made in one pass over the table, against the inspector's, made
// field by field: the same verdict, and for a sound file the same values.
void CompareWithInspector(const uint8_t* data, size_t size, kq3_error opened,
                          const kq3_file* file) {
    const kq3::MemoryByteSource source(data, size);
    kq3::FileDescription description;
    kq3::Defect defect;
    const bool sound = kq3::InspectSource(source, &description, &defect);
    FUZZ_REQUIRE(sound == (file != nullptr) || opened == KQ3_ERR_CHECKSUM);
    if (!sound) {
        FUZZ_REQUIRE(opened == defect.code);
        return;
    }
    if (file == nullptr) return;
    const kq3_file_info* info = kq3_file_description(file);
    FUZZ_REQUIRE(static_cast<size_t>(info->channel_count) == description.channels.size());
    for (size_t i = 0; i < description.channels.size(); ++i) {
        const kq3::ChannelInfo& want = description.channels[i];
        const kq3_channel_info& got = info->channels[i];
        char name[KQ3_NAME_SIZE] = {};
        char unit[KQ3_UNIT_SIZE] = {};
        std::memcpy(name, want.name.data(), want.name.size());
        std::memcpy(unit, want.unit.data(), want.unit.size());
        FUZZ_REQUIRE(std::memcmp(got.name, name, sizeof name) == 0);
        FUZZ_REQUIRE(std::memcmp(got.unit, unit, sizeof unit) == 0);
        FUZZ_REQUIRE(std::memcmp(&got.dt, &want.dt, 8) == 0);
        FUZZ_REQUIRE(std::memcmp(&got.scale, &want.scale, 8) == 0);
        FUZZ_REQUIRE(std::memcmp(&got.offset, &want.offset, 8) == 0);
        FUZZ_REQUIRE(got.points == want.points);
        FUZZ_REQUIRE(got.stored_type == static_cast<int32_t>(want.type));
        FUZZ_REQUIRE(got.data_offset == want.data_offset);
        FUZZ_REQUIRE(got.data_checksum == want.data_checksum);
    }
}

// A few ranges of each channel: the first, the last, a middle one and one past the end.
void ReadRanges(const kq3_file* file, const kq3_file* twin) {
    const kq3_file_info* info = kq3_file_description(file);
    for (int32_t c = 0; c < info->channel_count; ++c) {
        const kq3_channel_info& channel = info->channels[c];
        const auto points = static_cast<int64_t>(channel.points);
        // The data span lies inside the input, so the whole channel fits in memory.
        std::vector<double> whole(static_cast<size_t>(points));
        const kq3_error read = kq3_read_values(file, c, 0, points, whole.data(), nullptr);
        FUZZ_REQUIRE(read == KQ3_OK || read == KQ3_ERR_CHECKSUM);
        std::vector<double> twin_whole(whole.size());
        FUZZ_REQUIRE(kq3_read_values(twin, c, 0, points, twin_whole.data(), nullptr) == KQ3_OK);
        FUZZ_REQUIRE(whole.empty() ||
                     std::memcmp(whole.data(), twin_whole.data(), whole.size() * 8) == 0);
        const int64_t ranges[][2] = {{0, points < 3 ? points : 3},
                                     {points > 0 ? points - 1 : 0, points > 0 ? 1 : 0},
                                     {points / 3, points / 2},
                                     {points, 1}};
        for (const auto& range : ranges) {
            const int64_t first = range[0], count = range[1];
            std::vector<double> part(static_cast<size_t>(count) + 1, -1.0);
            const kq3_error result = kq3_read_values(file, c, first, count, part.data(), nullptr);
            if (first + count > points) {
                FUZZ_REQUIRE(result == KQ3_ERR_ARGUMENT);
                FUZZ_REQUIRE(part[0] == -1.0);
                continue;
            }
            // A range that covers the whole channel is verified as the whole read was.
            FUZZ_REQUIRE(result == (first == 0 && count == points ? read : KQ3_OK));
            FUZZ_REQUIRE(count == 0 || std::memcmp(part.data(), whole.data() + first,
                                                   static_cast<size_t>(count) * 8) == 0);
            const size_t size = static_cast<size_t>(channel.data_size / (points > 0 ? points : 1));
            std::vector<unsigned char> stored(static_cast<size_t>(count) * size);
            FUZZ_REQUIRE(kq3_read_stored(twin, c, first, count, stored.data(), stored.size(),
                                         nullptr) == KQ3_OK);
        }
        const kq3_error verified = kq3_verify_channel(file, c, nullptr);
        FUZZ_REQUIRE(verified == KQ3_OK || verified == KQ3_ERR_CHECKSUM);
        FUZZ_REQUIRE((read == KQ3_ERR_CHECKSUM) == (verified == KQ3_ERR_CHECKSUM));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The block on its own, so that a read past its end is caught.
    std::vector<uint8_t> block(data, data + size);
    kq3_file* file = nullptr;
    kq3_defect defect;
    const kq3_error opened =
        kq3_open_memory(block.data(), block.size(), KQ3_OPEN_VERIFY_DATA, &file, &defect);
    FUZZ_REQUIRE((opened == KQ3_OK) == (file != nullptr));
    FUZZ_REQUIRE(defect.code == opened);
    FUZZ_REQUIRE(std::memchr(defect.message, 0, sizeof defect.message) != nullptr);
    // The same bytes through a callback, a few at a time and without verifying.
    Input input{block.data(), block.size(), 1 + size % 61};
    kq3_file* twin = nullptr;
    const kq3_error twin_opened =
        kq3_open_source(&ReadAt, &input, block.size(), KQ3_OPEN_NO_VERIFY, &twin, nullptr);
    FUZZ_REQUIRE(opened != KQ3_OK || twin_opened == KQ3_OK);
    FUZZ_REQUIRE(opened != KQ3_ERR_CHECKSUM || twin_opened == KQ3_OK);
    if (opened != KQ3_ERR_CHECKSUM && opened != KQ3_OK) FUZZ_REQUIRE(twin_opened == opened);
    CompareWithInspector(block.data(), block.size(), opened, file);
    if (file != nullptr) {
        const kq3_file_info* a = kq3_file_description(file);
        const kq3_file_info* b = kq3_file_description(twin);
        FUZZ_REQUIRE(std::memcmp(a, b, offsetof(kq3_file_info, channels)) == 0);
        FUZZ_REQUIRE(a->channel_count == 0 || std::memcmp(a->channels, b->channels,
                                                          static_cast<size_t>(a->channel_count) *
                                                              sizeof(kq3_channel_info)) == 0);
        ReadRanges(file, twin);
    }
    kq3_close(file);
    kq3_close(twin);
    return 0;
}
