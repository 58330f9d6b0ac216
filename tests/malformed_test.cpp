// The shared table of damaged files through the exports: a file the reader refuses gives the
// library's message, once per call, and 0, with the caller's record and names as they were; a
// buffer sized from the reported counts is never written past; a file the reader accepts loads
// with exactly the values and sample interval its bytes hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "kq3/kq3_parse.h"
#include "kq3/kq3_samples.h"
#include "kq3/memory_byte_source.h"
#include "loadkq/loadkq.h"
#include "support/malformed_cases.h"
#include "support/test_env.h"

namespace {

using malformed::FailsAt;

constexpr size_t kCanaries = 16;
constexpr double kUnwrittenValue = -123456.75;
constexpr int32_t kUnwrittenCount = -77;
// A caller cannot provide more than this; a case that claims more is not loaded.
constexpr size_t kMostValues = size_t{1} << 22;

// A caller's buffers for a load, sized exactly and followed by canaries.
struct Buffers {
    Buffers(size_t values, size_t channels, size_t names_size)
        : data(values + kCanaries, kUnwrittenValue),
          points(channels + kCanaries, kUnwrittenCount),
          names(names_size + kCanaries, '#'),
          values_size(values),
          channels_size(channels),
          names_size(names_size) {
        result.channel_count = kUnwrittenCount;
        result.max_points = kUnwrittenCount;
        result.dt = kUnwrittenValue;
        result.data = data.data();
        result.points = points.data();
    }
    bool CanariesIntact() const {
        return std::all_of(data.begin() + static_cast<std::ptrdiff_t>(values_size), data.end(),
                           [](double v) { return v == kUnwrittenValue; }) &&
               std::all_of(points.begin() + static_cast<std::ptrdiff_t>(channels_size),
                           points.end(), [](int32_t p) { return p == kUnwrittenCount; }) &&
               std::all_of(names.begin() + static_cast<std::ptrdiff_t>(names_size), names.end(),
                           [](char c) { return c == '#'; });
    }
    bool NamesUntouched() const {
        return std::all_of(names.begin(), names.end(), [](char c) { return c == '#'; });
    }
    bool RecordUntouched() const {
        return result.channel_count == kUnwrittenCount && result.max_points == kUnwrittenCount &&
               std::memcmp(&result.dt, &kUnwrittenValue, sizeof(double)) == 0;
    }

    LoadResult result{};
    std::vector<double> data;
    std::vector<int32_t> points;
    std::vector<char> names;
    size_t values_size, channels_size, names_size;
};

// Every loading call, with its name; `b` is sized by the caller for the whole file.
using Load = unsigned char (*)(Buffers& b, const char* path, int32_t channels);

unsigned char ByNames(Buffers& b, const char* path, int32_t) {
    return LoadChnsByNames(&b.result, "Alpha,Beta,Gamma", path);
}
unsigned char ByNamesWithTime(Buffers& b, const char* path, int32_t) {
    return LoadChnsByNamesPlusTimeChn(&b.result, "Alpha,Beta,Gamma", path);
}
unsigned char All(Buffers& b, const char* path, int32_t) {
    return LoadAllChns(&b.result, b.names.data(), path);
}
unsigned char AllWithTime(Buffers& b, const char* path, int32_t) {
    return LoadAllChnsPlusTimeChan(&b.result, b.names.data(), path);
}
unsigned char Flat(Buffers& b, const char* path, int32_t) {
    LoadSummary summary{kUnwrittenCount, kUnwrittenCount, kUnwrittenValue};
    const unsigned char ok = LoadAllChns_1D(&summary, b.names.data(), path, b.data.data());
    // Reported through the record so that the checks below serve every call alike.
    if (ok == 1) {
        b.result.channel_count = summary.channel_count;
        b.result.max_points = summary.max_points;
        b.result.dt = summary.dt;
    } else if (summary.channel_count != kUnwrittenCount || summary.max_points != kUnwrittenCount) {
        b.result.channel_count = 0;  // written on failure: fails RecordUntouched
    }
    return ok;
}
unsigned char Range(Buffers& b, const char* path, int32_t channels) {
    return LoadSomeChns(&b.result, 0, channels - 1, b.names.data(), path);
}

struct NamedLoad {
    const char* name;
    Load load;
    bool time_channel;
};

const NamedLoad kLoads[] = {
    {"LoadChnsByNames", ByNames, false}, {"LoadChnsByNamesPlusTimeChn", ByNamesWithTime, true},
    {"LoadAllChns", All, false},         {"LoadAllChnsPlusTimeChan", AllWithTime, true},
    {"LoadAllChns_1D", Flat, false},     {"LoadSomeChns", Range, false},
};

class MalformedFile : public testenv::ScratchDirTest {
  protected:
    // The line the last call added to the log and the box it showed, which must be the
    // message and nothing else.
    void ExpectOneMessage(const std::string& expected, size_t lines_before, size_t boxes_before) {
        const std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), lines_before + 1);
        EXPECT_EQ(lines.back(), expected);
        ASSERT_EQ(recorder.boxes.size(), boxes_before + 1);
        EXPECT_EQ(recorder.boxes.back().text, expected + "\n");
    }

    void RefusedAtOpening(const malformed::Case& c, const std::string& path);
    void RefusedAtData(const malformed::Case& c, const std::string& path);
    void Accepted(const malformed::Case& c, const std::string& path);
};

void MalformedFile::RefusedAtOpening(const malformed::Case& c, const std::string& path) {
    const std::string message = malformed::WithPath(c.library, path);
    std::vector<int32_t> counts(8, kUnwrittenCount);
    FileInfo info{};
    info.channel_count = kUnwrittenCount;
    info.points = counts.data();
    size_t lines = LogLines().size();
    size_t boxes = recorder.boxes.size();
    EXPECT_EQ(get_kq_info(&info, path.c_str()), 0);
    ExpectOneMessage(message, lines, boxes);
    EXPECT_EQ(info.channel_count, kUnwrittenCount);
    EXPECT_EQ(counts, std::vector<int32_t>(8, kUnwrittenCount));

    // The two that hand back a list hand back an empty one.
    FileSummary summary{kUnwrittenCount, kUnwrittenCount, kUnwrittenCount};
    char names[8] = "#######";
    lines = LogLines().size();
    boxes = recorder.boxes.size();
    getKqInfo(&summary, names, path.c_str());
    ExpectOneMessage(message, lines, boxes);
    EXPECT_EQ(summary.channel_count, kUnwrittenCount);
    EXPECT_STREQ(names, "");
    std::strcpy(names, "#######");
    lines = LogLines().size();
    boxes = recorder.boxes.size();
    getAllChnNames(names, path.c_str());
    ExpectOneMessage(message, lines, boxes);
    EXPECT_STREQ(names, "");

    for (const NamedLoad& load : kLoads) {
        SCOPED_TRACE(load.name);
        Buffers b(0, 0, 0);
        lines = LogLines().size();
        boxes = recorder.boxes.size();
        EXPECT_EQ(load.load(b, path.c_str(), 3), 0);
        ExpectOneMessage(message, lines, boxes);
        EXPECT_TRUE(b.RecordUntouched());
        EXPECT_TRUE(b.NamesUntouched());
        EXPECT_TRUE(b.CanariesIntact());
    }
    Buffers b(0, 0, 0);
    lines = LogLines().size();
    boxes = recorder.boxes.size();
    EXPECT_EQ(LoadIthChns(&b.result, 0, b.names.data(), path.c_str()), 0);
    ExpectOneMessage(message, lines, boxes);
    EXPECT_TRUE(b.RecordUntouched() && b.NamesUntouched() && b.CanariesIntact());
}

void MalformedFile::RefusedAtData(const malformed::Case& c, const std::string& path) {
    std::vector<int32_t> counts(8, kUnwrittenCount);
    FileInfo info{};
    info.points = counts.data();
    ASSERT_EQ(get_kq_info(&info, path.c_str()), 1);
    ASSERT_EQ(info.channel_count, 3);
    size_t total = 0;
    for (int i = 0; i < 3; ++i) total += static_cast<size_t>(counts[static_cast<size_t>(i)]);
    const size_t names_size = static_cast<size_t>(info.names_length + info.channel_count);
    EXPECT_TRUE(LogLines().empty());

    const std::string message = malformed::WithPath(c.library, path);
    for (const NamedLoad& load : kLoads) {
        SCOPED_TRACE(load.name);
        const size_t values =
            total + (load.time_channel ? static_cast<size_t>(info.max_points) : 0);
        if (values > kMostValues) continue;
        Buffers b(values, 3, names_size);
        const size_t lines = LogLines().size();
        const size_t boxes = recorder.boxes.size();
        EXPECT_EQ(load.load(b, path.c_str(), 3), 0);
        ExpectOneMessage(message, lines, boxes);
        EXPECT_TRUE(b.RecordUntouched());
        EXPECT_TRUE(b.NamesUntouched());
        EXPECT_TRUE(b.CanariesIntact());
    }
    // One channel at a time: exactly the bad ones fail, each with its own message.
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("LoadIthChns " + std::to_string(i));
        const size_t values = static_cast<size_t>(counts[static_cast<size_t>(i)]);
        if (values > kMostValues) continue;
        Buffers b(values, 1, 48);
        const size_t lines = LogLines().size();
        const size_t boxes = recorder.boxes.size();
        const bool bad = std::count(c.bad_channels.begin(), c.bad_channels.end(), i) > 0;
        EXPECT_EQ(LoadIthChns(&b.result, i, b.names.data(), path.c_str()), bad ? 0 : 1);
        EXPECT_TRUE(b.CanariesIntact());
        if (bad) {
            const char* names[] = {"Alpha", "Beta", "Gamma"};
            ExpectOneMessage(
                "Failed to load " + std::to_string(i) + "th channel '" + names[i] + "' data !",
                lines, boxes);
            EXPECT_TRUE(b.RecordUntouched());
            EXPECT_TRUE(b.NamesUntouched());
        } else {
            EXPECT_EQ(LogLines().size(), lines);
        }
    }
}

void MalformedFile::Accepted(const malformed::Case& c, const std::string& path) {
    EXPECT_EQ(c.library, "");
    // What the bytes hold, parsed from memory.
    const kq3::MemoryByteSource source(c.bytes.data(), c.bytes.size());
    kq3::HeaderInfo header;
    std::vector<kq3::ChannelInfo> channels;
    ASSERT_TRUE(kq3::ParseHeader(source, &header, nullptr));
    ASSERT_TRUE(kq3::ParseChannelTable(source, header, &channels, nullptr));
    std::vector<double> expected;
    for (const kq3::ChannelInfo& channel : channels) {
        std::vector<double> values(static_cast<size_t>(channel.points));
        ASSERT_TRUE(kq3::ReadChannelSamples(source, channel, values.data()));
        expected.insert(expected.end(), values.begin(), values.end());
    }
    for (const NamedLoad& load : kLoads) {
        SCOPED_TRACE(load.name);
        int32_t max_points = 0;
        for (const kq3::ChannelInfo& channel : channels)
            max_points = std::max(max_points, channel.points);
        Buffers b(expected.size() + (load.time_channel ? static_cast<size_t>(max_points) : 0), 3,
                  64);
        ASSERT_EQ(load.load(b, path.c_str(), 3), 1);
        EXPECT_TRUE(b.CanariesIntact());
        EXPECT_EQ(std::memcmp(&b.result.dt, &channels[0].dt, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(b.data.data(), expected.data(), expected.size() * sizeof(double)), 0);
    }
    EXPECT_TRUE(LogLines().empty());
    EXPECT_TRUE(recorder.boxes.empty());
}

TEST_F(MalformedFile, EveryCaseGivesTheMessageOrTheValuesTheBytesHold) {
    const std::string path = Path("broken.kq3");
    ASSERT_FALSE(malformed::Cases().cases.empty());
    for (const malformed::Case& c : malformed::Cases().cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
        std::remove("recod.log");
        recorder.boxes.clear();
        switch (c.fails_at) {
            case FailsAt::kHeader:
            case FailsAt::kTable:
                RefusedAtOpening(c, path);
                break;
            case FailsAt::kData:
                RefusedAtData(c, path);
                break;
            case FailsAt::kNothing:
                Accepted(c, path);
                break;
        }
    }
}

}  // namespace
