// The streaming writer through libkq3's C interface: files streamed in any interleaving are the
// same bytes as the same samples streamed channel after channel, read back as written and pass
// the full check; refused samples, aborts and write failures leave nothing behind.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kq3/kq3_format.h"
#include "kq3/kq3_writer_c.h"
#include "reader_c_files.h"
#include "reader_test_support.h"

namespace {

using reader_test::Bytes;
using reader_test::TempDir;

// One channel of every stored type, an empty one, and values each type holds exactly.
struct Recording {
    // Runs parallel to values: values[c] holds the samples of definitions[c], so both must keep
    // the same length. Copying a Recording copies the name and unit pointers, not the text; they
    // point at string literals, which outlive every copy.
    std::vector<kq3_channel_definition> definitions;
    std::vector<std::vector<double>> values;
};

// The channels get different lengths, so that they run out at different times when interleaved:
// points, points / 2, 0, points and points / 3. For 150000 that is 150000, 75000, 0, 150000 and
// 50000 samples, in table order.
Recording MakeRecording(size_t points) {
    Recording r;
    r.definitions = {
        {"Accel", "g", 1e-4, KQ3_STORED_FLOAT64, 0, 1.0, 0.0},
        {"Force", "kN", 2e-4, KQ3_STORED_FLOAT32, 0, 1.0, 0.0},
        {"Empty", "", 1e-3, KQ3_STORED_FLOAT64, 0, 1.0, 0.0},
        {"Travel", "mm", 1e-4, KQ3_STORED_INT32, 0, 0.25, -3.0},
        {"Belt", "N", 5e-4, KQ3_STORED_INT16, 0, 0.5, 10.0},
    };
    r.values.resize(r.definitions.size());
    for (size_t i = 0; i < points; ++i) {
        // A whole number from -10000 to 9999 that repeats every 20000 samples.
        const double k = static_cast<double>(i % 20000) - 10000.0;
        r.values[0].push_back(std::sin(static_cast<double>(i)) * 1e3);
        if (i < points / 2) r.values[1].push_back(static_cast<double>(static_cast<float>(k / 7)));
        // Undoing offset -3 and scale 0.25 gives the raw value 1000 * k, a whole number between
        // -10000000 and 9999000, so int32 stores it without rounding. All these values are
        // multiples of 0.25, which a double holds exactly.
        r.values[3].push_back(-3.0 + 0.25 * k * 1000);
        if (i < points / 3)
            r.values[4].push_back(10.0 + 0.5 * (static_cast<double>(i % 60000) - 30000.0));
    }
    return r;
}

#ifndef _WIN32
// A file-size limit while it lives, with SIGXFSZ ignored so that a write past it fails with
// EFBIG: a disk that fills up.
class FileSizeLimit {
  public:
    // Both settings hold for the whole process, not just for the writer under test. The signal is
    // ignored before the limit drops, so no write can meet the limit while SIGXFSZ would still end
    // the process. The checks are EXPECT because googletest's ASSERT macros cannot be used in a
    // constructor.
    explicit FileSizeLimit(rlim_t bytes) {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        EXPECT_EQ(sigaction(SIGXFSZ, &ignore, &previous_action_), 0);
        EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &previous_), 0);
        rlimit limited = previous_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the
        // soft one again without privileges.
        limited.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    }
    ~FileSizeLimit() {
        // Undone in reverse order: the limit goes back first, while the signal is still ignored.
        setrlimit(RLIMIT_FSIZE, &previous_);
        sigaction(SIGXFSZ, &previous_action_, nullptr);
    }
    // A copy would restore the same saved settings a second time, possibly over a newer limit.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    struct sigaction previous_action_ {};
    rlimit previous_{};
};
#endif

// Names the samples values[channel][first] up to, but not including, first + count. It holds
// indices and no data, so one list of blocks serves every Recording whose channels have the same
// lengths.
struct Block {
    int32_t channel;
    size_t first;
    size_t count;
};

// The blocks of every channel in table order, each channel in pieces of `piece` samples.
std::vector<Block> InTableOrder(const Recording& r, size_t piece) {
    std::vector<Block> blocks;
    for (size_t c = 0; c < r.values.size(); ++c) {
        // An empty channel adds no block, and the last piece is cut to what is left: 5000 samples
        // in pieces of 777 give six full blocks and one of 338. piece must not be 0, or the loop
        // would not advance.
        for (size_t at = 0; at < r.values[c].size(); at += piece) {
            blocks.push_back(
                {static_cast<int32_t>(c), at, std::min(piece, r.values[c].size() - at)});
        }
    }
    return blocks;
}

// A recorder's order: a block of every channel in turn, in blocks of `piece`.
std::vector<Block> RoundRobin(const Recording& r, size_t piece, bool reversed) {
    std::vector<Block> blocks;
    // The next unsent sample of each channel. A block always starts here, so a channel's own
    // samples stay in order however the channels are mixed.
    std::vector<size_t> at(r.values.size(), 0);
    // Each pass offers every channel one turn. The loop ends after a pass that added nothing,
    // which also covers a recording with no samples at all.
    for (bool more = true; more;) {
        more = false;
        for (size_t n = 0; n < r.values.size(); ++n) {
            const size_t c = reversed ? r.values.size() - 1 - n : n;
            // A finished channel drops out while the others go on, so the tail of the list holds
            // the longest channels only.
            if (at[c] >= r.values[c].size()) continue;
            const size_t count = std::min(piece, r.values[c].size() - at[c]);
            blocks.push_back({static_cast<int32_t>(c), at[c], count});
            at[c] += count;
            more = true;
        }
    }
    return blocks;
}

// Blocks of random sizes to random channels, each channel's in its own order.
std::vector<Block> Shuffled(const Recording& r, unsigned seed) {
    // The standard fixes the numbers mt19937 gives for a seed, and the code below takes plain
    // remainders instead of a library distribution, whose results may differ between
    // implementations. A failing seed can therefore be repeated.
    std::mt19937 random(seed);
    std::vector<Block> blocks;
    std::vector<size_t> at(r.values.size(), 0);
    for (;;) {
        std::vector<size_t> open;
        for (size_t c = 0; c < r.values.size(); ++c) {
            if (at[c] < r.values[c].size()) open.push_back(c);
        }
        // Returning here also keeps the remainder below from dividing by zero.
        if (open.empty()) return blocks;
        const size_t c = open[random() % open.size()];
        // A size from 1 to 70000, cut to what the channel has left. It is at least 1, because only
        // channels with samples left are in open, so each round makes progress and the loop ends.
        const size_t count = std::min<size_t>(1 + random() % 70000, r.values[c].size() - at[c]);
        blocks.push_back({static_cast<int32_t>(c), at[c], count});
        at[c] += count;
    }
}

// Takes one file through create, append for each block in list order, and finish. It returns an
// empty string on success, or else the failed stage and the library's message, so that a test
// comparing with \"\" prints the reason.
std::string Stream(const std::string& path, const Recording& r, const std::vector<Block>& blocks,
                   uint32_t flags = 0) {
    char error[512] = "";
    kq3_writer* writer = nullptr;
    if (kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 0, r.definitions.data(),
                          static_cast<int32_t>(r.definitions.size()), flags, &writer, error,
                          sizeof error) != KQ3_OK) {
        return std::string("create: ") + error;
    }
    for (const Block& b : blocks) {
        const double* values = r.values[static_cast<size_t>(b.channel)].data() + b.first;
        if (kq3_writer_append(writer, b.channel, values, static_cast<int64_t>(b.count), error,
                              sizeof error) != KQ3_OK) {
            // A writer that is not finished has to be aborted, or its temporary file would stay
            // behind. The finish below needs no such call: it ends the writer whether it succeeds
            // or fails.
            kq3_writer_abort(writer);
            return std::string("append: ") + error;
        }
    }
    if (kq3_writer_finish(writer, error, sizeof error) != KQ3_OK) {
        return std::string("finish: ") + error;
    }
    return "";
}

TEST(StreamWriter, AnyInterleavingGivesTheSameFileAsTableOrder) {
    TempDir dir;
    const Recording r = MakeRecording(150000);
    const std::string reference = dir.path("reference.kq3");
    // The piece size of 1048576 exceeds the longest channel, so each channel that has samples
    // arrives in a single append.
    ASSERT_EQ(Stream(reference, r, InTableOrder(r, 1 << 20)), "");
    const Bytes expected = reader_test::ReadBytes(reference);

    kq3_defect defect;
    ASSERT_EQ(kq3_check(reference.c_str(), 0, &defect), KQ3_OK) << defect.message;
    reader_test::ReadBack read;
    reader_test::ReadTables(reference, &read);
    for (size_t c = 0; c < r.values.size(); ++c) {
        SCOPED_TRACE(c);
        std::vector<double> values;
        ASSERT_EQ(reader_test::ReadData(reference, read, c, &values), 0);
        // Exact equality is right even for the integer channels, because MakeRecording picks
        // values that each type holds without loss. There is no NaN among them, which would make
        // == fail.
        EXPECT_TRUE(values == r.values[c]);
    }
    EXPECT_EQ(read.header.trigger_point, 0);

    // Only the channel lengths matter to the block builders, so the fresh recording in the last
    // case gives blocks that fit r. That case makes 425000 appends of one sample each: 150000 +
    // 75000 + 150000 + 50000.
    const struct {
        const char* order;
        std::vector<Block> blocks;
    } cases[] = {
        {"table order in small blocks", InTableOrder(r, 777)},
        {"round robin", RoundRobin(r, 1000, false)},
        {"round robin, last channel first", RoundRobin(r, 4096, true)},
        {"random blocks", Shuffled(r, 1)},
        {"other random blocks", Shuffled(r, 2)},
        {"one sample at a time, round robin", RoundRobin(MakeRecording(150000), 1, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        // The name is the same in each round, so from the second case on the writer also has to
        // replace an existing file.
        const std::string path = dir.path("streamed.kq3");
        ASSERT_EQ(Stream(path, r, c.blocks), "");
        EXPECT_TRUE(reader_test::ReadBytes(path) == expected);
        EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"reference.kq3", "streamed.kq3"}));
    }
}

// The recording with the scaling kq3_write_file chooses for its integer channels, so that the
// whole-file call writes the reference bytes.
Recording WithChosenScaling(Recording r) {
    // r is the function's own copy, so the caller's recording keeps its scaling. Lengths and
    // samples stay as they are; only scale and offset of the integer channels change.
    for (size_t c = 0; c < r.definitions.size(); ++c) {
        kq3_channel_definition& d = r.definitions[c];
        if (d.stored_type != KQ3_STORED_INT32 && d.stored_type != KQ3_STORED_INT16) continue;
        // Dereferencing the two results needs a channel with at least one sample. The empty
        // channel is float64 and was skipped above.
        const auto [low, high] = std::minmax_element(r.values[c].begin(), r.values[c].end());
        EXPECT_EQ(kq3_choose_scaling(d.stored_type, *low, *high, &d.scale, &d.offset), KQ3_OK);
    }
    return r;
}

// Date, time and trigger point must be the ones Stream passes, or the headers would differ and no
// byte comparison could succeed. No scaling is passed, since kq3_write_file derives it from the
// samples. The inputs point into r, which must stay alive until the call returns.
std::string WriteWhole(const std::string& path, const Recording& r) {
    std::vector<kq3_channel_input> inputs;
    for (size_t c = 0; c < r.definitions.size(); ++c) {
        const kq3_channel_definition& d = r.definitions[c];
        inputs.push_back({d.name, d.unit, d.dt, d.stored_type, r.values[c].data(),
                          static_cast<int64_t>(r.values[c].size())});
    }
    char error[512] = "";
    if (kq3_write_file(path.c_str(), "06-12-2006", "14:05:09", 0, inputs.data(),
                       static_cast<int32_t>(inputs.size()), error, sizeof error) != KQ3_OK) {
        return error;
    }
    return "";
}

// Expected lengths change where the samples go while the file is written, never the file:
// exact, short, long, missing and mixed expectations, in table order and interleaved, all
// give the bytes kq3_write_file gives for the same samples, and leave nothing else behind.
TEST(StreamWriter, ExpectedLengthsGiveTheSameFileAsTheWholeFileCall) {
    TempDir dir;
    const Recording plain = WithChosenScaling(MakeRecording(60000));
    const std::string reference = dir.path("reference.kq3");
    ASSERT_EQ(WriteWhole(reference, plain), "");
    const Bytes expected = reader_test::ReadBytes(reference);

    // The channels hold 60000, 30000, 0, 60000 and 20000 samples.
    const struct {
        const char* what;
        // One entry per channel; 0 means that the length is not known. Short and long describe the
        // channel, not the number: a channel expected to hold 60001 samples that gets 60000 is
        // short by one, and one expected to hold 59999 is long by one.
        std::vector<int32_t> expected_points;
    } expectations[] = {
        {"exact", {60000, 30000, 0, 60000, 20000}},
        {"every channel short", {120000, 30001, 500, 90000, 40000}},
        {"every channel long", {30000, 15000, 0, 59999, 10000}},
        {"the first long, the rest exact", {59999, 30000, 0, 60000, 20000}},
        {"the last long, the rest exact", {60000, 30000, 0, 60000, 19999}},
        {"short, unknown, long and exact", {60001, 0, 7, 50000, 20000}},
        {"only the first known", {60000, 0, 0, 0, 0}},
        {"only the last known", {0, 0, 0, 0, 20000}},
        {"the largest expectation", {60000, 30000, 0, 2147483647, 20000}},
    };
    const struct {
        const char* order;
        std::vector<Block> blocks;
    } orders[] = {
        {"table order", InTableOrder(plain, 7000)},
        {"round robin", RoundRobin(plain, 1000, false)},
        {"round robin, last channel first", RoundRobin(plain, 4096, true)},
        {"random blocks", Shuffled(plain, 3)},
    };
    for (const auto& e : expectations) {
        // A fresh copy for each row, so no expectation carries over to the next. The blocks built
        // from plain still fit, because expected_points does not change the samples. Nine rows in
        // four orders give 36 files.
        Recording r = plain;
        for (size_t c = 0; c < r.definitions.size(); ++c) {
            r.definitions[c].expected_points = e.expected_points[c];
        }
        for (const auto& o : orders) {
            SCOPED_TRACE(std::string(e.what) + ", " + o.order);
            const std::string path = dir.path("streamed.kq3");
            ASSERT_EQ(Stream(path, r, o.blocks), "");
            EXPECT_TRUE(reader_test::ReadBytes(path) == expected);
            EXPECT_EQ(dir.Entries(), (std::vector<std::string>{"reference.kq3", "streamed.kq3"}));
        }
    }
    // One check is enough here: each streamed file was compared byte for byte with this one.
    kq3_defect defect;
    EXPECT_EQ(kq3_check(reference.c_str(), 0, &defect), KQ3_OK) << defect.message;
}

TEST(StreamWriter, WithoutChecksumsTheFlagAndFieldsAreZero) {
    TempDir dir;
    const Recording r = MakeRecording(5000);
    const std::string path = dir.path("plain.kq3");
    ASSERT_EQ(Stream(path, r, RoundRobin(r, 300, false), KQ3_WRITE_NO_CHECKSUMS), "");
    const Bytes bytes = reader_test::ReadBytes(path);
    EXPECT_EQ(reader_test::GetLittle<uint32_t>(bytes, kq3::kHeaderFlags), 0u);
    EXPECT_EQ(reader_test::GetLittle<uint32_t>(bytes, kq3::kHeaderChecksum), 0u);
    for (size_t c = 0; c < r.definitions.size(); ++c) {
        // Table entries follow the header without a gap, so entry c starts at kHeaderSize + c *
        // kEntrySize; the field offsets below count from there.
        const size_t entry = kq3::kHeaderSize + c * kq3::kEntrySize;
        EXPECT_EQ(reader_test::GetLittle<uint32_t>(bytes, entry + kq3::kEntryChecksum), 0u);
        EXPECT_EQ(reader_test::GetLittle<uint32_t>(bytes, entry + kq3::kEntryOwnChecksum), 0u);
    }
    kq3_defect defect;
    // Zero checksums must not count as a mismatch when the header flag says that there are none.
    EXPECT_EQ(kq3_check(path.c_str(), 0, &defect), KQ3_OK) << defect.message;
}

TEST(StreamWriter, StoredSamplesAreCopiedExactly) {
    TempDir dir;
    const std::string path = dir.path("stored.kq3");
    // Scale 2 and offset 1 would change the int16 values if they were applied, so equal bytes at
    // the end show that stored samples bypass the scaling.
    const kq3_channel_definition definitions[] = {
        {"F64", "", 1.0, KQ3_STORED_FLOAT64, 0, 1.0, 0.0},
        {"I16", "", 1.0, KQ3_STORED_INT16, 0, 2.0, 1.0},
    };
    // A NaN with a payload and a negative zero stay as they are; -32768 is a raw int16 too.
    const uint64_t f64_bits[] = {0x7ff8000000000123ull, 0x8000000000000000ull,
                                 0x3ff0000000000000ull};
    const int16_t raws[] = {-32768, 32767, 0, -1};
    unsigned char f64[sizeof f64_bits];
    unsigned char i16[sizeof raws + 1];  // one byte more: the copy may start anywhere
    // The bytes are placed by shifts, lowest first, so the buffers are little-endian on any host.
    // The first pattern, 0x7ff8000000000123, begins with the bytes 23 and 01.
    for (size_t i = 0; i < 3; ++i) {
        for (size_t b = 0; b < 8; ++b)
            f64[8 * i + b] = static_cast<unsigned char>(f64_bits[i] >> (8 * b));
    }
    for (size_t i = 0; i < 4; ++i) {
        // Converting to unsigned first gives the two's complement bits, which can be shifted
        // without sign trouble: -32768 becomes 0x8000 and is laid out as 00 80. Writing starts at
        // index 1, so the samples begin at an odd distance from the start of the array.
        const auto bits = static_cast<uint16_t>(raws[i]);
        i16[1 + 2 * i] = static_cast<unsigned char>(bits);
        i16[2 + 2 * i] = static_cast<unsigned char>(bits >> 8);
    }
    char error[256] = "";
    kq3_writer* writer = nullptr;
    ASSERT_EQ(kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, definitions, 2, 0,
                                &writer, error, sizeof error),
              KQ3_OK)
        << error;
    // Channel 1 comes first and in two halves, with channel 0 in between, so the writer has to put
    // the data back into table order. The second half starts at i16 + 5: one byte of shift plus
    // two samples of two bytes.
    ASSERT_EQ(kq3_writer_append_stored(writer, 1, i16 + 1, 2, error, sizeof error), KQ3_OK);
    ASSERT_EQ(kq3_writer_append_stored(writer, 0, f64, 3, error, sizeof error), KQ3_OK);
    ASSERT_EQ(kq3_writer_append_stored(writer, 1, i16 + 5, 2, error, sizeof error), KQ3_OK);
    ASSERT_EQ(kq3_writer_finish(writer, error, sizeof error), KQ3_OK) << error;

    const Bytes bytes = reader_test::ReadBytes(path);
    const size_t data = kq3::kHeaderSize + 2 * kq3::kEntrySize;
    // 24 bytes of float64 and 8 of int16 follow the table directly, with no padding between the
    // channels.
    ASSERT_EQ(bytes.size(), data + sizeof f64 + sizeof raws);
    EXPECT_EQ(std::memcmp(bytes.data() + data, f64, sizeof f64), 0);
    EXPECT_EQ(std::memcmp(bytes.data() + data + sizeof f64, i16 + 1, sizeof raws), 0);
    kq3_defect defect;
    EXPECT_EQ(kq3_check(path.c_str(), 0, &defect), KQ3_OK) << defect.message;
}

TEST(StreamWriter, ARefusedSampleIsNamedAndNothingOfItsBlockIsWritten) {
    TempDir dir;
    const std::string path = dir.path("refused.kq3");
    const kq3_channel_definition definitions[] = {
        {"A", "", 1.0, KQ3_STORED_FLOAT64, 0, 1.0, 0.0},
        {"Belt", "N", 1.0, KQ3_STORED_INT16, 0, 0.5, 10.0},
    };
    // With offset 10 and scale 0.5 these are the raw values 0, 1 and 2. They go in before the bad
    // block, so the block's first sample has index 3 in its channel.
    const double fits[] = {10.0, 10.5, 11.0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        std::vector<double> block;
        // The expected start of the message; the index counts from the channel's first sample, not
        // the block's. In the first case the bad value is third in its block, so it is sample 3 +
        // 2 = 5. Its raw value would be 32768, one more than int16 holds.
        const char* message;
    } cases[] = {
        {"past the raw range",
         {10.0, 10.5, 10.0 + 0.5 * 32768},
         "channel 1 (\"Belt\"): sample 5 ("},
        {"NaN", {10.0, nan}, "channel 1 (\"Belt\"): sample 4 is nan; int16 stores only finite"},
        {"below the raw range", {10.0 - 0.5 * 32769}, "channel 1 (\"Belt\"): sample 3 ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs twice: once the writer goes on and finishes after the refusal, once it is
        // aborted.
        for (const bool finish : {true, false}) {
            char error[512] = "";
            kq3_writer* writer = nullptr;
            ASSERT_EQ(kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, definitions, 2,
                                        0, &writer, error, sizeof error),
                      KQ3_OK);
            ASSERT_EQ(kq3_writer_append(writer, 1, fits, 3, error, sizeof error), KQ3_OK);
            ASSERT_EQ(kq3_writer_append(writer, 0, fits, 1, error, sizeof error), KQ3_OK);
            EXPECT_EQ(kq3_writer_append(writer, 1, c.block.data(),
                                        static_cast<int64_t>(c.block.size()), error, sizeof error),
                      KQ3_ERR_ARGUMENT);
            // rfind with position 0 can match only at the start, so this tests for a prefix.
            EXPECT_EQ(std::string(error).rfind(c.message, 0), 0u) << error;
            if (!finish) {
                // Copied into a string before the abort, which ends the writer that the path was
                // asked from.
                const std::string temporary = kq3_writer_temporary_path(writer);
                EXPECT_EQ(temporary.rfind(path + ".tmp", 0), 0u) << temporary;
                const std::vector<std::string> entries = dir.Entries();
                const std::string name = temporary.substr(dir.dir().size() + 1);
                EXPECT_NE(std::find(entries.begin(), entries.end(), name), entries.end());
                kq3_writer_abort(writer);
                EXPECT_TRUE(dir.Entries().empty());
                continue;
            }
            // The writer goes on: the refused block left no trace.
            ASSERT_EQ(kq3_writer_append(writer, 1, fits, 1, error, sizeof error), KQ3_OK) << error;
            ASSERT_EQ(kq3_writer_finish(writer, error, sizeof error), KQ3_OK) << error;
            reader_test::ReadBack read;
            reader_test::ReadTables(path, &read);
            std::vector<double> values;
            ASSERT_EQ(reader_test::ReadData(path, read, 1, &values), 0);
            // Three samples from before the refusal and one from after it. The valid 10.0 and 10.5
            // at the head of a refused block must not appear.
            EXPECT_EQ(values, (std::vector<double>{10.0, 10.5, 11.0, 10.0}));
            kq3_defect defect;
            EXPECT_EQ(kq3_check(path.c_str(), 0, &defect), KQ3_OK) << defect.message;
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"refused.kq3"});
            // The aborting round that follows expects an empty folder, so the finished file has to
            // go.
            std::remove(path.c_str());
        }
    }
}

TEST(StreamWriter, RefusesBadArgumentsAndGoesOn) {
    TempDir dir;
    const std::string path = dir.path("args.kq3");
    kq3_channel_definition definitions[] = {
        {"A", "", 1.0, KQ3_STORED_FLOAT64, 0, 1.0, 0.0},
        {"B", "", 1.0, KQ3_STORED_INT32, 0, 1.0, 0.0},
    };
    char error[512] = "";
    // Deliberately not null: the first refused create below must itself set the pointer to null
    // for the check to hold.
    kq3_writer* writer = reinterpret_cast<kq3_writer*>(&definitions);
    // Refused definitions create nothing and give no writer.
    const std::pair<const char*, void (*)(kq3_channel_definition*)> bad_definitions[] = {
        {"integer scale 0", [](kq3_channel_definition* s) { s[1].scale = 0; }},
        {"integer offset NaN", [](kq3_channel_definition* s) { s[1].offset = std::nan(""); }},
        {"dt 0", [](kq3_channel_definition* s) { s[0].dt = 0; }},
        {"expected points -1", [](kq3_channel_definition* s) { s[0].expected_points = -1; }},
        {"expected points INT32_MIN",
         [](kq3_channel_definition* s) {
             s[1].expected_points = std::numeric_limits<int32_t>::min();
         }},
        {"stored type 9", [](kq3_channel_definition* s) { s[0].stored_type = 9; }},
        {"null unit", [](kq3_channel_definition* s) { s[0].unit = nullptr; }},
    };
    for (const auto& [what, damage] : bad_definitions) {
        SCOPED_TRACE(what);
        // Each change is made to a fresh copy, so a refusal can come only from the one field named
        // in what.
        kq3_channel_definition copy[2] = {definitions[0], definitions[1]};
        damage(copy);
        EXPECT_EQ(kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, copy, 2, 0, &writer,
                                    error, sizeof error),
                  KQ3_ERR_ARGUMENT);
        EXPECT_EQ(writer, nullptr);
        EXPECT_TRUE(dir.Entries().empty());
    }
    EXPECT_EQ(kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, definitions, 2, 4,
                                &writer, error, sizeof error),
              KQ3_ERR_ARGUMENT);
    // A float channel's scale is not used, whatever it holds.
    definitions[0].scale = std::nan("");
    ASSERT_EQ(kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, definitions, 2, 0,
                                &writer, error, sizeof error),
              KQ3_OK)
        << error;
    const double one = 1.0;
    EXPECT_EQ(kq3_writer_append(nullptr, 0, &one, 1, error, sizeof error), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_writer_append(writer, 2, &one, 1, error, sizeof error), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_writer_append(writer, -1, &one, 1, error, sizeof error), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_writer_append(writer, 0, &one, -1, error, sizeof error), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_writer_append(writer, 0, nullptr, 1, error, sizeof error), KQ3_ERR_ARGUMENT);
    // Null is accepted only together with a count of 0, when there is nothing to read.
    EXPECT_EQ(kq3_writer_append(writer, 0, nullptr, 0, error, sizeof error), KQ3_OK);
    EXPECT_EQ(kq3_writer_append_stored(writer, 0, nullptr, 1, error, sizeof error),
              KQ3_ERR_ARGUMENT);
    // No channel grows past INT32_MAX samples; the count is refused before any value is read.
    const int64_t too_many = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    EXPECT_EQ(kq3_writer_append(writer, 0, &one, too_many, error, sizeof error), KQ3_ERR_ARGUMENT);
    EXPECT_NE(std::string(error).find("at most 2147483647"), std::string::npos) << error;
    ASSERT_EQ(kq3_writer_append(writer, 0, &one, 1, error, sizeof error), KQ3_OK);
    // The limit applies to the channel's total: 2147483647 samples alone would be allowed, but one
    // is already stored.
    EXPECT_EQ(kq3_writer_append_stored(writer, 0, &one, too_many - 1, error, sizeof error),
              KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_writer_finish(writer, error, sizeof error), KQ3_OK) << error;
    EXPECT_EQ(kq3_writer_finish(nullptr, error, sizeof error), KQ3_ERR_ARGUMENT);
    EXPECT_EQ(kq3_writer_temporary_path(nullptr), nullptr);
    kq3_writer_abort(nullptr);
    reader_test::ReadBack read;
    reader_test::ReadTables(path, &read);
    // Just the one accepted sample is in the file; none of the refused calls left anything or
    // stopped the writer from finishing.
    EXPECT_EQ(read.records.at(0).points, 1);
    EXPECT_EQ(read.records.at(1).points, 0);
}

// The old file stays, and no temporary or scratch file is left, whether the writer is aborted
// or its file cannot grow (a file-size limit stands for a full disk), before or after samples
// went to the scratch file.
TEST(StreamWriter, AbortAndWriteFailuresLeaveTheOldFile) {
    TempDir dir;
    const std::string path = dir.path("target.kq3");
    const Bytes old = {'o', 'l', 'd'};
    const Recording r = MakeRecording(40000);
    Recording expecting = r;
    for (size_t c = 0; c < r.definitions.size(); ++c) {
        // Short by a little, so that the finish moves samples down.
        expecting.definitions[c].expected_points = static_cast<int32_t>(r.values[c].size()) + 3;
    }
    struct Case {
        const char* what;
        std::vector<Block> blocks;
        bool limited;
        // Supplies the definitions only. The samples come from r in each case, which works because
        // expecting differs from r in nothing but expected_points.
        const Recording* recording;
    };
    const Case cases[] = {
        {"abort in table order", InTableOrder(r, 5000), false, &r},
        {"abort with samples in the scratch file", RoundRobin(r, 5000, false), false, &r},
        {"abort with expected lengths", RoundRobin(r, 5000, false), false, &expecting},
        {"full disk in table order", InTableOrder(r, 5000), true, &r},
        {"full disk round robin", RoundRobin(r, 5000, false), true, &r},
        {"full disk one channel after another, backwards", RoundRobin(r, 100000, true), true, &r},
        {"full disk round robin, expected lengths", RoundRobin(r, 5000, false), true, &expecting},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case and before any limit is set, so that the comparison at the
        // end starts from a known file.
        reader_test::WriteBytes(path, old);
        char error[512] = "";
        kq3_writer* writer = nullptr;
        ASSERT_EQ(kq3_writer_create(
                      path.c_str(), "06-12-2006", "14:05:09", 1, c.recording->definitions.data(),
                      static_cast<int32_t>(r.definitions.size()), 0, &writer, error, sizeof error),
                  KQ3_OK);
#ifdef _WIN32
        if (c.limited) {
            kq3_writer_abort(writer);
            continue;  // no file-size limit to stand for a full disk
        }
#else
        std::unique_ptr<FileSizeLimit> limit;
        // 256 KiB is less than the samples need: the first channel alone takes 40000 * 8 = 320000
        // bytes. The writer was created before the limit, so the failure falls in an append or in
        // the finish.
        if (c.limited) limit = std::make_unique<FileSizeLimit>(256 * 1024);
#endif
        kq3_error failed = KQ3_OK;
        for (const Block& b : c.blocks) {
            failed = kq3_writer_append(writer, b.channel,
                                       r.values[static_cast<size_t>(b.channel)].data() + b.first,
                                       static_cast<int64_t>(b.count), error, sizeof error);
            if (failed != KQ3_OK) break;
        }
        // Kept apart because failed may be overwritten by the finish below. Which call failed
        // decides whether the writer still has to be ended.
        const bool failed_in_append = failed != KQ3_OK;
        if (c.limited && !failed_in_append) {
            failed = kq3_writer_finish(writer, error, sizeof error);
        }
#ifndef _WIN32
        // Lifted before the checks, so that the writer's later answers and the test's own output
        // do not depend on it.
        limit.reset();
#endif
        if (c.limited) {
            EXPECT_EQ(failed, KQ3_ERR_WRITE);
            EXPECT_NE(std::string(error).find(std::strerror(EFBIG)), std::string::npos) << error;
            EXPECT_NE(std::string(error).find(path + ".tmp"), std::string::npos) << error;
        }
        if (failed_in_append) {
            // Once broken, only the end is left: the same failure again.
            const double one = 1.0;
            // The limit is gone by now, so a new write could succeed; the error shows that the
            // writer remembers its failure. The finish then reports it too and ends the writer, so
            // no abort follows.
            EXPECT_EQ(kq3_writer_append(writer, 0, &one, 1, error, sizeof error), KQ3_ERR_WRITE);
            EXPECT_EQ(kq3_writer_finish(writer, error, sizeof error), KQ3_ERR_WRITE);
        } else if (!c.limited) {
            ASSERT_EQ(failed, KQ3_OK) << error;
            // All samples were accepted, but without a finish they must not reach the target.
            kq3_writer_abort(writer);
        }
        EXPECT_TRUE(reader_test::ReadBytes(path) == old);
        EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target.kq3"});
    }
}

#ifndef _WIN32
// A process killed while it streams leaves the old file as it was. The file being built keeps
// its temporary name (only a host that handles the signal can remove it), but the scratch file
// had no name from the start.
TEST(StreamWriter, AKilledWriterLeavesTheOldFileAndNoScratchFile) {
    TempDir dir;
    const std::string path = dir.path("target.kq3");
    const Bytes old = {'o', 'l', 'd'};
    reader_test::WriteBytes(path, old);
    const Recording r = MakeRecording(20000);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves only by signal or _exit, never by returning: that would run the destructor
    // of its copy of dir and carry on with the remaining tests in a second process.
    if (child == 0) {
        kq3_writer* writer = nullptr;
        if (kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, r.definitions.data(),
                              static_cast<int32_t>(r.definitions.size()), 0, &writer, nullptr,
                              0) != KQ3_OK) {
            _exit(2);
        }
        for (const Block& b : RoundRobin(r, 3000, false)) {
            // Results are ignored and no error buffer is given, since the parent judges by the
            // files alone.
            kq3_writer_append(writer, b.channel,
                              r.values[static_cast<size_t>(b.channel)].data() + b.first,
                              static_cast<int64_t>(b.count), nullptr, 0);
        }
        // SIGKILL cannot be caught, so no cleanup code runs in the child.
        raise(SIGKILL);
        _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Either _exit code fails this check, so a child that could not create its writer is not taken
    // for a killed one.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    EXPECT_TRUE(reader_test::ReadBytes(path) == old);
    const std::vector<std::string> entries = dir.Entries();
    // Exactly the old file and the temporary one; a scratch file with a name would be a third
    // entry.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], "target.kq3");
    EXPECT_EQ(entries[1].rfind("target.kq3.tmp", 0), 0u) << entries[1];
}
#endif

#ifndef _WIN32
// Interleaved appends through a link and onto a device: the scratch file goes beside the
// temporary file (in the folder of the file the link names; in the system's folder for a
// device), never beside the link or into /dev.
TEST(StreamWriter, ThroughALinkAndOntoADeviceTheScratchFileStaysOutOfTheWay) {
    // Two folders, so that a stray file shows on which side it was made: beside the link or beside
    // the file it names.
    TempDir links, files;
    const std::string real = files.path("real.kq3");
    const std::string link = links.path("link.kq3");
    reader_test::WriteBytes(real, Bytes{'o', 'l', 'd'});
    ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
    const Recording r = MakeRecording(30000);
    ASSERT_EQ(Stream(link, r, RoundRobin(r, 2000, false)), "");
    EXPECT_EQ(links.Entries(), std::vector<std::string>{"link.kq3"});
    EXPECT_EQ(files.Entries(), std::vector<std::string>{"real.kq3"});
    kq3_defect defect;
    // The three bytes written at the start are no valid file, so passing the check through the
    // link shows that the new recording is what the link leads to.
    EXPECT_EQ(kq3_check(link.c_str(), 0, &defect), KQ3_OK) << defect.message;

    ASSERT_EQ(Stream("/dev/null", r, RoundRobin(r, 2000, false)), "");
    // Just names starting with null.tmp are looked for, since /dev holds many entries that have
    // nothing to do with the test.
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        EXPECT_NE(entry.path().filename().string().rfind("null.tmp", 0), 0u) << entry.path();
    }
    // Moving a finished temporary file over the device would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}
#endif

}  // namespace
