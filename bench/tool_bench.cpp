// The kq3 tool on a large file, as a user runs it: each row starts the tool as a child process
// round after round and prints its median time, its throughput in GB/s of the file's samples
// as doubles, and its peak resident memory (the child's ru_maxrss) and how much of that lies
// beyond the program itself (the peak of `kq3 --version`, measured in the same run). The file
// is written first through libkq3's streaming writer, 8 float64 channels, and read from the
// page cache. Timings and sizes are never asserted here.
//
// Usage: bench_tool --tool PATH [--mib N] [--rounds N]
//   --mib: float64 data in MiB over 8 channels (default 512); --rounds: default 3.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kq3/kq3.h"
#include "kq3/kq3_writer_c.h"

namespace {

constexpr int kChannels = 8;

void Die(const std::string& what) {
    std::fprintf(stderr, "bench_tool: %s\n", what.c_str());
    std::exit(1);
}

double Seconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// Writes kChannels channels of points float64 samples each, a block of every channel in turn.
void WriteFile(const std::string& path, size_t points) {
    std::vector<kq3_channel_definition> definitions;
    std::vector<std::string> names;
    for (int c = 0; c < kChannels; ++c) names.push_back("Chn" + std::to_string(c));
    for (const std::string& name : names) {
        definitions.push_back(
            kq3_channel_definition{name.c_str(), "V", 1e-4, KQ3_STORED_FLOAT64, 0, 1, 0});
    }
    char error[512] = "";
    kq3_writer* writer = nullptr;
    if (kq3_writer_create(path.c_str(), "03-14-2024", "09:26:53", 1, definitions.data(), kChannels,
                          0, &writer, error, sizeof error) != KQ3_OK) {
        Die(error);
    }
    std::vector<double> block(1 << 16);
    for (size_t done = 0; done < points;) {
        const size_t n = std::min(block.size(), points - done);
        for (int c = 0; c < kChannels; ++c) {
            for (size_t i = 0; i < n; ++i) {
                // Values of a few significant digits, as a recorder's are after scaling.
                block[i] = static_cast<double>(((done + i) * 2654435761u + c * 40503u) % 65535u) *
                               0.0152590218966964 -
                           500.0;
            }
            if (kq3_writer_append(writer, c, block.data(), static_cast<int64_t>(n), error,
                                  sizeof error) != KQ3_OK) {
                Die(error);
            }
        }
        done += n;
    }
    if (kq3_writer_finish(writer, error, sizeof error) != KQ3_OK) Die(error);
}

struct Run {
    double seconds = 0;
    double peak_mib = 0;
};

// Runs the tool with args, its standard output going to /dev/null.
Run RunTool(const std::string& tool, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const double start = Seconds();
    const pid_t child = fork();
    if (child < 0) Die("fork failed");
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) dup2(null, 1);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) Die("wait4 failed");
    Run run;
    run.seconds = Seconds() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die("kq3 " + args[0] + " failed");
    run.peak_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
    return run;
}

struct Row {
    std::string name;
    std::vector<std::string> args;
    double sample_bytes = 0;  // the samples' bytes as doubles, for GB/s; 0: no rate
    std::vector<double> times, peaks;
};

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 512;
    int rounds = 3;
    std::string tool;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mib" && i + 1 < argc) {
            mib = static_cast<size_t>(std::atol(argv[++i]));
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--tool" && i + 1 < argc) {
            tool = argv[++i];
        } else if (arg == "--markdown") {
        } else {
            Die("usage: bench_tool --tool PATH [--mib N] [--rounds N]");
        }
    }
    if (tool.empty() || mib == 0 || rounds < 1) Die("give --tool, and positive --mib, --rounds");
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp != nullptr && *tmp ? tmp : "/tmp") + "/kq3-bench-XXXXXX";
    if (mkdtemp(dir.data()) == nullptr) Die("cannot make a scratch directory");
    const std::string file = dir + "/float64.kq3", piece = dir + "/piece.kq3";

    const size_t points = (mib << 20) / sizeof(double) / kChannels;
    const double bytes = static_cast<double>(points) * kChannels * sizeof(double);
    std::fprintf(stderr, "bench_tool: writing %d channels x %zu samples ...\n", kChannels, points);
    WriteFile(file, points);
    const std::string tenth = std::to_string(points / 10);

    std::vector<Row> rows = {
        {"kq3 --version (the program itself)", {"--version"}, 0, {}, {}},
        {"kq3 info (opens the file once)", {"info", file}, 0, {}, {}},
        {"kq3 export, every channel", {"export", file}, bytes, {}, {}},
        {"kq3 export --time, every channel", {"export", file, "--time"}, bytes, {}, {}},
        {"kq3 export --start/--end, a tenth of one channel",
         {"export", file, "--channels", "Chn3", "--start", tenth, "--end",
          std::to_string(2 * (points / 10))},
         bytes / kChannels / 10,
         {},
         {}},
        {"kq3 cut, every sample (stored bytes copied)", {"cut", file, piece}, bytes, {}, {}},
    };
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "bench_tool: round %d of %d\n", round + 1, rounds);
        for (Row& row : rows) {
            const Run run = RunTool(tool, row.args);
            row.times.push_back(run.seconds);
            row.peaks.push_back(run.peak_mib);
        }
    }
    const double program = *std::max_element(rows[0].peaks.begin(), rows[0].peaks.end());
    std::printf("\nkq3 on %zu MiB of float64 samples (%d channels), %d rounds:\n\n", mib, kChannels,
                rounds);
    std::printf(
        "| row | median time | GB/s of samples | peak RSS MiB (max) | beyond the program "
        "MiB | target |\n|---|---:|---:|---:|---:|---|\n");
    for (const Row& row : rows) {
        const double t = Median(row.times);
        const double peak = *std::max_element(row.peaks.begin(), row.peaks.end());
        char rate[32] = "";
        if (row.sample_bytes > 0)
            std::snprintf(rate, sizeof rate, "%.3f", row.sample_bytes / t / 1e9);
        std::printf("| %s | %.1f ms | %s | %.1f | %.1f | %s |\n", row.name.c_str(), t * 1e3, rate,
                    peak, peak - program, &row == &rows[0] ? "" : "≤ 64");
    }
    std::remove(piece.c_str());
    std::remove(file.c_str());
    rmdir(dir.c_str());
    return 0;
}
