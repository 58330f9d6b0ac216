// Damaged files never crash the library: the shipped example with random bytes changed, fed
// through the exports with buffers sized from what get_kq_info reports. Under the sanitizer
// build any read or write out of bounds fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "loadkq/loadkq.h"
#include "support/test_env.h"

namespace {

class MutationTest : public testenv::ScratchDirTest {};

void LoadEverythingFrom(const std::string& path) {
    std::vector<int32_t> counts(32768);
    FileInfo info{};
    info.points = counts.data();
    if (!get_kq_info(&info, path.c_str())) return;
    size_t total = 0;
    for (int32_t i = 0; i < info.channel_count; ++i) {
        total += static_cast<size_t>(std::max(counts[static_cast<size_t>(i)], 0));
    }
    std::vector<double> data(total + static_cast<size_t>(std::max(info.max_points, 0)) + 1);
    std::vector<int32_t> points(static_cast<size_t>(info.channel_count) + 1);
    std::vector<char> names(static_cast<size_t>(info.names_length + info.channel_count) + 1);
    LoadResult result{};
    result.data = data.data();
    result.points = points.data();
    LoadAllChnsPlusTimeChan(&result, names.data(), path.c_str());
    LoadSummary summary{};
    LoadAllChns_1D(&summary, names.data(), path.c_str(), data.data());
    LoadSomeChns(&result, 0, info.channel_count - 1, names.data(), path.c_str());
    LoadChnsByNames(&result, names.data(), path.c_str());
}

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
    for (int round = 0; round < 300; ++round) {
        std::string bytes = original;
        for (int k = how_many(random); k > 0; --k) {
            const size_t at = round % 4 == 3 ? anywhere(random) : near_start(random);
            bytes[at] = static_cast<char>(byte(random));
        }
        if (round % 10 == 9) bytes.resize(anywhere(random));
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        LoadEverythingFrom(path);
    }
    SUCCEED();
}

}  // namespace
