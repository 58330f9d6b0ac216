// Eight threads calling the exports at once, on different files and on the same file, for a
// fixed number of rounds, with no lock between them: every call gives byte for byte what it
// gives when the calls run one after another, and failures append whole lines to "recod.log".
// Built also with ThreadSanitizer (scripts/ci_tsan.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "support/kq3_files.h"
#include "support/test_env.h"

namespace {

using testenv::FileOf;
using testenv::Write;

constexpr int kThreads = 8;
constexpr int kRounds = 25;

// Everything a call hands back, as one comparable value.
struct Outcome {
    unsigned char ok = 0;
    std::vector<int32_t> record;  // the caller's record, field by field
    std::vector<double> data;
    std::vector<int32_t> points;
    std::string names;
    bool operator==(const Outcome&) const = default;
};

// One call of one export on one file, with buffers as large as any file here needs.
using Call = std::function<Outcome(const std::string& path)>;

Outcome Loaded(unsigned char ok, const LoadResult& r, const std::vector<double>& data,
               const std::vector<int32_t>& points, const char* names) {
    Outcome o;
    o.ok = ok;
    int32_t dt_bits[2];
    std::memcpy(dt_bits, &r.dt, sizeof dt_bits);
    o.record = {r.channel_count, r.max_points, dt_bits[0], dt_bits[1]};
    o.data = data;
    o.points = points;
    o.names = names;
    return o;
}

template <typename Run>
Call LoadCall(Run run) {
    return [run](const std::string& path) {
        std::vector<double> data(2048, -1.0);
        std::vector<int32_t> points(16, -1);
        LoadResult r{-1, -1, -1.0, data.data(), points.data()};
        char names[256] = "untouched";
        const unsigned char ok = run(r, names, path.c_str());
        return Loaded(ok, r, data, points, names);
    };
}

const std::map<std::string, Call>& Calls() {
    static const std::map<std::string, Call> calls = {
        {"get_kq_info",
         [](const std::string& path) {
             std::vector<int32_t> points(16, -1);
             FileInfo info{};
             info.points = points.data();
             Outcome o;
             o.ok = get_kq_info(&info, path.c_str());
             o.record = {info.channel_count, info.names_length, info.max_points, info.year,
                         info.month,         info.day,          info.hour,       info.minute,
                         info.second,        info.trigger_point};
             o.points = points;
             return o;
         }},
        {"getKqInfo",
         [](const std::string& path) {
             FileSummary summary{-1, -1, -1};
             char names[256] = "untouched";
             getKqInfo(&summary, names, path.c_str());
             Outcome o;
             o.record = {summary.channel_count, summary.names_length, summary.first_points};
             o.names = names;
             return o;
         }},
        {"getAllChnNames",
         [](const std::string& path) {
             char names[256] = "untouched";
             getAllChnNames(names, path.c_str());
             Outcome o;
             o.names = names;
             return o;
         }},
        {"LoadChnsByNames", LoadCall([](LoadResult& r, char*, const char* p) {
             return LoadChnsByNames(&r, "ch2, ch0, nope, ch2", p);
         })},
        {"LoadChnsByNamesPlusTimeChn", LoadCall([](LoadResult& r, char*, const char* p) {
             return LoadChnsByNamesPlusTimeChn(&r, "ch1", p);
         })},
        {"LoadAllChns",
         LoadCall([](LoadResult& r, char* n, const char* p) { return LoadAllChns(&r, n, p); })},
        {"LoadAllChnsPlusTimeChan", LoadCall([](LoadResult& r, char* n, const char* p) {
             return LoadAllChnsPlusTimeChan(&r, n, p);
         })},
        {"LoadAllChns_1D", LoadCall([](LoadResult& r, char* n, const char* p) {
             LoadSummary s{-1, -1, -1.0};
             const unsigned char ok = LoadAllChns_1D(&s, n, p, r.data);
             r.channel_count = s.channel_count;
             r.max_points = s.max_points;
             r.dt = s.dt;
             return ok;
         })},
        {"LoadIthChns",
         LoadCall([](LoadResult& r, char* n, const char* p) { return LoadIthChns(&r, 1, n, p); })},
        {"LoadSomeChns", LoadCall([](LoadResult& r, char* n, const char* p) {
             return LoadSomeChns(&r, 0, 2, n, p);
         })},
        {"kq_load_names",
         [](const std::string& path) {
             std::vector<double> data(2048, -1.0);
             std::vector<int32_t> points(16, -1);
             char names[256] = "untouched";
             kq_load load{};
             load.data = data.data();
             load.data_capacity = data.size();
             load.points = points.data();
             load.points_capacity = points.size();
             load.names = names;
             load.names_capacity = sizeof names;
             kq_error error{};
             Outcome o;
             o.ok = static_cast<unsigned char>(
                 kq_load_names(&load, "ch1,nope,ch0", KQ_WITH_TIME, path.c_str(), &error));
             o.record = {load.channel_count, load.max_points, load.unmatched_count,
                         static_cast<int32_t>(load.data_needed), error.code};
             o.data = data;
             o.points = points;
             o.names = std::string(names) + "|" + error.message;
             return o;
         }},
        {"kq_get_file_info",
         [](const std::string& path) {
             std::vector<int32_t> points(16, -1);
             char names[256] = "untouched";
             kq_file_info info{};
             Outcome o;
             o.ok = static_cast<unsigned char>(kq_get_file_info(
                 &info, points.data(), points.size(), names, sizeof names, path.c_str(), nullptr));
             o.record = {info.channel_count, info.max_points, info.names_length,
                         static_cast<int32_t>(info.total_points), info.trigger_point};
             o.points = points;
             o.names = names;
             return o;
         }},
        {"kq_check_file",
         [](const std::string& path) {
             kq_error error{};
             Outcome o;
             o.record = {kq_check_file(path.c_str(), 0, &error), error.code};
             o.names = error.message;
             return o;
         }},
    };
    return calls;
}

// Records boxes from any thread.
struct SharedBoxes {
    std::atomic<int> errors{0};
    std::atomic<int> notices{0};
    static void Count(int kind, const char*, const char*, void* context) {
        auto* self = static_cast<SharedBoxes*>(context);
        (kind == KQ_MESSAGE_ERROR ? self->errors : self->notices)++;
    }
};

class ThreadTest : public testenv::ScratchDirTest {
  protected:
    void SetUp() override {
        ScratchDirTest::SetUp();
        kq_set_message_handler(SharedBoxes::Count, &boxes);
        // Files of 3 to 6 channels, each of its own counts, trigger point and dt.
        for (int f = 0; f < 4; ++f) {
            std::vector<std::string> names;
            std::vector<int> counts;
            for (int c = 0; c < 3 + f; ++c) {
                names.push_back("ch" + std::to_string(c));
                counts.push_back(40 + 13 * f + 7 * c);
            }
            kq3::FileData data = FileOf(names, counts);
            data.trigger_point = 1 + 5 * f;
            paths.push_back(Path("f" + std::to_string(f) + ".kq3"));
            Write(paths.back(), data);
        }
    }
    void TearDown() override {
        kq_set_message_handler(nullptr, nullptr);
        ScratchDirTest::TearDown();
    }

    // Runs work(thread, round) on kThreads threads for kRounds rounds each.
    static void OnThreads(const std::function<void(int, int)>& work) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&work, t] {
                for (int round = 0; round < kRounds; ++round) work(t, round);
            });
        }
        for (std::thread& thread : threads) thread.join();
    }

    SharedBoxes boxes;
    std::vector<std::string> paths;
};

// Each thread walks every export over the files, starting at a file of its own, so that at any
// moment some threads share a file and others do not.
TEST_F(ThreadTest, ConcurrentCallsGiveTheSequentialResults) {
    std::vector<std::string> call_names;
    for (const auto& [name, call] : Calls()) call_names.push_back(name);
    std::map<std::pair<std::string, std::string>, Outcome> sequential;
    for (const std::string& path : paths) {
        for (const auto& [name, call] : Calls()) sequential[{name, path}] = call(path);
    }
    const int sequential_notices = boxes.notices.load();
    const int notices_per_walk = sequential_notices / static_cast<int>(paths.size());
    ASSERT_EQ(boxes.errors.load(), 0);

    std::atomic<int> mismatches{0};
    std::atomic<long> calls{0};
    OnThreads([&](int t, int round) {
        for (size_t i = 0; i < call_names.size(); ++i) {
            const std::string& name = call_names[(i + static_cast<size_t>(t)) % call_names.size()];
            const std::string& path = paths[static_cast<size_t>(t + round) % paths.size()];
            if (!(Calls().at(name)(path) == sequential.at({name, path}))) ++mismatches;
            ++calls;
        }
    });
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(boxes.errors.load(), 0);
    // One notice for "nope" per ByNames call, as when the calls ran one by one.
    EXPECT_EQ(boxes.notices.load(), sequential_notices + notices_per_walk * kThreads * kRounds);
    std::printf("%d threads x %d rounds: %ld calls\n", kThreads, kRounds, calls.load());
}

// Failing calls from all threads at once, with long paths: every line of the log is one whole
// message, and there is one line per failure.
TEST_F(ThreadTest, ConcurrentFailuresAppendWholeLines) {
    std::vector<std::string> missing;
    for (int t = 0; t < kThreads; ++t) {
        // Paths of up to about 1000 bytes, so that lines are long enough to tear if they could.
        missing.push_back(Path("missing-" + std::to_string(t) + "-" +
                               std::string(static_cast<size_t>(100 * (t + 1)), 'a' + t) + ".kq3"));
    }
    OnThreads([&](int t, int round) {
        const std::string& path = missing[static_cast<size_t>(t)];
        FileInfo info{};
        if (round % 2 == 0) {
            EXPECT_EQ(get_kq_info(&info, path.c_str()), 0);
        } else {
            std::vector<double> data(8);
            std::vector<int32_t> points(8);
            LoadResult r{0, 0, 0.0, data.data(), points.data()};
            char names[8];
            EXPECT_EQ(LoadAllChns(&r, names, path.c_str()), 0);
        }
    });
    const std::vector<std::string> lines = LogLines();
    EXPECT_EQ(lines.size(), static_cast<size_t>(kThreads * kRounds));
    std::map<std::string, int> per_line;
    for (const std::string& line : lines) ++per_line[line];
    for (const std::string& path : missing) {
        EXPECT_EQ(per_line["Failed to read file " + path + " header !"], kRounds) << path;
    }
    EXPECT_EQ(per_line.size(), missing.size());  // nothing else, no torn pieces
    EXPECT_EQ(boxes.errors.load(), kThreads * kRounds);
}

}  // namespace
