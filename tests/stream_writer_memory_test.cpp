// The streaming writer's memory: once its scratch file exists, appends allocate nothing,
// however many there are and however long the file grows (the chunks of each channel are
// chained on disk), and an allocation that fails anywhere in create, append or finish gives
// KQ3_ERR_MEMORY and leaves no file behind.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "kq3/kq3_writer_c.h"
#include "reader_test_support.h"
#include "support/failing_new.h"

namespace {

const kq3_channel_definition kDefinitions[] = {
    {"A", "V", 1e-3, KQ3_STORED_FLOAT64, 0, 1.0, 0.0},
    {"B", "V", 1e-3, KQ3_STORED_FLOAT32, 0, 1.0, 0.0},
    {"C", "V", 1e-3, KQ3_STORED_INT32, 0, 1e-3, 0.0},
    {"D", "V", 1e-3, KQ3_STORED_INT16, 0, 0.25, 0.0},
};
constexpr int32_t kCount = 4;

std::vector<double> Block(size_t n) {
    std::vector<double> values(n);
    for (size_t i = 0; i < n; ++i) values[i] = std::round(std::sin(double(i)) * 4000) * 0.25;
    return values;
}

// Appends rounds of a block of every channel with every allocation made to fail, expecting
// none to be tried, then finishes the file and checks it.
void ExpectRoundsAllocateNothing(kq3_writer* writer, const std::vector<double>& block, int rounds,
                                 const std::string& path) {
    char error[256] = "";
    failing_new::FailNth(0);  // the next allocation fails
    kq3_error code = KQ3_OK;
    for (int round = 0; round < rounds && code == KQ3_OK; ++round) {
        for (int32_t c = 0; c < kCount && code == KQ3_OK; ++c) {
            code = kq3_writer_append(writer, c, block.data(), 1000, error, sizeof error);
        }
    }
    const bool allocated = !failing_new::Pending();
    failing_new::FailNth(-1);
    EXPECT_EQ(code, KQ3_OK) << error;
    EXPECT_FALSE(allocated);
    ASSERT_EQ(kq3_writer_finish(writer, error, sizeof error), KQ3_OK) << error;
    kq3_defect defect;
    EXPECT_EQ(kq3_check(path.c_str(), 0, &defect), KQ3_OK) << defect.message;
}

TEST(StreamWriterMemory, AppendsAllocateNothingHoweverLongTheFileGrows) {
    reader_test::TempDir dir;
    const std::string path = dir.path("long.kq3");
    char error[256] = "";
    kq3_writer* writer = nullptr;
    ASSERT_EQ(kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, kDefinitions, kCount, 0,
                                &writer, error, sizeof error),
              KQ3_OK);
    const std::vector<double> block = Block(1000);
    // Two rounds of a block of every channel: the second moves the later channels to the
    // scratch file, which is made then.
    for (int round = 0; round < 2; ++round) {
        for (int32_t c = 0; c < kCount; ++c) {
            ASSERT_EQ(kq3_writer_append(writer, c, block.data(), 1000, error, sizeof error),
                      KQ3_OK);
        }
    }
    ExpectRoundsAllocateNothing(writer, block, 3000, path);
}

// With every channel's length expected, blocks of every channel in turn go to their places in
// the file: no scratch file is made and no append allocates, from the first block on.
TEST(StreamWriterMemory, WithExpectedLengthsInterleavedAppendsAllocateNothing) {
    reader_test::TempDir dir;
    const std::string path = dir.path("expected.kq3");
    constexpr int kRounds = 500;
    kq3_channel_definition definitions[kCount];
    for (int32_t c = 0; c < kCount; ++c) {
        definitions[c] = kDefinitions[c];
        definitions[c].expected_points = 1000 * kRounds;
    }
    char error[256] = "";
    kq3_writer* writer = nullptr;
    ASSERT_EQ(kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, definitions, kCount, 0,
                                &writer, error, sizeof error),
              KQ3_OK);
    const std::vector<double> block = Block(1000);
    ExpectRoundsAllocateNothing(writer, block, kRounds, path);
}

// Create, interleaved appends and finish, with the n-th allocation failing for n = 0, 1, ...
// until the whole sequence makes fewer allocations than that.
TEST(StreamWriterMemory, AFailedAllocationAnywhereLeavesNothing) {
    reader_test::TempDir dir;
    const std::string path = dir.path("target.kq3");
    const std::vector<double> block = Block(5000);
    int failed = 0;
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        char error[256] = "";
        kq3_writer* writer = nullptr;
        failing_new::FailNth(n);
        kq3_error code = kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, kDefinitions,
                                           kCount, 0, &writer, error, sizeof error);
        for (int round = 0; round < 3 && code == KQ3_OK; ++round) {
            for (int32_t c = kCount - 1; c >= 0 && code == KQ3_OK; --c) {
                code = kq3_writer_append(writer, c, block.data(), 5000, error, sizeof error);
            }
        }
        if (writer != nullptr) {
            const kq3_error finished = kq3_writer_finish(writer, error, sizeof error);
            if (code == KQ3_OK) code = finished;
        }
        const bool pending = failing_new::Pending();
        failing_new::FailNth(-1);
        if (pending) {
            ASSERT_EQ(code, KQ3_OK) << error;
            break;
        }
        if (code == KQ3_OK) {
            // Failed after the rename (flushing the folder is best effort): the file is whole.
            kq3_defect defect;
            EXPECT_EQ(kq3_check(path.c_str(), 0, &defect), KQ3_OK) << defect.message;
            EXPECT_EQ(dir.Entries(), std::vector<std::string>{"target.kq3"});
            std::remove(path.c_str());
            continue;
        }
        ++failed;
        ASSERT_EQ(code, KQ3_ERR_MEMORY) << error;
        EXPECT_TRUE(dir.Entries().empty());
    }
    EXPECT_GT(failed, 5);
    std::printf("streaming writer allocations failed in turn: %d\n", failed);
}

}  // namespace
