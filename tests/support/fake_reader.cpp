/*
 * Plays a KQ3 reader from a script held in memory, so no file is opened and the path is ignored.
 * The calls share one Script, which says what they deliver or where they fail and collects what
 * the caller did. _rdchannel must come before _rddata, which finds its channel by the record's
 * place in the table last passed.
 */
#include "fake_reader.h"

#include <algorithm>
#include <cstring>

#include "kq3/kq3_reader.h"

namespace fake {

Script& script() {
    static Script current;
    return current;
}

Script ScriptOfCounts(const std::vector<int32_t>& counts) {
    Script s;
    for (size_t i = 0; i < counts.size(); ++i) {
        Channel c;
        c.name = "C" + std::to_string(i);
        c.points = counts[i];
        // A negative count adds no samples but still stands in points, as a bad file would have
        // it.
        for (int32_t k = 0; k < counts[i]; ++k) c.samples.push_back(1000.0 * i + k);
        s.channels.push_back(c);
    }
    s.channel_count = static_cast<int16_t>(counts.size());
    return s;
}

namespace {
// Set by _rdchannel; _rddata subtracts it from the record it gets to find the table index.
ChannelRecord* table_start = nullptr;

// Counts a reader call made while no opening is begun.
void CountCall(Script& s) {
    // Equal counts mean no opening is under way. Without the opening steps both stay 0, so each
    // call counts as outside.
    if (s.begins == s.ends) ++s.calls_outside;
}
}  // namespace

}  // namespace fake

extern "C" int32_t _rdheader(FileHeader* header, const char*, void*) {
    fake::Script& s = fake::script();
    fake::CountCall(s);
    if (s.header_fails) return 1;
    std::memset(header, 0, sizeof *header);
    // The memset above and the size less one keep the text zero-terminated even when it is cut.
    std::strncpy(header->date_text, s.date_text.c_str(), sizeof header->date_text - 1);
    std::strncpy(header->time_text, s.time_text.c_str(), sizeof header->time_text - 1);
    header->channel_count = s.channel_count;
    header->trigger_point = s.trigger_point;
    return 0;
}

extern "C" int32_t _rdchannel(const FileHeader* header, ChannelRecord* channels, const char*,
                              void*) {
    fake::Script& s = fake::script();
    fake::CountCall(s);
    fake::table_start = channels;
    if (s.table_fails) return 1;
    if (channels == nullptr) return 4;  // a table is allocated also for no channels
    // A negative count runs no round and still returns success.
    for (int32_t i = 0; i < header->channel_count; ++i) {
        ChannelRecord& r = channels[i];
        const fake::Channel& c = s.channels.at(static_cast<size_t>(i));
        std::strncpy(r.name, c.name.c_str(), sizeof r.name - 1);
        r.points = c.points;
        r.dt = c.dt;
    }
    return 0;
}

extern "C" int32_t _rddata(const FileHeader*, ChannelRecord* channel, double* dest, const char*,
                           int32_t start, int32_t count, void*) {
    fake::Script& s = fake::script();
    fake::CountCall(s);
    const int32_t index = static_cast<int32_t>(channel - fake::table_start);
    // Noted before the checks, so that refused and failing reads show up in the list too.
    s.reads.push_back(index);
    // Accepts only a read of the whole channel, from point 1, with this out_type.
    if (start != 1 || count != channel->points || channel->out_type != 7) return 2;
    if (index == s.failing_channel) {
        // A negative count would put the end of the range before dest.
        std::fill(dest, dest + std::max(count, 0), s.fill_on_failure);
        return 3;
    }
    const fake::Channel& c = s.channels.at(static_cast<size_t>(index));
    for (int32_t k = 0; k < count; ++k) {
        // With 5 points and 3 samples, the last two values read 3 and 4.
        dest[k] = static_cast<size_t>(k) < c.samples.size() ? c.samples[static_cast<size_t>(k)] : k;
    }
    return 0;
}
