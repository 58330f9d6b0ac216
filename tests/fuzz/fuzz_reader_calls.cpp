// Fuzz target: any bytes as a .kq3 file through the three reader calls of libkq3, as the
// library calls them, for every channel. Each call either fails and leaves the caller's memory
// as it was, or succeeds with exactly what the same bytes parsed from memory describe; no call
// writes past a buffer sized from the counts it reported.
#include <cmath>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "kq3/kq3_checksums.h"
#include "kq3/kq3_format.h"
#include "kq3/kq3_inspect.h"
#include "kq3/kq3_parse.h"
#include "kq3/kq3_reader.h"
#include "kq3/kq3_samples.h"
#include "kq3/memory_byte_source.h"

namespace {

constexpr unsigned char kFill = 0x5A;

bool Terminated(const char* text, size_t size) {
    return std::memchr(text, 0, size) != nullptr;
}

bool SameBits(const double* a, const double* b, size_t count) {
    return count == 0 || std::memcmp(a, b, count * sizeof(double)) == 0;
}

void ReadData(const FileHeader& header, ChannelRecord* record, const kq3::ChannelInfo& parsed,
              const kq3::ByteSource& memory, const char* path, void* scratch) {
    record->out_type = KQ3_OUT_FLOAT64;
    const size_t points = static_cast<size_t>(record->points);
    if (!kq3::CheckDataSpan(parsed, -1, memory.size(), nullptr)) {
        // Samples outside the file: refused before a single value is written, whatever room
        // the caller gave.
        fuzz::Fenced<double> values(std::min<size_t>(points, 64), kFill);
        FUZZ_REQUIRE(_rddata(&header, record, values.data(), path, 1, record->points, scratch) !=
                     0);
        FUZZ_REQUIRE(values.UntouchedFrom(0));
        return;
    }
    fuzz::Fenced<double> values(points, kFill);
    // Anything but the one request the reader serves is refused without a write.
    FUZZ_REQUIRE(_rddata(&header, record, values.data(), path, 2, record->points, scratch) != 0);
    FUZZ_REQUIRE(values.UntouchedFrom(0));
    FUZZ_REQUIRE(_rddata(&header, record, values.data(), path, 1, record->points, scratch) == 0);
    std::vector<double> expected(points);
    FUZZ_REQUIRE(kq3::ReadChannelSamples(memory, parsed, expected.data()));
    FUZZ_REQUIRE(SameBits(values.data(), expected.data(), points));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* path = fuzz::InputFile::Write(data, size);
    const kq3::MemoryByteSource memory(data, size);
    unsigned char scratch[KQ3_READER_SCRATCH_SIZE] = {};

    kq3::HeaderInfo parsed_header;
    const bool header_sound = kq3::ParseHeader(memory, &parsed_header, nullptr);
    fuzz::Fenced<FileHeader> header(1, kFill);
    if (_rdheader(header.data(), path, scratch) != 0) {
        // A sound header is refused only where it holds a checksum its flags say it has not.
        FUZZ_REQUIRE(!header_sound || ((parsed_header.flags & kq3::kFlagChecksums) == 0 &&
                                       parsed_header.header_checksum != 0));
        FUZZ_REQUIRE(header.UntouchedFrom(0));
        return 0;
    }
    FUZZ_REQUIRE(header_sound);
    const FileHeader& h = header[0];
    FUZZ_REQUIRE(h.channel_count == parsed_header.channel_count);
    FUZZ_REQUIRE(h.trigger_point == parsed_header.trigger_point);
    FUZZ_REQUIRE(Terminated(h.date_text, sizeof h.date_text) &&
                 h.date_text == parsed_header.date_text);
    FUZZ_REQUIRE(Terminated(h.time_text, sizeof h.time_text) &&
                 h.time_text == parsed_header.time_text);

    std::vector<kq3::ChannelInfo> parsed;
    const bool table_sound = kq3::ParseChannelTable(memory, parsed_header, &parsed, nullptr);
    // Room for exactly the channels the header counts, as the library allocates it.
    const size_t count = static_cast<size_t>(h.channel_count);
    fuzz::Fenced<ChannelRecord> records(count, kFill);
    if (_rdchannel(&h, records.data(), path, scratch) != 0) {
        // A sound table is refused only where the header-and-table checksum does not match.
        kq3::FileDescription description;
        FUZZ_REQUIRE(!table_sound || !kq3::InspectSource(memory, &description, nullptr) ||
                     !kq3::VerifyHeaderChecksum(memory, description, nullptr));
        FUZZ_REQUIRE(records.UntouchedFrom(0));
        return 0;
    }
    FUZZ_REQUIRE(table_sound && parsed.size() == count);
    for (size_t i = 0; i < count; ++i) {
        ChannelRecord& record = records[i];
        FUZZ_REQUIRE(Terminated(record.name, sizeof record.name));
        FUZZ_REQUIRE(record.name == parsed[i].name);
        FUZZ_REQUIRE(record.points == parsed[i].points && record.points >= 0);
        FUZZ_REQUIRE(std::memcmp(&record.dt, &parsed[i].dt, sizeof(double)) == 0);
    }
    for (size_t i = 0; i < count; ++i) ReadData(h, &records[i], parsed[i], memory, path, scratch);
    return 0;
}
