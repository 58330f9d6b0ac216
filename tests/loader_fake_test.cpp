// The loader over a scripted reader: failures and values that no valid file can give.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "support/failing_new.h"
#include "support/fake_reader.h"
#include "support/test_env.h"

namespace {

// Runs the loader on a reader that follows one shared script, so that header, table and sample
// reads can fail or give negative counts on demand. A test sets the script, calls an export and
// then checks the return value, the caller's buffers, the log and the script's record of reads.
// The script, the log file and the switch for failing allocations outlive a single call, so loops
// that check case by case reset what they compare, and the fixture sets the script before each
// test and clears the switch after it.
constexpr double kUnwritten = -12345.0;
const char* const kPath = "scripted.kq3";

struct Buffers {
    // Counts are marked with -77 rather than -1, because -1 is a count that the script really
    // delivers in one of the tests.
    Buffers() : data(512, kUnwritten), points(16, -77) {
        result.data = data.data();
        result.points = points.data();
        result.channel_count = -1;
        result.max_points = -1;
        std::strcpy(names, "untouched");
    }
    std::vector<double> data;
    std::vector<int32_t> points;
    LoadResult result{};
    char names[64];
};

class FakeReaderTest : public testenv::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        fake::script() = fake::ScriptOfCounts({4, 3, 5, 2});
    }
    void TearDown() override {
        // Allocation must work again before the base class cleans up and the next test starts,
        // even if a test ended while failures were switched on.
        failing_new::FailFrom(0);
        ScratchDirTest::TearDown();
    }
};

TEST_F(FakeReaderTest, TableFailuresAreReportedAsSuch) {
    const std::string table = std::string("Failed to read file ") + kPath + " channels' info !";
    const std::string header = std::string("Failed to read file ") + kPath + " header !";
    struct Case {
        bool header_fails, table_fails;
        int16_t count;
        std::string message;
    };
    const Case cases[] = {
        {true, false, 4, header},
        {false, true, 4, table},
        {false, false, -3, table},  // a negative count cannot size a table
    };
    for (const Case& c : cases) {
        fake::script().header_fails = c.header_fails;
        fake::script().table_fails = c.table_fails;
        fake::script().channel_count = c.count;
        // The log is removed for each case, so the two lines expected below come from this case's
        // two calls alone.
        std::remove("recod.log");
        char names[16] = "untouched";
        getAllChnNames(names, kPath);
        // On failure the name list is emptied, unlike in the loading calls, which leave the
        // caller's names as they were. The info record keeps its marker 99.
        EXPECT_STREQ(names, "");
        FileInfo info{};
        info.channel_count = 99;
        EXPECT_EQ(get_kq_info(&info, kPath), 0);
        EXPECT_EQ(info.channel_count, 99);
        EXPECT_EQ(LogLines(), std::vector<std::string>(2, c.message));
    }
}

// Each step that walks the selection, failing on the channel at table index 2.
TEST_F(FakeReaderTest, AFailedReadFailsEveryWalkingStep) {
    const std::string message = "Failed to load 2th channel 'C2' data !";
    struct Step {
        const char* name;
        unsigned char (*run)(Buffers&);
    };
    // Every selection has a channel before index 2 and one after it, so each step must get past a
    // good read, stop at the bad one and leave C3 unread.
    const Step steps[] = {
        {"ByNames", [](Buffers& b) { return LoadChnsByNames(&b.result, "C1,C2,C3", kPath); }},
        {"ByNamesPlusTime",
         [](Buffers& b) { return LoadChnsByNamesPlusTimeChn(&b.result, "C1,C2,C3", kPath); }},
        {"All", [](Buffers& b) { return LoadAllChns(&b.result, b.names, kPath); }},
        {"AllPlusTime",
         [](Buffers& b) { return LoadAllChnsPlusTimeChan(&b.result, b.names, kPath); }},
        {"Flat",
         [](Buffers& b) {
             LoadSummary summary{-1, -1, -1.0};
             const unsigned char ok = LoadAllChns_1D(&summary, b.names, kPath, b.data.data());
             // The summary's count is copied into the record so that the checks shared by all
             // steps cover the flat load too.
             b.result.channel_count = summary.channel_count;
             return ok;
         }},
        {"Range", [](Buffers& b) { return LoadSomeChns(&b.result, 1, 3, b.names, kPath); }},
    };
    for (const Step& step : steps) {
        fake::script().failing_channel = 2;
        // Reads and log lines pile up across calls; both are cleared so that each step is judged
        // alone.
        fake::script().reads.clear();
        std::remove("recod.log");
        Buffers b;
        EXPECT_EQ(step.run(b), 0) << step.name;
        EXPECT_EQ(b.result.channel_count, -1) << step.name;
        EXPECT_EQ(b.result.max_points, -1) << step.name;
        EXPECT_STREQ(b.names, "untouched") << step.name;
        EXPECT_EQ(LogLines(), std::vector<std::string>{message}) << step.name;
        // Nothing is read after the failed channel.
        ASSERT_FALSE(fake::script().reads.empty());
        EXPECT_EQ(fake::script().reads.back(), 2) << step.name;
    }
}

// The flat read reads each channel straight into the caller's buffer, like the other loads:
// the failed channel's span holds whatever the reader left there, and nothing follows it.
TEST_F(FakeReaderTest, FlatReadStopsAtTheFailedChannelInTheCallersBuffer) {
    fake::script().failing_channel = 1;
    fake::script().fill_on_failure = -3.5;
    Buffers b;
    LoadSummary summary{-1, -1, -1.0};
    EXPECT_EQ(LoadAllChns_1D(&summary, b.names, kPath, b.data.data()), 0);
    EXPECT_EQ(summary.channel_count, -1);
    // Channel 0 has 4 samples at 0 to 3 and channel 1 has 3 at 4 to 6, so index 7 is where channel
    // 2 would have begun.
    EXPECT_EQ(b.data[3], 3.0);   // channel 0 landed
    EXPECT_EQ(b.data[4], -3.5);  // the reader wrote the failed channel in place
    EXPECT_EQ(b.data[7], kUnwritten);
    EXPECT_EQ(fake::script().reads.back(), 1);
}

TEST_F(FakeReaderTest, FailedSingleReadKeepsCountButHandsBackNoName) {
    fake::script().failing_channel = 2;
    Buffers b;
    EXPECT_EQ(LoadIthChns(&b.result, 2, b.names, kPath), 0);
    // The count is stored before the samples are read, so it remains after the failure; the
    // channel count and the name are written only on success.
    EXPECT_EQ(b.points[0], 5);
    EXPECT_EQ(b.result.channel_count, -1);
    EXPECT_STREQ(b.names, "untouched");
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Failed to load 2th channel 'C2' data !"});
    EXPECT_EQ(recorder.Count(0), 1u);
}

// A channel with a negative count is skipped with the window message in every step.
TEST_F(FakeReaderTest, NegativePointCountIsSkippedEverywhere) {
    fake::script().channels[1].points = -1;
    const std::string window = "Selected start point =0, is bigger than max-channel-points=-1";

    Buffers b;
    ASSERT_EQ(LoadAllChns(&b.result, b.names, kPath), 1);
    // The negative count is passed on to the caller as it stands, but it does not move the offset
    // of the next channel.
    EXPECT_EQ(b.points[1], -1);
    EXPECT_EQ(b.data[4], 2000.0);  // channel 2 follows channel 0 with no gap
    EXPECT_EQ(b.result.max_points, 5);

    Buffers flat;
    LoadSummary summary{};
    ASSERT_EQ(LoadAllChns_1D(&summary, flat.names, kPath, flat.data.data()), 1);
    EXPECT_EQ(flat.data[4], 2000.0);

    Buffers named;
    ASSERT_EQ(LoadSomeChns(&named.result, 0, 2, named.names, kPath), 1);
    EXPECT_EQ(named.data[4], 2000.0);
    EXPECT_STREQ(named.names, "C0,C1,C2");

    Buffers one;
    // Skipping the only selected channel still counts as success: the name and count are
    // delivered, with no samples.
    ASSERT_EQ(LoadIthChns(&one.result, 1, one.names, kPath), 1);
    EXPECT_EQ(one.points[0], -1);
    EXPECT_EQ(one.data[0], kUnwritten);
    EXPECT_STREQ(one.names, "C1");

    // Four loads met the channel and each logged it once. The loop then shows that the reader was
    // never asked for its samples.
    EXPECT_EQ(LogLines(), std::vector<std::string>(4, window));
    for (int32_t index : fake::script().reads) EXPECT_NE(index, 1);
}

TEST_F(FakeReaderTest, AllocationFailuresAreReportedNotThrown) {
    // 12000 channels: the channel table is the allocation that fails.
    fake::script() = fake::ScriptOfCounts(std::vector<int>(12000, 1));
    const std::string message = std::string("Out of memory while reading file ") + kPath + " !";
    Buffers b;
    // Refilling to a larger size can move the storage, so b.result.data may no longer be valid;
    // the flat load below is given the vector's current pointer instead.
    b.data.assign(13000, kUnwritten);
    LoadSummary summary{-1, -1, -1.0};
    // Eight bytes a name are enough: the longest, C11999, takes seven with its separator.
    std::vector<char> names(12000 * 8);
    std::strcpy(names.data(), "untouched");
    failing_new::FailFrom(1 << 20);
    EXPECT_EQ(LoadAllChns_1D(&summary, names.data(), kPath, b.data.data()), 0);
    // Failures are switched off before the checks, which allocate strings and vectors themselves.
    failing_new::FailFrom(0);
    EXPECT_EQ(summary.channel_count, -1);
    EXPECT_STREQ(names.data(), "untouched");
    EXPECT_EQ(LogLines(), std::vector<std::string>{message});

    // The library goes on working afterwards.
    EXPECT_EQ(LoadAllChns_1D(&summary, names.data(), kPath, b.data.data()), 1);
    EXPECT_EQ(summary.channel_count, 12000);
}

// test1 reads whatever file the scripted reader plays; ASan watches its buffers.
TEST_F(FakeReaderTest, SelfTestLoadsChannelsOneToTenOfWhatIsThere) {
    struct Case {
        int channels;
        std::vector<int32_t> reads;
    };
    // The self test asks for indices 1 to 10 and stops at the end of the table: 3 channels give
    // reads 1 and 2, while 1 or 0 channels give none.
    const Case cases[] = {
        {11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {1500, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},  // more counts than a fixed buffer of 1000
        {3, {1, 2}},
        {1, {}},
        {0, {}},
    };
    for (const Case& c : cases) {
        fake::script() =
            fake::ScriptOfCounts(std::vector<int32_t>(static_cast<size_t>(c.channels), 100));
        // The last channel is longer than the others, so room measured by the first channel's 100
        // points would not hold it. An empty table has no last element, hence the condition.
        if (c.channels > 0) fake::script().channels.back().points = 300;
        test1();
        EXPECT_EQ(fake::script().reads, c.reads) << c.channels << " channels";
    }
    EXPECT_TRUE(LogLines().empty());

    // This goes on with the script of the last case, so its reads are cleared before the header
    // failure is tried.
    fake::script().header_fails = true;
    fake::script().reads.clear();
    test1();
    EXPECT_TRUE(fake::script().reads.empty());
    EXPECT_EQ(LogLines().size(), 1u);
}

// With the reader's opening steps each export begins one opening and ends it, whatever fails,
// and makes every reader call inside it; without them the loader calls the three calls alone.
// The reads are the same either way (this file runs in both programs).
TEST_F(FakeReaderTest, EveryExportEndsTheOpeningItBegan) {
    const std::function<void()> exports[] = {
        [] {
            Buffers b;
            LoadChnsByNames(&b.result, "C1,C0", kPath);
        },
        [] {
            Buffers b;
            LoadAllChnsPlusTimeChan(&b.result, b.names, kPath);
        },
        [] {
            Buffers b;
            LoadSummary summary{};
            LoadAllChns_1D(&summary, b.names, kPath, b.data.data());
        },
        [] {
            Buffers b;
            LoadIthChns(&b.result, 3, b.names, kPath);
        },
        [] {
            Buffers b;
            // The script has four channels, so this fails on the index after the file was opened
            // and before any samples are read.
            LoadSomeChns(&b.result, 0, 9, b.names, kPath);  // out of range
        },
        [] {
            std::vector<int32_t> points(8);
            FileInfo info{};
            info.points = points.data();
            get_kq_info(&info, kPath);
        },
        [] {
            char names[64];
            getAllChnNames(names, kPath);
        },
    };
    struct Failure {
        bool header, table;
        int32_t channel;
    };
    // The four rows are no failure, a header failure, a table failure and a failed read of channel
    // 0; -1 matches no channel.
    const Failure failures[] = {
        {false, false, -1}, {true, false, -1}, {false, true, -1}, {false, false, 0}};
    int runs = 0;
    for (const Failure& f : failures) {
        for (const auto& run : exports) {
            // Only the failure settings change between runs. The counters and reads are left to
            // add up over all 4 * 7 = 28 runs.
            fake::script().header_fails = f.header;
            fake::script().table_fails = f.table;
            fake::script().failing_channel = f.channel;
            run();
            ++runs;
        }
    }
    const fake::Script& s = fake::script();
    EXPECT_EQ(s.begins, fake::HasOpeningSteps() ? runs : 0);
    EXPECT_EQ(s.ends, s.begins);
    // Without opening steps every reader call counts as outside, so the number must then be above
    // zero; with them it must be zero.
    EXPECT_EQ(s.calls_outside == 0, fake::HasOpeningSteps());
    // The first eleven reads belong to the round without failures: 1, 0 by name, 0 to 3 twice,
    // then 3. Header and table failures add none. With channel 0 failing, the loads read 1, 0,
    // then 0, then 0, then 3.
    EXPECT_EQ(s.reads, (std::vector<int32_t>{1, 0, 0, 1, 2, 3, 0, 1, 2, 3, 3, 1, 0, 0, 0, 3}));
}

TEST(SampleStructTest, AllocationFailureLeavesTheArrayAlone) {
    double values[6] = {9, 9, 9, 9, 9, 9};
    SampleStruct record{};
    record.values = values;
    // Capturing starts before allocations fail and the text is fetched after they work again,
    // since both may need memory. This test has no fixture to clear the switch for it.
    testing::internal::CaptureStderr();
    failing_new::FailFrom(1);
    addStructByRef(&record);
    failing_new::FailFrom(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error allocating an array in Make_float_image().\n");
    // The array belongs to the caller and must keep its values when the temporary array cannot be
    // allocated.
    for (double v : values) EXPECT_EQ(v, 9.0);
}

}  // namespace
