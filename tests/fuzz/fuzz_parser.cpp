// Fuzz target: any bytes, read as a .kq3 file from memory through the header, the table
// and every channel's samples, and through the inspector. Nothing may read or write out of
// bounds, whatever the bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kq3/kq3_inspect.h"
#include "kq3/kq3_parse.h"
#include "kq3/kq3_samples.h"
#include "kq3/memory_byte_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const kq3::MemoryByteSource source(data, size);
    kq3::HeaderInfo header;
    kq3::Defect defect;
    std::vector<kq3::ChannelInfo> channels;
    if (kq3::ParseHeader(source, &header, &defect) &&
        kq3::ParseChannelTable(source, header, &channels, &defect)) {
        std::vector<double> values;
        for (size_t i = 0; i < channels.size(); ++i) {
            // Only a span inside the input is read, so values never outgrow the input.
            if (!kq3::CheckDataSpan(channels[i], static_cast<int>(i), source.size(), &defect)) {
                continue;
            }
            values.assign(static_cast<size_t>(channels[i].points), 0.0);
            if (!kq3::ReadChannelSamples(source, channels[i], values.data())) __builtin_trap();
        }
    }
    kq3::FileDescription description;
    kq3::InspectSource(source, &description, &defect);
    return 0;
}
