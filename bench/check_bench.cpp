// The cost of verifying a file (kq3_check, the call behind `kq3 check`) against the limit of
// reading the same bytes from the page cache, in the same run: each round times a plain read
// of the whole file and then a full check, and the ratio check / read is reported as its
// minimum and median over the rounds. A ratio near 1 means checking runs at the speed the
// bytes arrive; the CRC-32C alone is timed too, on bytes already in memory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_files.h"
#include "kq3/crc32c.h"
#include "kq3/kq3.h"
#include "loadkq/loadkq_ext.h"

namespace {

constexpr int32_t kChannels = 8;
constexpr size_t kPoints = size_t{1} << 20;  // 8 MiB of float64 per channel, 64 MiB in all

const bench::ScratchDir& Dir() {
    static const bench::ScratchDir dir;
    return dir;
}

const std::string& CheckedFile() {
    static const std::string path = [] {
        const std::string file = Dir().File("checked.kq3");
        bench::WriteOrDie(file, bench::UniformFile(kChannels, kPoints));
        return file;
    }();
    return path;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads the whole file in 256 KiB pieces, as the check does; returns the bytes read.
size_t ReadWholeFile(const std::string& path, std::vector<unsigned char>* buffer) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) std::abort();
    size_t total = 0;
    for (ssize_t got; (got = ::read(fd, buffer->data(), buffer->size())) > 0;) {
        total += static_cast<size_t>(got);
        benchmark::DoNotOptimize(buffer->data());
    }
    ::close(fd);
    return total;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void BM_CheckAgainstRead(benchmark::State& state, uint32_t flags) {
    const std::string& path = CheckedFile();
    std::vector<unsigned char> buffer(256 * 1024);
    size_t bytes = ReadWholeFile(path, &buffer);  // warms the page cache
    std::vector<double> ratios;
    for (auto _ : state) {
        const auto read_start = std::chrono::steady_clock::now();
        bytes = ReadWholeFile(path, &buffer);
        const double read_seconds = Seconds(read_start);
        const auto check_start = std::chrono::steady_clock::now();
        kq3_defect defect;
        if (kq3_check(path.c_str(), flags, &defect) != KQ3_OK) {
            state.SkipWithError(defect.message);
            return;
        }
        const double check_seconds = Seconds(check_start);
        state.SetIterationTime(check_seconds);
        ratios.push_back(check_seconds / read_seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["ratio_to_read_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_to_read_median"] = Median(ratios);
    state.SetLabel(kq3::Crc32cImplementation());
}
BENCHMARK_CAPTURE(BM_CheckAgainstRead, full, 0u)->UseManualTime()->Unit(benchmark::kMillisecond);
// The quick check takes microseconds while each round's read of the whole file takes
// milliseconds, so a measuring time counted in check time alone would run for minutes: a fixed
// number of rounds instead.
BENCHMARK_CAPTURE(BM_CheckAgainstRead, quick, KQ3_CHECK_QUICK)
    ->UseManualTime()
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

// A load that verifies the samples (KQ_VERIFY_DATA) against the same load without, in the
// same run: each round times kq_load_all plain, then verified, and the speed ratio
// verified / plain is reported as its minimum and median over the rounds (1 is as fast, the
// target at least 0.85). float64 channels, and int16 ones, whose samples are converted.
const std::string& LoadedFile(kq3::StoredType type) {
    static const std::string float64 = [] {
        const std::string file = Dir().File("loaded_f64.kq3");
        bench::WriteOrDie(file, bench::UniformFile(kChannels, kPoints));
        return file;
    }();
    static const std::string int16 = [] {
        const std::string file = Dir().File("loaded_i16.kq3");
        kq3::FileData data = bench::UniformFile(kChannels, kPoints);
        for (int32_t i = 0; i < kChannels; ++i) {
            data.channels[static_cast<size_t>(i)] = bench::Channel(
                data.channels[static_cast<size_t>(i)].name, kPoints, kq3::StoredType::int16);
        }
        bench::WriteOrDie(file, data);
        return file;
    }();
    return type == kq3::StoredType::int16 ? int16 : float64;
}

void BM_VerifiedLoadAgainstLoad(benchmark::State& state, kq3::StoredType type) {
    const std::string& path = LoadedFile(type);
    std::vector<double> data(static_cast<size_t>(kChannels) * kPoints);
    auto load = [&](int32_t flags) {
        kq_load request{};
        request.data = data.data();
        request.data_capacity = data.size();
        kq_error error{};
        const auto start = std::chrono::steady_clock::now();
        const int32_t code = kq_load_all(&request, flags, path.c_str(), &error);
        const double seconds = Seconds(start);
        return code == KQ_OK ? seconds : -1.0;
    };
    kq_set_log_file(nullptr);
    load(0);  // warms the page cache
    std::vector<double> ratios;
    for (auto _ : state) {
        const double plain = load(0);
        const double verified = load(KQ_VERIFY_DATA);
        if (plain < 0 || verified < 0) {
            state.SkipWithError("the load failed");
            return;
        }
        state.SetIterationTime(verified);
        ratios.push_back(plain / verified);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size() * 8));
    state.counters["speed_ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["speed_ratio_median"] = Median(ratios);
    state.SetLabel(kq3::Crc32cImplementation());
}
BENCHMARK_CAPTURE(BM_VerifiedLoadAgainstLoad, float64, kq3::StoredType::float64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_VerifiedLoadAgainstLoad, int16, kq3::StoredType::int16)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The checksum alone on bytes in memory: what the CPU spends per byte.
void BM_Crc32cInMemory(benchmark::State& state) {
    std::vector<unsigned char> bytes(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 131);
    uint32_t crc = 0;
    for (auto _ : state) {
        crc = kq3::Crc32c(crc, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(crc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetLabel(kq3::Crc32cImplementation());
}
BENCHMARK(BM_Crc32cInMemory)->Arg(256 * 1024)->Arg(64 << 20);

}  // namespace

BENCHMARK_MAIN();
