// The shared table of damaged files through the exports: a file the reader refuses gives the
// library's message, once per call, and 0, with the caller's record and names as they were;
// when a channel's samples cannot be read, the channels before it are delivered and nothing
// after its span is written; a buffer sized from the reported counts, however large, is never
// written past; a file the reader accepts loads with exactly the values and sample interval
// its bytes hold.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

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
// Of a buffer too large to fill, this many values at each end of a range are filled and
// checked.
constexpr size_t kWindow = size_t{1} << 16;

// A caller's sample buffer of exactly `size` values, then canaries, then a page that cannot be
// touched. It is reserved address space, which costs nothing until written, so that a buffer
// sized from a damaged table's counts (16 GiB for 2^31 - 1 points) can be handed over as a
// caller would; of such a buffer only windows are filled and checked.
class SampleBuffer {
  public:
    explicit SampleBuffer(size_t size) : size_(size) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t used = (size + kCanaries) * sizeof(double);
        bytes_ = (used + page - 1) / page * page + page;
        void* space = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (space == MAP_FAILED) return;
        values_ = static_cast<double*>(space);
        ::mprotect(static_cast<char*>(space) + bytes_ - page, page, PROT_NONE);
        Mark(0, size_);
        std::fill(values_ + size_, values_ + size_ + kCanaries, kUnwrittenValue);
    }
    ~SampleBuffer() {
        if (values_ != nullptr) ::munmap(values_, bytes_);
    }
    SampleBuffer(const SampleBuffer&) = delete;
    SampleBuffer& operator=(const SampleBuffer&) = delete;

    bool reserved() const { return values_ != nullptr; }
    double* data() { return values_; }
    const double* data() const { return values_; }

    // Fills [from, to) with kUnwrittenValue (its windows, when it is large).
    void Mark(size_t from, size_t to) {
        std::fill(values_ + from, values_ + std::min(to, from + kWindow), kUnwrittenValue);
        std::fill(values_ + std::max(from, to > kWindow ? to - kWindow : 0), values_ + to,
                  kUnwrittenValue);
    }

    // [from, to) holds kUnwrittenValue as Mark left it; the canaries after the exact size too.
    bool Unwritten(size_t from, size_t to) const {
        const auto unwritten = [this](size_t a, size_t b) {
            return std::all_of(values_ + a, values_ + b,
                               [](double v) { return v == kUnwrittenValue; });
        };
        return unwritten(from, std::min(to, from + kWindow)) &&
               unwritten(std::max(from, to > kWindow ? to - kWindow : 0), to) &&
               unwritten(size_, size_ + kCanaries);
    }

  private:
    size_t size_;
    size_t bytes_ = 0;
    double* values_ = nullptr;
};

// A caller's buffers for a load, sized exactly and followed by canaries.
struct Buffers {
    Buffers(size_t values, size_t channels, size_t names_size)
        : data(values),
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
        return data.Unwritten(values_size, values_size) &&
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
    // points[from ..] as they were given.
    bool PointsUntouchedFrom(size_t from) const {
        return std::all_of(points.begin() + static_cast<std::ptrdiff_t>(from), points.end(),
                           [](int32_t p) { return p == kUnwrittenCount; });
    }

    LoadResult result{};
    SampleBuffer data;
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
    bool fills_points;
};

const NamedLoad kLoads[] = {
    {"LoadChnsByNames", ByNames, false, true},
    {"LoadChnsByNamesPlusTimeChn", ByNamesWithTime, true, true},
    {"LoadAllChns", All, false, true},
    {"LoadAllChnsPlusTimeChan", AllWithTime, true, true},
    {"LoadAllChns_1D", Flat, false, false},
    {"LoadSomeChns", Range, false, false},
};

// values[0 .. n) are the sound file's samples of its first channels, in table order.
bool HoldsSoundChannels(const double* values, size_t channels) {
    size_t at = 0;
    for (size_t i = 0; i < channels; ++i) {
        const std::vector<double>& expected = malformed::Cases().channels[i].values;
        if (std::memcmp(values + at, expected.data(), expected.size() * sizeof(double)) != 0) {
            return false;
        }
        at += expected.size();
    }
    return true;
}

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

    // The channels before the first bad one are delivered, the bad one's span is left to the
    // library, and nothing after it is written: not the samples, not the counts, not the
    // record or the names.
    const size_t first_bad = static_cast<size_t>(c.bad_channels.at(0));
    size_t delivered = 0;
    for (size_t i = 0; i < first_bad; ++i) delivered += static_cast<size_t>(counts[i]);
    const size_t span_end = delivered + static_cast<size_t>(counts[first_bad]);
    const std::string message = malformed::WithPath(c.library, path);
    for (const NamedLoad& load : kLoads) {
        SCOPED_TRACE(load.name);
        const size_t values =
            total + (load.time_channel ? static_cast<size_t>(info.max_points) : 0);
        Buffers b(values, 3, names_size);
        if (!b.data.reserved()) {
            ADD_FAILURE() << "no address space for " << values << " values";
            continue;
        }
        b.data.Mark(span_end, values);
        const size_t lines = LogLines().size();
        const size_t boxes = recorder.boxes.size();
        EXPECT_EQ(load.load(b, path.c_str(), 3), 0);
        ExpectOneMessage(message, lines, boxes);
        EXPECT_TRUE(b.RecordUntouched());
        EXPECT_TRUE(b.NamesUntouched());
        EXPECT_TRUE(HoldsSoundChannels(b.data.data(), first_bad));
        EXPECT_TRUE(b.data.Unwritten(span_end, values));
        EXPECT_TRUE(b.CanariesIntact());
        if (load.fills_points) {
            for (size_t i = 0; i <= first_bad; ++i) EXPECT_EQ(b.points[i], counts[i]) << i;
            EXPECT_TRUE(b.PointsUntouchedFrom(first_bad + 1));
        } else {
            EXPECT_TRUE(b.PointsUntouchedFrom(0));
        }
    }
    // One channel at a time: exactly the bad ones fail, each with its own message and its
    // count in points[0]; the good ones deliver their samples.
    for (int32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(std::string("LoadIthChns ").append(std::to_string(i)));
        const size_t index = static_cast<size_t>(i);
        const size_t values = static_cast<size_t>(counts[index]);
        Buffers b(values, 1, 48);
        ASSERT_TRUE(b.data.reserved());
        const size_t lines = LogLines().size();
        const size_t boxes = recorder.boxes.size();
        const bool bad = std::count(c.bad_channels.begin(), c.bad_channels.end(), i) > 0;
        EXPECT_EQ(LoadIthChns(&b.result, i, b.names.data(), path.c_str()), bad ? 0 : 1);
        EXPECT_TRUE(b.CanariesIntact());
        EXPECT_EQ(b.points[0], counts[index]);
        const std::string& name = malformed::Cases().channels[index].name;
        if (bad) {
            ExpectOneMessage(std::string("Failed to load ").append(std::to_string(i)) +
                                 "th channel '" + name + "' data !",
                             lines, boxes);
            EXPECT_TRUE(b.RecordUntouched());
            EXPECT_TRUE(b.NamesUntouched());
        } else {
            EXPECT_EQ(LogLines().size(), lines);
            EXPECT_EQ(b.names.data(), name);
            const std::vector<double>& expected = malformed::Cases().channels[index].values;
            ASSERT_EQ(values, expected.size());
            EXPECT_EQ(std::memcmp(b.data.data(), expected.data(), values * sizeof(double)), 0);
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
