// A file replaced by rename while loads run: every load that succeeds delivers one version of
// the file exactly, never the tables of one with samples of the other.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loadkq/loadkq.h"
#include "platform/file_access.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

constexpr int kChannels = 8;
constexpr int kPoints = 20000;

// Two versions of the same shape; the second has other values in every channel, and one
// channel of each is stored as int32 so that the decoding path is covered too.
kq3::FileData Version(bool second) {
    std::vector<std::string> names;
    for (int i = 0; i < kChannels; ++i) names.push_back("Ch" + std::to_string(i));
    kq3::FileData data = testenv::FileOf(names, std::vector<int>(kChannels, kPoints));
    if (second) {
        for (auto& channel : data.channels) {
            for (double& value : channel.samples) value = -value - 1.0;
        }
    }
    data.channels[3].type = kq3::StoredType::int32;
    data.channels[3].scale = 1.0;
    data.channels[3].offset = 0.0;
    return data;
}

std::vector<double> AllSamples(const kq3::FileData& data) {
    std::vector<double> all;
    for (const auto& channel : data.channels) {
        all.insert(all.end(), channel.samples.begin(), channel.samples.end());
    }
    return all;
}

class FileIdentityTest : public testenv::ScratchDirTest {};

TEST_F(FileIdentityTest, ReplacedFileNeverGivesAMixedLoad) {
    const std::string versions[2] = {Path("first.kq3"), Path("second.kq3")};
    const kq3::FileData data[2] = {Version(false), Version(true)};
    testenv::Write(versions[0], data[0]);
    testenv::Write(versions[1], data[1]);
    const std::vector<double> expected[2] = {AllSamples(data[0]), AllSamples(data[1])};
    const std::string live = Path("live.kq3");
    const std::string staged = Path("live.kq3.next");
    std::error_code link_error;
    std::filesystem::create_hard_link(versions[0], live, link_error);
    ASSERT_FALSE(link_error) << link_error.message();

    // Replaces the live file by the other version, atomically, many times a second. A short
    // pause between replacements lets some loads finish on a busy machine; without it every
    // load can meet a replacement and the test would show nothing.
    std::atomic<bool> stop{false};
    std::atomic<long> replacements{0};
    std::thread replacer([&] {
        for (int next = 1; !stop.load(); next ^= 1) {
            std::error_code error;
            std::filesystem::create_hard_link(versions[next], staged, error);
            if (error) break;
            // Windows can refuse the replacement for a moment while a load is opening the
            // file: try again.
            while (!platform::MoveReplacing(staged, live)) {
                if (stop.load()) return;
            }
            ++replacements;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    std::string all_names;
    for (int i = 0; i < kChannels; ++i) all_names += (i ? ",Ch" : "Ch") + std::to_string(i);
    const size_t total = static_cast<size_t>(kChannels) * kPoints;
    std::atomic<int> torn{0};
    std::atomic<int> loaded{0};
    auto loads = [&](int thread) {
        std::vector<double> values(total + kPoints);
        std::vector<int32_t> points(kChannels + 1);
        char names[256];
        for (int round = 0; round < 150; ++round) {
            std::fill(values.begin(), values.end(), 0.5);
            LoadResult result{};
            result.data = values.data();
            result.points = points.data();
            LoadSummary summary{};
            unsigned char ok = 0;
            switch ((round + thread) % 5) {
                case 0:
                    ok = LoadAllChns(&result, names, live.c_str());
                    break;
                case 1:
                    ok = LoadAllChnsPlusTimeChan(&result, names, live.c_str());
                    break;
                case 2:
                    ok = LoadAllChns_1D(&summary, names, live.c_str(), values.data());
                    break;
                case 3:
                    ok = LoadSomeChns(&result, 0, kChannels - 1, names, live.c_str());
                    break;
                case 4:
                    ok = LoadChnsByNames(&result, all_names.c_str(), live.c_str());
                    break;
            }
            if (ok == 0) continue;
            ++loaded;
            const std::vector<double> got(values.begin(),
                                          values.begin() + static_cast<long>(total));
            if (got != expected[0] && got != expected[1]) ++torn;
        }
    };
    std::vector<std::thread> loaders;
    for (int t = 0; t < 4; ++t) loaders.emplace_back(loads, t);
    for (auto& loader : loaders) loader.join();
    stop = true;
    replacer.join();

    EXPECT_EQ(torn.load(), 0) << "of " << loaded.load() << " successful loads";
    EXPECT_GT(replacements.load(), 100);
    // Loads that met a replacement failed with a read message; the others went through.
    EXPECT_GT(loaded.load(), 0);
    for (const testenv::Box& box : recorder.boxes) {
        EXPECT_EQ(box.text.rfind("Failed to ", 0), 0u) << box.text;
    }
}

}  // namespace
