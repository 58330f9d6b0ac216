// The seven loading entry points on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "loadkq/loadkq.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

using testenv::FileOf;
using testenv::Write;

// Loads real files through the seven entry points and checks which parts of the caller's memory
// change, to what values, and which stay as they were. The fixture writes three standard files
// before each test; a test then fills a Buffers with markers, calls the library and compares.
// Samples of the selected channels lie end to end in one array, in some calls followed by a time
// channel, so a channel's offset is the sum of the counts before it. A failed call must return 0,
// write nothing and add one log line.
constexpr double kUnwritten = -12345.0;

// A caller's buffers, filled with markers so that what was not written shows.
struct Buffers {
    explicit Buffers(size_t values = 1024, size_t counts = 64)
        : data(values, kUnwritten), points(counts, -1) {
        // The record points into this object's own vectors, so a Buffers must not be copied, nor
        // its vectors resized, while the record is in use.
        result.data = data.data();
        result.points = points.data();
        result.channel_count = -1;
        result.max_points = -1;
        result.dt = -1.0;
        // The names are a full-length string of x, still terminated, so a call that leaves them
        // alone is recognised by names[0] being 'x'.
        std::memset(names, 'x', sizeof names - 1);
        names[sizeof names - 1] = '\0';
    }
    std::vector<double> data;
    std::vector<int32_t> points;
    LoadResult result{};
    char names[256];
};

// Sample k of channel i in FileOf is 1000 * i + k.
void ExpectChannelAt(const std::vector<double>& data, size_t at, int channel, int count) {
    // A fatal assertion in a helper leaves only the helper: the first wrong sample ends this
    // check, while the calling test goes on.
    for (int k = 0; k < count; ++k) {
        ASSERT_EQ(data[at + static_cast<size_t>(k)], 1000.0 * channel + k)
            << "channel " << channel << " sample " << k;
    }
}

class LoadTest : public testenv::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        // The counts differ within each file, so a wrong order or offset shows up as a wrong
        // sample value.
        Write(Path("abc.kq3"), FileOf({"A", "B", "C"}, {10, 20, 30}));
        Write(Path("long_short.kq3"), FileOf({"Long", "Short"}, {100, 50}));
        Write(Path("abcd.kq3"), FileOf({"A", "B", "C", "D"}, {4, 3, 2, 1}));
    }
    // This initializer runs when the fixture is constructed, before SetUp writes the file; it only
    // forms the path.
    const std::string abc = Path("abc.kq3");
};

TEST_F(LoadTest, ByNamesDeliversInListOrder) {
    Buffers b;
    // Blanks around the names are ignored and the list sets the order: C fills 0 to 29 and A fills
    // 30 to 39, although A comes first in the file.
    ASSERT_EQ(LoadChnsByNames(&b.result, " C , A ", abc.c_str()), 1);
    EXPECT_EQ(b.result.channel_count, 2);
    EXPECT_EQ(b.result.max_points, 30);
    EXPECT_EQ(b.result.dt, 0.5);  // the first channel's, whatever was selected
    EXPECT_EQ(b.points[0], 30);
    EXPECT_EQ(b.points[1], 10);
    EXPECT_EQ(b.points[2], -1);
    ExpectChannelAt(b.data, 0, 2, 30);
    ExpectChannelAt(b.data, 30, 0, 10);
    EXPECT_EQ(b.data[40], kUnwritten);
}

TEST_F(LoadTest, ByNamesWithTimeAppendsTheTimeChannel) {
    Buffers b;
    ASSERT_EQ(LoadChnsByNamesPlusTimeChn(&b.result, "Short", Path("long_short.kq3").c_str()), 1);
    EXPECT_EQ(b.result.channel_count, 2);
    // The maximum is taken over the whole file, not the selection: Long has 100 samples though
    // only Short, with 50, is loaded. The time channel has that full length and so fills 50 to
    // 149.
    EXPECT_EQ(b.result.max_points, 100);
    EXPECT_EQ(b.points[0], 50);
    EXPECT_EQ(b.points[1], -1);  // no count for the time channel
    ExpectChannelAt(b.data, 0, 1, 50);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(b.data[50 + i], i * 0.5);
    EXPECT_EQ(b.data[150], kUnwritten);
}

TEST_F(LoadTest, NothingMatchedStillWritesTheTimeChannel) {
    Buffers b;
    // An unmatched name is not a failure. With no samples before it, the time channel starts at
    // offset 0 and is the one channel counted.
    ASSERT_EQ(LoadChnsByNamesPlusTimeChn(&b.result, "nope", abc.c_str()), 1);
    EXPECT_EQ(b.result.channel_count, 1);
    EXPECT_EQ(b.data[0], 0.0);
    EXPECT_EQ(b.data[29], 29 * 0.5);
    EXPECT_EQ(b.data[30], kUnwritten);
    EXPECT_EQ(recorder.Count(1), 1u);
}

TEST_F(LoadTest, TimeChannelFollowsTheTriggerPoint) {
    struct Case {
        int trigger;
        std::vector<double> times;
    };
    // Time i is (i + 1 - trigger) * dt, because the trigger point counts from 1. With trigger 3
    // and dt 0.5 the first value is (0 + 1 - 3) * 0.5 = -1.0; trigger 0 puts time zero one step
    // before the first sample.
    const Case cases[] = {
        {1, {0, 0.5, 1.0, 1.5, 2.0}},
        {3, {-1.0, -0.5, 0, 0.5, 1.0}},
        {0, {0.5, 1.0, 1.5, 2.0, 2.5}},
    };
    for (const Case& c : cases) {
        kq3::FileData data = FileOf({"A", "B"}, {5, 2});
        data.trigger_point = c.trigger;
        Write(Path("t.kq3"), data);
        Buffers b;
        ASSERT_EQ(LoadAllChnsPlusTimeChan(&b.result, b.names, Path("t.kq3").c_str()), 1);
        EXPECT_EQ(b.result.channel_count, 3);
        EXPECT_STREQ(b.names, "A,B");
        // The two channels take 5 + 2 = 7 values, so the times are at 7 to 11. The time channel is
        // in the channel count but not in the names.
        const std::vector<double> times(b.data.begin() + 7, b.data.begin() + 12);
        EXPECT_EQ(times, c.times) << "trigger " << c.trigger;
        EXPECT_EQ(b.data[12], kUnwritten);
    }
}

TEST_F(LoadTest, TimeValuesAreComputedEachOnItsOwn) {
    // Adding dt a million times drifts; k * dt does not.
    kq3::FileData data = FileOf({"A"}, {0});
    data.channels[0].dt = 0.1;
    data.channels[0].samples.assign(1000000, 0.0);
    data.trigger_point = 7;
    Write(Path("m.kq3"), data);
    // One million samples and as many times fill this buffer exactly.
    Buffers b(2000000, 1);
    ASSERT_EQ(LoadAllChnsPlusTimeChan(&b.result, b.names, Path("m.kq3").c_str()), 1);
    // The comparison is exact, since a tolerance could hide a small accumulated error. Index 6 is
    // the trigger sample and gives (6 + 1 - 7) * 0.1 = 0.
    for (int i : {0, 6, 12345, 999999}) {
        EXPECT_EQ(b.data[1000000 + static_cast<size_t>(i)], static_cast<double>(i + 1 - 7) * 0.1);
    }
}

TEST_F(LoadTest, AllChannelsAndTheirNames) {
    Buffers b;
    ASSERT_EQ(LoadAllChns(&b.result, b.names, Path("long_short.kq3").c_str()), 1);
    EXPECT_EQ(b.result.channel_count, 2);
    EXPECT_EQ(b.result.max_points, 100);
    EXPECT_EQ(b.points[0], 100);
    EXPECT_EQ(b.points[1], 50);
    ExpectChannelAt(b.data, 0, 0, 100);
    ExpectChannelAt(b.data, 100, 1, 50);
    EXPECT_EQ(b.data[150], kUnwritten);
    EXPECT_STREQ(b.names, "Long,Short");
}

TEST_F(LoadTest, FlatLoadLeavesPointsAlone) {
    Buffers b;
    // The summary has no place for counts per channel, so the caller gets only the totals and the
    // flat samples.
    LoadSummary summary{-1, -1, -1.0};
    ASSERT_EQ(LoadAllChns_1D(&summary, b.names, abc.c_str(), b.data.data()), 1);
    EXPECT_EQ(summary.channel_count, 3);
    EXPECT_EQ(summary.max_points, 30);
    EXPECT_EQ(summary.dt, 0.5);
    ExpectChannelAt(b.data, 0, 0, 10);
    ExpectChannelAt(b.data, 10, 1, 20);
    ExpectChannelAt(b.data, 30, 2, 30);
    EXPECT_EQ(b.data[60], kUnwritten);
    EXPECT_STREQ(b.names, "A,B,C");
}

TEST_F(LoadTest, OneChannelByIndex) {
    Buffers b;
    ASSERT_EQ(LoadIthChns(&b.result, 0, b.names, abc.c_str()), 1);
    EXPECT_EQ(b.result.channel_count, 1);
    // This is again the longest channel of the file; the loaded channel's own count, 10, is in
    // points[0].
    EXPECT_EQ(b.result.max_points, 30);
    EXPECT_EQ(b.points[0], 10);
    EXPECT_EQ(b.points[1], -1);
    ExpectChannelAt(b.data, 0, 0, 10);
    EXPECT_EQ(b.data[10], kUnwritten);
    EXPECT_STREQ(b.names, "A");

    // The second load reuses the buffers and starts again at offset 0, replacing the earlier
    // samples and name.
    ASSERT_EQ(LoadIthChns(&b.result, 2, b.names, abc.c_str()), 1);
    ExpectChannelAt(b.data, 0, 2, 30);
    EXPECT_STREQ(b.names, "C");
}

TEST_F(LoadTest, RangeOfChannels) {
    Buffers b;
    // Both ends of the range are included: 1 to 3 loads B, C and D with 3, 2 and 1 samples, at
    // offsets 0, 3 and 5.
    ASSERT_EQ(LoadSomeChns(&b.result, 1, 3, b.names, Path("abcd.kq3").c_str()), 1);
    EXPECT_EQ(b.result.channel_count, 3);
    EXPECT_EQ(b.result.max_points, 4);
    EXPECT_STREQ(b.names, "B,C,D");
    ExpectChannelAt(b.data, 0, 1, 3);
    ExpectChannelAt(b.data, 3, 2, 2);
    ExpectChannelAt(b.data, 5, 3, 1);
    EXPECT_EQ(b.data[6], kUnwritten);
    EXPECT_EQ(b.points[0], -1);  // left alone

    ASSERT_EQ(LoadSomeChns(&b.result, 2, 2, b.names, abc.c_str()), 1);
    EXPECT_EQ(b.result.channel_count, 1);
    EXPECT_STREQ(b.names, "C");
    ExpectChannelAt(b.data, 0, 2, 30);

    Buffers empty;
    // A first index above the last is an empty range, which succeeds without a log line even
    // though 3 is itself outside a table of three channels.
    ASSERT_EQ(LoadSomeChns(&empty.result, 3, 1, empty.names, abc.c_str()), 1);
    EXPECT_EQ(empty.result.channel_count, 0);
    EXPECT_STREQ(empty.names, "");
    EXPECT_EQ(empty.data[0], kUnwritten);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(LoadTest, IndicesOutsideTheTableFailCleanly) {
    struct Case {
        int first, last;  // last == -9: LoadIthChns(first)
        int reported;
    };
    // The message names the first index of the range that is outside the table: 0 to 3 reports 3,
    // while 5 to 9 reports 5.
    const Case cases[] = {{-1, -9, -1}, {3, -9, 3}, {-2, 1, -2}, {0, 3, 3}, {5, 9, 5}};
    for (const Case& c : cases) {
        Buffers b;
        // The log grows from case to case, so each case checks for exactly one line more than
        // before.
        std::vector<std::string> before = LogLines();
        const unsigned char ok =
            c.last == -9 ? LoadIthChns(&b.result, c.first, b.names, abc.c_str())
                         : LoadSomeChns(&b.result, c.first, c.last, b.names, abc.c_str());
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(b.result.channel_count, -1);
        EXPECT_EQ(b.points[0], -1);
        EXPECT_EQ(b.data[0], kUnwritten);
        EXPECT_EQ(b.names[0], 'x');
        std::vector<std::string> lines = LogLines();
        ASSERT_EQ(lines.size(), before.size() + 1);
        EXPECT_EQ(lines.back(), std::string("Channel index ").append(std::to_string(c.reported)) +
                                    " is out of range for file " + abc + " (3 channels) !");
    }
}

TEST_F(LoadTest, FailedOpeningLeavesRecordAndBuffersUntouched) {
    Buffers b;
    const std::string missing = Path("missing.kq3");
    EXPECT_EQ(LoadChnsByNames(&b.result, "A", missing.c_str()), 0);
    EXPECT_EQ(LoadChnsByNamesPlusTimeChn(&b.result, "A", missing.c_str()), 0);
    EXPECT_EQ(LoadAllChns(&b.result, b.names, missing.c_str()), 0);
    EXPECT_EQ(LoadAllChnsPlusTimeChan(&b.result, b.names, missing.c_str()), 0);
    LoadSummary summary{-1, -1, -1.0};
    EXPECT_EQ(LoadAllChns_1D(&summary, b.names, missing.c_str(), b.data.data()), 0);
    EXPECT_EQ(LoadIthChns(&b.result, 0, b.names, missing.c_str()), 0);
    EXPECT_EQ(LoadSomeChns(&b.result, 0, 0, b.names, missing.c_str()), 0);
    EXPECT_EQ(b.result.channel_count, -1);
    EXPECT_EQ(summary.channel_count, -1);
    EXPECT_EQ(b.data[0], kUnwritten);
    EXPECT_EQ(b.points[0], -1);
    EXPECT_EQ(b.names[0], 'x');
    // Seven calls, one for each entry point, leave one line each.
    EXPECT_EQ(LogLines().size(), 7u);
    EXPECT_EQ(recorder.Count(0), 7u);
}

TEST_F(LoadTest, AFileWithoutChannelsReportsNothingOfAnEarlierFile) {
    Write(Path("empty.kq3"), FileOf({}, {}));
    Buffers first;
    // A successful load comes first, so that any maximum, dt or names kept inside the library
    // would turn up in the next result.
    ASSERT_EQ(LoadAllChns(&first.result, first.names, abc.c_str()), 1);
    Buffers b;
    ASSERT_EQ(LoadAllChnsPlusTimeChan(&b.result, b.names, Path("empty.kq3").c_str()), 1);
    // The one channel counted is the time channel, which has no samples because the longest
    // channel has length 0.
    EXPECT_EQ(b.result.channel_count, 1);
    EXPECT_EQ(b.result.max_points, 0);
    EXPECT_EQ(b.result.dt, 0.0);
    EXPECT_STREQ(b.names, "");
    EXPECT_EQ(b.data[0], kUnwritten);
}

TEST_F(LoadTest, ConcurrentLoadsMatchSequentialOnes) {
    std::vector<std::string> paths;
    for (int f = 0; f < 6; ++f) {
        std::vector<std::string> names;
        std::vector<int> counts;
        for (int c = 0; c <= f; ++c) {
            names.push_back(std::string("ch").append(std::to_string(c)));
            // Every file gets its own channel count and lengths, so data mixed up between threads
            // cannot match. The largest needs 2325 samples and 390 times, which fits the 4096
            // values below.
            counts.push_back(200 + 37 * f + c);
        }
        paths.push_back(Path(std::string("c").append(std::to_string(f)) + ".kq3"));
        Write(paths.back(), FileOf(names, counts));
    }
    auto load = [](const std::string& path, std::vector<double>& data, std::string& names) {
        Buffers b(4096, 16);
        EXPECT_EQ(LoadAllChnsPlusTimeChan(&b.result, b.names, path.c_str()), 1);
        // The whole buffer is copied, markers included, so a write past the loaded data also
        // breaks the comparison.
        data = b.data;
        names = b.names;
    };
    // The vectors get their full size before any thread starts: each thread writes through
    // references to its own elements, which must not move.
    std::vector<std::vector<double>> sequential(paths.size()), concurrent(paths.size());
    std::vector<std::string> seq_names(paths.size()), con_names(paths.size());
    for (size_t f = 0; f < paths.size(); ++f) load(paths[f], sequential[f], seq_names[f]);
    for (int round = 0; round < 5; ++round) {
        std::vector<std::thread> threads;
        for (size_t f = 0; f < paths.size(); ++f) {
            // Thread arguments are copied unless wrapped, so without std::ref the results would
            // not reach these vectors.
            threads.emplace_back(load, std::cref(paths[f]), std::ref(concurrent[f]),
                                 std::ref(con_names[f]));
        }
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(concurrent, sequential);
        EXPECT_EQ(con_names, seq_names);
    }
}

}  // namespace
