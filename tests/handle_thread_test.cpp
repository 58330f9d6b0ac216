// One file handle shared by several threads, and a handle whose file is replaced or cut short
// underneath it. scripts/ci_tsan.sh runs these under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kq3/kq3.h"
#include "reader_c_files.h"
#include "reader_c_handle_files.h"
#include "reader_test_support.h"

namespace {

using handle_test::ChoppySource;
using handle_test::SameBits;

constexpr int kThreads = 8;

struct Closer {
    void operator()(kq3_file* file) const { kq3_close(file); }
};
using Handle = std::unique_ptr<kq3_file, Closer>;

// Random ranges of random channels, as values and as stored bytes, against the whole loads;
// false at the first difference or failure.
bool ReadRandomRanges(const kq3_file* file, const std::vector<std::vector<double>>& loads,
                      unsigned seed, int rounds) {
    std::mt19937 random(seed);
    const kq3_file_info* info = kq3_file_description(file);
    std::vector<double> values;
    std::vector<unsigned char> stored;
    for (int round = 0; round < rounds; ++round) {
        const auto channel = static_cast<int32_t>(random() % loads.size());
        const std::vector<double>& whole = loads[static_cast<size_t>(channel)];
        const auto points = static_cast<int64_t>(whole.size());
        const int64_t first = points == 0 ? 0 : static_cast<int64_t>(random() % points);
        const int64_t left = points - first;
        // Mostly short ranges, now and then one across chunks or the whole channel.
        int64_t count = static_cast<int64_t>(random() % 2000);
        if (round % 16 == 0) count = left;
        if (count > left) count = left;
        values.assign(static_cast<size_t>(count), 0.0);
        if (kq3_read_values(file, channel, first, count, values.data(), nullptr) != KQ3_OK ||
            !SameBits(values.data(), whole.data() + first, values.size())) {
            return false;
        }
        const kq3_channel_info& c = info->channels[channel];
        const uint64_t size = c.points == 0 ? 0 : c.data_size / static_cast<uint64_t>(c.points);
        stored.assign(static_cast<size_t>(static_cast<uint64_t>(count) * size), 0);
        if (kq3_read_stored(file, channel, first, count, stored.data(), stored.size(), nullptr) !=
            KQ3_OK) {
            return false;
        }
    }
    return true;
}

class ConcurrentHandleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.path("every.kq3");
        ASSERT_EQ(reader_test::WriteChannels(path_, handle_test::EveryType()), "");
        loads_ = handle_test::WholeLoads(path_);
        bytes_ = reader_test::ReadBytes(path_);
    }

    reader_test::TempDir dir_;
    std::string path_;
    std::vector<std::vector<double>> loads_;
    reader_test::Bytes bytes_;
};

// Eight threads on one handle at once, for each kind of source, read what one thread reads.
TEST_F(ConcurrentHandleTest, EightThreadsShareOneHandle) {
    ChoppySource choppy{bytes_.data(), bytes_.size(), 4096};
    for (int source = 0; source < 3; ++source) {
        SCOPED_TRACE(source);
        kq3_file* file = nullptr;
        const uint32_t flags = KQ3_OPEN_VERIFY_DATA;
        ASSERT_EQ(source == 0 ? kq3_open(path_.c_str(), flags, &file, nullptr)
                  : source == 1
                      ? kq3_open_memory(bytes_.data(), bytes_.size(), flags, &file, nullptr)
                      : kq3_open_source(&ChoppySource::ReadAt, &choppy, bytes_.size(), flags, &file,
                                        nullptr),
                  KQ3_OK);
        Handle handle(file);
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                if (!ReadRandomRanges(file, loads_, static_cast<unsigned>(t + 1), 200)) ++failures;
                if (kq3_verify_channel(file, t % 5, nullptr) != KQ3_OK) ++failures;
            });
        }
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(failures.load(), 0);
    }
}

#if !defined(_WIN32)
// A handle reads the file it opened while other files are renamed over its path again and
// again; a handle opened meanwhile reads one of the files whole, never a mix.
TEST_F(ConcurrentHandleTest, RenamesOverThePathAreNeverSeen) {
    // The other file: the same layout, other values.
    std::vector<reader_test::Channel> channels = handle_test::EveryType();
    for (reader_test::Channel& channel : channels) {
        for (double& value : channel.samples) value = -value;
    }
    const std::string other = dir_.path("other.kq3");
    ASSERT_EQ(reader_test::WriteChannels(other, channels), "");
    const std::vector<std::vector<double>> other_loads = handle_test::WholeLoads(other);
    const reader_test::Bytes other_bytes = reader_test::ReadBytes(other);

    kq3_file* file = nullptr;
    ASSERT_EQ(kq3_open(path_.c_str(), 0, &file, nullptr), KQ3_OK);
    Handle held(file);
    std::atomic<bool> stop{false};
    std::thread renamer([&] {
        const std::string staged = dir_.path("staged.kq3");
        for (int i = 0; !stop.load(); ++i) {
            reader_test::WriteBytes(staged, i % 2 == 0 ? other_bytes : bytes_);
            std::rename(staged.c_str(), path_.c_str());
        }
    });
    int failures = 0, mixed = 0, seen_other = 0;
    for (int round = 0; round < 60; ++round) {
        if (!ReadRandomRanges(held.get(), loads_, static_cast<unsigned>(round), 20)) ++failures;
        kq3_file* fresh = nullptr;
        if (kq3_open(path_.c_str(), 0, &fresh, nullptr) != KQ3_OK) continue;  // mid-write
        Handle opened(fresh);
        // Whichever file it opened, it reads that one whole.
        std::vector<double> first(1);
        if (kq3_read_values(fresh, 0, 0, 1, first.data(), nullptr) != KQ3_OK) {
            ++failures;
            continue;
        }
        const bool is_other = first[0] == other_loads[0][0];
        seen_other += is_other ? 1 : 0;
        if (!ReadRandomRanges(fresh, is_other ? other_loads : loads_, static_cast<unsigned>(round),
                              20)) {
            ++mixed;
        }
    }
    stop = true;
    renamer.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(mixed, 0);
    std::printf("fresh handles on the other file: %d of 60\n", seen_other);
}

// A file rewritten in place, again and again, while handles are opened on it: each opening
// describes one version whole or fails with KQ3_ERR_CHANGED (or KQ3_ERR_CHECKSUM, where only
// the table's checksum shows the rewrite), never a table torn between two versions.
TEST_F(ConcurrentHandleTest, OpeningsDuringInPlaceRewritesAreWholeOrChanged) {
    // assign and append, not = "V" and "c" + ...: g++ 12 at -O3 warns falsely (-Wrestrict).
    std::vector<reader_test::Channel> channels;
    for (int i = 0; i < 5000; ++i) {
        channels.push_back(
            {std::string("c").append(std::to_string(i)), "V", 0.5, KQ3_STORED_INT16, {1.0, 2.0}});
    }
    reader_test::Bytes versions[2];
    for (int v = 0; v < 2; ++v) {
        for (reader_test::Channel& channel : channels) channel.unit.assign(1, v == 0 ? 'V' : 'A');
        const std::string path = dir_.path(std::string("v").append(std::to_string(v)) + ".kq3");
        ASSERT_EQ(reader_test::WriteChannels(path, channels), "");
        versions[v] = reader_test::ReadBytes(path);
    }
    ASSERT_EQ(versions[0].size(), versions[1].size());
    const std::string live = dir_.path("live.kq3");
    reader_test::WriteBytes(live, versions[0]);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        std::FILE* out = std::fopen(live.c_str(), "r+b");
        if (out == nullptr) return;
        for (int next = 1; !stop.load(); next ^= 1) {
            const reader_test::Bytes& bytes = versions[next];
            for (size_t at = 0; at < bytes.size(); at += 65536) {
                std::fseek(out, static_cast<long>(at), SEEK_SET);
                std::fwrite(bytes.data() + at, 1, std::min<size_t>(65536, bytes.size() - at), out);
                std::fflush(out);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        std::fclose(out);
    });
    int whole = 0, changed = 0, torn = 0;
    for (int round = 0; round < 60; ++round) {
        kq3_file* file = nullptr;
        kq3_defect defect;
        // The file's status tells of most rewrites; a writer preempted between stamping the
        // change time and copying its bytes is caught by the table's checksum only, so the
        // opening verifies it.
        const kq3_error opened = kq3_open(live.c_str(), 0, &file, &defect);
        if (opened != KQ3_OK) {
            ++changed;
            EXPECT_TRUE(opened == KQ3_ERR_CHANGED || opened == KQ3_ERR_CHECKSUM) << defect.message;
            continue;
        }
        const kq3_file_info* info = kq3_file_description(file);
        int units[2] = {0, 0};
        for (int32_t c = 0; c < info->channel_count; ++c) {
            ++units[std::strcmp(info->channels[c].unit, "A") == 0 ? 1 : 0];
        }
        if (units[0] != 0 && units[1] != 0) ++torn;
        ++whole;
        kq3_close(file);
    }
    stop = true;
    writer.join();
    EXPECT_EQ(torn, 0);
    std::printf("openings during rewrites: %d whole, %d changed\n", whole, changed);
}

// A file cut short in place under a handle: reads of what is gone fail with KQ3_ERR_READ,
// reads of what is left succeed with the right values, and readers on several threads meanwhile
// never get other values.
TEST_F(ConcurrentHandleTest, AFileCutShortInPlaceFailsTheReadsOfWhatIsGone) {
    kq3_file* file = nullptr;
    ASSERT_EQ(kq3_open(path_.c_str(), 0, &file, nullptr), KQ3_OK);
    Handle handle(file);
    const kq3_file_info* info = kq3_file_description(file);
    const kq3_channel_info& last = info->channels[3];  // int16, the last samples in the file
    const uint64_t cut = last.data_offset + last.data_size / 2;
    std::filesystem::resize_file(path_, cut);
    std::vector<double> values(static_cast<size_t>(last.points));
    kq3_defect defect;
    EXPECT_EQ(kq3_read_values(file, 3, 0, last.points, values.data(), &defect), KQ3_ERR_READ);
    EXPECT_EQ(defect.channel, 3);
    EXPECT_EQ(kq3_verify_channel(file, 3, nullptr), KQ3_ERR_READ);
    ASSERT_EQ(kq3_read_values(file, 3, 0, 1000, values.data(), nullptr), KQ3_OK);
    EXPECT_TRUE(SameBits(values.data(), loads_[3].data(), 1000));
    ASSERT_EQ(kq3_read_values(file, 0, 0, 40000, values.data(), nullptr), KQ3_OK);
    EXPECT_TRUE(SameBits(values.data(), loads_[0].data(), 40000));
    // A new handle refuses the cut file outright.
    kq3_file* fresh = nullptr;
    EXPECT_EQ(kq3_open(path_.c_str(), 0, &fresh, nullptr), KQ3_ERR_DATA_PAST_END);

    // Cut and restored in place over and over while eight threads read.
    reader_test::WriteBytes(path_, bytes_);
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, failed{0};
    std::thread cutter([&] {
        while (!stop.load()) {
            std::filesystem::resize_file(path_, cut);
            std::FILE* out = std::fopen(path_.c_str(), "r+b");
            if (out == nullptr) continue;
            std::fseek(out, static_cast<long>(cut), SEEK_SET);
            std::fwrite(bytes_.data() + cut, 1, bytes_.size() - cut, out);
            std::fclose(out);
        }
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        readers.emplace_back([&, t] {
            std::vector<double> got(static_cast<size_t>(last.points));
            for (int round = 0; round < 40; ++round) {
                const int32_t channel = (round + t) % 2 == 0 ? 3 : 1;
                const std::vector<double>& whole = loads_[static_cast<size_t>(channel)];
                const kq3_error result = kq3_read_values(
                    file, channel, 0, static_cast<int64_t>(whole.size()), got.data(), nullptr);
                if (result == KQ3_OK) {
                    if (!SameBits(got.data(), whole.data(), whole.size())) ++wrong;
                } else if (result == KQ3_ERR_READ || result == KQ3_ERR_DATA_PAST_END) {
                    ++failed;
                } else {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& reader : readers) reader.join();
    stop = true;
    cutter.join();
    EXPECT_EQ(wrong.load(), 0);
    std::printf("reads failed while the file was cut short: %d of %d\n", failed.load(),
                kThreads * 40);
}
#endif

}  // namespace
