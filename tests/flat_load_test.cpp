// LoadAllChns_1D reads each channel straight into the caller's buffer: the same values as
// LoadAllChns, and a lying point count fails as a data failure before anything is allocated.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "kq3/kq3_format.h"
#include "loadkq/loadkq.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

// Each test writes a small .kq3 file into the scratch directory and loads it into buffers
// prefilled with sentinel values. One compares two loaders on a sound file; the other patches the
// file's bytes and checks the result, log and buffer.
class FlatLoadTest : public testenv::ScratchDirTest {};

TEST_F(FlatLoadTest, SameValuesAsTheLoadWithCounts) {
    const std::string path = Path("three.kq3");
    testenv::Write(path, testenv::FileOf({"A", "B", "C"}, {10, 0, 30}));
    // Exactly 10 + 0 + 30 values; the fills differ, so an element both loads skip still compares
    // unequal.
    std::vector<double> flat(40, -1.0), counted(40, -2.0);
    std::vector<int32_t> points(3);
    char names[32];
    LoadSummary summary{};
    ASSERT_EQ(LoadAllChns_1D(&summary, names, path.c_str(), flat.data()), 1);
    LoadResult result{};
    result.data = counted.data();
    result.points = points.data();
    ASSERT_EQ(LoadAllChns(&result, names, path.c_str()), 1);
    EXPECT_EQ(flat, counted);
    EXPECT_EQ(summary.channel_count, 3);
    EXPECT_EQ(summary.max_points, 30);
}

TEST_F(FlatLoadTest, LyingPointCountIsADataFailureNotAnAllocation) {
    const std::string path = Path("lying.kq3");
    // With checksums, the patched table could be refused before its point count matters.
    testenv::WriteWithoutChecksums(path, testenv::FileOf({"Big"}, {4}));
    std::vector<char> bytes;
    {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    uint64_t table = 0;
    std::memcpy(&table, &bytes[kq3::kHeaderTableOffset], sizeof table);
    // The largest count an int32_t holds: as doubles almost 16 GiB, against four stored samples.
    const int64_t claimed = std::numeric_limits<int32_t>::max();
    std::memcpy(&bytes[table + kq3::kEntryPoints], &claimed, sizeof claimed);
    {
        // The stream's scope ends before the load, so the patched bytes are flushed and closed by
        // then.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::vector<double> data(16, -1.0);
    char names[16];
    LoadSummary summary{-1, -1, -1.0};
    EXPECT_EQ(LoadAllChns_1D(&summary, names, path.c_str(), data.data()), 0);
    EXPECT_EQ(LogLines(), std::vector<std::string>{"Failed to load 0th channel 'Big' data !"});
    // Intact sentinels show the failure came before any sample was written.
    EXPECT_EQ(data, std::vector<double>(16, -1.0));
}

}  // namespace
