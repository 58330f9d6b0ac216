// Damaged files never crash the library, never write past what the reported counts ask the
// caller to provide, and never report counts that disagree with each other: the shipped
// example with random bytes changed, fed through the exports with every buffer sized exactly
// from what get_kq_info reports and followed by canaries. Under the sanitizer build any other
// read or write out of bounds fails the test as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kq3/kq3_inspect.h"
#include "loadkq/loadkq.h"
#include "support/test_env.h"

namespace {

constexpr size_t kCanaries = 64;

// A caller's buffer of exactly `size` elements, followed by canaries; all of it starts as
// `fill`, so that both what a call left alone and what it wrote past the end can be seen.
template <typename T>
class Fenced {
  public:
    Fenced(size_t size, T fill) : size_(size), fill_(fill), all_(size + kCanaries, fill) {}
    T* data() { return all_.data(); }
    const T* data() const { return all_.data(); }
    T& operator[](size_t i) { return all_.at(i); }
    // Nothing at or after `from` has been written.
    bool UntouchedFrom(size_t from) const {
        for (size_t i = from; i < all_.size(); ++i) {
            if (std::memcmp(&all_[i], &fill_, sizeof(T)) != 0) return false;
        }
        return true;
    }
    bool CanariesIntact() const { return UntouchedFrom(size_); }
    bool Untouched() const { return UntouchedFrom(0); }
    size_t size() const { return size_; }

  private:
    size_t size_;
    T fill_;
    std::vector<T> all_;
};

constexpr double kUnwrittenValue = -123456.75;
constexpr int32_t kUnwrittenCount = -77;
constexpr char kUnwrittenChar = '#';

LoadResult UnwrittenResult(double* data, int32_t* points) {
    LoadResult result{};
    result.channel_count = kUnwrittenCount;
    result.max_points = kUnwrittenCount;
    result.dt = kUnwrittenValue;
    result.data = data;
    result.points = points;
    return result;
}

bool RecordUntouched(const LoadResult& result) {
    return result.channel_count == kUnwrittenCount && result.max_points == kUnwrittenCount &&
           std::memcmp(&result.dt, &kUnwrittenValue, sizeof(double)) == 0;
}

// What get_kq_info reported about the file, with the sizes a caller derives from it.
struct Counts {
    bool readable = false;
    int32_t channel_count = 0;
    int32_t names_length = 0;
    int32_t max_points = 0;
    std::vector<int32_t> points;
    size_t total_points = 0;
    size_t names_size() const {
        return std::max<size_t>(static_cast<size_t>(names_length + channel_count), 1);
    }
};

Counts CountsOf(const std::string& path) {
    Fenced<int32_t> points(32767, kUnwrittenCount);
    FileInfo info{};
    info.channel_count = kUnwrittenCount;
    info.points = points.data();
    Counts counts;
    const unsigned char ok = get_kq_info(&info, path.c_str());
    EXPECT_LE(ok, 1);
    if (ok != 1) {
        EXPECT_EQ(info.channel_count, kUnwrittenCount);
        EXPECT_TRUE(points.Untouched());
        return counts;
    }
    EXPECT_GE(info.channel_count, 0);
    EXPECT_LE(info.channel_count, 32767);
    EXPECT_GE(info.names_length, 0);
    EXPECT_TRUE(points.UntouchedFrom(static_cast<size_t>(std::max(info.channel_count, 0))));
    counts.readable = true;
    counts.channel_count = info.channel_count;
    counts.names_length = info.names_length;
    counts.max_points = info.max_points;
    int32_t largest = 0;
    for (int32_t i = 0; i < info.channel_count; ++i) {
        const int32_t p = points[static_cast<size_t>(i)];
        EXPECT_GE(p, 0) << "channel " << i;
        counts.points.push_back(p);
        counts.total_points += static_cast<size_t>(std::max(p, 0));
        largest = std::max(largest, p);
    }
    EXPECT_EQ(info.max_points, largest);
    return counts;
}

// The outcome of one loading call over all channels, for comparing the calls with each other.
struct WholeLoad {
    unsigned char ok = 0;
    std::vector<double> samples;  // the channels' samples, on success
};

void ExpectNames(const Fenced<char>& names, const Counts& counts, unsigned char ok) {
    if (ok != 1) {
        EXPECT_TRUE(names.Untouched());
        return;
    }
    EXPECT_TRUE(names.CanariesIntact());
    // The name list with its terminator fills the buffer exactly.
    const size_t length = static_cast<size_t>(counts.names_length) +
                          static_cast<size_t>(std::max(counts.channel_count - 1, 0));
    EXPECT_EQ(std::strlen(names.data()), length);
}

WholeLoad AllPlusTime(const std::string& path, const Counts& counts) {
    const size_t n = static_cast<size_t>(counts.channel_count);
    Fenced<double> data(counts.total_points + static_cast<size_t>(counts.max_points),
                        kUnwrittenValue);
    Fenced<int32_t> points(n, kUnwrittenCount);
    Fenced<char> names(counts.names_size(), kUnwrittenChar);
    LoadResult result = UnwrittenResult(data.data(), points.data());
    WholeLoad load;
    load.ok = LoadAllChnsPlusTimeChan(&result, names.data(), path.c_str());
    EXPECT_LE(load.ok, 1);
    EXPECT_TRUE(data.CanariesIntact());
    EXPECT_TRUE(points.CanariesIntact());
    ExpectNames(names, counts, load.ok);
    if (load.ok != 1) {
        EXPECT_TRUE(RecordUntouched(result));
        return load;
    }
    EXPECT_EQ(result.channel_count, counts.channel_count + 1);
    EXPECT_EQ(result.max_points, counts.max_points);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(points[i], counts.points[i]) << "channel " << i;
    load.samples.assign(data.data(), data.data() + counts.total_points);
    return load;
}

WholeLoad AllFlat(const std::string& path, const Counts& counts) {
    Fenced<double> data(counts.total_points, kUnwrittenValue);
    Fenced<char> names(counts.names_size(), kUnwrittenChar);
    LoadSummary summary{kUnwrittenCount, kUnwrittenCount, kUnwrittenValue};
    WholeLoad load;
    load.ok = LoadAllChns_1D(&summary, names.data(), path.c_str(), data.data());
    EXPECT_LE(load.ok, 1);
    EXPECT_TRUE(data.CanariesIntact());
    ExpectNames(names, counts, load.ok);
    if (load.ok != 1) {
        EXPECT_EQ(summary.channel_count, kUnwrittenCount);
        EXPECT_EQ(summary.max_points, kUnwrittenCount);
        return load;
    }
    EXPECT_EQ(summary.channel_count, counts.channel_count);
    EXPECT_EQ(summary.max_points, counts.max_points);
    load.samples.assign(data.data(), data.data() + counts.total_points);
    return load;
}

WholeLoad Range(const std::string& path, const Counts& counts) {
    const size_t n = static_cast<size_t>(counts.channel_count);
    Fenced<double> data(counts.total_points, kUnwrittenValue);
    Fenced<int32_t> points(n, kUnwrittenCount);
    Fenced<char> names(counts.names_size(), kUnwrittenChar);
    LoadResult result = UnwrittenResult(data.data(), points.data());
    WholeLoad load;
    load.ok = LoadSomeChns(&result, 0, counts.channel_count - 1, names.data(), path.c_str());
    EXPECT_LE(load.ok, 1);
    EXPECT_TRUE(data.CanariesIntact());
    EXPECT_TRUE(points.CanariesIntact());
    ExpectNames(names, counts, load.ok);
    if (load.ok != 1) {
        EXPECT_TRUE(RecordUntouched(result));
        return load;
    }
    EXPECT_EQ(result.channel_count, counts.channel_count);
    EXPECT_EQ(result.max_points, counts.max_points);
    load.samples.assign(data.data(), data.data() + counts.total_points);
    return load;
}

// Channels 0 and last by name, when their stored names can be asked for: without a comma and
// without white space at the ends. Sizes follow the channels that the names select.
void ByNames(const std::string& path, const Counts& counts) {
    kq3::FileDescription description;
    kq3::Inspect(path, &description, nullptr);
    if (description.channels.size() != counts.points.size() || counts.points.empty()) return;
    auto askable = [](const std::string& name) {
        const char* space = " \t\n\v\f\r";
        return !name.empty() && name.find(',') == std::string::npos &&
               std::strchr(space, name.front()) == nullptr &&
               std::strchr(space, name.back()) == nullptr;
    };
    std::vector<size_t> wanted;
    std::string list;
    for (const size_t c : {size_t{0}, counts.points.size() - 1}) {
        const std::string& name = description.channels[c].name;
        if (!askable(name)) continue;
        // The first channel of that name is the one delivered.
        size_t first = 0;
        while (description.channels[first].name != name) ++first;
        wanted.push_back(first);
        list += (list.empty() ? "" : ",") + name;
    }
    if (wanted.empty()) return;
    size_t total = 0;
    for (const size_t c : wanted) total += static_cast<size_t>(counts.points[c]);
    Fenced<double> data(total + static_cast<size_t>(counts.max_points), kUnwrittenValue);
    Fenced<int32_t> points(wanted.size(), kUnwrittenCount);
    LoadResult result = UnwrittenResult(data.data(), points.data());
    const unsigned char ok = LoadChnsByNamesPlusTimeChn(&result, list.c_str(), path.c_str());
    EXPECT_LE(ok, 1);
    EXPECT_TRUE(data.CanariesIntact());
    EXPECT_TRUE(points.CanariesIntact());
    if (ok != 1) {
        EXPECT_TRUE(RecordUntouched(result));
        return;
    }
    EXPECT_EQ(result.channel_count, static_cast<int32_t>(wanted.size()) + 1);
    for (size_t i = 0; i < wanted.size(); ++i) EXPECT_EQ(points[i], counts.points[wanted[i]]);
}

// Every loading call over a file that get_kq_info cannot read fails and writes nothing.
void ExpectUnreadable(const std::string& path) {
    Fenced<double> data(0, kUnwrittenValue);
    Fenced<int32_t> points(0, kUnwrittenCount);
    Fenced<char> names(0, kUnwrittenChar);
    LoadResult result = UnwrittenResult(data.data(), points.data());
    LoadSummary summary{kUnwrittenCount, kUnwrittenCount, kUnwrittenValue};
    EXPECT_EQ(LoadAllChnsPlusTimeChan(&result, names.data(), path.c_str()), 0);
    EXPECT_EQ(LoadAllChns_1D(&summary, names.data(), path.c_str(), data.data()), 0);
    EXPECT_EQ(LoadSomeChns(&result, 0, 0, names.data(), path.c_str()), 0);
    EXPECT_EQ(LoadChnsByNamesPlusTimeChn(&result, "A", path.c_str()), 0);
    EXPECT_TRUE(RecordUntouched(result));
    EXPECT_EQ(summary.channel_count, kUnwrittenCount);
    EXPECT_TRUE(data.Untouched());
    EXPECT_TRUE(points.Untouched());
    EXPECT_TRUE(names.Untouched());
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void LoadEverythingFrom(const std::string& path) {
    const Counts counts = CountsOf(path);
    if (!counts.readable) {
        ExpectUnreadable(path);
        return;
    }
    const WholeLoad with_time = AllPlusTime(path, counts);
    const WholeLoad flat = AllFlat(path, counts);
    const WholeLoad range = Range(path, counts);
    // The three read the same channels of the same file: one outcome, the same samples.
    EXPECT_EQ(flat.ok, with_time.ok);
    EXPECT_EQ(range.ok, with_time.ok);
    EXPECT_TRUE(SameBits(flat.samples, with_time.samples));
    EXPECT_TRUE(SameBits(range.samples, with_time.samples));
    ByNames(path, counts);
}

class MutationTest : public testenv::ScratchDirTest {};

TEST_F(MutationTest, DamagedExampleFilesAreHandledCleanly) {
    const std::string original = testenv::ReadAll(LOADKQ_EXAMPLE_FILE);
    ASSERT_GT(original.size(), 1000u);
    std::mt19937 random(20061214);
    // Most damage lands in the header and table, where the counts and offsets live.
    std::uniform_int_distribution<size_t> near_start(0,
                                                     std::min<size_t>(original.size(), 2048) - 1);
    std::uniform_int_distribution<size_t> anywhere(0, original.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> how_many(1, 8);
    const std::string path = Path("damaged.kq3");
    int loaded = 0;
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(std::string("round ").append(std::to_string(round)));
        std::string bytes = original;
        for (int k = how_many(random); k > 0; --k) {
            const size_t at = round % 4 == 3 ? anywhere(random) : near_start(random);
            bytes[at] = static_cast<char>(byte(random));
        }
        if (round % 10 == 9) bytes.resize(anywhere(random));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        LoadEverythingFrom(path);
        if (HasFailure()) break;  // one round's report is enough to go on
        (CountsOf(path).readable ? loaded : refused) += 1;
    }
    // The damage reaches both outcomes, so that both sets of assertions are exercised.
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

}  // namespace
