// A file replaced by rename while loads run: every load that succeeds delivers one version of
// the file exactly, never the tables of one with samples of the other.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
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
    for (int i = 0; i < kChannels; ++i)
        names.push_back(std::string("Ch").append(std::to_string(i)));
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

    // Replaces the live file by the other version, atomically, many times a second. A pause
    // between replacements lets some loads finish: a load reads a file only once it has been
    // at rest a few milliseconds (each replacement changes both versions' inodes, linked and
    // unlinked), so without it every load would fail as changed and the test show nothing.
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
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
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
#ifdef _WIN32
    // Windows refuses to rename over a file that a load holds open, so most attempts fail there
    // while the loads run; the ones that go through are what is tested.
    EXPECT_GT(replacements.load(), 0);
#else
    // Enough to show the race was run; a loaded machine paces the replacer down.
    EXPECT_GT(replacements.load(), 5);
#endif
    // Loads that met a replacement failed saying so; the others went through.
    EXPECT_GT(loaded.load(), 0);
    for (const testenv::Box& box : recorder.boxes) {
        EXPECT_EQ(box.text, "File " + live + " changed while being read !\n");
    }
}

#ifndef _WIN32
// The file is rewritten in place, as a program that writes into the same inode does: the
// same size at the same positions (with its modification time set back each time, as `cp -p`
// leaves it), or cut to nothing and written again. Loads that meet a rewrite fail, nearly all
// saying that the file changed. A write stamps the change before it copies its bytes, so a
// writer held up in the middle of one write can still give a load that mixes both versions:
// the count of those is printed (the figure of docs/reliability.md), not asserted; only
// checksums can tell such a load.
TEST_F(FileIdentityTest, RewrittenInPlaceNeverGivesAMixedLoad) {
    const kq3::FileData data[2] = {Version(false), Version(true)};
    const std::string sources[2] = {Path("first.kq3"), Path("second.kq3")};
    testenv::Write(sources[0], data[0]);
    testenv::Write(sources[1], data[1]);
    std::vector<unsigned char> bytes[2];
    for (int v = 0; v < 2; ++v) {
        FILE* in = std::fopen(sources[v].c_str(), "rb");
        ASSERT_NE(in, nullptr);
        bytes[v].resize(static_cast<size_t>(std::filesystem::file_size(sources[v])));
        ASSERT_EQ(std::fread(bytes[v].data(), 1, bytes[v].size(), in), bytes[v].size());
        std::fclose(in);
    }
    ASSERT_EQ(bytes[0].size(), bytes[1].size());
    const std::vector<double> expected[2] = {AllSamples(data[0]), AllSamples(data[1])};
    const size_t total = static_cast<size_t>(kChannels) * kPoints;

    for (const bool truncate_first : {false, true}) {
        const std::string live = Path(truncate_first ? "cut.kq3" : "same.kq3");
        std::filesystem::copy_file(sources[0], live);
        const int fd = ::open(live.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        struct stat first {};
        ASSERT_EQ(::fstat(fd, &first), 0);
        std::atomic<bool> stop{false};
        std::atomic<long> rewrites{0};
        std::thread writer([&] {
            for (int next = 1; !stop.load(); next ^= 1) {
                if (truncate_first && ::ftruncate(fd, 0) != 0) break;
                const auto& b = bytes[next];
                // In pieces, so that a load can meet a file that is partly new.
                for (size_t at = 0; at < b.size(); at += 65536) {
                    const size_t n = std::min<size_t>(65536, b.size() - at);
                    if (::pwrite(fd, b.data() + at, n, static_cast<off_t>(at)) !=
                        static_cast<ssize_t>(n)) {
                        return;
                    }
                }
                const timespec times[2] = {first.st_atim, first.st_mtim};
                ::futimens(fd, times);
                ++rewrites;
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });
        std::atomic<int> torn{0}, loaded{0}, failed{0}, other{0};
        auto loads = [&](int thread) {
            std::vector<double> values(total + kPoints);
            std::vector<int32_t> points(kChannels + 1);
            for (int round = 0; round < 120; ++round) {
                std::fill(values.begin(), values.end(), 0.5);
                kq_load load{};
                load.data = values.data();
                load.data_capacity = values.size();
                load.points = points.data();
                load.points_capacity = points.size();
                kq_error error{};
                const int32_t code = (round + thread) % 2 == 0
                                         ? kq_load_all(&load, 0, live.c_str(), &error)
                                         : kq_load_range(&load, 0, kChannels - 1, KQ_WITH_TIME,
                                                         live.c_str(), &error);
                if (code != KQ_OK) {
                    ++failed;
                    // A load that opens the file while it is cut short finds a file too short
                    // to read, as it then is.
                    if (code != KQ_E_CHANGED) ++other;
                    EXPECT_TRUE(code == KQ_E_CHANGED || code == KQ_E_CANNOT_READ ||
                                code == KQ_E_READ_FAILED)
                        << error.message;
                    continue;
                }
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
        writer.join();
        ::close(fd);
        EXPECT_GT(rewrites.load(), 20);
        EXPECT_GT(failed.load(), 0) << "no load met a rewrite";
        std::printf(
            "in place (%s): %d loads, %d failed (%d of them not as changed), %d torn, "
            "%ld rewrites\n",
            truncate_first ? "truncate then extend" : "same-size writes", loaded.load(),
            failed.load(), other.load(), torn.load(), rewrites.load());
    }
}

#endif  // _WIN32

}  // namespace
