// The loading exports of libLoadKq.so end to end, the way a host calls them: every call opens
// the file by path, reads the tables and fills the caller's buffers. Two files of the same
// 64 MiB of float64 samples: many short channels and a few long ones.
//
// bytes_per_second counts the sample bytes delivered into the caller's buffer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_files.h"
#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "message_counter.h"

namespace {

// One benchmark file: its name as it appears in the benchmark names, its number of channels and
// the samples in each.
struct Shape {
    const char* name;
    int32_t channels;
    size_t points;
};

// What get_kq_info tells a host about a file, and buffers sized from it, faulted in.
struct Prepared {
    std::string path;
    FileInfo info{};
    std::vector<int32_t> points;
    std::vector<double> data;  // every channel, then a time channel
    std::vector<int32_t> result_points;
    std::vector<char> names;
    std::string all_names;  // "Chn00000,Chn00001,..."
    int64_t sample_bytes = 0;
};

// Describes the file once, outside any timing, and sizes every buffer from the answer. Ends the
// program if the file cannot be described.
Prepared Prepare(const std::string& path) {
    Prepared p;
    p.path = path;
    // The count array must exist before the call that fills it, when the number of channels is
    // still unknown, so it has a fixed 32768 entries.
    p.points.assign(32768, 0);
    // Stays valid when the Prepared is moved, because moving a vector keeps its storage.
    p.info.points = p.points.data();
    if (!get_kq_info(&p.info, path.c_str())) {
        std::fprintf(stderr, "get_kq_info failed on %s\n", path.c_str());
        std::exit(1);
    }
    int64_t total = 0;
    for (int32_t i = 0; i < p.info.channel_count; ++i) total += p.points[static_cast<size_t>(i)];
    p.sample_bytes = total * static_cast<int64_t>(sizeof(double));
    // For 4 channels of 2097152 samples this is 8388608 + 2097152 doubles, the last part for the
    // time channel. Writing the zeros faults the pages in before timing.
    p.data.assign(static_cast<size_t>(total + p.info.max_points), 0.0);
    // The extra entry is for the time channel's count.
    p.result_points.assign(static_cast<size_t>(p.info.channel_count) + 1, 0);
    // Leaves one byte more for each channel and one for the terminating zero.
    p.names.assign(static_cast<size_t>(p.info.names_length + p.info.channel_count) + 1, '\0');
    getAllChnNames(p.names.data(), path.c_str());
    // A separate copy, since names itself is handed to loading calls as a writable buffer.
    p.all_names = p.names.data();
    return p;
}

// Points a fresh result at p's buffers without copying, so p must outlive it and each call
// overwrites the values of the last.
LoadResult Result(Prepared& p) {
    LoadResult result{};
    result.data = p.data.data();
    result.points = p.result_points.data();
    return result;
}

// Marks the run as failed; the callers return at once, which leaves the timing loop.
void Fail(benchmark::State& state, const char* what) {
    state.SkipWithError(what);
}

void Finish(benchmark::State& state, int64_t bytes_per_call) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes_per_call);
}

// Delivers no samples, so it reports time alone and sets no byte count.
void BM_get_kq_info(benchmark::State& state, Prepared* p) {
    for (auto _ : state) {
        FileInfo info{};
        info.points = p->points.data();
        if (!get_kq_info(&info, p->path.c_str())) return Fail(state, "get_kq_info failed");
        benchmark::DoNotOptimize(info);
    }
}

void BM_LoadAllChns(benchmark::State& state, Prepared* p) {
    for (auto _ : state) {
        LoadResult result = Result(*p);
        if (!LoadAllChns(&result, p->names.data(), p->path.c_str())) {
            return Fail(state, "LoadAllChns failed");
        }
        // Makes the compiler treat the filled buffers as read, so the stores cannot be dropped.
        benchmark::ClobberMemory();
    }
    Finish(state, p->sample_bytes);
}

void BM_LoadAllChns_1D(benchmark::State& state, Prepared* p) {
    for (auto _ : state) {
        LoadSummary summary{};
        if (!LoadAllChns_1D(&summary, p->names.data(), p->path.c_str(), p->data.data())) {
            return Fail(state, "LoadAllChns_1D failed");
        }
        benchmark::ClobberMemory();
    }
    Finish(state, p->sample_bytes);
}

void BM_LoadChnsByNamesPlusTimeChn(benchmark::State& state, Prepared* p) {
    for (auto _ : state) {
        LoadResult result = Result(*p);
        if (!LoadChnsByNamesPlusTimeChn(&result, p->all_names.c_str(), p->path.c_str())) {
            return Fail(state, "LoadChnsByNamesPlusTimeChn failed");
        }
        benchmark::ClobberMemory();
    }
    // The time channel counts as delivered too: 64 MiB of samples and 16 MiB of time for the file
    // of 4 channels.
    Finish(state, p->sample_bytes + p->info.max_points * static_cast<int64_t>(sizeof(double)));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Installed before the first library call, so boxes raised while preparing count as well.
    bench::MessageCounter messages;

    bench::ScratchDir dir;
    const Shape shapes[] = {{"2000x4K", 2000, 4096}, {"4x2M", 4, size_t{1} << 21}};
    // Each benchmark keeps a raw pointer to its Prepared. Holding them through unique_ptr keeps
    // those addresses fixed as the vector grows, and the vector must live until the benchmarks
    // have run.
    std::vector<std::unique_ptr<Prepared>> prepared;
    for (const Shape& shape : shapes) {
        const std::string path = dir.File(std::string(shape.name) + ".kq3");
        bench::WriteOrDie(path, bench::UniformFile(shape.channels, shape.points));
        prepared.push_back(std::make_unique<Prepared>(Prepare(path)));
        Prepared* p = prepared.back().get();
        const std::string suffix = std::string("/") + shape.name;
        benchmark::RegisterBenchmark(("get_kq_info" + suffix).c_str(), BM_get_kq_info, p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("LoadAllChns" + suffix).c_str(), BM_LoadAllChns, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LoadAllChns_1D" + suffix).c_str(), BM_LoadAllChns_1D, p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("LoadChnsByNamesPlusTimeChn" + suffix).c_str(),
                                     BM_LoadChnsByNamesPlusTimeChn, p)
            ->Unit(benchmark::kMillisecond);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Turns any message box raised during the run into a non-zero exit status.
    return messages.ExitStatus();
}
