// Choosing channels by a comma-separated name list on a file of 32767 channels (the most a file
// can hold), one sample each, so that the time goes into the tables and the selection.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_files.h"
#include "loadkq/loadkq.h"
#include "loadkq/loadkq_ext.h"
#include "message_counter.h"

namespace {

// Measures the cost of picking channels by name against loading all of them. main writes one
// scratch file, sizes the shared output buffers, joins the channel names into several lists and
// registers a benchmark per list plus one full load. The registered functions run only inside
// RunSpecifiedBenchmarks, so the buffers and the case table must be ready by then and stay alive
// until it returns.
constexpr int32_t kChannels = 32767;

struct Case {
    std::string path;
    std::string list;
    int32_t expected = 0;
};

// Shared by all benchmarks and overwritten on each iteration. They are sized in main, outside the
// timed loops, so allocation is not measured.
std::vector<double> data;
std::vector<int32_t> points;

void BM_LoadChnsByNames(benchmark::State& state, const Case* c) {
    for (auto _ : state) {
        LoadResult result{};
        result.data = data.data();
        result.points = points.data();
        // The count is compared too, so a load that succeeds with a different number of channels
        // stops the run instead of yielding a timing.
        if (!LoadChnsByNames(&result, c->list.c_str(), c->path.c_str()) ||
            result.channel_count != c->expected) {
            state.SkipWithError("LoadChnsByNames did not deliver the named channels");
            return;
        }
        benchmark::ClobberMemory();
    }
    // Items are channels delivered, not table entries searched: first_1024 and last_1024 both
    // count 1024 per iteration, so their rates compare directly.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * c->expected);
}

void BM_LoadAllChns(benchmark::State& state, const Case* c) {
    // Sized from the joined list, so the case passed in must name every channel; a shorter list
    // would give too small a buffer.
    std::vector<char> names(c->list.size() + 2);
    for (auto _ : state) {
        LoadResult result{};
        result.data = data.data();
        result.points = points.data();
        if (!LoadAllChns(&result, names.data(), c->path.c_str())) {
            state.SkipWithError("LoadAllChns failed");
            return;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChannels);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    bench::MessageCounter messages;

    bench::ScratchDir dir;
    const std::string path = dir.File("32767.kq3");
    const kq3::FileData file = bench::UniformFile(kChannels, 1);
    bench::WriteOrDie(path, file);
    data.assign(static_cast<size_t>(kChannels) + 1, 0.0);
    points.assign(static_cast<size_t>(kChannels) + 1, 0);

    std::vector<std::string> names;
    for (const kq3::ChannelData& channel : file.channels) names.push_back(channel.name);
    auto join = [](auto first, auto last) {
        std::string list;
        for (auto it = first; it != last; ++it) {
            // The comma goes in before every name but the first, so names a and b give "a,b" with
            // no trailing comma.
            if (!list.empty()) list.push_back(',');
            list += *it;
        }
        return list;
    };
    // Names from the front of the table are found after a few comparisons, names from its end
    // only after nearly all of them.
    const Case cases[] = {
        {path, join(names.begin(), names.end()), kChannels},
        {path, join(names.rbegin(), names.rend()), kChannels},
        {path, join(names.begin(), names.begin() + 1024), 1024},
        {path, join(names.end() - 1024, names.end()), 1024},
        {path, names.back(), 1},
    };
    // Labels pair with cases by index, so both arrays must keep the same order and length.
    const char* labels[] = {"all_in_order", "all_reversed", "first_1024", "last_1024", "last_1"};
    for (size_t i = 0; i < std::size(cases); ++i) {
        benchmark::RegisterBenchmark((std::string("LoadChnsByNames/32767/") + labels[i]).c_str(),
                                     BM_LoadChnsByNames, &cases[i])
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("LoadAllChns/32767", BM_LoadAllChns, &cases[0])
        ->Unit(benchmark::kMillisecond);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return messages.ExitStatus();
}
