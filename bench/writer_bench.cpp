// The streaming writer beside write(2) of the same bytes to the same filesystem, in one
// process, round after round. The limit writes the file's bytes from the samples in memory in
// 1 MiB writes to a new file beside the target, flushes it (fsync) and renames it onto the
// target: what any writer that leaves no partial file must do, and what the streaming writer
// does with the header, table and checksums besides. Rows:
//   - channel after channel (samples go straight to their place), and a block of every
//     channel in turn as a recorder appends them (the later channels pass through the scratch
//     file and are copied into place at the finish), with and without checksums;
//   - a block of every channel in turn with each channel's length expected up front (the
//     blocks go straight to their places, as channel after channel);
//   - stored bytes appended (no conversion), and the whole-file kq3_write_file;
//   - int16 samples scaled from doubles, beside write(2) of the int16 bytes.
// Each row prints its median time and GB/s of file bytes, its ratio to its limit taken in the
// same round (min and median; above 1 is faster than the limit) and the peak RSS of one call
// beyond what was resident before it, which for the streaming rows is the writer's own memory.
// Timings are never asserted here.
//
// Usage: bench_writer [--mib N] [--rounds N] [--only TEXT]   (default 256 MiB of float64 over 8
// channels, 5 rounds; files go under $TMPDIR, or /tmp)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bench_files.h"
#include "kq3/kq3_writer_c.h"

namespace {

constexpr int kChannels = 8;
constexpr size_t kWriteSize = 1 << 20;

double Seconds() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void Die(const std::string& what) {
    std::fprintf(stderr, "bench_writer: %s\n", what.c_str());
    std::exit(1);
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(field);
    while (std::getline(status, line)) {
        if (line.compare(0, length, field) == 0) return std::atol(line.c_str() + length + 1);
    }
    return -1;
}

// Peak RSS of one call beyond what was resident before it, MiB (Linux clear_refs 5).
double PeakBeyond(const std::function<void()>& call) {
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = StatusKiB("VmRSS:");
    call();
    const long peak = StatusKiB("VmHWM:");
    if (before < 0 || peak < 0) return -1;
    return static_cast<double>(std::max(0L, peak - before)) / 1024.0;
}

// The limit: the bytes of each piece written in 1 MiB writes to PATH.new, fsync, rename.
void WriteLimit(const std::string& path,
                const std::vector<std::pair<const void*, size_t>>& pieces) {
    const std::string temporary = path + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) Die("cannot create " + temporary);
    for (const auto& [data, size] : pieces) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t done = 0; done < size;) {
            const size_t n = std::min(kWriteSize, size - done);
            const ssize_t written = ::write(fd, bytes + done, n);
            if (written <= 0) Die("write failed");
            done += static_cast<size_t>(written);
        }
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) Die("fsync failed");
    if (std::rename(temporary.c_str(), path.c_str()) != 0) Die("rename failed");
}

struct Stream {
    int32_t type;
    uint32_t flags;
    size_t block;           // samples per append
    bool round_robin;       // a block of every channel in turn, else channel after channel
    bool stored;            // kq3_writer_append_stored of the values' bytes
    bool expected = false;  // every channel's length given up front
};

void StreamFile(const std::string& path, const std::vector<std::vector<double>>& channels,
                const std::vector<std::vector<int16_t>>& raws, const Stream& s) {
    std::vector<kq3_channel_definition> definitions;
    std::vector<std::string> names;
    for (int c = 0; c < kChannels; ++c) names.push_back("channel " + std::to_string(c));
    for (int c = 0; c < kChannels; ++c) {
        definitions.push_back({names[static_cast<size_t>(c)].c_str(), "V", 1e-4, s.type,
                               s.expected ? static_cast<int32_t>(channels[0].size()) : 0,
                               1000.0 / 32767, 0.0});
    }
    char error[512];
    kq3_writer* writer = nullptr;
    if (kq3_writer_create(path.c_str(), "06-12-2006", "14:05:09", 1, definitions.data(), kChannels,
                          s.flags, &writer, error, sizeof error) != KQ3_OK) {
        Die(error);
    }
    const size_t points = channels[0].size();
    auto append = [&](int c, size_t first, size_t count) {
        const size_t i = static_cast<size_t>(c);
        const kq3_error code =
            s.stored
                ? (s.type == KQ3_STORED_INT16
                       ? kq3_writer_append_stored(writer, c, raws[i].data() + first,
                                                  static_cast<int64_t>(count), error, sizeof error)
                       : kq3_writer_append_stored(writer, c, channels[i].data() + first,
                                                  static_cast<int64_t>(count), error, sizeof error))
                : kq3_writer_append(writer, c, channels[i].data() + first,
                                    static_cast<int64_t>(count), error, sizeof error);
        if (code != KQ3_OK) Die(error);
    };
    if (s.round_robin) {
        for (size_t at = 0; at < points; at += s.block) {
            for (int c = 0; c < kChannels; ++c) append(c, at, std::min(s.block, points - at));
        }
    } else {
        for (int c = 0; c < kChannels; ++c) {
            for (size_t at = 0; at < points; at += s.block) {
                append(c, at, std::min(s.block, points - at));
            }
        }
    }
    if (kq3_writer_finish(writer, error, sizeof error) != KQ3_OK) Die(error);
}

struct Row {
    Row(std::string row_group, std::string row_name, std::function<void()> row_run,
        double row_bytes, int limit_row = -1, double row_target = 0)
        : group(std::move(row_group)),
          name(std::move(row_name)),
          run(std::move(row_run)),
          bytes(row_bytes),
          limit(limit_row),
          target(row_target) {}

    std::string group, name;
    std::function<void()> run;
    double bytes = 0;   // of the written file's samples
    int limit = -1;     // index of the row whose time of the same round is the limit
    double target = 0;  // ratio to reach; 0 when there is none
    std::vector<double> times, ratios;
    double beyond = -1;
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = 256;
    int rounds = 5;
    std::string only;  // runs only the rows whose name holds this, and their limits
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--mib" && i + 1 < argc) {
            mib = static_cast<size_t>(std::atol(argv[++i]));
        } else if (arg == "--rounds" && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc) {
            only = argv[++i];
        } else {
            Die("usage: bench_writer [--mib N] [--rounds N] [--only TEXT]");
        }
    }
    if (mib == 0 || rounds < 1) Die("--mib and --rounds must be positive");
    bench::ScratchDir dir;
    const std::string target = dir.File("written.kq3");

    const size_t points = (mib << 20) / sizeof(double) / kChannels;
    std::vector<std::vector<double>> channels;
    std::vector<std::vector<int16_t>> raws(kChannels);
    for (int c = 0; c < kChannels; ++c) {
        channels.push_back(bench::Sawtooth(points));
        for (const double v : channels.back()) {
            raws[static_cast<size_t>(c)].push_back(static_cast<int16_t>(v * 32767 / 1000));
        }
    }
    std::vector<std::pair<const void*, size_t>> f64_pieces, i16_pieces;
    for (int c = 0; c < kChannels; ++c) {
        f64_pieces.emplace_back(channels[static_cast<size_t>(c)].data(), points * sizeof(double));
        i16_pieces.emplace_back(raws[static_cast<size_t>(c)].data(), points * sizeof(int16_t));
    }
    const double f64_bytes = static_cast<double>(points * kChannels * sizeof(double));
    const double i16_bytes = static_cast<double>(points * kChannels * sizeof(int16_t));

    std::vector<Row> rows;
    auto add = [&](Row row) {
        rows.push_back(std::move(row));
        return static_cast<int>(rows.size() - 1);
    };
    const size_t big = kWriteSize / sizeof(double);  // 1 MiB of float64 per append
    const size_t recorder = 64 * 1024;               // samples per channel per round
    auto stream_row = [&](const std::string& name, const Stream& s, double bytes, int limit) {
        add({"float64", name, [&, s] { StreamFile(target, channels, raws, s); }, bytes, limit,
             0.8});
    };

    const int f64_limit = add({"float64", "write(2) 1 MiB, fsync, rename (limit)",
                               [&] { WriteLimit(target, f64_pieces); }, f64_bytes});
    stream_row("kq3_writer_append, channel after channel, 1 MiB blocks",
               {KQ3_STORED_FLOAT64, 0, big, false, false}, f64_bytes, f64_limit);
    stream_row("  the same, no checksums",
               {KQ3_STORED_FLOAT64, KQ3_WRITE_NO_CHECKSUMS, big, false, false}, f64_bytes,
               f64_limit);
    stream_row("kq3_writer_append, round robin, 64 Ki samples (scratch file)",
               {KQ3_STORED_FLOAT64, 0, recorder, true, false}, f64_bytes, f64_limit);
    stream_row("  the same, no checksums",
               {KQ3_STORED_FLOAT64, KQ3_WRITE_NO_CHECKSUMS, recorder, true, false}, f64_bytes,
               f64_limit);
    stream_row("kq3_writer_append, round robin, 1 Ki samples (scratch file)",
               {KQ3_STORED_FLOAT64, 0, 1024, true, false}, f64_bytes, f64_limit);
    stream_row("kq3_writer_append, round robin, 64 Ki samples, expected lengths",
               {KQ3_STORED_FLOAT64, 0, recorder, true, false, true}, f64_bytes, f64_limit);
    stream_row("  the same, no checksums",
               {KQ3_STORED_FLOAT64, KQ3_WRITE_NO_CHECKSUMS, recorder, true, false, true}, f64_bytes,
               f64_limit);
    stream_row("kq3_writer_append, round robin, 1 Ki samples, expected lengths",
               {KQ3_STORED_FLOAT64, 0, 1024, true, false, true}, f64_bytes, f64_limit);
    stream_row("kq3_writer_append_stored, channel after channel, 1 MiB blocks",
               {KQ3_STORED_FLOAT64, 0, big, false, true}, f64_bytes, f64_limit);
    stream_row("kq3_writer_append_stored, round robin, 64 Ki samples",
               {KQ3_STORED_FLOAT64, 0, recorder, true, true}, f64_bytes, f64_limit);
    stream_row("kq3_writer_append_stored, round robin, 64 Ki samples, expected lengths",
               {KQ3_STORED_FLOAT64, 0, recorder, true, true, true}, f64_bytes, f64_limit);
    add({"float64", "kq3_write_file (whole file)",
         [&] {
             std::vector<std::string> names;
             for (int c = 0; c < kChannels; ++c) names.push_back("channel " + std::to_string(c));
             std::vector<kq3_channel_input> inputs;
             for (int c = 0; c < kChannels; ++c) {
                 const size_t i = static_cast<size_t>(c);
                 inputs.push_back({names[i].c_str(), "V", 1e-4, KQ3_STORED_FLOAT64,
                                   channels[i].data(), static_cast<int64_t>(points)});
             }
             char error[512];
             if (kq3_write_file(target.c_str(), "06-12-2006", "14:05:09", 1, inputs.data(),
                                kChannels, error, sizeof error) != KQ3_OK) {
                 Die(error);
             }
         },
         f64_bytes, f64_limit, 0.8});

    const int i16_limit = add({"int16", "write(2) of the int16 bytes, fsync, rename (limit)",
                               [&] { WriteLimit(target, i16_pieces); }, i16_bytes});
    add({"int16", "kq3_writer_append (scaled from doubles), channel after channel",
         [&] {
             StreamFile(target, channels, raws, {KQ3_STORED_INT16, 0, big, false, false});
         },
         i16_bytes, i16_limit, 0.8});
    add({"int16", "kq3_writer_append_stored, round robin, 64 Ki samples",
         [&] {
             StreamFile(target, channels, raws, {KQ3_STORED_INT16, 0, recorder, true, true});
         },
         i16_bytes, i16_limit, 0.8});

    if (!only.empty()) {
        for (Row& row : rows) {
            if (row.limit >= 0 && (row.group + " " + row.name).find(only) == std::string::npos) {
                row.run = [] {};
            }
        }
    }
    for (Row& row : rows) row.run();  // warm-up
    for (int round = 0; round < rounds; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        for (Row& row : rows) {
            const double start = Seconds();
            row.run();
            row.times.push_back(Seconds() - start);
        }
        for (Row& row : rows) {
            if (row.limit >= 0) {
                row.ratios.push_back(rows[static_cast<size_t>(row.limit)].times.back() /
                                     row.times.back());
            }
        }
    }
    for (Row& row : rows) row.beyond = PeakBeyond(row.run);

    std::printf(
        "streaming writer: %d channels x %zu samples (%zu MiB of float64) under %s; "
        "%d rounds\n\n",
        kChannels, points, mib, dir.File("").c_str(), rounds);
    std::printf(
        "| group | row | median time | GB/s | ratio min | ratio median | target | "
        "peak RSS beyond MiB |\n|---|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        const double t = Median(row.times);
        char ratio_min[16] = "", ratio_median[16] = "", target_text[16] = "";
        if (row.limit >= 0) {
            std::snprintf(ratio_min, sizeof ratio_min, "%.2f",
                          *std::min_element(row.ratios.begin(), row.ratios.end()));
            std::snprintf(ratio_median, sizeof ratio_median, "%.2f", Median(row.ratios));
        }
        if (row.target > 0) std::snprintf(target_text, sizeof target_text, "≥ %.2f", row.target);
        std::printf("| %s | %s | %.1f ms | %.2f | %s | %s | %s | %.1f |\n", row.group.c_str(),
                    row.name.c_str(), t * 1e3, row.bytes / t / 1e9, ratio_min, ratio_median,
                    target_text, row.beyond);
    }
    return 0;
}
