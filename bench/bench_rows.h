// The machinery of the side-by-side benchmarks: touched page-aligned buffers, the peak RSS of
// one call, rows timed round after round next to the limits they are measured against, and
// the table they print (median time, GB/s, ratio to the limit min and median, target).
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

constexpr size_t kPage = 4096;

inline double Seconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

// --- Memory: page-aligned, touched buffers and the peak RSS of one call --------------------

struct Block {
    explicit Block(size_t bytes) : size(bytes) {
        void* p = nullptr;
        if (::posix_memalign(&p, 2u << 20, bytes + kPage) != 0) {
            std::fprintf(stderr, "benchmark: out of memory\n");
            std::exit(1);
        }
        data.reset(static_cast<unsigned char*>(p));
        std::memset(data.get(), 0, bytes + kPage);  // touched before any timing
    }
    struct Free {
        void operator()(unsigned char* p) const { std::free(p); }
    };
    std::unique_ptr<unsigned char, Free> data;
    size_t size;
    double* At(size_t byte_offset) const {
        return reinterpret_cast<double*>(data.get() + byte_offset);
    }
};

inline long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
    }
    return -1;
}

// Runs call once and returns {peak RSS MiB, peak beyond what was resident before, MiB}; the
// peak is reset first (Linux clear_refs 5), so each call shows its own.
inline std::pair<double, double> PeakOf(const std::function<void()>& call) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKiB("VmRSS:");
    call();
    const long peak = StatusKiB("VmHWM:");
    if (before < 0 || peak < 0) return {-1, -1};
    return {peak / 1024.0, std::max(0L, peak - before) / 1024.0};
}

// --- Rows ----------------------------------------------------------------------------------

struct Row {
    Row(std::string row_group, std::string row_name, std::function<void()> row_run,
        double bytes = 0, int limit_row = -1, double row_target = 0)
        : group(std::move(row_group)),
          name(std::move(row_name)),
          run(std::move(row_run)),
          out_bytes(bytes),
          limit(limit_row),
          target(row_target) {}

    std::string group, name;
    std::function<void()> run;
    double out_bytes = 0;           // doubles delivered per call, in bytes; 0 for information calls
    int limit = -1;                 // index of the row whose time of the same round is the limit
    double target = 0;              // ratio to reach; 0 when there is none
    std::vector<int> best_of;       // a row without run: the fastest of these rows in each round
    std::vector<int> minus;         // a row without run: {a, b}, a's time less b's in each round
    std::function<void()> prepare;  // run untimed before each timing of the row, if set
    std::vector<double> times;
    std::vector<double> ratios;
    std::pair<double, double> peak{-1, -1};
};

inline double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// How often a call runs per timing: short calls are repeated to reach a few milliseconds.
inline double TimeOnce(const std::function<void()>& run, int repeat) {
    const double start = Seconds();
    for (int i = 0; i < repeat; ++i) run();
    return (Seconds() - start) / repeat;
}

inline void Print(const std::vector<Row>& rows) {
    const char* head =
        "| group | row | median time | GB/s | limit | ratio min | ratio median | target | "
        "peak RSS MiB | beyond buffers MiB |";
    std::printf("%s\n", head);
    std::printf("|---|---|---:|---:|---|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        const double t = Median(row.times);
        char time_text[32], rate[32], rmin[16], rmed[16], target[16], peak[16], extra[16];
        if (t >= 1e-3) {
            std::snprintf(time_text, sizeof time_text, "%.2f ms", t * 1e3);
        } else {
            std::snprintf(time_text, sizeof time_text, "%.2f µs", t * 1e6);
        }
        std::snprintf(rate, sizeof rate, "%s", "");
        if (row.out_bytes > 0 && t > 0) {
            std::snprintf(rate, sizeof rate, "%.2f", row.out_bytes / t / 1e9);
        }
        std::snprintf(rmin, sizeof rmin, "%s", "");
        std::snprintf(rmed, sizeof rmed, "%s", "");
        if (row.limit >= 0) {
            std::snprintf(rmin, sizeof rmin, "%.2f",
                          *std::min_element(row.ratios.begin(), row.ratios.end()));
            std::snprintf(rmed, sizeof rmed, "%.2f", Median(row.ratios));
        }
        std::snprintf(target, sizeof target, "%s", "");
        if (row.target > 0) std::snprintf(target, sizeof target, "≥ %.2f", row.target);
        std::snprintf(peak, sizeof peak, "%s", "");
        std::snprintf(extra, sizeof extra, "%s", "");
        if (row.peak.first >= 0) {
            std::snprintf(peak, sizeof peak, "%.0f", row.peak.first);
            std::snprintf(extra, sizeof extra, "%.2f", row.peak.second);
        }
        const std::string limit = row.limit >= 0 ? rows[static_cast<size_t>(row.limit)].name : "";
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.group.c_str(),
                    row.name.c_str(), time_text, rate, limit.c_str(), rmin, rmed, target, peak,
                    extra);
    }
}

// Rounds: every row once per round, in order, so that each limit is taken next to the rows
// measured against it. Short calls repeat to fill a few milliseconds. Then the peak RSS of one
// call of each row.
inline void RunRounds(std::vector<Row>& rows, int rounds) {
    std::vector<int> repeat(rows.size(), 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].run) continue;
        rows[i].run();  // warm-up
        const double once = TimeOnce(rows[i].run, 1);
        repeat[i] = once < 2e-3 ? static_cast<int>(std::min(1000.0, 2e-3 / once)) + 1 : 1;
    }
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        for (size_t i = 0; i < rows.size(); ++i) {
            Row& row = rows[i];
            if (row.run) {
                if (row.prepare) row.prepare();
                row.times.push_back(TimeOnce(row.run, repeat[i]));
            } else if (!row.minus.empty()) {
                row.times.push_back(rows[static_cast<size_t>(row.minus[0])].times.back() -
                                    rows[static_cast<size_t>(row.minus[1])].times.back());
            } else {
                double fastest = 1e300;
                for (int of : row.best_of) {
                    fastest = std::min(fastest, rows[static_cast<size_t>(of)].times.back());
                }
                row.times.push_back(fastest);
            }
        }
        for (Row& row : rows) {
            if (row.limit >= 0) {
                row.ratios.push_back(rows[static_cast<size_t>(row.limit)].times.back() /
                                     row.times.back());
            }
        }
    }
    for (Row& row : rows) {
        if (row.run) row.peak = PeakOf(row.run);
    }
}

}  // namespace bench
