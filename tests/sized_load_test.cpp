// The sized information and load calls of loadkq_ext.h, on files the writer makes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "loadkq/loadkq_ext.h"
#include "platform/file_access.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

using testenv::FileOf;
using testenv::Write;

// The samples these tests expect are zero or more, so a negative fill cannot pass for loaded data.
// It is compared exactly, which works because the value is only ever copied, never computed.
constexpr double kUnwritten = -12345.0;
constexpr int32_t kUnwrittenCount = -77;

// Buffers with room to spare, and a load record over the first data_room values, points_room
// entries and names_room bytes of them; whatever lies beyond a capacity must stay untouched.
struct Buffers {
    // The vectors are longer than the capacities the record is told of: Buffers(16, 4, 16) holds
    // 24 values, 8 entries and 24 bytes. A write past a capacity therefore lands in memory the
    // tests can still look at. The record keeps raw pointers into this object's own vectors, so a
    // copied Buffers would still point at the original's storage.
    Buffers(size_t data_room, size_t points_room, size_t names_room)
        : data(data_room + 8, kUnwritten),
          points(points_room + 4, kUnwrittenCount),
          names(names_room + 8, '#') {
        load.data = data.data();
        load.data_capacity = data_room;
        load.points = points.data();
        load.points_capacity = points_room;
        load.names = names.data();
        load.names_capacity = names_room;
        // These result fields start at -1, which no successful load here delivers, so a test can
        // tell a call that set them from one that left them alone. The needed fields keep the zero
        // they get from load{}.
        load.channel_count = -1;
        load.max_points = -1;
        load.dt = -1.0;
        load.unmatched_count = -1;
    }
    // Searches to the end of the vector, spare room included. Passing 0 asks that nothing at all
    // was written, passing the capacity looks at the spare room alone, and passing the number of
    // delivered values covers whatever follows them.
    bool DataUntouchedFrom(size_t first) const {
        for (size_t i = first; i < data.size(); ++i) {
            if (data[i] != kUnwritten) return false;
        }
        return true;
    }
    bool PointsUntouchedFrom(size_t first) const {
        for (size_t i = first; i < points.size(); ++i) {
            if (points[i] != kUnwrittenCount) return false;
        }
        return true;
    }
    // The closing zero byte counts as written, so after a successful load callers pass the length
    // of the names plus 1.
    bool NamesUntouchedFrom(size_t first) const {
        for (size_t i = first; i < names.size(); ++i) {
            if (names[i] != '#') return false;
        }
        return true;
    }
    std::vector<double> data;
    std::vector<int32_t> points;
    std::vector<char> names;
    kq_load load{};
};

// Gives each test a fresh three-channel file and an error record. The channels differ in length
// and dt, so a value taken from the wrong channel shows up in the checks.
class SizedLoadTest : public testenv::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        // Channels A (3 samples, dt 0.5), B (5, dt 1.0), C (2, dt 1.5).
        Write(Path("f.kq3"), FileOf({"A", "B", "C"}, {3, 5, 2}));
        path = Path("f.kq3");
    }
    // Kept as a member so that the pointer from path.c_str() stays valid over all the calls of a
    // test.
    std::string path;
    kq_error error{};
};

TEST_F(SizedLoadTest, FileInfoReportsCountsNeedsAndFillsWhatItIsGiven) {
    kq_file_info info{};
    // One entry more than the 3 the call is told of; the last must still be -1 afterwards.
    int32_t points[4] = {-1, -1, -1, -1};
    char names[7];
    ASSERT_EQ(kq_get_file_info(&info, points, 3, names, sizeof names, path.c_str(), &error), KQ_OK);
    EXPECT_EQ(error.code, KQ_OK);
    EXPECT_STREQ(error.message, "");
    EXPECT_EQ(info.channel_count, 3);
    // 3 is the letters of A, B and C alone. names_needed below is 6 because it takes in the two
    // commas and the closing zero byte as well.
    EXPECT_EQ(info.names_length, 3);
    // The longest channel is B with 5 samples, while first_points is the count of channel A.
    EXPECT_EQ(info.max_points, 5);
    EXPECT_EQ(info.first_points, 3);
    EXPECT_EQ(info.year, 2006);
    EXPECT_EQ(info.month, 6);
    EXPECT_EQ(info.day, 12);
    EXPECT_EQ(info.hour, 14);
    EXPECT_EQ(info.minute, 5);
    EXPECT_EQ(info.second, 9);
    EXPECT_EQ(info.trigger_point, 1);
    EXPECT_EQ(info.dt, 0.5);
    // 3 + 5 + 2 samples, without a time channel. A load with time needs max_points more, which
    // makes 15.
    EXPECT_EQ(info.total_points, 10u);
    EXPECT_EQ(info.names_needed, 6u);
    EXPECT_EQ(std::vector<int32_t>(points, points + 4), (std::vector<int32_t>{3, 5, 2, -1}));
    EXPECT_STREQ(names, "A,B,C");

    // Buffers not wanted.
    kq_file_info bare{};
    // A null buffer with capacity 0 counts as not wanted, so the call succeeds and still reports
    // the needs. The error record may be null too.
    EXPECT_EQ(kq_get_file_info(&bare, nullptr, 0, nullptr, 0, path.c_str(), nullptr), KQ_OK);
    EXPECT_EQ(bare.names_needed, 6u);
    EXPECT_EQ(recorder.boxes.size(), 0u);
}

TEST_F(SizedLoadTest, FileInfoWithTooSmallABufferWritesNeitherButSaysWhatIsNeeded) {
    struct Case {
        size_t points_room, names_room;
    };
    // The first case is one entry short, the second one byte short, the third has no room in
    // either. The pointers are not null here, so a capacity of 0 means too small and not that the
    // buffer is unwanted.
    for (const Case c : {Case{2, 6}, Case{3, 5}, Case{0, 0}}) {
        kq_file_info info{};
        std::vector<int32_t> points(4, -1);
        std::vector<char> names(8, '#');
        EXPECT_EQ(kq_get_file_info(&info, points.data(), c.points_room, names.data(), c.names_room,
                                   path.c_str(), &error),
                  KQ_E_TOO_SMALL);
        EXPECT_EQ(error.code, KQ_E_TOO_SMALL);
        EXPECT_NE(std::string(error.message).find("Buffer too small for file " + path),
                  std::string::npos);
        // The information record is filled although the call fails, so a host can take the sizes
        // from it and ask again.
        EXPECT_EQ(info.channel_count, 3);
        EXPECT_EQ(info.names_needed, 6u);
        // Both buffers stay untouched even when only one is short: with room for 2 entries and 6
        // bytes the names would have fitted, yet they are not written.
        EXPECT_EQ(points, std::vector<int32_t>(4, -1));
        EXPECT_EQ(names, std::vector<char>(8, '#'));
    }
    // The program heard of it; the log and the screen did not.
    EXPECT_TRUE(LogLines().empty());
    EXPECT_EQ(recorder.boxes.size(), 0u);
}

// The program gets the line the log would have had: a path's control bytes as \xHH.
TEST_F(SizedLoadTest, ATooSmallBufferNamesItsPathEscaped) {
    const std::string odd = Path("line\nbreak.kq3");
    // The temporary stream is closed at the end of this condition, before Write puts the real
    // contents into the same file.
    if (!std::ofstream(odd)) GTEST_SKIP() << "file names here cannot hold a line break";
    Write(odd, FileOf({"A", "B", "C"}, {3, 5, 2}));
    kq_file_info info{};
    int32_t points[1];
    ASSERT_EQ(kq_get_file_info(&info, points, 1, nullptr, 0, odd.c_str(), &error), KQ_E_TOO_SMALL);
    const std::string message = error.message;
    // The doubled backslash makes this the four visible characters \x0a followed by "break", not a
    // line break.
    EXPECT_NE(message.find("Buffer too small for file " + Path("line\\x0abreak.kq3")),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find('\n'), std::string::npos);
}

TEST_F(SizedLoadTest, AFileThatCannotBeReadGoesToTheProgramAndTheLogButNoBox) {
    const std::string missing = Path("missing.kq3");
    const std::string message = "Failed to read file " + missing + " header !";
    kq_file_info info{};
    // A marker: when the file cannot be read the record keeps what it held, unlike the too-small
    // case, which fills it.
    info.channel_count = 99;
    EXPECT_EQ(kq_get_file_info(&info, nullptr, 0, nullptr, 0, missing.c_str(), &error),
              KQ_E_CANNOT_READ);
    EXPECT_EQ(info.channel_count, 99);
    EXPECT_EQ(error.code, KQ_E_CANNOT_READ);
    EXPECT_EQ(error.message, message);

    Buffers b(16, 4, 16);
    EXPECT_EQ(kq_load_all(&b.load, 0, missing.c_str(), &error), KQ_E_CANNOT_READ);
    EXPECT_EQ(error.message, message);
    // Without a header there is nothing to work the needs out from, so a host sees 0 here and must
    // go by the result code.
    EXPECT_EQ(b.load.data_needed, 0u);
    EXPECT_EQ(b.load.channel_count, -1);
    EXPECT_TRUE(b.DataUntouchedFrom(0));
    EXPECT_EQ(recorder.boxes.size(), 0u);
    // One line for the information call and one for the load. This is checked before the third
    // call below, which reports its failure in another way.
    EXPECT_EQ(LogLines(), std::vector<std::string>(2, message));

    // Without an error record the failure is reported as the fifteen exports report it.
    EXPECT_EQ(kq_load_all(&b.load, 0, missing.c_str(), nullptr), KQ_E_CANNOT_READ);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // The text in the box ends with a line break that the error record and the log line do not
    // have.
    EXPECT_EQ(recorder.boxes[0].text, message + "\n");
}

TEST_F(SizedLoadTest, EachLoadDeliversItsChannelsWithCountsAndNames) {
    struct Case {
        const char* what;
        // The lambdas below capture nothing, so they convert to this plain function pointer. Each
        // one fixes its own choice of channels and leaves flags, path and error record to the
        // loop.
        int32_t (*run)(kq_load*, int32_t, const char*, kq_error*);
        std::vector<double> data;
        std::vector<int32_t> points;
        std::string names;
    };
    // A sample is worth 1000 times its channel's index plus its own position, so 1003 can only be
    // sample 3 of B and a misplaced value tells where it came from.
    const std::vector<double> a{0, 1, 2}, b{1000, 1001, 1002, 1003, 1004}, c{2000, 2001};
    auto join = [](std::initializer_list<std::vector<double>> parts) {
        std::vector<double> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const Case cases[] = {
        {"all",
         [](kq_load* l, int32_t f, const char* p, kq_error* e) { return kq_load_all(l, f, p, e); },
         join({a, b, c}),
         {3, 5, 2},
         "A,B,C"},
        {"names B, A, B",
         [](kq_load* l, int32_t f, const char* p, kq_error* e) {
             // Blanks around a name are dropped, while order and repeats are kept: B is delivered
             // twice, giving 5 + 3 + 5 = 13 values, and the names come back as "B,A,B".
             return kq_load_names(l, " B ,A,B", f, p, e);
         },
         join({b, a, b}),
         {5, 3, 5},
         "B,A,B"},
        {"index 2",
         [](kq_load* l, int32_t f, const char* p, kq_error* e) {
             return kq_load_index(l, 2, f, p, e);
         },
         c,
         {2},
         "C"},
        {"range 1..2",
         [](kq_load* l, int32_t f, const char* p, kq_error* e) {
             // Indices count from 0 and both ends of the range are included, so 1 to 2 is B and C.
             return kq_load_range(l, 1, 2, f, p, e);
         },
         join({b, c}),
         {5, 2},
         "B,C"},
        {"range 2..1",
         [](kq_load* l, int32_t f, const char* p, kq_error* e) {
             // A range whose first index is greater than its last chooses no channel and still
             // succeeds. The names then need 1 byte, for the closing zero.
             return kq_load_range(l, 2, 1, f, p, e);
         },
         {},
         {},
         ""},
    };
    const std::vector<double> time{0, 0.5, 1.0, 1.5, 2.0};  // max_points 5, dt of A
    for (const Case& k : cases) {
        for (const bool with_time : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (with_time ? " with time" : ""));
            std::vector<double> expected = k.data;
            // The time values follow the samples of the chosen channels, and their number comes
            // from the whole file. Index 2 has 2 samples but needs 2 + 5 = 7 values with time, and
            // the empty range still needs 5.
            if (with_time) expected.insert(expected.end(), time.begin(), time.end());
            // Exactly the room needed.
            Buffers bufs(expected.size(), k.points.size(), k.names.size() + 1);
            ASSERT_EQ(k.run(&bufs.load, with_time ? KQ_WITH_TIME : 0, path.c_str(), &error), KQ_OK);
            EXPECT_EQ(bufs.load.data_needed, expected.size());
            // The time channel takes no entry in points and no place in the names, so neither need
            // changes with the flag.
            EXPECT_EQ(bufs.load.points_needed, k.points.size());
            EXPECT_EQ(bufs.load.names_needed, k.names.size() + 1);
            EXPECT_EQ(std::vector<double>(
                          bufs.data.begin(),
                          bufs.data.begin() + static_cast<std::ptrdiff_t>(expected.size())),
                      expected);
            // The capacity equals the expected size here, so this looks at the 8 spare values past
            // it.
            EXPECT_TRUE(bufs.DataUntouchedFrom(expected.size()));
            EXPECT_EQ(std::vector<int32_t>(
                          bufs.points.begin(),
                          bufs.points.begin() + static_cast<std::ptrdiff_t>(k.points.size())),
                      k.points);
            EXPECT_TRUE(bufs.PointsUntouchedFrom(k.points.size()));
            EXPECT_STREQ(bufs.names.data(), k.names.c_str());
            EXPECT_TRUE(bufs.NamesUntouchedFrom(k.names.size() + 1));
            // The time channel is counted here although it has no count entry of its own: the
            // empty range with time gives 1.
            EXPECT_EQ(bufs.load.channel_count,
                      static_cast<int32_t>(k.points.size()) + (with_time ? 1 : 0));
            // max_points and dt describe the whole file and not the choice: loading only C, which
            // has 2 samples and dt 1.5, still gives 5 and the 0.5 of A.
            EXPECT_EQ(bufs.load.max_points, 5);
            EXPECT_EQ(bufs.load.dt, 0.5);
            EXPECT_EQ(bufs.load.unmatched_count, 0);
        }
    }
    EXPECT_EQ(recorder.boxes.size(), 0u);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SizedLoadTest, OneValueShortOfAnyBufferWritesNothing) {
    struct Case {
        size_t data_room, points_room, names_room;
        const char* says;
    };
    // kq_load_all with time needs 15 values, 3 entries and 6 bytes.
    const Case cases[] = {
        {14, 3, 6, "data needs 15 values, has room for 14"},
        {15, 2, 6, "points needs 3 entries, has room for 2"},
        {15, 3, 5, "names needs 6 bytes, has room for 5"},
        {0, 0, 0, "data needs 15 values, has room for 0, points needs 3 entries"},
    };
    // The first three cases are each short by one in a single buffer, which shows that one short
    // buffer keeps the other two from being written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        Buffers b(c.data_room, c.points_room, c.names_room);
        EXPECT_EQ(kq_load_all(&b.load, KQ_WITH_TIME, path.c_str(), &error), KQ_E_TOO_SMALL);
        EXPECT_EQ(error.code, KQ_E_TOO_SMALL);
        // Only a part of the message is looked for. The last case shows that one message lists
        // several short buffers, data before points, separated by commas.
        EXPECT_NE(std::string(error.message).find(c.says), std::string::npos) << error.message;
        // The needs are reported on this failure, 3 + 5 + 2 samples plus 5 time values, while
        // channel_count below keeps its -1 because nothing was loaded.
        EXPECT_EQ(b.load.data_needed, 15u);
        EXPECT_EQ(b.load.points_needed, 3u);
        EXPECT_EQ(b.load.names_needed, 6u);
        EXPECT_EQ(b.load.channel_count, -1);
        EXPECT_TRUE(b.DataUntouchedFrom(0));
        EXPECT_TRUE(b.PointsUntouchedFrom(0));
        EXPECT_TRUE(b.NamesUntouchedFrom(0));
    }
    EXPECT_TRUE(LogLines().empty());

    // Without an error record a buffer too small is logged and shown like any failure.
    Buffers b(1, 3, 6);
    // Without the time flag 10 values are needed and there is room for 1; points and names would
    // have fitted.
    EXPECT_EQ(kq_load_all(&b.load, 0, path.c_str(), nullptr), KQ_E_TOO_SMALL);
    EXPECT_EQ(LogLines().size(), 1u);
    EXPECT_EQ(recorder.Count(KQ_MESSAGE_ERROR), 1u);
}

TEST_F(SizedLoadTest, AskingWithNoBuffersGivesTheNeedsThenTheLoadFits) {
    kq_load ask{};
    // Samples cannot be left out the way counts and names can: with 5 values to deliver, a null
    // data buffer of capacity 0 is too small. All three needs are still worked out: 2 + 3 values,
    // 2 entries, and "C,A" with its closing zero.
    EXPECT_EQ(kq_load_names(&ask, "C,A", 0, path.c_str(), &error), KQ_E_TOO_SMALL);
    EXPECT_EQ(ask.data_needed, 5u);
    EXPECT_EQ(ask.points_needed, 2u);
    EXPECT_EQ(ask.names_needed, 4u);

    std::vector<double> data(ask.data_needed);
    kq_load load{};
    load.data = data.data();
    load.data_capacity = data.size();
    // points and names left null: not wanted.
    EXPECT_EQ(kq_load_names(&load, "C,A", 0, path.c_str(), &error), KQ_OK);
    // The samples come in the order of the name list, C before A, not in the order of the file.
    EXPECT_EQ(data, (std::vector<double>{2000, 2001, 0, 1, 2}));
    EXPECT_EQ(load.channel_count, 2);

    // Channels without samples need no data buffer at all.
    Write(Path("zero.kq3"), FileOf({"Z", "Y"}, {0, 0}));
    kq_load none{};
    EXPECT_EQ(kq_load_all(&none, 0, Path("zero.kq3").c_str(), &error), KQ_OK) << error.message;
    EXPECT_EQ(none.channel_count, 2);
    EXPECT_EQ(none.data_needed, 0u);
}

TEST_F(SizedLoadTest, UnmatchedNamesAreCountedAndHandedToTheProgramWithoutABox) {
    Buffers b(16, 4, 16);
    EXPECT_EQ(kq_load_names(&b.load, "B, nope,other", 0, path.c_str(), &error), KQ_OK);
    // A name that is not found does not fail the load. B is still delivered and the two others are
    // only counted.
    EXPECT_EQ(b.load.unmatched_count, 2);
    EXPECT_EQ(b.load.channel_count, 1);
    // The message is filled although the result is KQ_OK, one line for each missing name, so a
    // host must judge by the code and not by whether there is text.
    EXPECT_STREQ(error.message, "Failed to find Channel nope !\nFailed to find Channel other !");
    EXPECT_EQ(recorder.boxes.size(), 0u);

    // Without an error record the notice box is shown, as LoadChnsByNames shows it.
    EXPECT_EQ(kq_load_names(&b.load, "nope", 0, path.c_str(), nullptr), KQ_OK);
    // The same record is used again, and its results are replaced rather than added to: the
    // unmatched count goes from 2 to 1 and the channel count from 1 to 0.
    EXPECT_EQ(b.load.unmatched_count, 1);
    EXPECT_EQ(b.load.channel_count, 0);
    EXPECT_EQ(recorder.Count(KQ_MESSAGE_NOTICE), 1u);
    EXPECT_TRUE(LogLines().empty());
}

TEST_F(SizedLoadTest, IndicesOutsideTheTableAndBadArgumentsFailWithoutWriting) {
    struct Case {
        const char* what;
        int32_t code;
        int32_t (*run)(kq_load*, const char*, kq_error*);
    };
    // A range that is only partly inside the table fails as a whole: 0 to 3 is not cut down to the
    // three channels that exist. A flags value of 2 is refused rather than ignored.
    const Case cases[] = {
        {"index -1", KQ_E_INDEX_RANGE,
         [](kq_load* l, const char* p, kq_error* e) { return kq_load_index(l, -1, 0, p, e); }},
        {"index 3", KQ_E_INDEX_RANGE,
         [](kq_load* l, const char* p, kq_error* e) { return kq_load_index(l, 3, 0, p, e); }},
        {"range 0..3", KQ_E_INDEX_RANGE,
         [](kq_load* l, const char* p, kq_error* e) { return kq_load_range(l, 0, 3, 0, p, e); }},
        {"range -1..0", KQ_E_INDEX_RANGE,
         [](kq_load* l, const char* p, kq_error* e) { return kq_load_range(l, -1, 0, 0, p, e); }},
        {"flags 2", KQ_E_BAD_ARGUMENT,
         [](kq_load* l, const char* p, kq_error* e) { return kq_load_all(l, 2, p, e); }},
        {"null names", KQ_E_BAD_ARGUMENT,
         [](kq_load* l, const char* p, kq_error* e) { return kq_load_names(l, nullptr, 0, p, e); }},
        {"null path", KQ_E_BAD_ARGUMENT,
         [](kq_load* l, const char*, kq_error* e) { return kq_load_all(l, 0, nullptr, e); }},
        {"null record", KQ_E_BAD_ARGUMENT,
         [](kq_load*, const char* p, kq_error* e) { return kq_load_all(nullptr, 0, p, e); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffers b(16, 4, 16);
        // The row with the null record never passes b.load on, so for it only the code and the
        // message say something.
        EXPECT_EQ(c.run(&b.load, path.c_str(), &error), c.code);
        EXPECT_EQ(error.code, c.code);
        EXPECT_STRNE(error.message, "");
        EXPECT_TRUE(b.DataUntouchedFrom(0));
        EXPECT_TRUE(b.PointsUntouchedFrom(0));
        EXPECT_EQ(b.load.channel_count, -1);
    }
    kq_load load{};
    // This record has no data buffer, yet the result is the index error and not KQ_E_TOO_SMALL:
    // the index is judged before the room.
    EXPECT_EQ(kq_load_index(&load, 5, 0, path.c_str(), &error), KQ_E_INDEX_RANGE);
    EXPECT_STREQ(error.message,
                 ("Channel index 5 is out of range for file " + path + " (3 channels) !").c_str());
    EXPECT_EQ(recorder.boxes.size(), 0u);
}

TEST_F(SizedLoadTest, AFileWithoutChannelsLoadsNothingAndSucceeds) {
    Write(Path("empty.kq3"), FileOf({}, {}));
    kq_file_info info{};
    // Even an empty name list needs its closing zero byte. The '#' shows that the call really
    // wrote it.
    char names[1] = {'#'};
    ASSERT_EQ(kq_get_file_info(&info, nullptr, 0, names, 1, Path("empty.kq3").c_str(), &error),
              KQ_OK);
    EXPECT_EQ(info.channel_count, 0);
    EXPECT_EQ(info.max_points, 0);
    EXPECT_EQ(info.dt, 0.0);
    EXPECT_EQ(info.names_needed, 1u);
    EXPECT_EQ(names[0], '\0');
    kq_load load{};
    // With no channels max_points is 0, so the time channel has no values either and the null data
    // buffer is enough.
    EXPECT_EQ(kq_load_all(&load, KQ_WITH_TIME, Path("empty.kq3").c_str(), &error), KQ_OK);
    EXPECT_EQ(load.channel_count, 1);  // only the time channel, of 0 values
    EXPECT_EQ(load.data_needed, 0u);
    EXPECT_EQ(load.dt, 0.0);
}

TEST(ResultCodeTest, EveryCodeHasItsOwnTextAndUnknownOnesAreSaid) {
    std::vector<std::string> texts;
    // Relies on the codes running without a gap from KQ_OK to KQ_E_CHANGED. A code added after
    // KQ_E_CHANGED must move this bound and the last check below. The texts are stored as strings
    // so that their contents are compared, not their addresses.
    for (int32_t code = KQ_OK; code <= KQ_E_CHANGED; ++code) texts.push_back(kq_strerror(code));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_NE(texts[i], "unknown result code") << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(texts[i], texts[j]);
    }
    EXPECT_STREQ(kq_strerror(-1), "unknown result code");
    EXPECT_STREQ(kq_strerror(KQ_E_CHANGED + 1), "unknown result code");
}

// A file replaced by a bigger or smaller one while a host sizes and loads it: each load
// either fits or says it does not, and nothing lands past a buffer.
TEST_F(SizedLoadTest, AFileReplacedBetweenInfoAndLoadNeverOverrunsTheBuffers) {
    const std::string target = Path("moving.kq3");
    // With time the small file needs 30 + 20 = 50 values and the large one 12000 + 5000 = 17000,
    // so buffers sized for one are clearly wrong for the other.
    Write(Path("small.kq3"), FileOf({"A", "B"}, {10, 20}));
    Write(Path("large.kq3"), FileOf({"A", "B", "C"}, {3000, 4000, 5000}));
    std::filesystem::copy_file(Path("small.kq3"), target);
    // Shared by the two threads, hence atomic. Both loops of the replacer look at it, so a move
    // that keeps being refused cannot hold up the join.
    std::atomic<bool> stop{false};
    std::thread replacer([&] {
        for (int round = 0; !stop; ++round) {
            // The copy is made under another name and then moved over the target, so a reader
            // never opens a half-copied target. Round 0 puts the large file in place and later
            // rounds alternate.
            const std::string next = Path("next.kq3");
            std::filesystem::copy_file(Path(round % 2 ? "small.kq3" : "large.kq3"), next,
                                       std::filesystem::copy_options::overwrite_existing);
            // Replacing by rename as the platform does it (std::filesystem::rename of this
            // C++ library on Windows refuses an existing target); on Windows the move can be
            // refused for a moment while a load is opening the file.
            while (!platform::MoveReplacing(next, target) && !stop) {
            }
            std::this_thread::yield();
        }
    });
    int fitted = 0, too_small = 0, other = 0;
    for (int i = 0; i < 300; ++i) {
        kq_file_info info{};
        if (kq_get_file_info(&info, nullptr, 0, nullptr, 0, target.c_str(), &error) != KQ_OK) {
            // The header of one file and the table of the next: the file changed, no damage.
            EXPECT_EQ(error.code, KQ_E_CHANGED) << error.message;
            ++other;
            continue;
        }
        // Sized for the time channel as well, since the load below asks for it: total_points alone
        // would be max_points short.
        Buffers b(info.total_points + static_cast<size_t>(info.max_points),
                  static_cast<size_t>(info.channel_count), info.names_needed);
        const int32_t code = kq_load_all(&b.load, KQ_WITH_TIME, target.c_str(), &error);
        // Checked whatever the result. It starts at the capacity and not at 0, because a load that
        // fails midway may already have written samples inside its buffers.
        EXPECT_TRUE(b.DataUntouchedFrom(b.load.data_capacity));
        EXPECT_TRUE(b.PointsUntouchedFrom(b.load.points_capacity));
        EXPECT_TRUE(b.NamesUntouchedFrom(b.load.names_capacity));
        if (code == KQ_OK) {
            ++fitted;
            // Not an equality: buffers sized for the large file also take the small one, with 50
            // values in room for 17000.
            EXPECT_LE(b.load.data_needed, b.load.data_capacity);
        } else if (code == KQ_E_TOO_SMALL) {
            ++too_small;
            // Sized for the small file, then loaded from the large one.
            EXPECT_GT(b.load.data_needed, b.load.data_capacity);
        } else {
            // A table read from one file and samples from the next: the file changed.
            ++other;
            EXPECT_EQ(code, KQ_E_CHANGED) << error.message;
        }
    }
    // Must come before the join, or the replacer would never end. The loop above uses EXPECT and
    // no ASSERT for the same thread's sake: an ASSERT would return with it still joinable, and
    // destroying a joinable std::thread ends the program.
    stop = true;
    replacer.join();
    // Only the fitting case is demanded. How often the other two occur depends on how the threads
    // happen to run.
    EXPECT_GT(fitted, 0);
    EXPECT_EQ(fitted + too_small + other, 300);
}

}  // namespace
